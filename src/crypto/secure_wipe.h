// Wiping of buffers that held key material, in a form the optimiser keeps
// even when the buffer is about to go out of scope.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kova::crypto {

inline void SecureWipe(void* data, size_t length) {
  if (length == 0) return;
#if defined(__GNUC__) || defined(__clang__)
  // A plain memset at memory speed; the empty statement after it tells the
  // compiler the zeroed bytes may be read, so the memset is never dropped.
  std::memset(data, 0, length);
  __asm__ __volatile__("" : : "r"(data) : "memory");
#else
  volatile uint8_t* bytes = static_cast<volatile uint8_t*>(data);
  for (size_t i = 0; i < length; ++i) bytes[i] = 0;
#endif
}

// Wipes an object or array in place: SecureWipeObject(privateKey).
template <typename T>
inline void SecureWipeObject(T& object) {
  SecureWipe(&object, sizeof(object));
}

// A buffer of key material that is wiped when it goes out of scope, on
// every path.
template <size_t N>
struct WipedBytes {
  uint8_t bytes[N] = {};
  ~WipedBytes() { SecureWipe(bytes, N); }
};

// Compares two byte strings in time that depends on the length only.
// True when equal.
inline bool ConstantTimeEqual(const uint8_t* a, const uint8_t* b, size_t length) {
  uint8_t difference = 0;
  for (size_t i = 0; i < length; ++i) difference |= static_cast<uint8_t>(a[i] ^ b[i]);
  // Read through volatile so the comparison cannot be turned into an early exit.
  volatile uint8_t result = difference;
  return result == 0;
}

}  // namespace kova::crypto
