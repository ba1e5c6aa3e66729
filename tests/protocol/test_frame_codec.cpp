#include "protocol/frame_codec.h"
#include <gtest/gtest.h>
#include <vector>

TEST(FrameCodec, ParameterlessFrameIsFourteenBytes)
{
    uint8_t out[32];
    const size_t n = wd::frame::Encode(out, wd::frame::kHostStart, 0x22,
                                       reinterpret_cast<const uint8_t *>(wd::frame::kHostId), 8);
    ASSERT_EQ(n, 14u);
    EXPECT_EQ(out[0], 0x7E);
    EXPECT_EQ(out[1], 9);
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(out[3], 0x22);
    uint16_t sum = 0x22;
    for (char c : wd::frame::kHostId) sum += static_cast<uint8_t>(c);
    EXPECT_EQ(out[12] | (out[13] << 8), sum);
}

TEST(FrameCodec, LargePayloadLengthAndChecksumWrap)
{
    std::vector<uint8_t> payload(3072, 0xFF), out(3072 + 6);
    ASSERT_EQ(wd::frame::Encode(out.data(), 0x7D, 0x64, payload.data(), payload.size()), 3078u);
    EXPECT_EQ(out[1] | (out[2] << 8), 3073);
    const uint16_t expect = static_cast<uint16_t>(0x64 + 3072 * 0xFF);
    EXPECT_EQ(out[3076] | (out[3077] << 8), expect);
}

TEST(FrameCodec, ChecksumMatchesAPlainByteSumAtAnyLengthAndAlignment)
{
    std::vector<uint8_t> data(20000);
    uint32_t x = 12345;
    for (auto &b : data) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    for (size_t offset : {0, 1, 7, 15}) {
        for (size_t len : {0, 1, 15, 16, 17, 31, 32, 33, 63, 64, 65, 1000, 3072, 16388}) {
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
    uint8_t out[16] = {0, 0, 0, 0, 1, 2, 3};
    ASSERT_EQ(wd::frame::Encode(out, wd::frame::kHostStart, 0x10, out + 4, 3), 9u);
    EXPECT_EQ(out[4], 1);
    EXPECT_EQ(out[6], 3);
    EXPECT_EQ(out[7] | (out[8] << 8), 0x10 + 1 + 2 + 3);
}
