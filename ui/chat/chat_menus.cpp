// ChatWnd: the options menu with its sub-menus, the emote menu, the tab menu, the chosen commands, emotes, saving
// the log and copying the visible lines.
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "core/list.h"
#include "game/entities/actor.h"
#include "game/entities/animation_set.h"
#include "game/entities/world_commands.h"
#include "gui/glyph.h"
#include "gui/widgets/check_box.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/menu.h"
#include "gui/widgets/string.h"
#include "gui/widgets/view_ctrl.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/control_helpers.h"
#include "gui/windows/popup_menu.h"
#include "platform/os/path.h"
#include "ui/chat/chat_channel.h"
#include "ui/chat/chat_command_handlers.h"
#include "ui/chat/chat_commands.h"
#include "ui/chat/chat_manager.h"
#include "ui/chat/chat_services.h"
#include "ui/chat/chat_window.h"
#include "ui/local_player.h"

namespace {

// Command values of the menus.
enum : int32_t {
    // OnMenuCommand decodes a value by the range it falls in, so the ranges must stay apart: 20 to
    // 42 speak, 100 to 122 join or leave, 201 to 299 filters, 300 up correspondents, 401 to 408
    // moods, 501 to 504 fonts, 601 to 607 stances, 701 up emotes. A new entry needs a free value.
    kCmdClear = 15,
    kCmdSaveLog = 16,
    kCmdCopyLines = 17,
    kCmdNewWindow = 18,
    kCmdColours = 19,
    kCmdChannelBase = 20,  // + kind: speak in the channel
    kCmdChannels = 100,    // the sub-menu; + kind: join or leave
    kCmdFilters = 199,
    kCmdCombatFilters = 200,
    // OnMenuCommand takes values below kCmdPrivateBase as filters, so a filter id must lie in 0 to
    // 98; id 99 would give 300 and be read as the first correspondent.
    kCmdFilterBase = 201,   // + filter id
    // The index in privateNames is added to this, so 100 names fill 300 to 399; a longer list
    // would run into the mood values.
    kCmdPrivateBase = 300,  // + correspondent
    kCmdMoods = 400,
    kCmdFontSizes = 500,
    kCmdOptions = 550,
    kCmdStances = 600,
    kCmdEmotes = 700,
    kCmdEmoteBase = 701,  // + emote number
    // The three tab values lie inside the emote range (1064 would also be emote 363). They stay
    // distinct because OnTabMenuCommand decodes them and OnMenuCommand decodes emotes, so they
    // must not be put in the options menu.
    kCmdNewTab = 1064,
    kCmdEditTab = 1065,
    kCmdDeleteTab = 1066,
};

// Bounds both channel ranges. A channel of a higher kind gets no row, since its value would fall
// outside what OnMenuCommand accepts.
constexpr int32_t kLastChannelKind = 22;
// Emote numbers above this get no menu item (their command value would leave the int range).
constexpr int32_t kMaxMenuEmote = 1000000;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr char kCombatEntry[] = "Combat Filters";

// One row of a fixed choice: the command identifies the menu row, while value is what gets applied
// and compared with the present setting.
struct SizedItem {
    int32_t command;
    const char* label;
    int32_t value;
};

// OnMenuCommand indexes this table with command minus 501 and uses entry 3 as the upper bound, so
// the commands must be consecutive and in order: 503 gives index 2, which is size 11.
constexpr SizedItem kFontSizes[] = {
    {501, "Small", 9}, {502, "Medium", 10}, {503, "Large", 11}, {504, "Extra Large", 13}};
// Indexed by command minus 601 in the same way. The stance values are not consecutive, so the
// command cannot stand in for them: 604 gives index 3, which is stance 128.
constexpr SizedItem kStances[] = {{601, "Upright", 0}, {602, "Stealth", 1}, {603, "Prone", 2},  {604, "Squat", 128},
                                  {605, "Sit", 129},   {606, "Lounge", 130}, {607, "Sleep", 131}};
// Mood i has the command 401 + i, for i from 0 to 7.
constexpr int32_t kMoodBase = 401;

// Hangs the sub-menu under a new row of menu; the sub-menu is freed when the row cannot be made.
void AddSubmenu(Glyph* menu, Glyph* submenu, const char* title, int32_t command, int32_t titleWidth,
                int32_t arrowWidth) {
    // A null sub-menu adds no row, so callers may pass a builder's result unchecked, such as the
    // combat menu when combat chat is off.
    if (!submenu)
        return;
    Glyph* item = AddPopupMenuItem(CreateTextPairRow(title, titleWidth, ">", arrowWidth, kWhite), command, 0, menu);
    if (item)
        MenuItem::SetSubmenu(item, submenu);
    else
        Glyph::Free(submenu);
}

// Sub-menus carry the same kind and target as the root popup; the target is the window pointer,
// which the command handlers compare with PopupMenu::CurrentTarget().
Glyph* NewSubmenu(const ChatWnd* window) {
    return CreatePopupMenu(ChatWnd::kOptionsMenuKind, reinterpret_cast<intptr_t>(window));
}

// The control's own id stays -1; the command value goes to the menu item that wraps it, and
// FindItem searches by the item's id.
Glyph* Check(const char* label, int32_t width) {
    return CreateControl(nullptr, CheckBoxClassId, width, 20, 0, 0, -1, label, nullptr, nullptr);
}

Glyph* Radio(const char* label, int32_t width) {
    return CreateControl(nullptr, RadioButtonClassId, width, 20, 0, 0, -1, label, nullptr, nullptr);
}

uint32_t Flags(bool marked, bool disabled) {
    return (marked ? POPUP_ITEM_CHECKED : 0u) | (disabled ? POPUP_ITEM_DISABLED : 0u);
}

// Adds an item; a disabled one is greyed by the popup and, here, cannot be chosen either.
Glyph* AddItem(Glyph* glyph, int32_t command, uint32_t flags, Glyph* menu) {
    Glyph* item = AddPopupMenuItem(glyph, command, flags, menu);
    if (item && (flags & POPUP_ITEM_DISABLED))
        Glyph::Enable(item, 0);
    return item;
}

// The item of that command value in the menu or its sub-menus (three levels at most), or null.
Glyph* FindItem(Glyph* menu, int32_t command, int depth = 0) {
    // The root is depth 0, so three levels of sub-menus below it are searched. A row without a
    // sub-menu ends its branch through the null check.
    if (!menu || depth > 3)
        return nullptr;
    const int32_t count = Menu::GetItemCount(menu);
    for (int32_t i = 0; i < count; ++i) {
        Glyph* item = Menu::GetItem(menu, i);
        // A row is tested before its own sub-menu, and the first match wins when several rows
        // share a value, as the emote category rows do with 700.
        if (Glyph::GetControlId(item) == command)
            return item;
        if (Glyph* found = FindItem(MenuItem::GetSubmenu(item), command, depth + 1))
            return found;
    }
    return nullptr;
}

// The check box or radio button an item shows, or null.
Glyph* ItemBox(Glyph* item) {
    // Rows can hold plain text, a text pair or nothing, so the class is checked before a caller
    // treats the content as a box.
    Glyph* content = item ? MenuItem::GetContent(item) : nullptr;
    return content && (Glyph::IsOfClass(CheckBoxClassId, content) || Glyph::IsOfClass(RadioButtonClassId, content))
               ? content
               : nullptr;
}

// Marks the item of that command among the items of its menu whose values lie in [first, last].
void MarkOnly(Glyph* popup, int32_t command, int32_t first, int32_t last) {
    // The siblings are reached through the chosen row's own menu, so popup can be the root
    // although the rows sit in a sub-menu. With command 502 and the range 501 to 504, row 502 is
    // marked and 501, 503 and 504 are cleared.
    Glyph* chosen = FindItem(popup, command);
    Glyph* menu = chosen ? MenuItem::GetMenu(chosen) : nullptr;
    const int32_t count = Menu::GetItemCount(menu);
    for (int32_t i = 0; i < count; ++i) {
        Glyph* item = Menu::GetItem(menu, i);
        const int32_t id = Glyph::GetControlId(item);
        if (id < first || id > last)
            continue;
        // A row with a box shows the choice by its check; a plain text row shows it by style 2
        // instead of 0.
        if (Glyph* box = ItemBox(item))
            CheckBox::SetChecked(box, item == chosen ? 1 : 0);
        else if (Glyph* text = MenuItem::GetContent(item); text && Glyph::IsOfClass(StringClassId, text))
            String::SetStyle(text, item == chosen ? 2 : 0);
    }
}

// The master switch of the combat filters is recognised by its label. It is not itself a combat
// filter, so its bit lives in filterMask, yet its row goes in the combat sub-menu.
bool IsCombatEntry(const ChatFilter& filter) {
    return !filter.combat && filter.label == kCombatEntry;
}

// A negative kind means the filter is tied to no channel, and an unknown kind finds none; both
// count as not off, so their filters stay selectable.
bool ServerChannelOff(int32_t kind) {
    const ChatChannel* channel = kind >= 0 ? ChatChannel::FindByKind(kind) : nullptr;
    return channel && channel->IsServerChannel() && !channel->IsActive();
}

V3DLIST* EmoteCategories() {
    return ChatCommandHandlers().emoteCategories ? ChatCommandHandlers().emoteCategories() : nullptr;
}

// The emote's category is a full-body one (its flag); false for an unknown number.
bool IsFullBodyEmote(int32_t number) {
    // The outer list has one node per category, its value being the full-body flag and its data
    // the list of emotes, whose node values are the emote numbers. The first category containing
    // the number decides.
    V3DLIST* categories = EmoteCategories();
    for (V3DLISTNODE* category = categories ? categories->head : nullptr; category; category = category->next) {
        auto* emotes = static_cast<V3DLIST*>(category->data);
        for (V3DLISTNODE* emote = emotes ? emotes->head : nullptr; emote; emote = emote->next)
            if (emote->value == number)
                return category->value != 0;
    }
    return false;
}

bool EmoteAnimationExists(const Actor* player, int32_t number) {
    // Without a player, an animation set name or the callback, the answer is false, and
    // BuildEmoteMenu then disables the emote's row.
    if (!player || !player->animationSetName[0] || !ChatCommandHandlers().hasActorAnimation)
        return false;
    char animation[16];
    // The number is padded to at least three digits: 7 gives "ue007" and 1234 gives "ue1234".
    // Sixteen bytes hold the prefix and the longest int.
    std::snprintf(animation, sizeof animation, "%s%03d", "ue", int(number));
    return ChatCommandHandlers().hasActorAnimation(player->animationSetName, animation);
}

// The options menu, the tab menu and the new-tab click all open a chat through this slash command,
// so they act alike; without a manager nothing happens.
void RunChatLocal(ChatWnd* window) {
    if (window->manager)
        window->manager->ExecuteSlashCommand("chat local", window);
}

}  // namespace

