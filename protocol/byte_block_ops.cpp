/*
 * Sums, copies and moves byte blocks with vector code on x86-64 builds by GCC or Clang, and with
 * plain loops or library calls elsewhere. The public functions choose AVX2 or SSE2 at run time. An
 * AVX2 routine takes whole wide blocks and hands the remainder to its SSE2 counterpart, which
 * finishes the last bytes one at a time or with memcpy and memset. Loads and stores are the
 * unaligned kind, so pointers need no alignment, but source and destination must not overlap.
 */
#include "protocol/byte_block_ops.h"

#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define WD_BYTES_X86 1
#include <immintrin.h>
#endif

namespace wd::bytes {
namespace {
// Both bounds are offsets from the same `src`, so callers pass their stop position without
// shifting the pointer; from == n gives 0.
uint64_t SumTail(const uint8_t *src, size_t from, size_t n)
{
    uint64_t sum = 0;
    for (size_t i = from; i < n; ++i)
        sum += src[i];
    return sum;
}

#if WD_BYTES_X86
// SSE2 is part of x86-64; AVX2 doubles the width where the processor has it.
// PSADBW against zero adds eight bytes into each 64-bit lane.
inline uint64_t Lanes(__m128i v)
{
    // The first conversion reads only the low lane; unpackhi brings the high lane down so that it
    // can be read the same way.
    return static_cast<uint64_t>(_mm_cvtsi128_si64(v)) +
        static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(v, v)));
}

// The target attribute lets AVX2 instructions compile here while the rest of the program stays at
// the baseline. Such functions may run only after HasAvx2 has returned true.
__attribute__((target("avx2"))) inline uint64_t Lanes256(__m256i v)
{
    return Lanes(_mm_add_epi64(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)));
}

uint64_t SumSse2(const uint8_t *src, size_t n)
{
    const __m128i zero = _mm_setzero_si128();
    // Two accumulators keep the additions independent, so one need not wait for the other. A step
    // adds at most 8 * 255 = 2040 to a 64-bit lane, so overflow is no concern.
    __m128i a0 = zero, a1 = zero;
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        a0 = _mm_add_epi64(a0, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i)), zero));
        a1 = _mm_add_epi64(a1, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i + 16)), zero));
    }
    return Lanes(_mm_add_epi64(a0, a1)) + SumTail(src, i, n);
}

__attribute__((target("avx2"))) uint64_t SumAvx2(const uint8_t *src, size_t n)
{
    const __m256i zero = _mm256_setzero_si256();
    __m256i a0 = zero, a1 = zero;
    size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        a0 =
            _mm256_add_epi64(a0, _mm256_sad_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + i)), zero));
        a1 = _mm256_add_epi64(
            a1, _mm256_sad_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + i + 32)), zero));
    }
    // For n = 150 the loop covers 128 bytes and SumSse2 gets the other 22; that is below its
    // 32-byte step, so SumTail adds them all.
    return Lanes256(_mm256_add_epi64(a0, a1)) + SumSse2(src + i, n - i);
}

uint64_t CopyAndSumSse2(uint8_t *dst, const uint8_t *src, size_t n)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i acc = zero;
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i), v);
        acc = _mm_add_epi64(acc, _mm_sad_epu8(v, zero));
    }
    // At most 15 bytes are left here, and possibly none.
    std::memcpy(dst + i, src + i, n - i);
    return Lanes(acc) + SumTail(src, i, n);
}

__attribute__((target("avx2"))) uint64_t CopyAndSumAvx2(uint8_t *dst, const uint8_t *src, size_t n)
{
    const __m256i zero = _mm256_setzero_si256();
    __m256i acc = zero;
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + i), v);
        acc = _mm256_add_epi64(acc, _mm256_sad_epu8(v, zero));
    }
    return Lanes256(acc) + CopyAndSumSse2(dst + i, src + i, n - i);
}

void MoveAndClearSse2(uint8_t *dst, uint8_t *src, size_t n)
{
    const __m128i zero = _mm_setzero_si128();
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i), v);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(src + i), zero);
    }
    // The copy must come before the memset, as in the loop, where the block is held in a register
    // before its source is zeroed.
    std::memcpy(dst + i, src + i, n - i);
    std::memset(src + i, 0, n - i);
}

__attribute__((target("avx2"))) void MoveAndClearAvx2(uint8_t *dst, uint8_t *src, size_t n)
{
    const __m256i zero = _mm256_setzero_si256();
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + i), v);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(src + i), zero);
    }
    MoveAndClearSse2(dst + i, src + i, n - i);
}

bool HasAvx2()
{
    // The processor is queried once, on the first call; later calls read the stored answer.
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}
#endif
} // namespace

uint64_t Sum(const uint8_t *src, size_t n)
{
    if (n < 32) // status replies and short records: not worth the vector set-up
        return SumTail(src, 0, n);
#if WD_BYTES_X86
    // With AVX2, lengths from 32 to 63 skip the 64-byte loop and are summed by SumSse2.
    return HasAvx2() ? SumAvx2(src, n) : SumSse2(src, n);
#else
    return SumTail(src, 0, n);
#endif
}

uint64_t CopyAndSum(uint8_t *dst, const uint8_t *src, size_t n)
{
#if WD_BYTES_X86
    // There is no short-length branch as in Sum: below 16 bytes the vector loops do not run, and
    // memcpy and SumTail do the work.
    return HasAvx2() ? CopyAndSumAvx2(dst, src, n) : CopyAndSumSse2(dst, src, n);
#else
    std::memcpy(dst, src, n);
    return SumTail(src, 0, n);
#endif
}

void MoveAndClear(uint8_t *dst, uint8_t *src, size_t n)
{
#if WD_BYTES_X86
    if (HasAvx2())
        MoveAndClearAvx2(dst, src, n);
    else
        MoveAndClearSse2(dst, src, n);
#else
    std::memcpy(dst, src, n);
    std::memset(src, 0, n);
#endif
}
} // namespace wd::bytes
