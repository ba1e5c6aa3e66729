/*
 * Checks the bytes that make up a frame: start byte, 16-bit length, code, payload and 16-bit
 * checksum, with both numbers little-endian. The length counts the code plus the payload, and the
 * checksum adds up those same bytes modulo 65536. The summing and copying helpers are compared
 * with plain byte loops, at several start offsets and at lengths on both sides of multiples of 16.
 */
#include "protocol/frame_codec.h"
#include "protocol/byte_block_ops.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <vector>

TEST(FrameCodec, ParameterlessFrameIsFourteenBytes)
{
    uint8_t out[32];
    const size_t n =
        wd::frame::Encode(out, wd::frame::kHostStart, 0x22, reinterpret_cast<const uint8_t *>(wd::frame::kHostId), 8);
    ASSERT_EQ(n, 14u);
    EXPECT_EQ(out[0], 0x7E);
    EXPECT_EQ(out[1], 9);
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(out[3], 0x22);
    // The start byte and the length bytes are not summed; the total begins with the code.
    uint16_t sum = 0x22;
    for (char c : wd::frame::kHostId)
        sum += static_cast<uint8_t>(c);
    EXPECT_EQ(out[12] | (out[13] << 8), sum);
}

TEST(FrameCodec, LargePayloadLengthAndChecksumWrap)
{
    std::vector<uint8_t> payload(3072, 0xFF), out(3072 + 6);
    ASSERT_EQ(wd::frame::Encode(out.data(), 0x7D, 0x64, payload.data(), payload.size()), 3078u);
    // 3073 is 0x0C01, so both length bytes are non-zero and swapping them would show.
    EXPECT_EQ(out[1] | (out[2] << 8), 3073);
    // The full sum is 100 + 783360 = 783460, which leaves 62564 after wrapping at 65536.
    const uint16_t expect = static_cast<uint16_t>(0x64 + 3072 * 0xFF);
    EXPECT_EQ(out[3076] | (out[3077] << 8), expect);
}

TEST(FrameCodec, ChecksumMatchesAPlainByteSumAtAnyLengthAndAlignment)
{
    // Has to hold the largest offset plus the largest length, 15 + 16388 = 16403 bytes.
    std::vector<uint8_t> data(20000);
    // A fixed seed gives the same bytes on every run, so a failure can be repeated.
    uint32_t x = 12345;
    for (auto &b : data) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    for (size_t offset : {0, 1, 7, 15}) {
        for (size_t len : {0, 1, 15, 16, 17, 31, 32, 33, 63, 64, 65, 1000, 3072, 16388}) {
            // The starting value 0x1234 and the code 0xA5 are each added once, so length 0 still
            // gives their sum.
            uint32_t expect = 0x1234u + 0xA5u;
            for (size_t i = 0; i < len; ++i)
                expect += data[offset + i];
            EXPECT_EQ(wd::frame::Checksum(0xA5, data.data() + offset, len, 0x1234), static_cast<uint16_t>(expect))
                << "offset " << offset << " len " << len;
        }
    }
}

TEST(FrameCodec, PayloadAlreadyInPlaceIsKept)
{
    // The payload already sits at offset 4, where the frame needs it, so source and destination
    // are the same memory.
    uint8_t out[16] = {0, 0, 0, 0, 1, 2, 3};
    ASSERT_EQ(wd::frame::Encode(out, wd::frame::kHostStart, 0x10, out + 4, 3), 9u);
    EXPECT_EQ(out[4], 1);
    EXPECT_EQ(out[6], 3);
    EXPECT_EQ(out[7] | (out[8] << 8), 0x10 + 1 + 2 + 3);
}

TEST(ByteBlockOps, CopyAndMoveKeepEveryByteAtAnyLengthAndAlignment)
{
    std::vector<uint8_t> src(5000);
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = static_cast<uint8_t>(i * 13 + 7);
    for (size_t offset : {0, 3, 16}) {
        for (size_t len : {0, 1, 15, 16, 31, 32, 33, 64, 95, 3073, 4000}) {
            const uint8_t *from = src.data() + offset;
            uint64_t expect = 0;
            for (size_t i = 0; i < len; ++i)
                expect += from[i];

            // The copy goes to index 1, leaving a 0xEE guard byte before it and more after it.
            std::vector<uint8_t> copy(len + 64, 0xEE);
            EXPECT_EQ(wd::bytes::CopyAndSum(copy.data() + 1, from, len), expect) << len;
            EXPECT_TRUE(std::equal(from, from + len, copy.begin() + 1)) << len;
            EXPECT_EQ(copy[0], 0xEE);
            EXPECT_EQ(copy[len + 1], 0xEE) << "nothing written past the end, len " << len;

            std::vector<uint8_t> moved(len + 64, 0xEE);
            // Two bytes longer than the move, so cleared[len] exists even when len is 0.
            std::vector<uint8_t> cleared(from, from + len + 2);
            wd::bytes::MoveAndClear(moved.data(), cleared.data(), len);
            EXPECT_TRUE(std::equal(from, from + len, moved.begin())) << len;
            EXPECT_EQ(moved[len], 0xEE);
            EXPECT_TRUE(std::all_of(cleared.begin(), cleared.begin() + len, [](uint8_t v) { return v == 0; }));
            EXPECT_EQ(cleared[len], from[len]) << "the source is cleared only as far as it was moved";
        }
    }
}