// ---- Building the menus ---------------------------------------------------------------------------------------------

void ChatWnd::AddChannelItems(Glyph* menu) {
    // The row's command stores the position in privateNames, and OnMenuCommand looks the name up
    // by that position again, so the list must keep its order while the menu is open.
    for (int32_t n = 0; n < int32_t(privateNames.size()); ++n) {
        // Kind 127 is private chat; several correspondents share it, so the mark also needs the
        // whisper target to match, ignoring case.
        const bool marked = kind == 127 && strcasecmp(whisperTarget, privateNames[size_t(n)].c_str()) == 0;
        AddItem(Radio(privateNames[size_t(n)].c_str(), 115), kCmdPrivateBase + n, Flags(marked, false),
                         menu);
    }
    Actor* player = local_player::Get();
    for (int32_t i = 0; i < ChatChannel::GetCount(); ++i) {
        const ChatChannel* channel = ChatChannel::GetAt(i);
        if (!channel || channel->IsAlias() || !channel->IsAddressable() ||
            (channel->IsServerChannel() && !channel->IsActive()))
            continue;
        const int32_t k = channel->GetKind();
        if (k < 0 || k > kLastChannelKind)
            continue;
        // Some kinds depend on the player's situation: 2 needs a group state other than 0, 5 a
        // player with a group relation, and 3, 11 and 12 a callback that answers yes. A callback
        // that is not set counts as no and hides the row.
        if ((k == 2 && ChatCall::GroupState() == 0) || (k == 3 && !(ChatLinks().hasGuild && ChatLinks().hasGuild())) ||
            (k == 5 && !(player && player->GetGroupRelation() != 0)) ||
            (k == 11 && !(ChatLinks().privileged && ChatLinks().privileged())) ||
            (k == 12 && !(ChatLinks().canReadOfficerChat && ChatLinks().canReadOfficerChat())))
            continue;
        AddItem(Radio(channel->GetName(), 115), kCmdChannelBase + k, Flags(k == kind, false), menu);
    }
}

