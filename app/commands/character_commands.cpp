// The achievement and blood-sports commands: the achievements window shown or hidden, an achievement completed on
// the spot, the Steam description files exported, and the blood-sports window toggled.
#include <cstdint>

#include "app/commands/command_handlers.h"
#include "app/commands/command_parse.h"
#include "platform/os/time_source.h"
#include "ui/character/achievements.h"
#include "ui/chat/chat_command_handlers.h"
#include "ui/prompts.h"
#include "ui/ui_manager.h"
#include "ui/ui_windows.h"

namespace {

// 100-nanosecond steps between 1601 (the file-time origin) and 1970.
constexpr uint64_t kFileTimeTo1970 = 116444736000000000ull;
constexpr uint64_t kFileTimePerSecond = 10000000ull;

AchievementsWnd* ExistingAchievements() {
    UIMgr* ui = TheUIMgr();
    return ui ? dynamic_cast<AchievementsWnd*>(ui->Window(UiWin::kAchievements)) : nullptr;
}

int64_t SecondsSince1970() {
    const uint64_t now = os::UtcFileTime();
    return now > kFileTimeTo1970 ? int64_t((now - kFileTimeTo1970) / kFileTimePerSecond) : 0;
}

void Achieve(ChatMgr*, ChatWnd*, const char*, intptr_t) {
    if (UIMgr* ui = TheUIMgr())
        ToggleAchievementsWnd(ui);
}

// Completes the typed achievement now; the lists are emptied first, as the server's full list does.
void AchComplete(ChatMgr*, ChatWnd*, const char* args, intptr_t) {
    AchievementsWnd* w = ExistingAchievements();
    if (!w)
        return;
    w->ClearAll();
    w->Complete(int32_t(commands::ReadInt(args)), SecondsSince1970());
}

void AchExport(ChatMgr*, ChatWnd*, const char*, intptr_t) {
    if (AchievementsWnd* w = ExistingAchievements())
        w->ExportSteamFiles();
}

void BloodSportsCommand(ChatMgr*, ChatWnd*, const char*, intptr_t) {
    if (UIMgr* ui = TheUIMgr())
        ui->ToggleBloodSportsWnd();
}

}  // namespace

void InstallCharacterCommandHandlers() {
    ChatCommandHandlerTable& t = ChatCommandHandlers();
    t.achieve = Achieve;
    t.achcomplete = AchComplete;
    t.achexport = AchExport;
    t.bloodsports = BloodSportsCommand;
}
