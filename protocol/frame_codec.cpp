#include "protocol/frame_codec.h"
#include <cstring>
#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace wd::frame {
uint16_t Checksum(uint8_t code, const uint8_t *payload, size_t len, uint16_t seed)
{
    // Every received frame is summed once; data-content frames are several
    // kilobytes, so the bulk is summed 32 bytes a step (PSADBW adds 8 bytes
    // into each 64-bit lane). The 16-bit result is the low half of the sum.
    uint64_t sum = static_cast<uint64_t>(seed) + code;
    size_t i = 0;
#if defined(__SSE2__) && defined(__x86_64__)
    const __m128i zero = _mm_setzero_si128();
    __m128i acc0 = zero, acc1 = zero;
    for (; i + 32 <= len; i += 32) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(payload + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(payload + i + 16));
        acc0 = _mm_add_epi64(acc0, _mm_sad_epu8(a, zero));
        acc1 = _mm_add_epi64(acc1, _mm_sad_epu8(b, zero));
    }
    const __m128i acc = _mm_add_epi64(acc0, acc1);
    sum += static_cast<uint64_t>(_mm_cvtsi128_si64(acc)) +
           static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(acc, acc)));
#endif
    for (; i < len; ++i)
        sum += payload[i];
    return static_cast<uint16_t>(sum);
}

size_t Encode(uint8_t *out, uint8_t start, uint8_t code, const uint8_t *payload, size_t len)
{
    const uint16_t l = static_cast<uint16_t>(len + 1);
    out[0] = start;
    out[1] = static_cast<uint8_t>(l & 0xFF);
    out[2] = static_cast<uint8_t>(l >> 8);
    out[3] = code;
    if (len && out + 4 != payload)
        std::memmove(out + 4, payload, len);
    const uint16_t cs = Checksum(code, out + 4, len);
    out[4 + len] = static_cast<uint8_t>(cs & 0xFF);
    out[5 + len] = static_cast<uint8_t>(cs >> 8);
    return len + kOverhead;
}
} // namespace wd::frame