Glyph* ChatWnd::BuildOptionsSubmenu() {
    Glyph* menu = NewSubmenu(this);
    if (!menu)
        return nullptr;
    AddItem(String::CreateWithText("New Chat Window"), kCmdNewWindow, 0, menu);
    AddItem(String::CreateWithText("Edit Chat Colors"), kCmdColours, 0, menu);
    // A row with no content and command 0, which matches no branch of OnMenuCommand.
    AddItem(nullptr, 0, 0, menu);
    AddItem(String::CreateWithText("Save Chat Log"), kCmdSaveLog, 0, menu);
    AddItem(String::CreateWithText("Copy Visible Lines"), kCmdCopyLines, 0, menu);
    AddItem(String::CreateWithText("Clear Chat Window"), kCmdClear, 0, menu);
    return menu;
}

Glyph* ChatWnd::BuildFontMenu() {
    Glyph* menu = NewSubmenu(this);
    const int32_t current = GetFontSize();
    for (const SizedItem& size : kFontSizes)
        AddItem(Radio(size.label, 100), size.command, Flags(size.value == current, false), menu);
    return menu;
}

// Fills two menus in one pass: ordinary filters go to the returned menu, combat filters and their
// master entry to *combatMenu. The caller has to hang or free both; *combatMenu is null when
// combat chat is off, and its filters are then skipped.
Glyph* ChatWnd::BuildFilterMenus(Glyph** combatMenu) {
    Glyph* menu = NewSubmenu(this);
    *combatMenu = ChatCombatEnabled() ? NewSubmenu(this) : nullptr;
    // Changes when the pass reaches the master entry, so that entry must come before the combat
    // filters in the manager's list; combat filters listed earlier would not be greyed by it.
    bool combatShown = true;
    if (!manager)
        return menu;
    for (const ChatFilter& filter : manager->Filters()) {
        if (filter.labelMissing)
            continue;
        const bool entry = IsCombatEntry(filter);
        const bool toCombat = filter.combat || entry;
        if (toCombat && !*combatMenu)
            continue;
        // The combat and ordinary masks are separate, so the same bit can mean different filters
        // in each; filter.combat picks the mask. The master entry is tested against filterMask.
        const bool marked = (filter.mask & (filter.combat ? combatMask : filterMask)) != 0;
        const bool disabled = ServerChannelOff(filter.channelKind) || (filter.combat && !combatShown);
        if (entry)
            combatShown = marked;
        AddItem(Check(filter.label.c_str(), 120), kCmdFilterBase + filter.id, Flags(marked, disabled),
                         toCombat ? *combatMenu : menu);
    }
    return menu;
}

