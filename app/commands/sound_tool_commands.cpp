// "soundmixing": hands the client's sound to the sound designer's tool (the typed host, or the tool on this machine).
#include "app/commands/command_handlers.h"
#include "platform/window/main_window.h"
#include "sound/sound_tool_link.h"
#include "ui/chat/chat_command_handlers.h"

namespace {

void SoundMixing(ChatMgr*, ChatWnd*, const char* args, intptr_t) {
    SoundMgr::ConnectTool(wnd::MainWindow().window, args);
}

}  // namespace

void InstallSoundToolCommandHandlers() {
    ChatCommandHandlers().soundmixing = SoundMixing;
}
