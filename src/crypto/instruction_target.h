// Function attributes for the instruction paths of the cryptography: the
// instructions are enabled per function, so the rest of the build keeps its
// baseline and the paths are chosen at run time (crypto/cpu_features.h).
//
// On 32-bit Windows the stack is only 4-byte aligned at a call from foreign
// code, and the compiler keeps vector values in 16-byte aligned slots: the
// entry points of these paths realign their stack frame.
#pragma once

#if defined(__i386__)
#define KOVA_REALIGN_STACK __attribute__((force_align_arg_pointer))
#else
#define KOVA_REALIGN_STACK
#endif

// Entry points (not inlined into portable callers) and their helpers.
#define KOVA_TARGET_AES_ENTRY __attribute__((target("aes,ssse3"), noinline)) KOVA_REALIGN_STACK
#define KOVA_TARGET_AES __attribute__((target("aes,ssse3"), always_inline)) inline
#define KOVA_TARGET_SHA_ENTRY __attribute__((target("sha,ssse3,sse4.1"), noinline)) KOVA_REALIGN_STACK
#define KOVA_TARGET_SSE2 __attribute__((target("sse2"), noinline)) KOVA_REALIGN_STACK
#define KOVA_TARGET_AVX2 __attribute__((target("avx2"), noinline)) KOVA_REALIGN_STACK
#define KOVA_TARGET_SSE2_INLINE __attribute__((target("sse2"), always_inline)) inline
