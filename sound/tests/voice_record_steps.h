// What the voice tests share over the voice stand-in's recording backend: the backend chosen afresh, the layer polled
// until nothing is left, and the requests issued since the last look.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/voice/voice_api.h"
#include "sound/voice.h"

namespace voice_test {

class RecordSteps {
public:
    // The recording backend with an empty log, a fresh client and nothing scripted.
    static bool UseRecorder() {
        if (!voice::SelectBackend("record"))
            return false;
        voice::ResetDefaultClient();
        voice::record::Reset();
        return true;
    }
    // Back to the program's backend.
    static void Restore() {
        voice::record::Reset();
        voice::ResetDefaultClient();
        voice::SelectBackend("service");
    }
    // Polls until nothing is left, each poll 50 ms of game time after the last.
    void Drain() {
        for (int i = 0; i < 200; ++i) {
            now_ += 50.0;
            if (!Voice_Poll(now_))
                return;
        }
    }
    // The request lines issued since the last call.
    std::vector<std::string> Issued() {
        const std::vector<std::string>& log = voice::record::Log();
        std::vector<std::string> fresh(log.begin() + std::ptrdiff_t(seen_), log.end());
        seen_ = log.size();
        return fresh;
    }
    double Now() const { return now_; }

private:
    double now_ = 0;
    size_t seen_ = 0;
};

}  // namespace voice_test
