// The window factory slots, the window call table and the chat manager's factory slot.
#include "ui/ui_windows.h"

#include "ui/chat_link.h"

namespace {

ChatManagerFactory g_chatFactory = nullptr;

bool InRange(UiWin which) {
    return static_cast<int>(which) >= 0 && static_cast<int>(which) < kUiWinCount;
}

}  // namespace

void UiWindowRegistry::SetFactory(UiWin which, UiWindowFactory factory) {
    if (InRange(which))
        factories_[static_cast<int>(which)] = factory;
}

UiWindowFactory UiWindowRegistry::Factory(UiWin which) const {
    return InRange(which) ? factories_[static_cast<int>(which)] : nullptr;
}

GameWindow* UiWindowRegistry::Make(UiWin which, const UiWindowRequest& request) const {
    UiWindowFactory factory = Factory(which);
    return factory ? factory(request) : nullptr;
}

void UiWindowRegistry::Reset() {
    for (UiWindowFactory& factory : factories_)
        factory = nullptr;
}

UiWindowRegistry& UiWindows() {
    static UiWindowRegistry registry;
    return registry;
}

UiWindowCallTable& UiWindowCalls() {
    static UiWindowCallTable table;
    return table;
}

void SetChatManagerFactory(ChatManagerFactory factory) {
    g_chatFactory = factory;
}

ChatManagerFactory GetChatManagerFactory() {
    return g_chatFactory;
}
