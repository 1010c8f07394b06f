// Bytes that end where an inaccessible page begins: a read past the last
// byte faults at once instead of running on through whatever follows.
#pragma once

#include <cstddef>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace kova::testing {

class GuardPageBytes {
 public:
  // Room for `size` bytes directly in front of the guard page.
  explicit GuardPageBytes(size_t size) : size_(size) {
    size_t page = PageSize();
    span_ = (size + page - 1) / page * page + page;
#if defined(_WIN32)
    base_ = static_cast<char*>(VirtualAlloc(nullptr, span_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD old = 0;
    if (base_ != nullptr && !VirtualProtect(base_ + span_ - page, page, PAGE_NOACCESS, &old)) Release();
#else
    void* mapped = mmap(nullptr, span_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    base_ = mapped == MAP_FAILED ? nullptr : static_cast<char*>(mapped);
    if (base_ != nullptr && mprotect(base_ + span_ - page, page, PROT_NONE) != 0) Release();
#endif
  }
  ~GuardPageBytes() { Release(); }
  GuardPageBytes(const GuardPageBytes&) = delete;
  GuardPageBytes& operator=(const GuardPageBytes&) = delete;

  // Null when the pages could not be set up.
  char* data() const { return base_ == nullptr ? nullptr : base_ + span_ - PageSize() - size_; }
  void Fill(const char* bytes) const { std::memcpy(data(), bytes, size_); }

 private:
  static size_t PageSize() {
#if defined(_WIN32)
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
#else
    return static_cast<size_t>(sysconf(_SC_PAGESIZE));
#endif
  }
  void Release() {
    if (base_ == nullptr) return;
#if defined(_WIN32)
    VirtualFree(base_, 0, MEM_RELEASE);
#else
    munmap(base_, span_);
#endif
    base_ = nullptr;
  }

  size_t size_;
  size_t span_ = 0;
  char* base_ = nullptr;
};

}  // namespace kova::testing
