// The pack window: its slots and records, the weight line, the item menu, drags and the pack's requests.
#include "ui/items/pack_wnd.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/message_box.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/string.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/confirm_dialog.h"
#include "gui/windows/control_helpers.h"
#include "gui/windows/popup_menu.h"
#include "gui/windows/window_services.h"
#include "net/packet_buffer.h"
#include "ui/item_windows.h"
#include "ui/items/item_slot_list.h"
#include "ui/items/money_display.h"
#include "ui/items/pack_links.h"
#include "ui/items/pack_tab_dialog.h"
#include "ui/items/pack_tabs.h"
#include "ui/items/weapon_hud.h"
#include "ui/known_actions.h"
#include "ui/local_player.h"
#include "ui/prompts.h"
#include "ui/request_senders.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"
#include "ui/window_layout.h"

namespace {

// Property bits the pack tests.
constexpr uint32_t kNoTradeOrDrop = 0x1;
constexpr uint32_t kNoGroundDrop = 0x2;
constexpr uint32_t kNoDestroy = 0x8;
constexpr uint32_t kFood = 0x10;
constexpr uint32_t kDrink = 0x20;
constexpr uint32_t kAugmentable = 0x10000000;
// The same value as kNoDestroy, but a bit of stateFlags, while kNoDestroy is tested in properties.
constexpr uint32_t kStateSalvageable = 0x8;
constexpr uint32_t kDyeItem = 0x80;  // colorFlags: the item is a dye

constexpr int32_t kMenuKind = 1;
constexpr int32_t kMessageWear = 2023, kMessageVanityWear = 2068, kMessageToVault = 2072, kMessageToCompanion = 2194;
// OnMenuCommand refuses commands outside this range before it looks at the slot.
constexpr int32_t kFirstCommand = 1000, kLastCommand = 1076;
constexpr int32_t kInWorld = 11;
constexpr int32_t kDefaultWidth = 387, kDefaultHeight = 288;
constexpr int32_t kLongWeightWidth = 330;
constexpr int32_t kBarColourEntry = 32;  // the skin palette's window background
constexpr int32_t kYes = MB_YES;
constexpr int32_t kLastSlotCount = 256;  // the count arrives in a byte

// Set by the constructor and cleared by the destructor. Callbacks that carry a window pointer
// compare it with this one before they use it.
PackWnd* g_pack = nullptr;

bool Precious(const ItemRecord& r) {
    return (r.stateFlags & kStatePrecious) != 0;
}
// True while wearing the item would still bind it; once the attuned state is set, no question is
// needed.
bool NeedsAttuning(const ItemRecord& r) {
    return (r.properties & kItemAttunesWhenWorn) && !(r.stateFlags & kStateAttuned);
}
// Anything but a dye is refused. Grade 0 fits a kit of any level, other grades must reach the
// kit's level: at level 50, grades 0 and 60 fit and 40 does not. Without the level link the level
// is 0.
bool DyeFits(const ItemRecord& r) {
    const PackLinkTable& l = PackLinks();
    if (!(r.colorFlags & kDyeItem))
        return false;
    const int32_t level = l.dyeKitLevel ? l.dyeKitLevel() : 0;
    return r.grade == 0 || r.grade >= level;
}

void PlaySlotSound(const char* name) {
    if (ItemSlotServicesTable().playSound)
        ItemSlotServicesTable().playSound(name);
}
// Without the service a sound is taken to exist, so PlayItemSound then tries the item's own sound
// and does not reach the fallback.
bool SoundExists(const char* name) {
    return !ItemSlotServicesTable().soundExists || ItemSlotServicesTable().soundExists(name);
}
// "<prefix>_<item sound>", or the fallback (none when null) when the item has no such sound.
void PlayItemSound(const char* prefix, const char* itemSound, const char* fallback) {
    char name[64];
    std::snprintf(name, sizeof name, "%s_%s", prefix, itemSound ? itemSound : "");
    if (SoundExists(name))
        PlaySlotSound(name);
    else if (fallback)
        PlaySlotSound(fallback);
}

// Null without a connection service; the senders test the result and return false before they
// write anything.
PacketBuffer* Out() {
    return ItemSlotServicesTable().connection ? ItemSlotServicesTable().connection() : nullptr;
}

// ---- The item menu, as a table ------------------------------------------------------------------------------------

using MenuTest = bool (*)(const ItemRecord&, const PackMenuState&);
using MenuText = const char* (*)(const ItemRecord&);

// One line of the menu. The tests are plain function pointers, so the lambdas in the table can
// capture nothing; whatever they need about other windows has to come through PackMenuState.
struct MenuRow {
    const char* text;  // null: the text function's, or a separator when that is null too
    MenuText textOf;
    int32_t command;
    MenuTest shown;     // null: always
    MenuTest disabled;  // null: never
    MenuTest bold;      // null: never
};

// Needed for the bold column, where null means never.
bool Always(const ItemRecord&, const PackMenuState&) {
    return true;
}
bool Wearable(const ItemRecord& r, const PackMenuState&) {
    return r.equipMask != 0;
}

// The table's order is the order on screen. BuildPackMenu asks the shown test first, so the
// disabled and bold tests run just for rows that appear.
const MenuRow kMenuRows[] = {
    {" Destroy ", nullptr, kPackDestroy, nullptr,
     [](const ItemRecord& r, const PackMenuState&) { return (r.properties & kNoDestroy) || Precious(r); }, nullptr},
    {nullptr, nullptr, 0, nullptr, nullptr, nullptr},
    {" Split ", nullptr, kPackSplit, [](const ItemRecord& r, const PackMenuState&) { return r.count > 1; }, nullptr,
     nullptr},
    {nullptr, [](const ItemRecord& r) { return Precious(r) ? " Not Precious " : " Precious "; }, kPackPrecious, nullptr,
     nullptr, nullptr},
    {" Drop ", nullptr, kPackDrop, [](const ItemRecord&, const PackMenuState& s) { return s.groundDrops; },
     [](const ItemRecord& r, const PackMenuState&) { return (r.properties & (kNoTradeOrDrop | kNoGroundDrop)) != 0; },
     nullptr},
    {" Sell ", nullptr, kPackSell, [](const ItemRecord&, const PackMenuState& s) { return s.merchantShown; },
     [](const ItemRecord& r, const PackMenuState& s) {
         // Selling is open in merchant modes 0 and 17; in other modes the row shows but is
         // disabled, as it is for precious and unsellable items.
         return (r.properties & kItemNotSellable) || Precious(r) || (s.merchantMode != 0 && s.merchantMode != 17);
     },
     nullptr},
    {" To Vault ", nullptr, kPackToVault, [](const ItemRecord&, const PackMenuState& s) { return s.vaultShown; },
     nullptr, nullptr},
    {" To Pet ", nullptr, kPackToPet, [](const ItemRecord&, const PackMenuState& s) { return s.petSlots >= 0; },
     [](const ItemRecord&, const PackMenuState& s) { return s.petSlots == 0; }, nullptr},
    {" To Mount ", nullptr, kPackToMount, [](const ItemRecord&, const PackMenuState& s) { return s.mountSlots >= 0; },
     [](const ItemRecord&, const PackMenuState& s) { return s.mountSlots == 0; }, nullptr},
    {" Trade ", nullptr, kPackTrade, [](const ItemRecord&, const PackMenuState& s) { return s.tradeShown; },
     [](const ItemRecord& r, const PackMenuState&) { return (r.properties & kNoTradeOrDrop) || Precious(r); }, nullptr},
    {" Dye ", nullptr, kPackDye,
     [](const ItemRecord& r, const PackMenuState&) { return r.equipMask != 0 && r.IsDyeable(); }, nullptr, nullptr},
    {" Augment ", nullptr, kPackAugment,
     [](const ItemRecord& r, const PackMenuState&) { return r.equipMask != 0 && (r.properties & kAugmentable); },
     nullptr, nullptr},
    {" Clear Augments ", nullptr, kPackClearAugments,
     [](const ItemRecord& r, const PackMenuState&) { return r.equipMask != 0 && (r.properties & kAugmentable); },
     [](const ItemRecord& r, const PackMenuState&) { return r.apSpent == 0; }, nullptr},
    {" Repair ", nullptr, kPackRepair, Wearable,
     [](const ItemRecord& r, const PackMenuState&) { return r.condition == 100; }, nullptr},
    {" Salvage ", nullptr, kPackSalvage,
     [](const ItemRecord& r, const PackMenuState&) { return (r.stateFlags & kStateSalvageable) != 0; },
     [](const ItemRecord& r, const PackMenuState&) { return Precious(r); }, nullptr},
    {" Restore Fatigue ", nullptr, kPackRestoreFatigue,
     [](const ItemRecord& r, const PackMenuState& s) {
         // All three must hold: the fatigue window is not up, the item has a fatigue value, and
         // the data version is at least 26. MenuState gives version 0 when it cannot ask, which
         // hides the row.
         return !s.fatigueShown && r.fatigue != kNoFatigue && s.dataVersion >= 26;
     },
     [](const ItemRecord& r, const PackMenuState&) { return Precious(r); }, nullptr},
    // Eat, Drink or Use: the command follows the text (see UseCommandOf).
    {nullptr,
     [](const ItemRecord& r) {
         // Food is tested before drink, so an item with both bits reads " Eat ". UseCommandOf has
         // to keep the same order or the text and the command would disagree.
         return (r.properties & kFood) ? " Eat " : (r.properties & kDrink) ? " Drink " : " Use ";
     },
     kPackUse, [](const ItemRecord& r, const PackMenuState&) { return (r.properties & kItemHasAction) != 0; },
     [](const ItemRecord& r, const PackMenuState&) {
         // Only " Use " is ever disabled: by the action's channel bits 0 and 1.
         return !(r.properties & (kFood | kDrink)) && r.action && (r.action->channel & 0x3);
     },
     [](const ItemRecord& r, const PackMenuState&) { return r.equipMask == 0; }},
    {" Equip ", nullptr, kPackEquip, Wearable, nullptr, Always},
    {" Examine ", nullptr, kPackExamine, nullptr, nullptr, nullptr},
};

int32_t UseCommandOf(const ItemRecord& r) {
    return (r.properties & kFood) ? kPackEat : (r.properties & kDrink) ? kPackDrink : kPackUse;
}

// The owner arrives as an untyped pointer and must be the PackWnd that was given to SetSlotMaker.
// Slot() relies on the list holding PackSlots made here.
InventorySlot* MakePackSlot(void* owner, int32_t, int32_t index, Glyph* parent) {
    return new PackSlot(static_cast<PackWnd*>(owner), index, parent);
}

// The dialog's way back into the window; the answer is dropped when that window is no longer the
// registered pack.
void AttuneAnswer(void* object, Glyph*, uint32_t result, intptr_t value) {
    // The window may have gone while the question was open.
    if (object && object == g_pack)
        static_cast<PackWnd*>(object)->OnAttuneAnswer(result, value);
}

}  // namespace

