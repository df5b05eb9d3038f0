// The demo's conversation with the standing Warden: using him (the client's greeting request, 2101 with his UID)
// opens a page with two answers; answer code 1 turns to a second page, code 2 ends the conversation with the
// server's close (2102). A leave from the client (2102, the player walked away or closed the window) is an event
// line, as is every answer.
#include <initializer_list>
#include <string>
#include <vector>

#include "tools/scripted_server.h"
#include "tools/scripted_server/demo_server.h"
#include "tools/scripted_server/demo_wire_local.h"

namespace zxtest {
namespace {

enum : int {
    kQuestorClose = 2102,
    kQuestorAnswer = 2103,
};
constexpr uint32_t kWardenLow = 700;
enum : uint8_t { kNext = 1, kEvent = 2, kCancel = 3, kOk = 4 };  // the answers' icon kinds
enum : uint8_t { kCodeOnwards = 1, kCodeFarewell = 2 };

struct DemoAnswer {
    uint8_t code;
    uint8_t kind;
    const char* text;
};

std::vector<uint8_t> Page(const char* text, std::initializer_list<DemoAnswer> answers) {
    MessageBuilder m;
    m.U32(kWardenLow).U32(kServerUidHigh).U8(uint8_t(answers.size())).Str(text);
    for (const DemoAnswer& a : answers)
        m.U8(a.code).U8(a.kind).Str(a.text);
    return m.Data();
}

std::vector<uint8_t> FirstPage() {
    return Page("Well met, <Name>. The vale is quiet today.\\nWhat brings you to the Wardens?",
                {{kCodeOnwards, kNext, "Tell me about the vale."}, {kCodeFarewell, kCancel, "Nothing. Farewell."}});
}

std::vector<uint8_t> SecondPage() {
    return Page("Hills to the east, the dirt track behind you and a fountain ahead.\nMind the rover.",
                {{kCodeFarewell, kOk, "Thank you. Farewell."}});
}

}  // namespace

bool DemoServer::OnConversationMessage(const ReceivedMessage& m) {
    if (m.id != kQuestorOpen && m.id != kQuestorClose && m.id != kQuestorAnswer)
        return false;
    MessageReader r(m.payload);
    const uint32_t low = r.U32(), high = r.U32();
    if (r.Failed() || low != kWardenLow || high != kServerUidHigh)
        return false;
    const std::string who = std::to_string(low);
    switch (m.id) {
        case kQuestorOpen:
            Event("conversation open " + who);
            game_.SendMessage(kQuestorOpen, FirstPage());
            return true;
        case kQuestorClose:
            Event("conversation leave " + who);
            return true;
        default: {
            const uint8_t code = r.U8();
            if (r.Failed())
                return true;
            Event("conversation 2103 " + who + " " + std::to_string(code));
            if (code == kCodeOnwards)
                game_.SendMessage(kQuestorOpen, SecondPage());
            else if (code == kCodeFarewell)
                game_.SendMessage(kQuestorClose, MessageBuilder().U32(kWardenLow).U32(kServerUidHigh).Data());
            return true;
        }
    }
}

}  // namespace zxtest
