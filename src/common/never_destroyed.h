// A process-wide object that lives in the library's static storage and is
// never destroyed. Static destructors and a late export (another thread at
// process exit) may still touch it after the unload handler ran, so it must
// stay a valid object; and being no heap block, nothing of it is left behind
// when dlclose unmaps the library. What such an object owns on the heap the
// unload handler releases, leaving it empty.
#pragma once

#include <new>
#include <utility>

namespace kova {

template <typename T>
class NeverDestroyed {
 public:
  template <typename... Args>
  explicit NeverDestroyed(Args&&... args) {
    ::new (static_cast<void*>(storage_)) T(std::forward<Args>(args)...);
  }
  NeverDestroyed(const NeverDestroyed&) = delete;
  NeverDestroyed& operator=(const NeverDestroyed&) = delete;

  T& get() { return *std::launder(reinterpret_cast<T*>(storage_)); }

 private:
  alignas(T) unsigned char storage_[sizeof(T)];
};

}  // namespace kova