// ---- Free helpers -------------------------------------------------------------------------------------------------

std::vector<PackMenuEntry> BuildPackMenu(const ItemRecord& record, const PackMenuState& state) {
    // An empty record gives an empty list. Otherwise the rows of the table that pass their shown
    // test are turned into entries, with the text and flags settled for this record and state.
    std::vector<PackMenuEntry> out;
    if (record.baseId == 0)
        return out;
    for (const MenuRow& row : kMenuRows) {
        if (row.shown && !row.shown(record, state))
            continue;
        PackMenuEntry entry;
        // A fixed text wins over the text function. With neither, the null text stays and
        // ShowItemMenu draws a separator.
        entry.text = row.text ? row.text : row.textOf ? row.textOf(record) : nullptr;
        entry.command = row.command == kPackUse ? UseCommandOf(record) : row.command;
        entry.disabled = row.disabled && row.disabled(record, state);
        entry.bold = row.bold && row.bold(record, state);
        out.push_back(entry);
    }
    return out;
}

// Below a width of 330 the slot numbers are left out to save room. With 12 of 40 slots used, 15500
// grams and a limit of 65, the long form is "12 / 40   15.5 / 65.0 Kg" and the short one "15.5 /
// 65.0 Kg".
std::string FormatPackWeight(int32_t windowWidth, int32_t usedSlots, int32_t count, double grams, float maxWeight) {
    char text[96];
    if (windowWidth < kLongWeightWidth)
        std::snprintf(text, sizeof text, "%.1f / %.1f Kg", grams / 1000.0, double(maxWeight));
    else
        std::snprintf(text, sizeof text, "%d / %d   %.1f / %.1f Kg", usedSlots, count, grams / 1000.0,
                      double(maxWeight));
    return text;
}

// The result is in kilograms: 40 to start with and half a kilogram for each point, so a value of
// 50 gives (25000 + 40000) / 1000 = 65.
float PackCapacityOf(int32_t value) {
    return float((double(value) * 500.0 + 40000.0) / 1000.0);
}

// Hands out a reference, so callers both read and set the option through it. It is one value for
// the whole program and starts switched off.
uint8_t& PackFilterToTop() {
    static uint8_t on = 0;
    return on;
}

// Null while no pack window exists.
PackWnd* ThePackWnd() {
    return g_pack;
}

// ---- PackSlot -----------------------------------------------------------------------------------------------------

PackSlot::PackSlot(PackWnd* owner, int32_t index, Glyph* parent)
    : InventorySlot(kContainerKind, index, parent, 0, 0, 1, -1), pack(owner) {}

// The menu opens at the position in the message, or at 0, 0 without one. True is returned even
// when a disabled slot shows no menu.
bool PackSlot::OnAltClick(GlyphMessage* m) {
    if (IsEnabled() && pack)
        pack->ShowItemMenu(this, m ? int32_t(m->args[0]) : 0, m ? int32_t(m->args[1]) : 0);
    return true;
}

