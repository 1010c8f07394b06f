#include "common/library_lock.h"

#include "common/never_destroyed.h"

namespace kova {

std::recursive_mutex& LibraryLock() {
  // Never destroyed: an export may still run while static objects go at
  // process exit. Defined here, not in the header, so the library holds no
  // unique C++ symbol that would keep it mapped after dlclose.
  static NeverDestroyed<std::recursive_mutex> lock;
  return lock.get();
}

}  // namespace kova
