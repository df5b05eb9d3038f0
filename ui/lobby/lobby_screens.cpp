/*
 * Keeps one slot per lobby screen kind beside the factory that fills it, and lists the lobby links
 * that are still unset. A factory must be registered first; Create then runs it when the screen is
 * first asked for, and later calls get the same object from the slot. The kind's number indexes
 * both arrays. Get and the typed accessors only read the slot, so they answer null until Create
 * has succeeded. The current screen is a separate pointer into the same set, and ReleaseAll clears
 * it together with the slots.
 */
#include "ui/lobby/lobby_screens.h"

#include <iterator>

#include "core/link_table.h"
#include "gui/glyph.h"
#include "ui/lobby/appearance_config.h"
#include "ui/lobby/char_select_services.h"
#include "ui/lobby/head_panel.h"
#include "ui/lobby/lobby_actions.h"
#include "ui/lobby/lobby_character.h"

namespace {

// The registry declares no destructor, so screens still held when the program ends are not deleted
// by it; ReleaseAll does that and has to be called while the screens can still be torn down.
LobbyScreenRegistry g_registry;

// Gives 0 for kLogin up to 3 for kCharSelect. Nothing checks the range: kCount would index one
// past the end of both arrays.
int Index(LobbyScreenKind kind) {
    return static_cast<int>(kind);
}

}  // namespace

LobbyScreenRegistry& LobbyScreens() {
    return g_registry;
}

// Replaces the factory for future calls of Create only; a screen already in the slot stays. A null
// factory makes the kind count as missing again.
void LobbyScreenRegistry::SetFactory(LobbyScreenKind kind, LobbyScreenFactory factory) {
    factories_[Index(kind)] = factory;
}

bool LobbyScreenRegistry::HasFactory(LobbyScreenKind kind) const {
    return factories_[Index(kind)] != nullptr;
}

// The flag is cleared before anything else, so it is right on each early return; callers that do
// not care pass null.
AppScreen* LobbyScreenRegistry::Create(LobbyScreenKind kind, bool* created) {
    if (created)
        *created = false;
    // A reference to the array element, so the assignment below stores the new screen in the
    // registry.
    AppScreen*& slot = screens_[Index(kind)];
    if (slot)
        return slot;
    if (!factories_[Index(kind)])
        return nullptr;
    // The slot stays null while the factory runs: a factory that looked up its own kind through
    // Get would find nothing, and one that called Create for it would recurse.
    slot = factories_[Index(kind)]();
    // A factory that answers null leaves the slot empty and the flag false, so the next Create
    // tries again.
    if (slot && created)
        *created = true;
    return slot;
}

AppScreen* LobbyScreenRegistry::Get(LobbyScreenKind kind) const {
    return screens_[Index(kind)];
}