Glyph* ChatWnd::BuildChannelMenu() {
    Glyph* menu = NewSubmenu(this);
    for (int32_t i = 0; i < ChatChannel::GetCount(); ++i) {
        const ChatChannel* channel = ChatChannel::GetAt(i);
        // Lists server channels alone, including inactive ones, because this menu is where they
        // are joined; AddChannelItems leaves the inactive ones out.
        if (!channel || channel->IsAlias() || !channel->IsServerChannel() || channel->GetKind() < 0 ||
            channel->GetKind() > kLastChannelKind)
            continue;
        AddItem(Check(channel->GetName(), 120), kCmdChannels + channel->GetKind(),
                         Flags(channel->IsActive(), !channel->IsAvailable()), menu);
    }
    return menu;
}

Glyph* ChatWnd::BuildMoodMenu() {
    Glyph* menu = NewSubmenu(this);
    Actor* player = local_player::Get();
    // The mood is a small number packed in the state flags: masking isolates its bits and the
    // shift brings them down to a row index.
    const int32_t mood = int32_t((local_player::StateFlags() & kMoodMask) >> kMoodShift);
    for (int32_t i = 0; i < 8; ++i) {
        // The mood's label is also the name looked up in the player's animation set. If it is not
        // found the row is disabled and left unmarked, even when the flags hold that mood.
        const bool available = player && player->animationSet && player->animationSet->FindAnimation(kMoodNames[i]);
        AddItem(Radio(kMoodNames[i], 100), kMoodBase + i, Flags(available && i == mood, !available), menu);
    }
    return menu;
}