// Wearing comes before using: an item with an equip mask is worn even if it also has an action. An
// item with neither does nothing, yet the click still counts as handled.
bool PackSlot::OnDoubleClick(GlyphMessage*) {
    if (!IsEnabled() || IsEmpty() || !pack)
        return false;
    const ItemRecord& r = slot.record;
    if (r.equipMask != 0)
        pack->SendWearItem(Index(), 0, 255, false, false);
    else if (r.properties & kItemHasAction)
        UseItem(TheUIMgr(), nullptr, uint32_t(r.itemId), 0, 0);
    return true;
}

// The class is checked before FromIcon is asked, since the dropped glyph may be anything.
// Accepting the drop just plays the sound here; no record changes.
bool PackSlot::OnForeignDrop(GlyphMessage* m) {
    Glyph* dropped = m ? reinterpret_cast<Glyph*>(m->args[0]) : nullptr;
    if (!dropped || !Glyph::IsOfClass(PictureClassId, dropped))
        return false;
    const ItemSlot* source = ItemSlot::FromIcon(dropped);
    PlayItemSound("drop", source ? source->record.soundName : "", "drop");
    return true;
}

// Marks the places the item could go. What is switched on here is switched off at the start of
// OnDragEnd, so the two have to stay in step.
void PackSlot::OnDragBegin(GlyphMessage*) {
    const PackLinkTable& l = PackLinks();
    const ItemRecord& r = slot.record;
    if (r.equipMask != 0 && l.gearHighlight)
        l.gearHighlight(r.equipMask, true);
    if (DyeFits(r) && l.dyeKitShown && l.dyeKitShown() && l.dyeKitHighlight)
        l.dyeKitHighlight(true);
}

// The highlights go first, before any return, so that they do not stay behind when the drop is
// refused. After that the kind of the target slot decides. True means the drop was dealt with
// here, false that it was not.
bool PackSlot::OnDragEnd(GlyphMessage*, InventorySlot* target) {
    const PackLinkTable& l = PackLinks();
    const ItemRecord& r = slot.record;
    if (r.equipMask != 0 && l.gearHighlight)
        l.gearHighlight(r.equipMask, false);
    // Switched off without asking DyeFits again, since the kit's level or visibility may have
    // changed during the drag.
    if (l.dyeKitHighlight)
        l.dyeKitHighlight(false);
    if (!target || !target->useEnabled || !pack)
        return false;
    switch (target->slot.kind) {
        case 10:
            pack->SendWearItem(Index(), 0, 255, false, false);
            return true;
        case 1:
        case 2:
            // Only an item that would still be attuned is handled here, because the question has
            // to come before the request. Others return false without anything being sent from
            // this method.
            if (!NeedsAttuning(r))
                return false;
            // Kind 2 asks for the vanity message, kind 1 for the normal one; the target's own
            // index becomes the equip slot.
            pack->ConfirmAttune(Index(), target->slot.index, target->slot.kind == 2);
            return true;
        case 11:
            return l.fatiguePutItem && l.fatiguePutItem(target, this);
        case 12:
            // DyeFits goes first, so the kit is asked just about dyes of a fitting grade. Once
            // accepted, the kit's slot shows a copy while the item itself stays in the pack.
            if (!DyeFits(r) || !l.dyeKitAccepts || !l.dyeKitAccepts(target, r))
                return false;
            target->SetItem(r);
            ShowIcon();
            return true;
        case 8:
            // The target must be empty and its window must accept the slot; the order of the tests
            // keeps dropPackSlot from being called for a filled target.
            if (target->slot.record.baseId != 0 || !l.dropPackSlot || !l.dropPackSlot(this, target))
                return false;
            // The item stays in its pack slot but is out of play while the other window shows it.
            SetEnabled(false, nullptr);
            ShowIcon();
            return true;
        default:
            return false;
    }
}

// ---- PackWnd: building --------------------------------------------------------------------------------------------

PackWnd::PackWnd() {
    // The window created last becomes the one ThePackWnd returns.
    g_pack = this;
}

PackWnd::~PackWnd() {
    // The test keeps an older window from unregistering a newer one when it is deleted late.
    if (g_pack == this)
        g_pack = nullptr;
    // The dialog keeps a pointer to this window, so it goes before the tabs' grids are emptied and
    // the slots deleted.
    delete dialog;
    dialog = nullptr;
    // The tab grids hold the pack's slots: they let go before the slots are deleted.
    for (int32_t i = 0; i < tabs.PageCount(); ++i)
        if (PackTab* tab = Tab(i); tab && tab->grid)
            tab->grid->Clear(false);
    delete slotList;
    slotList = nullptr;
    delete money;
    money = nullptr;
}