// Each factory makes the class of its kind, so the casts below hold.
LoginScreen* LobbyScreenRegistry::Login() const {
    // A cast of null stays null, so callers must expect null from this accessor and the three
    // after it.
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

// The test of current_ is needed: with no current screen and an empty slot, two nulls would
// compare equal and an unmade screen would pass as current.
bool LobbyScreenRegistry::IsCurrent(LobbyScreenKind kind) const {
    return current_ && current_ == screens_[Index(kind)];
}

// The factories stay registered, so Create can make the screens anew afterwards. Empty slots need
// no test, since deleting null does nothing.
void LobbyScreenRegistry::ReleaseAll() {
    // Each slot is empty before its screen goes: what the screen's teardown sends finds no half-deleted screen.
    for (AppScreen*& slot : screens_) {
        AppScreen* screen = slot;
        slot = nullptr;
        delete screen;
    }
    current_ = nullptr;
}

// The screens go first, then the factories; after this Create answers null for each kind until
// SetFactory is called again.
void LobbyScreenRegistry::Reset() {
    ReleaseAll();
    for (LobbyScreenFactory& factory : factories_)
        factory = nullptr;
}

// ---- The entries' names, for the list of those still null ----------------------------------------------------------

namespace {

// These names and those in the arrays below are string literals, so the pointers LobbyLinksMissing
// hands out stay valid after it returns.
const char* const kSceneNames[] = {"CharSelectSceneTable.createScene",
                                   "CharSelectSceneTable.destroyScene",
                                   "CharSelectSceneTable.setCamera",
                                   "CharSelectSceneTable.groundHeight",
                                   "CharSelectSceneTable.placeSceneObject",
                                   "CharSelectSceneTable.loadLobbyObjects",
                                   "CharSelectSceneTable.pick",
                                   "CharSelectSceneTable.pickRay",
                                   "CharSelectSceneTable.project",
                                   "CharSelectSceneTable.modelTop",
                                   "CharSelectSceneTable.setMarkers",
                                   "CharSelectSceneTable.drawScene",
                                   "CharSelectSceneTable.drawText"};
const char* const kActionNames[] = {"CharSelectActionTable.readRecord",
                                    "CharSelectActionTable.storeRecord",
                                    "CharSelectActionTable.slotCount",
                                    "CharSelectActionTable.lastPlayedSlot",
                                    "CharSelectActionTable.requestPending",
                                    "CharSelectActionTable.submitChoice",
                                    "CharSelectActionTable.playOffline",
                                    "CharSelectActionTable.sendDelete",
                                    "CharSelectActionTable.sendCreate",
                                    "CharSelectActionTable.back",
                                    "CharSelectActionTable.quit",
                                    "CharSelectActionTable.applicationMode",
                                    "CharSelectActionTable.loadingText",
                                    "CharSelectActionTable.playSound",
                                    "CharSelectActionTable.stringResource",
                                    "CharSelectActionTable.setting",
                                    "CharSelectActionTable.startingEquipment",
                                    "CharSelectActionTable.setCursor",
                                    "CharSelectActionTable.showCursor",
                                    "CharSelectActionTable.moveCursor",
                                    "CharSelectActionTable.openMovie",
                                    "CharSelectActionTable.invokeMovie",
                                    "CharSelectActionTable.closeMovie",
                                    "CharSelectActionTable.debugKey"};
const char* const kCharacterNames[] = {"CharacterServiceTable.createCharacter", "CharacterServiceTable.addBolton",
                                       "CharacterServiceTable.reset"};
const char* const kHeadPanelNames[] = {"HeadPanelServiceTable.sendCharUpdate"};
const char* const kLobbyActionNames[] = {"LobbyActionTable.startLogin",
                                         "LobbyActionTable.sendSecurityWordLogin",
                                         "LobbyActionTable.enterSelectedSystem",
                                         "LobbyActionTable.sendChatEntry",
                                         "LobbyActionTable.sendChatLine",
                                         "LobbyActionTable.sendLeaveChat",
                                         "LobbyActionTable.online",
                                         "LobbyActionTable.chatName",
                                         "LobbyActionTable.accountPair",
                                         "LobbyActionTable.lastChosenSystem",
                                         "LobbyActionTable.paletteColour",
                                         "LobbyActionTable.storedPassword",
                                         "LobbyActionTable.skinName",
                                         "LobbyActionTable.dataDir",
                                         "LobbyActionTable.readRtf"};
const char* const kAppearanceNames[] = {"AppearanceSourceTable.textureLayers", "AppearanceSourceTable.paletteColour",
                                        "AppearanceSourceTable.settingOn"};
// Indexed by LobbyScreenKind: entry 2 names kChatRooms, so the order must follow the enum.
const char* const kScreenNames[] = {"LobbyScreens.login", "LobbyScreens.systemList", "LobbyScreens.chatRooms",
                                    "LobbyScreens.charSelect"};
// Catches a screen added without a name, but compares only the sizes; two names in the wrong order
// would still compile.
static_assert(std::size(kScreenNames) == static_cast<size_t>(LobbyScreenKind::kCount), "every screen needs its name");

}  // namespace

// One running count goes through the six tables and then the screens, each step starting from the
// total so far.
int LobbyLinksMissing(const char** names, int capacity) {
    int count = linktable::Missing(lobby::CharSelectSceneTable(), kSceneNames, names, capacity, 0);
    count = linktable::Missing(lobby::CharSelectActionTable(), kActionNames, names, capacity, count);
    count = linktable::Missing(lobby::CharacterServiceTable(), kCharacterNames, names, capacity, count);
    count = linktable::Missing(lobby::HeadPanelServiceTable(), kHeadPanelNames, names, capacity, count);
    count = linktable::Missing(LobbyActionTable(), kLobbyActionNames, names, capacity, count);
    count = linktable::Missing(lobby::AppearanceSourceTable(), kAppearanceNames, names, capacity, count);
    for (size_t i = 0; i < std::size(kScreenNames); ++i) {
        if (LobbyScreens().HasFactory(static_cast<LobbyScreenKind>(i)))
            continue;
        // Past the capacity a name is dropped but still counted. With capacity 4, a count of 5
        // after the tables and two screens without a factory, nothing is written here and the
        // result is 7, so the caller may read only the first 4 names.
        if (count < capacity)
            names[count] = kScreenNames[i];
        ++count;
    }
    return count;
}