Glyph* ChatWnd::BuildStanceMenu() {
    Glyph* menu = NewSubmenu(this);
    const int32_t stance = local_player::Stance();
    for (const SizedItem& item : kStances)
        AddItem(Radio(item.label, 100), item.command, Flags(item.value == stance, false), menu);
    return menu;
}

// Adds one sub-menu per category to a menu the caller owns, so the same code fills both the Emotes
// branch of the options menu and the standalone emote popup.
void ChatWnd::BuildEmoteMenu(Glyph* menu) {
    Actor* player = local_player::Get();
    V3DLIST* categories = EmoteCategories();
    for (V3DLISTNODE* category = categories ? categories->head : nullptr; category; category = category->next) {
        Glyph* submenu = NewSubmenu(this);
        auto* emotes = static_cast<V3DLIST*>(category->data);
        for (V3DLISTNODE* emote = emotes ? emotes->head : nullptr; submenu && emote; emote = emote->next) {
            // Negative numbers are skipped too, since 701 plus such a number would fall below the
            // emote range.
            if (!emote->name || emote->value < 0 || emote->value > kMaxMenuEmote)
                continue;
            char label[64];
            // The leading space puts the name's first letter at index 1, which is the one raised
            // to a capital: "wave" becomes " Wave ". Names too long for the buffer are cut off by
            // snprintf.
            std::snprintf(label, sizeof label, " %s ", emote->name);
            if (label[1] >= 'a' && label[1] <= 'z')
                label[1] = char(label[1] - 'a' + 'A');
            AddItem(String::CreateWithText(label), kCmdEmoteBase + emote->value,
                             Flags(false, !EmoteAnimationExists(player, emote->value)), submenu);
        }
        // Category rows share command 700, one below the first emote value, so choosing one
        // matches no branch of OnMenuCommand.
        AddSubmenu(menu, submenu, category->name ? category->name : "", kCmdEmotes, 76, 20);
    }
}

void ChatWnd::ShowOptionsMenu() {
    Glyph* current = PopupMenu::Current();
    // A second request while this window's popup is showing closes it. The emote popup has the
    // same kind and target, so it is closed here as well.
    if (current && PopupMenu::CurrentKind() == kOptionsMenuKind &&
        PopupMenu::CurrentTarget() == reinterpret_cast<intptr_t>(this) && (current->flags & GF_SHOWN)) {
        ClosePopupMenu(false);
        return;
    }
    Glyph* menu = OpenPopupMenu(kOptionsMenuKind, reinterpret_cast<intptr_t>(this));
    if (!menu)
        return;
    emoteMenuShown_ = false;
    AddChannelItems(menu);
    AddItem(nullptr, 0, 0, menu);
    AddSubmenu(menu, BuildOptionsSubmenu(), "Options", kCmdOptions, 80, 35);
    AddSubmenu(menu, BuildFontMenu(), "Font Size", kCmdFontSizes, 80, 35);
    // Set by BuildFilterMenus, so the Filters row has to be added before the Combat Filters row.
    // It stays null when combat chat is off, and AddSubmenu then adds nothing.
    Glyph* combat = nullptr;
    AddSubmenu(menu, BuildFilterMenus(&combat), "Filters", kCmdFilters, 80, 35);
    AddSubmenu(menu, combat, "Combat Filters", kCmdCombatFilters, 80, 35);
    AddSubmenu(menu, BuildChannelMenu(), "Channels", kCmdChannels, 80, 35);
    AddItem(nullptr, 0, 0, menu);
    Glyph* emotes = NewSubmenu(this);
    if (emotes)
        BuildEmoteMenu(emotes);
    AddSubmenu(menu, emotes, "Emotes", kCmdEmotes, 80, 35);
    AddSubmenu(menu, BuildMoodMenu(), "Moods", kCmdMoods, 80, 35);
    AddSubmenu(menu, BuildStanceMenu(), "Stances", kCmdStances, 80, 35);
    // The layout must run before the height is read below, because the popup's position depends on
    // it.
    Menu::LayoutTree(menu);
    Glyph* button = Control(kChatOptionsId);
    const int32_t x = button ? button->absX : 0;
    // Places the popup's bottom edge on the button's top edge: a button at 700 and a menu 300 high
    // give y = 400.
    const int32_t y = button ? button->absY - menu->height : 0;
    ShowPopupMenu(x, y, button);
}