bool PackWnd::Create(Glyph* parent, const char* title, const WindowPlacement* placement,
                     const std::vector<PackTabSetting>* savedTabs, int32_t selectedTab) {
    // The build order matters: slots come before tabs because the tabs read them while they are
    // added, and the scale comes last because it refills the tabs. The method fails just when the
    // frame cannot be built.
    WindowPlacement p = placement ? *placement : WindowPlacement{};
    // The size is settled before the position, which is worked out from it below.
    if (p.width < 1 || p.height < 1) {
        p.width = kDefaultWidth;
        p.height = kDefaultHeight;
    }
    // A negative coordinate puts the window in the lower right corner, 14 from the right edge and
    // 46 from the bottom. On a 1024 by 768 screen the default size lands at 623, 434. On a screen
    // too small for that it starts at 0.
    if (p.x < 0 || p.y < 0) {
        int32_t sw = 0, sh = 0;
        UiShellCall::ScreenSize(&sw, &sh);
        p.x = std::max(sw - p.width - 14, 0);
        p.y = std::max(sh - p.height - 46, 0);
    }
    if (!BuildFrame(this, parent, kWindowId, kFrameFlags | GWF_RESIZABLE, &p, title ? title : "Pack"))
        return false;
    // Slot() refuses indexes from slotCount up, so this has to be set before the tabs look through
    // the slots.
    slotCount = kStartSlots;
    slotList = new ItemSlotList(PackSlot::kContainerKind, true);
    // The maker has to be in place before Fill, or the list could not produce the PackSlots that
    // Slot() casts to.
    slotList->SetSlotMaker(MakePackSlot, this);
    slotList->Fill(kStartSlots);
    SetMinClientSize(this, 265, 142);
    SetMaxClientSize(this, 805, 828);
    int32_t w = 0, h = 0;
    GetClientSize(this, &w, &h);
    // At 820 the bar is wider than the largest client width of 805, so Relayout has to move it but
    // not to resize it.
    if (Glyph* bar = CreateControl(client, ViewClassId, 820, 24, 0, h - 24, kBottomBarId, nullptr, nullptr, nullptr)) {
        int32_t r, g, b, a;
        WindowService::PaletteColor(kBarColourEntry, &r, &g, &b, &a);
        Picture::SetColor(bar, r, g, b, a);
    }
    money = new MoneyDisplay(true, false, client, 5, h - 18, -1, 0, 0, true, false);
    weightLabel = CreateControl(client, StringClassId, 88, 14, w - 88, h - 16, kWeightLabelId, "", nullptr, nullptr);

    // The tab area ends 26 above the bottom edge, which leaves room for the 24 high bar. Relayout
    // subtracts the same number.
    TabGroup::Create(h - 26, &tabs, client, 0, 2, w);
    const int32_t saved = savedTabs ? int32_t(savedTabs->size()) : 0;
    int32_t selected = selectedTab;
    if (saved > 0) {
        // A stored index that no longer fits the saved list falls back to the first tab.
        if (selected < 0 || selected >= saved)
            selected = 0;
        // The program writes at most seven; more than the pack holds are dropped.
        for (int32_t i = 0; i < saved && i < kTabCount; ++i) {
            auto* tab = new PackTab(this, (*savedTabs)[size_t(i)].name, (*savedTabs)[size_t(i)].filter);
            TabGroup::AddTab(&tabs, tab, true);
            // The empty slots go to the tab that will be current; the other tabs show just
            // matching items.
            if (i == selected)
                PackTab::TakeEmptySlots(tab);
            tab->SetAlpha(contentAlpha);
        }
        // The index was checked against the saved list, which can be longer than the number of
        // tabs added above.
        if (selected >= kTabCount)
            selected = 0;
    } else {
        // The six masks together cover 0x7F without overlap, so each category starts in exactly
        // one tab. "Gear" holds two of them: weapons (0x01) and armor (0x02).
        static const struct {
            const char* name;
            uint32_t filters;
        } kDefaultTabs[] = {{"Gear", 0x03},       {"Ammo", 0x04},    {"Usable", 0x08},
                            {"Tradeskill", 0x10}, {"Mission", 0x20}, {"Other", 0x40}};
        for (const auto& d : kDefaultTabs)
            TabGroup::AddTab(&tabs, new PackTab(this, d.name, d.filters), true);
        PackTab::TakeEmptySlots(Tab(0));
        selected = 0;
    }
    // The group is filled up to its fixed number of pages with nameless tabs that have no filters
    // and no label. IsUsed tells them apart, and refilling and saving pass over them.
    while (tabs.PageCount() < kTabCount)
        TabGroup::AddTab(&tabs, new PackTab(this, "", 0), false);
    TabGroup::Select(&tabs, selected);
    tabs.Layout();
    if (PackTab* current = Tab(tabs.current))
        PackTab::Refill(true, current, true, false);

    if (Glyph* button = CreateControl(client, ButtonClassId, 16, 16, w - 16, 3, kFilterButtonId, nullptr, "filter",
                                      "Items Filter")) {
        // The handler is static and finds its window through this pointer.
        Glyph::SetUserC(button, this);
        Glyph::SetHandlerOverride(button, FilterButtonHandler);
    }
    UpdateWeight(-1);
    // A scale below 1 means none was stored and gives level 2, which draws the slots at 1.25. The
    // call also refills the shown tabs.
    SetScale(p.scale < 1 ? 2 : p.scale);
    return true;
}

// Takes just the click, and that only while the stored pointer is still the registered pack.
// Everything else goes on to the button class, which keeps its normal drawing and behaviour.
int32_t PackWnd::FilterButtonHandler(Glyph* glyph, GlyphMessage* m) {
    if (m && m->code == GM_CLICKED) {
        if (auto* pack = static_cast<PackWnd*>(Glyph::GetUserC(glyph)); pack && pack == g_pack) {
            pack->OnFilterButton();
            return 1;
        }
    }
    return GlyphClass::CallHandler(glyph->classId, glyph, m);
}

// Shows or hides the settings dialog. It is made on the first click and then kept until the pack
// is deleted.
void PackWnd::OnFilterButton() {
    if (!dialog) {
        dialog = new PackTabSettingsWnd(this);
        if (!dialog->Create(glyph ? Glyph::GetParent(glyph) : nullptr)) {
            // Dropped again on failure, so that the next click makes a new attempt instead of
            // showing a dialog without a window.
            delete dialog;
            dialog = nullptr;
            return;
        }
    }
    const bool shown = IsVisible(dialog);
    // Filled on each opening, so it starts from the tabs as they are now and not from edits left
    // from the last time.
    if (!shown)
        dialog->Fill();
    dialog->Show(!shown, true);
    // Opened from the pack, it comes up over it.
    if (!shown && dialog->glyph)
        Glyph::BringToFront(dialog->glyph);
}

// The offsets repeat those in Create; a change to one place needs the same change in the other.
// Takes the client size, not the size of the frame.
void PackWnd::Relayout(int32_t w, int32_t h) {
    if (money)
        money->Move(5, h - 18);
    if (Glyph* bar = Glyph::FindChildById(client, kBottomBarId))
        Glyph::Move(bar, 0, h - 24);
    // A first placement by the label's present width; UpdateWeight below sets it again from the
    // width of the new text.
    if (weightLabel)
        Glyph::Move(weightLabel, w - Glyph::GetWidth(weightLabel), h - 16);
    if (Glyph* button = Glyph::FindChildById(client, kFilterButtonId))
        Glyph::Move(button, w - 16, 3);
    UpdateWeight(-1);
    tabs.ResizeBar(w, h - 26);
    // Stored before the tabs are resized, because PackTab::Relayout later reads the page size from
    // the group.
    tabs.pageWidth = w;
    tabs.pageHeight = h - 26 - TabGroup::kTabRowHeight;
    // Every tab gets the new size, though PackTab::Resize lays out the grid of the current one
    // alone.
    for (int32_t i = 0; i < tabs.PageCount(); ++i)
        if (PackTab* tab = Tab(i))
            tab->Resize(tabs.pageWidth, tabs.pageHeight);
    tabs.Layout();
}

int32_t PackWnd::OnEvent(Glyph* g, int32_t message, intptr_t* args) {
    if (message == GM_RESIZED && (g == client || g == glyph)) {
        // The base window goes first, so that the client size read afterwards is the one it has
        // settled on. Its result is what the caller gets.
        const int32_t result = GameWindow::OnEvent(g, message, args);
        int32_t w = 0, h = 0;
        GetClientSize(this, &w, &h);
        Relayout(w, h);
        return result;
    }
    return GameWindow::OnEvent(g, message, args);
}

