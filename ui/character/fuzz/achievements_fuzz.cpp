// Fuzz target: one achievements message (2317, 2318, 2324 or 2325 by byte 0) read by a window without glyphs, then
// its HUD list and its Steam description text. Checks: no crash, no read outside the message, every kept text
// terminated within its field.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/log.h"
#include "net/messages/tests/recording_buffer.h"
#include "ui/character/achievements.h"

namespace {

constexpr int kNumbers[4] = {2317, 2318, 2324, 2325};

void Check(const AchievementEntry& e) {
    if (e.name[sizeof e.name - 1] != '\0')
        std::abort();
    for (const auto& criterion : e.criteria)
        if (criterion[sizeof criterion - 1] != '\0')
            std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = (LogSetLevel(0), true);
    (void)once;
    if (size < 1 || size > 60000)
        return 0;
    const int number = kNumbers[data[0] % 4];
    msgtest::RecordingBuffer buffer;
    if (!buffer.Load(number, std::vector<uint8_t>(data + 1, data + size)))
        return 0;
    AchievementsWnd window;
    window.OnMessage(number, &buffer);
    for (const auto& [id, e] : window.entries)
        Check(e);
    AchievementsWnd::Links().invoke = [](FlashMovie*, const char*, const char*) {};
    window.SendToMovie(reinterpret_cast<FlashMovie*>(1));
    volatile size_t length = window.StatsVdfText().size();
    (void)length;
    return 0;
}
