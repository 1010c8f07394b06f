#include "engine/gabor_run.h"

#include <cpuid.h>
#include <emmintrin.h>
#include <immintrin.h>

#include <cstddef>

// On 32-bit Windows the stack is only 4-byte aligned at a call from foreign
// code; the vector paths realign their frame.
#if defined(__i386__)
#define KOVA_ENGINE_REALIGN __attribute__((force_align_arg_pointer))
#else
#define KOVA_ENGINE_REALIGN
#endif

namespace kova::engine {
namespace {

// AVX2 where the processor has it and the operating system saves the YMM
// registers (XCR0 bits 1 and 2, readable where CPUID reports OSXSAVE).
bool DetectAvx2() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0 || (ecx & bit_OSXSAVE) == 0) return false;
  unsigned low = 0, high = 0;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  if ((low & 6u) != 6u || __get_cpuid_max(0, nullptr) < 7) return false;
  __cpuid_count(7, 0, eax, ebx, ecx, edx);
  return (ebx & bit_AVX2) != 0;
}

inline bool Negative(const GaborKernel& k, const float* centre) {
  float response = 0;
  const size_t n = k.offsets.size();
  for (size_t i = 0; i < n; ++i) response += k.weights[i] * centre[k.offsets[i]];
  return response < 0;
}

// Two vectors of four pixels per step (SSE2 is the baseline of both
// targets); a pass may run past the end of the run, whose lanes are dropped.
KOVA_ENGINE_REALIGN void RunSse2(const GaborKernel& k, const float* centre, int count, uint8_t* out) {
  const size_t n = k.offsets.size();
  const int* offsets = k.offsets.data();
  const float* weights = k.weights.data();
  int x = 0;
  for (; x + 4 < count; x += 8) {
    __m128 a = _mm_setzero_ps(), b = _mm_setzero_ps();
    for (size_t i = 0; i < n; ++i) {
      const __m128 w = _mm_set1_ps(weights[i]);
      const float* p = centre + x + offsets[i];
      a = _mm_add_ps(a, _mm_mul_ps(w, _mm_loadu_ps(p)));
      b = _mm_add_ps(b, _mm_mul_ps(w, _mm_loadu_ps(p + 4)));
    }
    const int bits = _mm_movemask_ps(_mm_cmplt_ps(a, _mm_setzero_ps())) |
                     _mm_movemask_ps(_mm_cmplt_ps(b, _mm_setzero_ps())) << 4;
    for (int j = 0; j < 8 && x + j < count; ++j) out[x + j] = (bits >> j) & 1;
  }
  // The last one to four pixels.
  for (; x < count; x += 4) {
    __m128 a = _mm_setzero_ps();
    for (size_t i = 0; i < n; ++i)
      a = _mm_add_ps(a, _mm_mul_ps(_mm_set1_ps(weights[i]), _mm_loadu_ps(centre + x + offsets[i])));
    const int bits = _mm_movemask_ps(_mm_cmplt_ps(a, _mm_setzero_ps()));
    for (int j = 0; j < 4 && x + j < count; ++j) out[x + j] = (bits >> j) & 1;
  }
}

// Two vectors of eight pixels per step, as above. Multiply and add stay
// separate instructions (no fused multiply-add: the engine's rounding is
// that of one multiplication, then one addition).
__attribute__((target("avx2"), noinline)) KOVA_ENGINE_REALIGN void RunAvx2(const GaborKernel& k, const float* centre,
                                                                          int count, uint8_t* out) {
  const size_t n = k.offsets.size();
  const int* offsets = k.offsets.data();
  const float* weights = k.weights.data();
  int x = 0;
  for (; x + 8 < count; x += 16) {
    __m256 a = _mm256_setzero_ps(), b = _mm256_setzero_ps();
    for (size_t i = 0; i < n; ++i) {
      const __m256 w = _mm256_set1_ps(weights[i]);
      const float* p = centre + x + offsets[i];
      a = _mm256_add_ps(a, _mm256_mul_ps(w, _mm256_loadu_ps(p)));
      b = _mm256_add_ps(b, _mm256_mul_ps(w, _mm256_loadu_ps(p + 8)));
    }
    const int bits = _mm256_movemask_ps(_mm256_cmp_ps(a, _mm256_setzero_ps(), _CMP_LT_OQ)) |
                     _mm256_movemask_ps(_mm256_cmp_ps(b, _mm256_setzero_ps(), _CMP_LT_OQ)) << 8;
    for (int j = 0; j < 16 && x + j < count; ++j) out[x + j] = (bits >> j) & 1;
  }
  // The last one to eight pixels.
  for (; x < count; x += 8) {
    __m256 a = _mm256_setzero_ps();
    for (size_t i = 0; i < n; ++i)
      a = _mm256_add_ps(a, _mm256_mul_ps(_mm256_set1_ps(weights[i]), _mm256_loadu_ps(centre + x + offsets[i])));
    const int bits = _mm256_movemask_ps(_mm256_cmp_ps(a, _mm256_setzero_ps(), _CMP_LT_OQ));
    for (int j = 0; j < 8 && x + j < count; ++j) out[x + j] = (bits >> j) & 1;
  }
}

}  // namespace

VectorPath WidestVectorPath() {
  static const VectorPath widest = DetectAvx2() ? VectorPath::kAvx2 : VectorPath::kSse2;
  return widest;
}

void BinariseRun(const GaborKernel& kernel, const float* centre, int count, uint8_t* out, VectorPath path) {
  if (path == VectorPath::kAvx2) {
    RunAvx2(kernel, centre, count, out);
  } else if (path == VectorPath::kSse2) {
    RunSse2(kernel, centre, count, out);
  } else {
    for (int x = 0; x < count; ++x) out[x] = Negative(kernel, centre + x);
  }
}

}  // namespace kova::engine