void ChatWnd::ToggleEmoteMenu(int32_t x, int32_t y) {
    Glyph* current = PopupMenu::Current();
    // Kind and target cannot tell the emote popup from the options popup, so emoteMenuShown_ does.
    // If the options menu is open, this check fails and the emote menu is opened instead.
    if (current && emoteMenuShown_ && PopupMenu::CurrentKind() == kOptionsMenuKind &&
        PopupMenu::CurrentTarget() == reinterpret_cast<intptr_t>(this) && (current->flags & GF_SHOWN)) {
        ClosePopupMenu(false);
        emoteMenuShown_ = false;
        return;
    }
    Glyph* menu = OpenPopupMenu(kOptionsMenuKind, reinterpret_cast<intptr_t>(this));
    if (!menu)
        return;
    BuildEmoteMenu(menu);
    emoteMenuShown_ = true;
    Menu::LayoutTree(menu);
    // The given y is where the popup's bottom edge goes, so the height from the finished layout is
    // subtracted.
    ShowPopupMenu(x, y - menu->height, Control(kChatOptionsId));
}

bool ChatWnd::OnTabContextMenu(int32_t x, int32_t y) {
    Glyph* menu = OpenPopupMenu(kTabMenuKind, reinterpret_cast<intptr_t>(this));
    if (!menu)
        return false;
    // Deleting is disabled for the main window; OnTabMenuCommand tests the same condition again
    // before closing.
    const bool mainWindow = manager && manager->MainWindowIfAny() == this;
    AddItem(String::CreateWithText(" Delete Tab "), kCmdDeleteTab, Flags(false, mainWindow), menu);
    AddItem(String::CreateWithText(" Edit Tab "), kCmdEditTab, 0, menu);
    AddItem(String::CreateWithText(" New Chat Tab "), kCmdNewTab, 0, menu);
    ShowPopupMenu(x, y, nullptr);
    return true;
}

void ChatWnd::OnNewTabClicked() {
    RunChatLocal(this);
}

// ---- Running the commands -------------------------------------------------------------------------------------------

bool ChatWnd::OnTabMenuCommand(int32_t value) {
    switch (value) {
        case kCmdNewTab:
            RunChatLocal(this);
            return true;
        case kCmdEditTab:
            if (manager)
                manager->ShowTabProperties(this, false);
            return true;
        case kCmdDeleteTab:
            // The main window's item is disabled; the window may be deleted by its own Close.
            if (!manager || manager->MainWindowIfAny() != this)
                Close();
            // After Close this object may no longer exist, so no member may be touched between
            // that call and this return.
            return true;
        default:
            return false;
    }
}

