#include "ui/lobby/lobby_screens.h"

#include "gui/glyph.h"

namespace {

LobbyScreenRegistry g_registry;

int Index(LobbyScreenKind kind) {
    return static_cast<int>(kind);
}

}  // namespace

AppScreen::~AppScreen() {
    Glyph::Free(root);
}

LobbyScreenRegistry& LobbyScreens() {
    return g_registry;
}

void LobbyScreenRegistry::SetFactory(LobbyScreenKind kind, LobbyScreenFactory factory) {
    factories_[Index(kind)] = factory;
}

bool LobbyScreenRegistry::HasFactory(LobbyScreenKind kind) const {
    return factories_[Index(kind)] != nullptr;
}

AppScreen* LobbyScreenRegistry::Create(LobbyScreenKind kind, bool* created) {
    if (created)
        *created = false;
    AppScreen*& slot = screens_[Index(kind)];
    if (slot)
        return slot;
    if (!factories_[Index(kind)])
        return nullptr;
    slot = factories_[Index(kind)]();
    if (slot && created)
        *created = true;
    return slot;
}

AppScreen* LobbyScreenRegistry::Get(LobbyScreenKind kind) const {
    return screens_[Index(kind)];
}

// Each factory makes the class of its kind, so the casts below hold.
LoginScreen* LobbyScreenRegistry::Login() const {
    return static_cast<LoginScreen*>(screens_[Index(LobbyScreenKind::kLogin)]);
}

LobbyScreen* LobbyScreenRegistry::SystemList() const {
    return static_cast<LobbyScreen*>(screens_[Index(LobbyScreenKind::kSystemList)]);
}

ChatLobbyScreen* LobbyScreenRegistry::ChatRooms() const {
    return static_cast<ChatLobbyScreen*>(screens_[Index(LobbyScreenKind::kChatRooms)]);
}

CharSelectScreen* LobbyScreenRegistry::CharSelect() const {
    return static_cast<CharSelectScreen*>(screens_[Index(LobbyScreenKind::kCharSelect)]);
}

bool LobbyScreenRegistry::IsCurrent(LobbyScreenKind kind) const {
    return current_ && current_ == screens_[Index(kind)];
}

void LobbyScreenRegistry::ReleaseAll() {
    // Each slot is empty before its screen goes: what the screen's teardown sends finds no half-deleted screen.
    for (AppScreen*& slot : screens_) {
        AppScreen* screen = slot;
        slot = nullptr;
        delete screen;
    }
    current_ = nullptr;
}

void LobbyScreenRegistry::Reset() {
    ReleaseAll();
    for (LobbyScreenFactory& factory : factories_)
        factory = nullptr;
}
