// A message buffer for handler tests: what the handler sends stays on its send side to be read back, and a
// test puts one message into its receive side and opens it.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "net/packet_buffer.h"

namespace msgtest {

// A buffer whose transport is its own send side: ended messages stay there with their length patched.
class RecordingBuffer : public PacketBuffer {
public:
    explicit RecordingBuffer(int size = 1 << 16) : PacketBuffer(size) {}
    bool EndMessage() override { return PatchLength(); }
    // {id, payload} of the messages written so far (16-bit headers).
    std::vector<std::pair<int, std::vector<uint8_t>>> Messages() const {
        std::vector<std::pair<int, std::vector<uint8_t>>> out;
        const uint8_t* p = SendSide().data;
        int left = SendSide().length;
        while (left >= 4) {
            const int id = p[0] | p[1] << 8;
            const int n = p[2] | p[3] << 8;
            if (left < 4 + n)
                break;
            out.push_back({id, std::vector<uint8_t>(p + 4, p + 4 + n)});
            p += 4 + n;
            left -= 4 + n;
        }
        return out;
    }
    // Puts one message (16-bit id and length) into the receive side and opens it.
    bool Load(int id, const std::vector<uint8_t>& payload) {
        Reset();
        uint8_t header[4] = {uint8_t(id), uint8_t(id >> 8), uint8_t(payload.size()), uint8_t(payload.size() >> 8)};
        if (AppendReceived(header, 4, false) != 4)
            return false;
        if (!payload.empty() && AppendReceived(payload.data(), int(payload.size()), false) != int(payload.size()))
            return false;
        if (!HasMessage())
            return false;
        OpenMessage();
        return true;
    }
};

}  // namespace msgtest