void PackWnd::Show(bool show, bool playSound) {
    // The base class is told to stay silent because the pack plays its own sounds below.
    GameWindow::Show(show, false);
    if (show) {
        // UpdateWeight sets the flag when it runs while the window is hidden; the line is then
        // worked out again on opening.
        if (weightRefreshDue) {
            weightRefreshDue = false;
            UpdateWeight(-1);
        }
        if (PackTab* current = Tab(tabs.current)) {
            // With "Filter to Top" SetSlotItem has kept the grids right even while hidden, so a
            // layout is enough. Without it, changes made while hidden did not reach the grid, and
            // it has to be filled again.
            if (PackFilterToTop())
                PackTab::Relayout(current);
            else
                PackTab::Refill(true, current, true, false);
        }
    }
    // Outside the world, such as when windows are shown or hidden around entering it, there is no
    // sound.
    if (playSound && UiShellCall::GameState() == kInWorld)
        WindowService::PlaySound(show ? "pack_open" : "pack_close");
}

void PackWnd::SetAlpha(int32_t kind, int32_t alpha) {
    GameWindow::SetAlpha(kind, alpha);
    if (kind == 1)
        return;
    // Remembered for any kind but 1, while the slots and the bar below change for kind 2 alone.
    contentAlpha = alpha;
    if (kind != 2)
        return;
    if (slotList)
        slotList->SetAlpha(alpha);
    // The bar does not go under an alpha of 64, so the weight and the money keep some background
    // even when the contents are almost clear.
    if (Glyph* bar = Glyph::FindChildById(client, kBottomBarId))
        Picture::SetAlpha(bar, std::max(alpha, 64));
}

// Does nothing for a window without the scalable flag. Levels 1, 2 and 3 give slot sizes of 1.0,
// 1.25 and 1.5, and values outside are brought into that range.
void PackWnd::SetScale(int32_t level) {
    if (!(frameFlags & GWF_SCALABLE))
        return;
    level = std::clamp(level, 1, 3);
    scale = level;
    slotScale = float(level - 1) * 0.25f + 1.0f;
    if (slotList)
        for (InventorySlot* s : slotList->slots)
            s->Scale(slotScale);
    // The grids are filled again because the slots they place have changed size.
    RefillShownTabs();
}

// ---- Slots --------------------------------------------------------------------------------------------------------

PackSlot* PackWnd::Slot(int32_t index) const {
    // The limit is slotCount, not the list's own count, so SetSlotCount has to bring the two
    // together after a resize. Callers get null for a bad index and need no range check of their
    // own.
    if (!slotList || index < 0 || index >= int32_t(slotCount))
        return nullptr;
    return static_cast<PackSlot*>(slotList->At(index));
}

PackTab* PackWnd::Tab(int32_t index) const {
    return static_cast<PackTab*>(tabs.Page(index));
}

// Only the current tab gets the empty slots. Tabs without a name are passed over.
void PackWnd::RefillShownTabs() {
    for (int32_t i = 0; i < tabs.PageCount(); ++i) {
        PackTab* tab = Tab(i);
        if (tab && tab->IsUsed())
            PackTab::Refill(false, tab, i == tabs.current, false);
    }
}

// The order is fixed: slots that go away first leave the grids and the other windows, then the
// list is resized, then the tabs and the weight line are brought up to date. Resizing first would
// leave pointers to slots that no longer exist.
void PackWnd::SetSlotCount(int32_t n) {
    // A count outside 0 to 256 is brought into range. A count equal to the present one ends the
    // call without touching any tab.
    n = std::clamp(n, 0, kLastSlotCount);
    if (n == int32_t(slotCount) || !slotList)
        return;
    const PackLinkTable& l = PackLinks();
    // Slots going away: out of every grid, and let go by the windows that hold them.
    for (int32_t i = n; i < int32_t(slotCount); ++i) {
        InventorySlot* s = slotList->At(i);
        if (!s)
            continue;
        for (int32_t t = 0; t < tabs.PageCount(); ++t)
            if (PackTab* tab = Tab(t); tab && tab->grid)
                if (const int32_t at = tab->grid->IndexOf(s); at >= 0)
                    tab->grid->RemoveAt(at, true);
        if (l.dyeKitReleaseSlot)
            l.dyeKitReleaseSlot(s);
        if (l.fatigueReleaseSlot)
            l.fatigueReleaseSlot(s);
    }
    slotList->Resize(n);
    // Read back from the list, so that Slot() cannot go past what the list really holds.
    slotCount = uint32_t(slotList->Count());
    // New slots come without the window's scale; setting it again on the old ones changes nothing.
    for (int32_t i = 0; i < slotList->Count(); ++i)
        slotList->At(i)->Scale(slotScale);
    RefillShownTabs();
    if (l.resizeSellList)
        l.resizeSellList(int32_t(slotCount));
    UpdateWeight(-1);
}

// Keeps the recipe windows' component totals in step with one slot's change. It gets both records
// because SetSlotItem calls it after the slot has already been overwritten. Without the two links
// nothing is counted.
void PackWnd::RecountComponents(const ItemRecord& added, const ItemRecord& removed, uint16_t pendingSplit) {
    const PackLinkTable& l = PackLinks();
    if (!l.isRecipeComponent || !l.adjustComponentCount)
        return;
    // One record is asked about: the added one, or the removed one when the slot was cleared. The
    // answer on precious items is then used for both.
    const ItemRecord& tested = added.baseId != 0 ? added : removed;
    bool countsPrecious = false;
    if (tested.baseId == 0 || !l.isRecipeComponent(tested, &countsPrecious))
        return;
    auto counted = [&](const ItemRecord& r) { return !Precious(r) || countsPrecious; };
    // The new stack is added and the old one taken off: 5 pieces replaced by 8 give +8 and -5, a
    // net of 3. A count of 0 stands for a single piece.
    if (added.baseId != 0) {
        if (counted(added))
            l.adjustComponentCount(added, added.count ? added.count : 1);
        if (removed.baseId != 0 && counted(removed))
            l.adjustComponentCount(removed, -(removed.count ? removed.count : 1));
    } else if (counted(removed)) {
        // On clearing, a pending split is taken off as well: a count of 3 with 2 pending gives -5.
        l.adjustComponentCount(removed, -(removed.count ? int32_t(removed.count) + pendingSplit : 1));
    }
}

// The one path by which a slot gets or loses a whole record. With notify set, the action bar,
// weight and ammunition are left alone; without it they are updated at the end. False means there
// is no such slot.
bool PackWnd::SetSlotItem(int32_t index, const ItemRecord& record, bool notify) {
    PackSlot* s = Slot(index);
    if (!s)
        return false;
    if (PackFilterToTop())
        for (int32_t t = 0; t < tabs.PageCount(); ++t)
            if (PackTab* tab = Tab(t); tab && tab->IsUsed())
                PackTab::UpdateSlotPlacement(s, tab, record);
    // The old record and the pending split are saved here because SetItem overwrites the slot, and
    // the component count needs them afterwards.
    const ItemRecord old(s->slot.record);
    const uint16_t pendingSplit = s->slot.splitPending ? s->slot.splitAmount : 0;
    s->SetItem(record);
    // A hidden window skips the refill and makes up for it in Show.
    if (!PackFilterToTop() && IsVisible(this))
        if (PackTab* current = Tab(tabs.current))
            PackTab::Refill(true, current, true, false);
    RecountComponents(s->slot.record, old, pendingSplit);
    const PackLinkTable& l = PackLinks();
    // A precious item is passed on as an empty record, so the sell list does not offer it.
    if (l.setSellRow)
        l.setSellRow(index, Precious(s->slot.record) ? ItemRecord() : s->slot.record);
    if (!notify) {
        if (ItemWindows().refreshBarItem && s->slot.record.action)
            ItemWindows().refreshBarItem(s->slot.record.itemId);
        UpdateWeight(-1);
        UpdateWeaponAmmo();
    }
    return true;
}