// Brings the open popup in line with a filter whose mask bit OnMenuCommand has already switched.
// Returns false when that switch turned off the last attacker/target option; the caller must then
// set the bit again.
bool ChatWnd::ToggleFilterItem(int32_t value, bool combat, bool isCombatEntry, bool attackerTarget) {
    Glyph* popup = PopupMenu::CurrentTarget() == reinterpret_cast<intptr_t>(this) &&
                           PopupMenu::CurrentKind() == kOptionsMenuKind
                       ? PopupMenu::Current()
                       : nullptr;
    // With no matching popup there is no row or box to update, but the check on the
    // attacker/target options below still runs and still decides the result.
    Glyph* item = FindItem(popup, value);
    Glyph* box = ItemBox(item);
    if (box)
        CheckBox::SetChecked(box, CheckBox::IsChecked(box) ? 0 : 1);
    if (isCombatEntry && item) {
        // Every later item of the combat sub-menu follows the entry.
        Glyph* menu = MenuItem::GetMenu(item);
        // Turns true only once the entry's own row has passed, so the master switch stays enabled
        // and can be switched on again.
        bool after = false;
        for (int32_t i = 0; i < Menu::GetItemCount(menu); ++i) {
            Glyph* other = Menu::GetItem(menu, i);
            if (after) {
                Glyph::Enable(other, box && CheckBox::IsChecked(box) ? 1 : 0);
                // The row and the box inside it have separate enabled states, so both are set.
                if (Glyph* content = MenuItem::GetContent(other))
                    Glyph::Enable(content, box && CheckBox::IsChecked(box) ? 1 : 0);
            }
            after = after || other == item;
        }
    }
    if (combat && attackerTarget && manager) {
        // At least one attacker/target option stays on.
        bool anyOn = false;
        // Relies on combatMask already holding the new state. If the options have bits 1 and 2 and
        // just bit 2 was on, clearing it leaves neither on, so the box is checked again and false
        // is returned.
        for (const ChatFilter& filter : manager->Filters())
            anyOn = anyOn || (filter.attackerTargetOption && (filter.mask & combatMask));
        if (!anyOn) {
            if (box)
                CheckBox::SetChecked(box, 1);
            return false;
        }
    }
    return true;
}

bool ChatWnd::OnMenuCommand(int32_t value) {
    // Null when the open popup belongs to another window; the row lookups below then find nothing,
    // but the command itself is still carried out.
    Glyph* popup = PopupMenu::CurrentTarget() == reinterpret_cast<intptr_t>(this) ? PopupMenu::Current() : nullptr;
    if (value == kCmdClear) {
        ClearLines();
    } else if (value == kCmdSaveLog) {
        SaveLog();
    } else if (value == kCmdCopyLines) {
        CopyVisibleLines();
    } else if (value == kCmdNewWindow) {
        RunChatLocal(this);
    } else if (value == kCmdColours) {
        if (manager)
            manager->ShowChatColors();
    } else if (value >= kCmdChannelBase && value <= kCmdChannelBase + kLastChannelKind) {
        // Subtracting the base gives the kind, so 25 selects kind 5; a kind with no channel is
        // ignored.
        if (ChatChannel::FindByKind(value - kCmdChannelBase))
            SetChannel(value - kCmdChannelBase, nullptr);
    } else if (value >= kCmdChannels && value <= kCmdChannels + kLastChannelKind) {
        const ChatChannel* channel = ChatChannel::FindByKind(value - kCmdChannels);
        if (!channel || !manager)
            return false;
        manager->SetChannelJoined(value - kCmdChannels, !channel->IsActive(), false);
        // The box is set from the channel's state after the request, not from the state asked for,
        // so a join that did not take effect is not shown as joined.
        if (Glyph* box = ItemBox(FindItem(popup, value)))
            CheckBox::SetChecked(box, channel->IsActive() ? 1 : 0);
        return true;
    } else if (value >= kCmdFilterBase && value < kCmdPrivateBase) {
        const ChatFilter* filter = FindChatFilter(manager, value - kCmdFilterBase);
        if (!filter)
            return false;
        // A copy of the mask taken before the change; the filter is then switched to the opposite
        // of what its bit was.
        const uint32_t before = filter->combat ? combatMask : filterMask;
        const bool set = (filter->mask & before) != 0;
        SetFilter(filter->mask, filter->combat, !set);
        // Has to run before ToggleFilterItem, which reads the masks to see whether an
        // attacker/target option is still on.
        manager->EnsureEssentialFilters();
        // A refusal means the last attacker/target option was being switched off; the box is
        // already checked again, and this puts its bit back to match.
        if (!ToggleFilterItem(value, filter->combat, IsCombatEntry(*filter), filter->attackerTargetOption))
            SetFilter(filter->mask, filter->combat, true);
        return true;
    } else if (value >= kCmdPrivateBase && value < kCmdPrivateBase + int32_t(privateNames.size())) {
        // The name is copied, so the pointer given to SetChannel stays valid even if privateNames
        // changes during the call.
        const std::string name = privateNames[size_t(value - kCmdPrivateBase)];
        SetChannel(127, name.c_str());
    } else if (value >= kMoodBase && value < kMoodBase + 8) {
        if (manager)
            manager->SetPlayerMood(value - kMoodBase);
        MarkOnly(popup, value, kMoodBase, kMoodBase + 7);
    } else if (value >= kFontSizes[0].command && value <= kFontSizes[3].command) {
        SetFontSize(kFontSizes[value - kFontSizes[0].command].value, true);
        MarkOnly(popup, value, kFontSizes[0].command, kFontSizes[3].command);
    } else if (value >= kStances[0].command && value <= kStances[6].command) {
        local_player::SetStance(kStances[value - kStances[0].command].value, false);
        MarkOnly(popup, value, kStances[0].command, kStances[6].command);
    } else if (value >= kCmdEmoteBase && value <= kCmdEmoteBase + kMaxMenuEmote) {
        PlayEmoteNumber(value - kCmdEmoteBase);
    }
    return false;
}

