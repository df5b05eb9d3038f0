// What the options window tells the demo: the view-distance preference (2400: the percentage and 100) and the
// achievement-notification switch (2327: one byte) become event lines. The guild-notification switch (3058) and the
// profanity filter's "/profanityfilter" command (2030) are noted by the guild family and the command handler.
#include <string>

#include "tools/scripted_server.h"
#include "tools/scripted_server/demo_server.h"

namespace zxtest {

namespace {

enum : uint16_t {
    kAchievementNotify = 2327,
    kViewDistance = 2400,
};

}  // namespace

bool DemoServer::OnOptionsMessage(const ReceivedMessage& m) {
    MessageReader r(m.payload);
    switch (m.id) {
        case kViewDistance: {
            const int percent = r.U8(), scale = r.U8();
            if (!r.Failed())
                Event("options 2400 " + std::to_string(percent) + " " + std::to_string(scale));
            return true;
        }
        case kAchievementNotify: {
            const int on = r.U8();
            if (!r.Failed())
                Event("options 2327 " + std::to_string(on));
            return true;
        }
        default:
            return false;
    }
}

}  // namespace zxtest