// Clearing is storing an empty record, so the tabs, component totals and sell list follow as for
// any other change.
bool PackWnd::ClearSlot(int32_t index, bool notify) {
    return SetSlotItem(index, ItemRecord(), notify);
}

// Changes the id alone. The filters, weight and component totals do not depend on it, so only the
// slot itself is refreshed.
bool PackWnd::SetSlotItemId(int32_t index, int32_t itemId) {
    PackSlot* s = Slot(index);
    if (!s || s->IsEmpty())
        return false;
    s->slot.record.itemId = itemId;
    s->Refresh();
    return true;
}

bool PackWnd::OnSlotChanged(int32_t delta, int32_t index, bool countChanged, bool notify) {
    PackSlot* s = Slot(index);
    if (!s || s->IsEmpty())
        return false;
    // The caller has already changed the record in place; this method brings the display and the
    // totals after it. Unlike SetSlotItem it has no old record and relies on delta for the
    // difference.
    s->Refresh();
    ItemRecord& r = s->slot.record;
    const PackLinkTable& l = PackLinks();
    bool countsPrecious = false;
    if (l.isRecipeComponent && l.adjustComponentCount && l.isRecipeComponent(r, &countsPrecious)) {
        // True when the item does not count as a component because it is precious.
        const bool precious = Precious(r) && !countsPrecious;
        // A stack that no longer counts is taken off by its old amount: 5 pieces raised to 7 give
        // 2 - 7 = -5, and an unchanged stack of 5 gives 0 - 5 = -5. A stack that does count just
        // adds delta.
        if (notify)
            l.adjustComponentCount(r, precious ? (countChanged ? delta : 0) - (r.count ? r.count : 1) : delta);
        else if (countChanged)
            l.adjustComponentCount(r, precious ? 0 : delta);
    }
    if (l.setSellRow)
        l.setSellRow(index, Precious(r) ? ItemRecord() : r);
    // Weight, ammunition and the action bar are left alone when neither flag is set.
    if (countChanged || notify) {
        if (ItemWindows().refreshBarItem && r.action)
            ItemWindows().refreshBarItem(r.itemId);
        UpdateWeight(-1);
        UpdateWeaponAmmo();
    }
    return true;
}

// Both slots go through SetSlotItem with notify set, since the total weight is the same after a
// swap. The same index twice, or a missing slot, changes nothing.
void PackWnd::SwapSlots(int32_t a, int32_t b) {
    PackSlot* first = Slot(a);
    PackSlot* second = Slot(b);
    if (!first || !second || a == b)
        return;
    // A split still pending on the first slot is given up before its record is copied.
    first->slot.CancelSplit();
    // A real copy is needed: the next call overwrites the first slot's record.
    const ItemRecord copy(first->slot.record);
    SetSlotItem(a, second->slot.record, true);
    SetSlotItem(b, copy, true);
    // SetSlotItem left out the action bar, so it is refreshed here for both slots.
    for (PackSlot* s : {first, second})
        if ((s->slot.record.properties & kItemHasAction) && ItemWindows().refreshBarItem)
            ItemWindows().refreshBarItem(s->slot.record.baseId);
}

bool PackWnd::RestoreSlot(int32_t index) {
    PackSlot* s = Slot(index);
    if (!s)
        return false;
    // Undoes whatever was under way on the slot: a pending split is cancelled, otherwise the
    // hidden icon comes back.
    if (s->slot.splitPending)
        s->slot.CancelSplit();
    else
        s->ShowIcon();
    return true;
}

// The key may be an item id or a base id, and the first slot in pack order wins. HasItem and
// BestGrade compare with the base id or the category instead. -1 means none.
int32_t PackWnd::FindSlot(int32_t key) const {
    for (int32_t i = 0; i < int32_t(slotCount); ++i) {
        const PackSlot* s = Slot(i);
        if (s && !s->IsEmpty() && (s->slot.record.itemId == key || s->slot.record.baseId == key))
            return i;
    }
    return -1;
}

// Points into the slot itself, so what it shows changes with the slot, and it must not be kept
// across a SetSlotCount that removes that slot.
ItemRecord* PackWnd::GetSlotRecord(int32_t index) const {
    PackSlot* s = Slot(index);
    return s && !s->IsEmpty() ? &s->slot.record : nullptr;
}

// Adds up what each record reports for the key and grade; 0 when nothing matches.
int32_t PackWnd::CountItems(int32_t key, int32_t minimumGrade) const {
    int32_t sum = 0;
    for (int32_t i = 0; i < int32_t(slotCount); ++i)
        if (const PackSlot* s = Slot(i); s && !s->IsEmpty())
            sum += s->slot.record.CountMatching(key, minimumGrade);
    return sum;
}

// Stops at the first match, and a grade equal to the minimum is enough. Stack sizes play no part;
// CountItems is for those.
bool PackWnd::HasItem(int32_t key, int32_t minimumGrade) const {
    for (int32_t i = 0; i < int32_t(slotCount); ++i) {
        const PackSlot* s = Slot(i);
        if (s && !s->IsEmpty() && (s->slot.record.baseId == key || s->slot.record.category == key) &&
            s->slot.record.grade >= minimumGrade)
            return true;
    }
    return false;
}

// -1 means that nothing matched, which keeps it apart from an item of grade 0.
int32_t PackWnd::BestGrade(int32_t key) const {
    int32_t best = -1;
    for (int32_t i = 0; i < int32_t(slotCount); ++i) {
        const PackSlot* s = Slot(i);
        if (s && !s->IsEmpty() && (s->slot.record.baseId == key || s->slot.record.category == key))
            best = std::max(best, s->slot.record.grade);
    }
    return best;
}

// Matches the base id alone, without the category. The start value is 0, so 0 can mean either no
// such item or one of grade 0.
int32_t PackWnd::MaxGradeOf(int32_t baseId) const {
    int32_t best = 0;
    for (int32_t i = 0; i < int32_t(slotCount); ++i) {
        const PackSlot* s = Slot(i);
        if (s && !s->IsEmpty() && s->slot.record.baseId == baseId)
            best = std::max(best, s->slot.record.grade);
    }
    return best;
}

// ---- Weight and ammunition ----------------------------------------------------------------------------------------

