// The command handlers' shared helpers.
#include "app/commands/command_parse.h"

#include <climits>
#include <cmath>
#include <cstdlib>

#include "ui/chat/chat_manager.h"
#include "ui/chat/chat_window.h"
#include "ui/ui_manager.h"

namespace commands {

void Reply(ChatWnd* window, const char* text) {
    if (window && text)
        window->AddLine("", text, 13, 49, false, false, 0);
}

// The line is dropped silently while there is no UI manager, or when its chat manager is not a
// ChatMgr.
void SystemLine(const char* text) {
    UIMgr* ui = TheUIMgr();
    if (ChatMgr* chat = ui ? dynamic_cast<ChatMgr*>(ui->ChatManager()) : nullptr)
        chat->AddMessage("", text, 0, 49, UID{}, 0);
}

long ReadInt(const char* text) {
    // strtol stops at the limits of long, so a huge number ends at INT_MAX whether long has 32 or
    // 64 bits.
    const long value = text ? std::strtol(text, nullptr, 10) : 0;
    return value < INT_MIN ? INT_MIN : value > INT_MAX ? INT_MAX : value;
}

double ReadNumber(const char* text) {
    const double value = text ? std::strtod(text, nullptr) : 0.0;
    // An overflow such as "1e999" gives 0, not the largest number.
    return std::isfinite(value) ? value : 0.0;
}

}  // namespace commands