bool ChatWnd::PlayEmoteNumber(int32_t number) {
    Actor* player = local_player::Get();
    if (!player)
        return false;
    // The shared emote routine refuses prone, riding for full-body emotes, seated stances other than sitting and
    // a running upper-body animation; it sends the emote to the server.
    return PlayEmote(player, number, true, true, IsFullBodyEmote(number));
}

// ---- Log, clearing and copying --------------------------------------------------------------------------------------

std::string ChatWnd::LogFileName(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    char stamp[32] = "";
    // The stamp goes down to the minute, so two saves within one minute get the same name and the
    // later one replaces the earlier.
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H.%M", &local);
    return std::string("Logs\\Chat_") + stamp + ".txt";
}

bool ChatWnd::SaveLog() {
    return SaveLog(std::time(nullptr));
}

bool ChatWnd::SaveLog(std::time_t when) {
    const std::string name = os::NormalizePath(LogFileName(when));
    // The file is opened for writing from scratch, and opening fails if the folder does not exist;
    // the caller then gets false and no notice appears.
    std::FILE* file = std::fopen(name.c_str(), "w");
    if (!file)
        return false;
    // Each line's text as it is shown (links as their bracketed names), never as a format.
    Glyph* edit = ViewEdit();
    const int32_t count = ViewLineCount();
    for (int32_t i = 0; i < count; ++i) {
        const char* line = Edit::GetLineText(i, edit);
        std::fputs(line ? line : "", file);
        std::fputc('\n', file);
    }
    // Buffered text may reach the disk only when the file is closed, so the result of fclose
    // decides whether the save is reported as done.
    const bool written = std::fclose(file) == 0;
    if (written) {
        const std::string notice = "Saved log to " + name;
        Notice(notice.c_str());
    }
    return written;
}

void ChatWnd::ClearLines() {
    ClearView();
    // Emptying the text changes what there is to scroll, so the scroll bars are laid out again
    // afterwards.
    if (Glyph* view = Control(kChatViewId))
        ViewCtrl::LayoutScrollBars(view);
}

void ChatWnd::CopyVisibleLines() {
    Glyph* edit = ViewEdit();
    Glyph* view = Control(kChatViewId);
    const EditData* d = Edit::Data(edit);
    const int32_t count = ViewLineCount();
    // Rejecting a line height of zero or less here also protects the division that follows.
    if (!d || !view || count == 0 || lineHeight <= 0)
        return;
    // Integer division counts whole lines only: a view 200 high with lines of 15 shows 13.
    const int32_t shown = view->height / lineHeight;
    // endVisibleLine is one past the last visible line, and a negative value stands for the end of
    // the text. With 100 lines, an end of 40 and 13 shown, last is 39 and first is 27.
    int32_t last = d->endVisibleLine < 0 ? count - 1 : d->endVisibleLine - 1;
    // Keeps the index inside the text if the stored end lies beyond the present line count.
    last = last >= count ? count - 1 : last;
    const int32_t first = last - shown + 1 < 0 ? 0 : last - shown + 1;
    if (last < 0)
        return;
    const char* lastText = Edit::GetLineText(last, edit);
    // The copy works through a temporary selection from column 0 of the first line to the end of
    // the last, so that line is included in full. Clearing it afterwards also drops whatever the
    // user had selected.
    Edit::SelectRange(edit, first, last, 0, lastText ? int32_t(std::strlen(lastText)) : 0);
    Edit::Copy(edit);
    Edit::ClearSelection(edit);
}