void PackWnd::UpdateWeight(int32_t value) {
    // The line is still worked out now; the flag makes Show do it once more.
    if (!glyph || !Glyph::IsVisible(glyph))
        weightRefreshDue = true;
    // -1 keeps the limit as it is, which is how the slot changes call this method. Any other value
    // sets a new limit first.
    if (value != -1)
        maxWeight = PackCapacityOf(value);
    double grams = 0;
    int32_t used = 0;
    for (int32_t i = 0; i < int32_t(slotCount); ++i) {
        const PackSlot* s = Slot(i);
        if (!s || s->IsEmpty())
            continue;
        const ItemRecord& r = s->slot.record;
        // The weight is per piece and a count of 0 stands for one: 3 pieces of 250 add 750 grams,
        // an uncounted item of 250 adds 250.
        grams += double(r.count ? r.count : 1) * double(r.extraValue);
        ++used;
    }
    int32_t w = 0, h = 0;
    GetClientSize(this, &w, &h);
    // Without a window the width is given as 0, which picks the short form.
    PlaceWeightLabel(FormatPackWeight(glyph ? w : 0, used, int32_t(slotCount), grams, maxWeight).c_str());
}

void PackWnd::PlaceWeightLabel(const char* text) {
    if (!weightLabel)
        return;
    // The text is set before its width is measured, since the label is right-aligned by that
    // width. In a client 387 wide a text of 120 starts at 265.
    String::SetText(weightLabel, text);
    const int32_t textWidth = String::GetTextWidth(weightLabel);
    int32_t w = 0, h = 0;
    GetClientSize(this, &w, &h);
    Glyph::Move(weightLabel, w - textWidth - 2, h - 16);
    Glyph::Resize(weightLabel, textWidth + 2, 14);
}

void PackWnd::UpdateWeaponAmmo() {
    UIMgr* ui = TheUIMgr();
    auto* hud = ui ? dynamic_cast<WeaponHud*>(ui->Window(UiWin::kWeaponHud)) : nullptr;
    // Nothing is shown unless both the weapon display and the gear link are there.
    if (!hud || !ItemWindows().gearItem)
        return;
    // The two hands are counted differently: slot 27 shows count times charges, so 3 with 20
    // charges give 60, while slot 28 shows the charges alone.
    if (const ItemRecord* right = ItemWindows().gearItem(27); right && right->baseId != 0)
        hud->UpdateAmmo(27, int32_t(right->count) * right->charges);
    if (const ItemRecord* left = ItemWindows().gearItem(28); left && left->baseId != 0)
        hud->UpdateAmmo(28, left->charges);
}

// ---- Item menu ----------------------------------------------------------------------------------------------------

PackMenuState PackWnd::MenuState() const {
    // Gathers everything the menu tests need to know about other windows. A missing link gives the
    // value that hides or least affects its row.
    const PackLinkTable& l = PackLinks();
    PackMenuState s;
    s.groundDrops = UiShellCall::ConfigBool("GroundDrops");
    s.merchantShown = l.merchantShown && l.merchantShown();
    s.merchantMode = l.merchantMode ? l.merchantMode() : 0;
    s.vaultShown = l.vaultShown && l.vaultShown();
    // For both companions -1 hides the row, 0 shows it disabled and a higher number enables it.
    s.petSlots = l.companionPackSlots ? l.companionPackSlots(true) : -1;
    s.mountSlots = l.companionPackSlots ? l.companionPackSlots(false) : -1;
    s.tradeShown = l.tradeShown && l.tradeShown();
    s.fatigueShown = l.fatigueShown && l.fatigueShown();
    s.dataVersion = ItemSlotServicesTable().dataVersion ? ItemSlotServicesTable().dataVersion() : 0;
    return s;
}

void PackWnd::ShowItemMenu(PackSlot* s, int32_t x, int32_t y) {
    if (!s || s->IsEmpty())
        return;
    // Tooltips would open over the menu; OnMenuCommand switches them on again through
    // EnableTooltips.
    for (InventorySlot* each : slotList->slots)
        each->SetTooltipsEnabled(false);
    // The target is the index plus one, so the first slot is not sent as 0. OnMenuCommand takes
    // the one off again.
    Glyph* menu = OpenPopupMenu(kMenuKind, intptr_t(s->Index()) + 1);
    if (!menu)
        return;
    for (const PackMenuEntry& e : BuildPackMenu(s->slot.record, MenuState())) {
        if (!e.text) {
            AddPopupMenuItem(nullptr, 0, 0, menu);
            continue;
        }
        Glyph* label = String::CreateUniform(e.text);
        const uint32_t flags =
            (e.disabled ? uint32_t(POPUP_ITEM_DISABLED) : 0u) | (e.bold ? uint32_t(POPUP_ITEM_CHECKED) : 0u);
        // The menu owns the label once it has taken it; a label it refuses has to be freed here.
        if (label && !AddPopupMenuItem(label, e.command, flags, menu))
            Glyph::Free(label);
    }
    ShowPopupMenu(x, y, s->background);
}

void PackWnd::EnableTooltips() {
    if (slotList)
        for (InventorySlot* each : slotList->slots)
            each->SetTooltipsEnabled(true);
}

bool PackWnd::OnMenuCommand(intptr_t target, int32_t command) {
    // Done before any check, so the tooltips come back even when the command is refused below.
    EnableTooltips();
    if (command < kFirstCommand || command > kLastCommand)
        return false;
    const int32_t index = int32_t(target) - 1;
    // Looked up again because the slot may have been emptied or removed while the menu was open.
    PackSlot* s = Slot(index);
    if (!s || s->IsEmpty())
        return false;
    const ItemRecord& r = s->slot.record;
    const PackLinkTable& l = PackLinks();
    UIMgr* ui = TheUIMgr();
    switch (command) {
        case kPackExamine:
            s->Examine();
            break;
        case kPackEquip:
            SendWearItem(index, 0, 255, false, false);
            break;
        case kPackDrink:
        case kPackEat:
        case kPackUse:
            // Eat, Drink and Use differ in their menu text alone; they send the same request.
            UseItem(ui, nullptr, uint32_t(r.itemId), 0, 0);
            break;
        case kPackSell:
            if (l.sellPackSlot)
                l.sellPackSlot(index, 0);
            break;
        case kPackDrop:
            SendDropItem(uint32_t(r.itemId), 0, UID{}, nullptr);
            break;
        case kPackSplit:
            if (ItemSlotServicesTable().showSplitDialog) {
                // The split dialog opens at the pointer, or at 0, 0 when there is no desktop data.
                const DesktopData* d = Desktop::GetData(Desktop::GetCurrent());
                ItemSlotServicesTable().showSplitDialog(static_cast<ItemSlot*>(&s->slot), r.count, d ? d->pointerX : 0,
                                                        d ? d->pointerY : 0);
            }
            break;
        case kPackPrecious:
            // Sends the opposite of the present state, in keeping with the row's text.
            SendPreciousItem(uint32_t(r.itemId), Precious(r) ? 0 : 1);
            break;
        case kPackDestroy:
            SendDestroyItem(r.name, uint32_t(r.itemId), r.count, uint8_t(index), true, true);
            break;
        case kPackRepair:
            UseItemAction11(ui, uint32_t(r.itemId));
            break;
        case kPackSalvage:
            SalvageItem(ui, uint32_t(r.itemId), r.name, true);
            break;
        case kPackToVault:
            SendDepositItem(index);
            break;
        case kPackToMount:
            SendToMount(index);
            break;
        case kPackToPet:
            SendToPet(index);
            break;
        case kPackTrade:
            if (l.offerPackSlot)
                l.offerPackSlot(s);
            break;
        case kPackRestoreFatigue:
            if (l.fatigueOffer)
                l.fatigueOffer(s);
            break;
        case kPackDye:
            // The kit previews the record; the slot stays out of play until the kit gives it back.
            PreviewDyeItem(ui, &s->slot.record);
            s->SetEnabled(false, nullptr);
            if (l.dyeKitSetSource)
                l.dyeKitSetSource(s);
            break;
        case kPackAugment:
            if (l.openAugmentation)
                l.openAugmentation(r);
            break;
        case kPackClearAugments:
            SendClearAugmentations(uint32_t(r.itemId), r.name, true);
            break;
        default:
            // Reached by a number inside the range that has no case of its own.
            return false;
    }
    return true;
}

