// The chat of the program tests: the chat manager, whether its input line has the focus, commands typed through
// real key events, and whether a chat window shows a line.
#pragma once

#include <string>
#include <vector>

#include "app/tests/demo_run.h"
#include "app/tests/program_screens.h"
#include "platform/window/window.h"
#include "ui/chat/chat_manager.h"
#include "ui/chat/chat_window.h"
#include "ui/ui_manager.h"

namespace programtest {

inline ChatMgr* Chat() {
    UIMgr* ui = TheUIMgr();
    return ui ? dynamic_cast<ChatMgr*>(ui->ChatManager()) : nullptr;
}

inline bool ChatInputFocused() {
    ChatWnd* window = Chat() ? Chat()->GetActiveChatWindow() : nullptr;
    return window && FocusedEdit() && FocusedEdit() == window->InputEdit();
}

// Two steps: Enter opens the chat line; the line is typed and sent with Enter.
inline void TypeCommand(std::vector<Step>* road, const char* name, const char* line) {
    road->push_back({name, [] { return !ChatInputFocused(); }, [] { Press(wnd::VK_RETURN); }});
    road->push_back({"chat line open", [] { return ChatInputFocused(); },
                     [line] {
                         Text(line);
                         Press(wnd::VK_RETURN);
                     }});
}

// Some chat window's text holds the line.
inline bool ChatShows(const char* line) {
    ChatMgr* chat = Chat();
    if (!chat)
        return false;
    for (int32_t i = 0; i < chat->GetWindowCount(); ++i)
        if (ChatWnd* w = chat->GetWindowAt(i); w && w->ViewText().find(line) != std::string::npos)
            return true;
    return false;
}

}  // namespace programtest
