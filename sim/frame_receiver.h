#pragma once
// The band's side of the frame format: finds host frames (start byte 0x7E,
// 16-bit length, code, payload, 16-bit checksum) in an untrusted byte stream.
//
// Everything the host sends is outside input. The receiver keeps one fixed
// buffer, refuses lengths that could not fit it before storing a payload
// byte, and drops back to hunting for a start byte after every frame,
// every refused header and every Reset (the owner resets on an inter-byte
// timeout, so a lost tail cannot swallow the next command).
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace wd::sim {

class HostFrameReceiver {
public:
    static constexpr size_t kBufferSize = 16394;            // whole frame, start byte included
    static constexpr uint16_t kMaxLength = kBufferSize - 5; // largest L that fits

    struct Frame {
        uint8_t code = 0;
        const uint8_t *payload = nullptr; // valid during the callback only
        size_t length = 0;                // payload bytes (L - 1)
        bool checksumOk = false;
        const uint8_t *raw = nullptr; // the whole frame, for tracing
        size_t rawLength = 0;
    };
    using FrameHandler = std::function<void(const Frame &)>;
    // Bytes that are no part of a frame: stray bytes and refused headers.
    using DiscardHandler = std::function<void(const uint8_t *bytes, size_t n)>;

    void SetHandlers(FrameHandler onFrame, DiscardHandler onDiscard);
    void Feed(const uint8_t *data, size_t n);
    void Reset();
    // True while part of a frame is stored (the owner's timeout applies).
    bool InFrame() const { return m_index != 0; }

private:
    void Discard(const uint8_t *bytes, size_t n);

    std::array<uint8_t, kBufferSize> m_buf{};
    size_t m_index = 0;
    size_t m_expectedTotal = 0;
    FrameHandler m_onFrame;
    DiscardHandler m_onDiscard;
};

} // namespace wd::sim