// ---- Requests -----------------------------------------------------------------------------------------------------

bool PackWnd::RefuseDead() const {
    // True means the player is dead and the caller must stop; the refusal has then been put in the
    // chat if that service exists.
    if (!local_player::IsDead())
        return false;
    if (ItemSlotServicesTable().postChat)
        ItemSlotServicesTable().postChat(kDeadRefusal);
    return true;
}

// Sends the request to wear a pack item. It does not change the slot itself. False covers
// everything that kept the message from going out, including the case where the attune question
// was opened first.
bool PackWnd::SendWearItem(int32_t index, int32_t extra, int32_t equipSlot, bool confirmed, bool vanity) {
    PackSlot* s = Slot(index);
    if (!s || s->IsEmpty())
        return false;
    if (RefuseDead())
        return false;
    const ItemRecord& r = s->slot.record;
    // The question is asked once: OnAttuneAnswer comes back with confirmed set, which passes this
    // test.
    if (NeedsAttuning(r) && !confirmed) {
        ConfirmAttune(index, equipSlot, vanity);
        return false;
    }
    PlayItemSound("pickup", r.soundName, nullptr);
    LogPrintf(8, "Submitting WearSackItem Request");
    PacketBuffer* c = Out();
    if (!c)
        return false;
    // The body is the pack index in 16 bits, the equip slot in 8 and extra in 16. The normal and
    // the vanity message share this layout and differ in their number.
    c->BeginMessage(vanity ? kMessageVanityWear : kMessageWear);
    c->WriteUInt16(uint16_t(index));
    c->WriteUInt8(uint8_t(equipSlot));
    c->WriteUInt16(uint16_t(extra));
    return c->EndMessage();
}

void PackWnd::ConfirmAttune(int32_t index, int32_t equipSlot, bool vanity) {
    const char* text = UiShellCall::StringResource(kAttuneString);
    // A missing or empty string resource falls back to the built-in English text.
    if (!text || !*text)
        text = "This item will be attuned to you after you equip it. Are you sure?";
    // Kept in the window because the dialog's single value has room for just the slot and the
    // index.
    attuneVanity = vanity;
    ConfirmBinding binding{this, AttuneAnswer};
    // The equip slot goes in the upper part and the index in the lower 16 bits: slot 5 with index
    // 12 is 327692. OnAttuneAnswer takes them apart again.
    ConfirmDialog(MB_YES | MB_NO, nullptr, "", text, &binding, intptr_t(equipSlot) * 65536 + index);
}

void PackWnd::OnAttuneAnswer(uint32_t answer, intptr_t value) {
    const int32_t index = int32_t(value & 0xFFFF);
    const int32_t equipSlot = int32_t(value >> 16);
    // Any answer but Yes sends nothing and just brings the icon back, which a drag may have left
    // hidden.
    if (answer == uint32_t(kYes))
        SendWearItem(index, 0, equipSlot, true, attuneVanity);
    else if (PackSlot* s = Slot(index))
        s->ShowIcon();
}

bool PackWnd::SendDepositItem(int32_t index) {
    PackSlot* s = Slot(index);
    if (!s)
        return false;
    if (RefuseDead())
        return false;
    PlayItemSound("pickup", s->slot.record.soundName, nullptr);
    LogPrintf(8, "Submitting DepositSackItem Request");
    PacketBuffer* c = Out();
    if (!c)
        return false;
    c->BeginMessage(kMessageToVault);
    c->WriteUInt16(uint16_t(index));
    // Goes out as 255 in the byte.
    c->WriteUInt8(uint8_t(-1));
    c->WriteUInt16(0);
    return c->EndMessage();
}

// Shared by SendToPet and SendToMount; the flag chooses whose index is looked up. False when the
// slot is empty, the player is dead or there is no connection.
bool PackWnd::SendToCompanion(int32_t index, bool pet) {
    PackSlot* s = Slot(index);
    if (!s || s->IsEmpty())
        return false;
    if (RefuseDead())
        return false;
    const PackLinkTable& l = PackLinks();
    const int32_t companion = l.activeCompanionIndex ? l.activeCompanionIndex(pet) : -1;
    PlayItemSound("pickup", s->slot.record.soundName, nullptr);
    LogPrintf(8, "Submitting MoveSackItemToPNPC Request");
    PacketBuffer* c = Out();
    if (!c)
        return false;
    c->BeginMessage(kMessageToCompanion);
    c->WriteUInt16(uint16_t(index));
    // The index -1, used when the link is missing, goes out as the byte 255.
    c->WriteUInt8(uint8_t(int8_t(companion)));
    c->WriteUInt16(0xFFFF);
    c->WriteUInt16(0);
    return c->EndMessage();
}

bool PackWnd::SendToMount(int32_t index) {
    return SendToCompanion(index, false);
}

bool PackWnd::SendToPet(int32_t index) {
    return SendToCompanion(index, true);
}

// ---- Layout lines -------------------------------------------------------------------------------------------------

void PackWnd::WriteTabLines(std::string* out) const {
    if (!out)
        return;
    char line[96];
    // Writes one line per used tab in tab order, for example "PACKTAB=,tf3 Gear" for mask 0x03.
    // The lines are appended, so what the caller already has in the string stays.
    for (int32_t i = 0; i < tabs.PageCount(); ++i) {
        const PackTab* tab = Tab(i);
        if (!tab || !tab->IsUsed())
            continue;
        // The name has at most 15 characters and the mask at most 10 digits, so a line fits the 96
        // byte buffer with room to spare.
        std::snprintf(line, sizeof line, "PACKTAB=,tf%u %s\r\n", unsigned(tab->filters), tab->name);
        out->append(line);
    }
}
