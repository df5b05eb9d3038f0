// GearWnd: the window, its three pages and their slots, what a worn item covers, the comparison source of the item
// tooltip, the context menu of a slot and the drop of a pack item on the window.
#include "ui/items/gear_wnd.h"

#include <cctype>
#include <cstdio>

#include "core/link_table.h"
#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/string.h"
#include "gui/widgets/view.h"
#include "gui/widgets/view_ctrl.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/control_helpers.h"
#include "gui/windows/popup_menu.h"
#include "gui/windows/window_placement.h"
#include "render/matlib.h"
#include "render/v3d_2d.h"
#include "ui/item_windows.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"

namespace {

// Create sets this once the frame exists, and the destructor clears it only while it still names
// the dying window, so destroying an older window does not lose a newer one.
GearWnd* g_currentGear = nullptr;

// The names stand in the order of the members of GearLinkTable. A link added, removed or moved
// there needs the same change here.
const char* const kLinkNames[] = {
    "GearLinks.playerState",  "GearLinks.handBare",        "GearLinks.weaponAnimsIdle",   "GearLinks.riddenMountFlags",
    "GearLinks.canToggleCombatMode", "GearLinks.isFirearmHand", "GearLinks.isLongRightWeapon", "GearLinks.connection",
    "GearLinks.playerGender", "GearLinks.playerName",      "GearLinks.playerLevel",       "GearLinks.rankName",
    "GearLinks.gradeNumber",  "GearLinks.switchStyle",     "GearLinks.boltonSetName",     "GearLinks.vaultShown",
    "GearLinks.useItem",      "GearLinks.sendPrecious",    "GearLinks.sendDestroy",       "GearLinks.repairItem",
    "GearLinks.refreshActionBars", "GearLinks.keyText",    "GearLinks.wearPackItem",      "GearLinks.hudHandSlot"};

// Indexed by slot number, which is also the bit number in an item's equipment mask. The two sides
// of a body part share a name, so a name does not identify a slot.
const char* const kSlotNames[32] = {
    "head",  "eyes",  "ears",  "mouth", "shoulder", "shoulder", "chest", "arm",  "wrist", "hands", "arm",
    "wrist", "hand",  "waist", "groin", "thigh",    "shin",     "feet",  "thigh", "shin", "back",  "back",
    "back",  "belt",  "belt",  "leg",   "leg",      "hand",     "hand",  "storage", "",   ""};

struct SlotPlace {
    int16_t x, y;
};
// A slot placed here still gets its GearSlot object, so lookups, covering and item storage work
// for it; it merely lies outside the page.
constexpr SlotPlace kOff = {-50, -50};
// The normal layout (390-pixel pages), slots 0-29.
constexpr SlotPlace kNormalLayout[kGearSlotCount] = {
    {166, 8},  {88, 8},    {247, 8},   {10, 8},    {10, 96},   kOff,       {10, 184},  {325, 96},  {10, 272},
    {325, 184}, kOff,      kOff,       kOff,       {325, 272}, {10, 363},  {325, 363}, kOff,       {172, 425},
    kOff,      kOff,       {325, 8},   {19, 57},   {309, 57},  {19, 147},  {309, 147}, {19, 237},  {309, 237},
    {19, 362}, {309, 362}, {256, 425}};
// The compact layout (266-pixel pages).
constexpr SlotPlace kCompactLayout[kGearSlotCount] = {
    {108, 26}, {34, 26},  {182, 26}, kOff,      kOff,      kOff,      {108, 84}, kOff,      kOff,     {34, 144},
    kOff,      kOff,      kOff,      kOff,      {108, 144}, kOff,     kOff,      {108, 204}, kOff,    kOff,
    {182, 144}, {48, 6},  {160, 6},  {48, 76},  {160, 76}, {48, 146}, {160, 146}, {68, 218}, {144, 218}, kOff};

// The partner of each slot (-1: none).
constexpr int8_t kPartners[kGearSlotCount] = {-1, -1, -1, -1, 5,  4,  -1, 10, 11, 12, 7,  8,  9,  -1, -1,
                                              18, 19, -1, 15, 16, -1, 22, 21, 24, 23, 26, 25, 28, 27, -1};

// The range test comes first because shifting by a negative count or by 32 and more is undefined.
// The mask is shifted as unsigned so that bit 31 behaves like the others.
bool HasSlotBit(int32_t mask, int32_t bit) {
    return bit >= 0 && bit < 32 && (uint32_t(mask) >> bit) & 1u;
}
// Storage has number 29, beyond the weapon slots 21-28, but it sits on the armour page and is
// treated as armour.
bool IsArmourSlot(int32_t slot) {
    return (slot >= 0 && slot <= 20) || slot == kGearStorage;
}
// These two numbers have a name and a partner but no slot object: Build skips them, so their array
// entries stay null and GetSlotObject returns null for them.
bool Missing(int32_t slot) {
    return slot == 16 || slot == 19;
}

V3DBITMAP* GearSkinPicture(const Glyph* glyph, const char* name) {
    V3DMATLIB* skin = glyph ? Glyph::GetSkin(glyph) : nullptr;
    return skin ? V3D_MatLib_FindBitmap(skin, name) : nullptr;
}

// The bitmap comes from the skin of the new control itself, so the control is first made with
// "none" and gets its picture in a second step.
Glyph* SkinnedPicture(Glyph* parent, int32_t w, int32_t h, int32_t x, int32_t y, int32_t id, const char* picture) {
    Glyph* p = CreateControl(parent, PictureClassId, w, h, x, y, id, nullptr, "none", nullptr);
    if (p)
        Picture::SetPicture(p, GearSkinPicture(p, picture));
    return p;
}

bool ConfigSwitchOn(const char* key) {
    // On by default; off when the key exists and is not true.
    return !UiShellCall::ConfigValue(key) || UiShellCall::ConfigBool(key);
}

// Null for a slot without a label, such as an armour slot in the normal layout. SetSlotItem and
// ClearSlot pass that null straight on to Glyph::Show.
Glyph* SlotLabel(const GearSlot* s) {
    return s && s->background ? Glyph::FindChildById(s->background, GearWnd::kLabel) : nullptr;
}

int32_t ScreenWidth() {
    int32_t w = 0, h = 0;
    UiShellCall::ScreenSize(&w, &h);
    return w;
}

}  // namespace

// The table is built on the first call, so code that fills it during static initialisation does
// not depend on the order of source files.
GearLinkTable& GearLinks() {
    static GearLinkTable table;
    return table;
}
void ResetGearLinks() {
    GearLinks() = GearLinkTable{};
}
int GearLinksMissing(const char** names, int capacity) {
    return linktable::Missing(GearLinks(), kLinkNames, names, capacity, 0);
}

const char* GearSlotName(int32_t slot) {
    return slot >= 0 && slot < 32 ? kSlotNames[slot] : "";
}

// The table is symmetric: the partner of a slot's partner is the slot itself, as with 7 and 10.
// Keep both entries in step when changing one.
int32_t GearPartnerSlot(int32_t slot) {
    return slot >= 0 && slot < kGearSlotCount ? kPartners[slot] : -1;
}

// Both outputs are written on every call, also for a slot out of range, which gets kOff. Neither
// pointer may be null.
void GearSlotPosition(int32_t slot, bool compact, int32_t* x, int32_t* y) {
    const SlotPlace p = slot >= 0 && slot < kGearSlotCount ? (compact ? kCompactLayout : kNormalLayout)[slot] : kOff;
    *x = p.x;
    *y = p.y;
}

// The reference names different storage before and after the UI manager exists, and the value is
// not carried over. Ask again for each use instead of keeping the reference.
int8_t& GearWeaponSet() {
    static int8_t own = 0;
    UIMgr* ui = TheUIMgr();
    return ui ? ui->activeWeaponSet : own;
}

// ---- Slots ---------------------------------------------------------------------------------------------------------

GearSlot::GearSlot(GearWnd* window, int32_t kind, int32_t index, Glyph* parent, int32_t x, int32_t y)
    : InventorySlot(kind, index, parent, x, y, 0, index), owner(window) {}

// The first two message arguments are the point where the menu opens. The slot's kind tells the
// window whether to look the number up among the wardrobe's slots or the worn ones.
bool GearSlot::OnAltClick(GlyphMessage* m) {
    if (GearWnd* w = GearWnd::Current())
        w->ShowItemMenu(slot.index, m ? int32_t(m->args[0]) : 0, m ? int32_t(m->args[1]) : 0,
                        slot.kind == kGearKindWardrobe);
    return true;
}

bool GearSlot::OnDoubleClick(GlyphMessage*) {
    OnActivate();
    return true;
}

bool GearSlot::OnDragEnd(GlyphMessage*, InventorySlot* target) {
    return OnDropOnto(target);
}

// ---- Pages ---------------------------------------------------------------------------------------------------------

GearPage::GearPage(GearWnd* window, Kind k) : owner(window), kind(k) {}

// The page owns its slots. Entries 16 and 19, and the unused tail of a weapons page, are null,
// which delete accepts.
GearPage::~GearPage() {
    for (GearSlot*& s : slots) {
        delete s;
        s = nullptr;
    }
}

const char* GearPage::GetLabel() {
    switch (kind) {
        case kArmour:
            return "  Armor  ";
        case kWeapons:
            return "  Weapons  ";
        default:
            return "  Wardrobe  ";
    }
}

// The weapons page is finished in its own branch; armour and wardrobe share the code below it. The
// size passed in is ignored, since all places come from the fixed layout tables.
void GearPage::Build(Glyph* page, int32_t, int32_t) {
    // Create must have set compactLayout before the tab group builds a page, because the choice of
    // layout table, silhouette, slot size and labels hangs on it.
    const bool compact = owner->compactLayout;
    const bool male = GearLinks().playerGender && GearLinks().playerGender() == 1;
    if (!compact) {
        const char* silhouette = kind == kWeapons ? (male ? "male_weaponsilhouette" : "female_weaponsilhouette")
                                                  : (male ? "male_armorsilhouette" : "female_armorsilhouette");
        SkinnedPicture(page, 391, 489, 0, 0, -1, silhouette);
    }
    // entry is the index in slots, slotNumber the equipment number. They differ for weapons (21
    // goes to entry 0) and storage (29 goes to entry 21). GetSlotObject undoes the same mapping,
    // so the two must change together.
    auto place = [&](int32_t entry, int32_t slotNumber, int32_t containerKind) {
        int32_t x, y;
        GearSlotPosition(slotNumber, compact, &x, &y);
        GearSlot* s = new GearSlot(owner, containerKind, slotNumber, page, x, y);
        slots[entry] = s;
        // The silhouette shows through the slots' backgrounds in the normal layout: they are drawn fully
        // transparent (the picture's opacity; its fill colour does not reach a picture with a bitmap, so the
        // opaque backgrounds hid the silhouette and left the weapon slots' white names on light grey).
        Picture::SetAlpha(s->background, compact ? 255 : 0);
        return s;
    };
    if (kind == kWeapons) {
        for (int32_t n = 21; n <= 28; ++n) {
            GearSlot* s = place(n - 21, n, kGearKindArmour);
            s->SetSize(64, 64);
            // The labels lie over the slot: clicks and drops go through them to the slot.
            Glyph::SetNoHit(CreateControl(s->background, StringClassId, 64, 48, 0, 0, GearWnd::kLabel,
                                          GearSlotName(n), nullptr, nullptr),
                            1);
            // Only the six holster slots 21-26 have a key; the hands 27 and 28 do not. Slot plus 4
            // is the key action, so 21 asks for action 25 and 26 for action 30.
            if (n <= 26) {
                const char* key = GearLinks().keyText ? GearLinks().keyText(n + 4) : nullptr;
                // The label is made even when no key is bound, with an empty text, so that
                // SetWeaponKeyLabel finds a control to fill later.
                if (Glyph* k = CreateControl(s->background, StringClassId, 64, 16, 0, 48, GearWnd::kKeyLabel,
                                             key ? key : "", nullptr, nullptr)) {
                    String::SetColor(k, 180, 180, 180, 127);
                    Glyph::SetNoHit(k, 1);
                }
            }
        }
        // Leaving here keeps the weapon slots at 64 pixels; the last loop would shrink them to 48
        // or add a second label.
        return;
    }
    const int32_t containerKind = kind == kWardrobe ? kGearKindWardrobe : kGearKindArmour;
    for (int32_t n = 0; n <= 20; ++n) {
        if (Missing(n))
            continue;
        GearSlot* s = place(n, n, containerKind);
        // Wardrobe slots start disabled and stay so until SetWardrobeMask enables those whose bit
        // is set.
        if (kind == kWardrobe)
            s->SetEnabled(false, nullptr);
    }
    if (kind == kArmour) {
        place(21, kGearStorage, containerKind);
    } else {
        // The wardrobe has no storage slot, only a background picture in its place. It is 52
        // pixels wide, a 48-pixel slot plus 2 on each side, hence the shift by 2: (256, 425)
        // becomes (254, 423).
        int32_t x, y;
        GearSlotPosition(kGearStorage, compact, &x, &y);
        SkinnedPicture(page, 52, 52, x - 2, y - 2, -1, "iconbak1");
    }
    for (GearSlot* s : slots) {
        if (!s)
            continue;
        if (compact) {
            const char* name = s->slot.index == kGearStorage ? "back" : GearSlotName(s->slot.index);
            // The label is created with no width, and FitToChildren then sizes it to its text.
            Glyph* label = CreateControl(s->background, StringClassId, 0, 16, 10, 14, GearWnd::kLabel, name, nullptr,
                                         nullptr);
            if (label) {
                Glyph::FitToChildren(label);
                Glyph::SetNoHit(label, 1);
            }
        } else {
            s->SetSize(48, 48);
        }
    }
}

// ---- The window ----------------------------------------------------------------------------------------------------

GearWnd::GearWnd() {
    // Resists are numbered from 1 while the array starts at 0, so resist r lives in entry r - 1.
    // The category is looked up once here.
    for (int32_t r = 1; r <= 20; ++r) {
        resists[r - 1].resist = r;
        resists[r - 1].category = ResistCategory(r);
    }
}

// The worn slots are emptied while Current() can still return this window, because ClearSlot may
// refresh the action bars, which run outside code. The pages must still be alive at this point, as
// the slots are reached through them.
GearWnd::~GearWnd() {
    for (int32_t s = 0; s < kGearSlotCount; ++s)
        ClearSlot(s, false);
    if (g_currentGear == this)
        g_currentGear = nullptr;
}

GearWnd* GearWnd::Current() {
    return g_currentGear;
}

// The switches are read first because BaseWidth and BaseHeight depend on compactGear. Frame,
// pages, panel and arrows follow, and the panel's open or closed state is applied last, when all
// the controls it affects exist.
bool GearWnd::Create(GearWnd* w, const WindowPlacement* saved, const char* title, Glyph* parent) {
    w->hideResists = UiShellCall::ConfigBool("HideResists") ? 1 : 0;
    w->compactGear = UiShellCall::ConfigBool("CompactGear") ? 1 : 0;
    w->compactLayout = w->compactGear != 0;
    const int32_t W = w->BaseWidth(), H = w->BaseHeight();
    WindowPlacement p = saved ? *saved : WindowPlacement{};
    // Whether the panel was open is read back from the saved width: in the normal layout 390 means
    // closed and 533 open. This has to happen before the next line overwrites the width.
    w->panelOpen = p.width != W ? 1 : 0;
    // The frame is built at the panel's full width unless resists are hidden, and SetInfoPanel
    // shrinks it at the end when the panel is closed.
    p.width = w->hideResists ? W : kPanelWidth;
    p.height = H;
    // A negative coordinate counts as no position: the window is centred across the screen. On a
    // 1920-pixel screen with the panel's width, x becomes (1920 - 533) / 2 = 693.
    if (p.x < 0 || p.y < 0) {
        p.x = (ScreenWidth() - p.width) / 2;
        p.y = 170;
    }
    // Titled (which gives the close box), a minimise box, closed by Esc.
    if (!BuildFrame(w, parent, kWindowId, GWF_MINIMIZE | GWF_TITLED | GWF_ESCAPE_HIDES, &p, title) || !w->client)
        return false;
    // Set only after the frame was made, so a failed Create leaves the previous window current,
    // and before the pages are built, so code they call can already find this one.
    g_currentGear = w;
    // The bar holds the tab row and, below it, the pages.
    if (TabGroup::Create(p.height - 2, &w->tabs, w->client, 1, 0, p.width - 2)) {
        w->armorPage = new GearPage(w, GearPage::kArmour);
        // The armour page's tab shows only with the weapons page beside it.
        const bool weapons = ConfigSwitchOn("Weapon");
        TabGroup::AddTab(&w->tabs, w->armorPage, weapons);
        if (weapons) {
            w->weaponsPage = new GearPage(w, GearPage::kWeapons);
            TabGroup::AddTab(&w->tabs, w->weaponsPage, true);
        }
        // A wardrobe page the group does not take is never built; it goes again.
        if (ConfigSwitchOn("Vanity")) {
            w->wardrobePage = new GearPage(w, GearPage::kWardrobe);
            if (TabGroup::AddTab(&w->tabs, w->wardrobePage, true) < 0) {
                // The pointer is cleared with the page, so GetSlotObject and WardrobeTabCurrent
                // simply find no wardrobe.
                delete w->wardrobePage;
                w->wardrobePage = nullptr;
            }
        }
    }
    // The panel begins 5 pixels beyond the pages: 390 + 5 or 266 + 5. The separator below starts 1
    // pixel beyond them.
    const int32_t panelX = w->compactGear ? 271 : 395;
    SkinnedPicture(w->client, 5, 800, w->compactGear ? 267 : 391, -1, kSeparator, "windowright");
    if (Glyph* ctrl = CreateControl(w->client, ViewCtrlClassId, 140, H, panelX, 5, kInfoCtrl, nullptr, nullptr,
                                    nullptr)) {
        ApplyListSkin(ctrl);
        w->infoView = CreateChildGlyph(ViewClassId, nullptr, 125, H, 0, 0, kInfoView);
        if (w->infoView)
            ViewCtrl::SetView(ctrl, w->infoView);
    }
    // Both arrows are created hidden, and the end of this method shows the one that fits the
    // panel's state. The right arrow sits 15 pixels inside the page width: 375 or 251.
    const int32_t arrowY = H / 2 - 15;
    if (Glyph* left = CreateControl(w->client, ButtonClassId, 16, 16, 518, arrowY, kArrowLeft, nullptr, "arrowleft",
                                    nullptr))
        Glyph::Show(left, 0);
    if (Glyph* right = CreateControl(w->client, ButtonClassId, 16, 16, w->compactGear ? 251 : 375, arrowY,
                                     kArrowRight, nullptr, "arrowright", nullptr))
        Glyph::Show(right, 0);
    w->UpdateCharacterInfo(0, true, -1, 0);
    // For a minimised window this step is left to ToggleMinimized, which applies panelOpen on
    // restoring. With resists hidden the window already has its base width and there is no panel
    // to open.
    if (!(w->frameFlags & GWF_MINIMIZED) && !w->hideResists) {
        if (w->panelOpen) {
            w->SetInfoPanel(true);
            Glyph::Show(Glyph::FindChildById(w->client, kArrowLeft), 1);
        } else {
            w->SetInfoPanel(false);
            Glyph::Show(Glyph::FindChildById(w->client, kArrowRight), 1);
        }
    }
    return true;
}

// Changes only sizes and position. Showing the matching arrow is left to the caller.
void GearWnd::SetInfoPanel(bool open) {
    if (!glyph || !client)
        return;
    const int32_t W = BaseWidth(), H = BaseHeight();
    int32_t cw = 0, ch = 0;
    GetClientSize(this, &cw, &ch);
    // The border is whatever the outer glyph has beyond the client area, and must be measured
    // before either is resized. With a border of 8, opening sets the outer width to 533 + 8 = 541.
    const int32_t borderW = Glyph::GetWidth(glyph) - cw, borderH = Glyph::GetHeight(glyph) - ch;
    const int32_t width = open ? kPanelWidth : W;
    Glyph::Resize(glyph, width + borderW, H + borderH);
    Glyph::Resize(client, width, H);
    if (open) {
        int32_t x = 0, y = 0;
        Glyph::GetPosition(glyph, &x, &y);
        // If the wider window would pass the screen's right edge, it moves left by exactly what it
        // grew, 143 pixels in the normal layout, so its right edge stays put. Closing does not
        // move it back.
        if (ScreenWidth() < x + kPanelWidth)
            Glyph::Move(glyph, x - (kPanelWidth - W), y);
    }
}

// The base class is told to play no sound, since the window plays its own, and only in game state
// 11.
void GearWnd::Show(bool show, bool playSound) {
    GameWindow::Show(show, false);
    if (playSound && UiShellCall::GameState() == 11)
        UiShellCall::PlaySound(show ? "gear_open" : "gear_close");
}

void GearWnd::ToggleMinimized() {
    // The flag still describes the state before the toggle, so this branch runs when the window is
    // being restored, and the size and arrow are set before the base class acts.
    if (frameFlags & GWF_MINIMIZED) {
        SetInfoPanel(panelOpen != 0);
        Glyph::Show(Glyph::FindChildById(client, panelOpen ? kArrowLeft : kArrowRight), 1);
    }
    GameWindow::ToggleMinimized();
}

// Returns 1 for what it handles here; a click on another control and a refused drop go on to the
// base class.
int32_t GearWnd::OnEvent(Glyph* g, int32_t message, intptr_t* args) {
    if (message == GM_CLICKED && args) {
        Glyph* source = reinterpret_cast<Glyph*>(args[1]);
        const int32_t id = source ? Glyph::GetControlId(source) : -1;
        if (id == kArrowRight) {
            SetInfoPanel(true);
            Glyph::Show(source, 0);
            Glyph::Show(Glyph::FindChildById(client, kArrowLeft), 1);
            return 1;
        }
        if (id == kArrowLeft) {
            SetInfoPanel(false);
            Glyph::Show(Glyph::FindChildById(client, kArrowRight), 1);
            return 1;
        }
        if (id == kHairStyle) {
            if (GearLinks().switchStyle)
                GearLinks().switchStyle(32);
            return 1;
        }
    }
    if (message == GM_MAY_DROP && args) {
        Glyph* dropped = ArgGlyph(args[1]);  // args[0] is the desktop, the message's source
        // The kind test guards FromIcon, which is only asked about a glyph of that kind. The cast
        // then drops slots that cannot be dragged, and OnPackDrop decides on the rest.
        if (ItemSlot::GlyphKind(dropped) == 6) {
            ItemSlot* s = ItemSlot::FromIcon(dropped);
            auto* d = dynamic_cast<DraggableItemSlot*>(s);
            if (d && d->owner && OnPackDrop(d->owner))
                return 1;
        }
    }
    return GameWindow::OnEvent(g, message, args);
}

void GearWnd::SelectTab(int32_t index) {
    TabGroup::Select(&tabs, index);
}

bool GearWnd::WardrobeTabCurrent() const {
    return wardrobePage && wardrobePage->IsCurrent();
}

// ---- Slot contents -------------------------------------------------------------------------------------------------

GearSlot* GearWnd::GetSlotObject(int32_t slot, bool wardrobe) const {
    // Maps a slot number to its page and entry. The wardrobe flag matters only for 0-20; higher
    // numbers ignore it. Null also comes back for a page that was not made and for slots 16 and
    // 19, so callers must check.
    if (slot < 0 || slot > 29)
        return nullptr;
    if (slot <= 20)
        return wardrobe ? (wardrobePage ? wardrobePage->slots[slot] : nullptr)
                        : (armorPage ? armorPage->slots[slot] : nullptr);
    // Storage has to be caught before the last line, which would take 29 - 21 = 8 as an entry of
    // the weapons page.
    if (slot == kGearStorage)
        return armorPage ? armorPage->slots[21] : nullptr;
    return weaponsPage ? weaponsPage->slots[slot - 21] : nullptr;
}

// Nothing remembers which slots glow, so switching off needs the same mask as switching on.
void GearWnd::HighlightSlots(int32_t equipMask, bool on) {
    const bool wardrobe = WardrobeTabCurrent();
    for (int32_t n = 0; n < kGearSlotCount; ++n) {
        GearSlot* s = HasSlotBit(equipMask, n) ? GetSlotObject(n, wardrobe && n <= 20) : nullptr;
        if (!s || !s->background)
            continue;
        Picture::SetPicture(s->background, GearSkinPicture(s->background, on ? "iconbak1_glow" : "iconbak1"));
        // The normal layout's backgrounds are clear over the silhouette: only a glowing one shows.
        if (!compactGear)
            Picture::SetAlpha(s->background, on ? 100 : 0);
    }
}

bool GearWnd::SetSlotItem(int32_t slot, const ItemRecord& item, bool wardrobe) {
    GearSlot* s = slot < 32 ? GetSlotObject(slot, wardrobe) : nullptr;
    if (!s)
        return false;
    // The old item's mask is read and its covering lifted before SetItem replaces the record. For
    // example, an item with mask 0x50 in slot 6 had disabled slot 4; replacing it with one of mask
    // 0x40 enables slot 4 again and covers nothing new.
    const int32_t oldMask = s->slot.record.equipMask;
    if (slot <= 20)
        UncoverSlots(slot, oldMask);
    else if (slot == kGearRightHand)
        UncoverOffHand(slot, oldMask);
    s->SetItem(item);
    s->ShowIcon();
    Glyph::Show(SlotLabel(s), 0);
    const int32_t mask = s->slot.record.equipMask;
    if (IsArmourSlot(slot))
        CoverSlots(slot, mask);
    else if (slot == kGearRightHand)
        CoverOffHand(mask);
    // The action bars need a refresh only when the worn item has an action; wardrobe items do not
    // count.
    if ((item.properties & kItemHasAction) && !wardrobe && GearLinks().refreshActionBars)
        GearLinks().refreshActionBars();
    return true;
}

bool GearWnd::ClearSlot(int32_t slot, bool wardrobe) {
    GearSlot* s = slot < kGearSlotCount ? GetSlotObject(slot, wardrobe) : nullptr;
    // Clearing an empty slot changes nothing and returns false, so repeated calls cause no extra
    // refresh of the action bars.
    if (!s || !s->HoldsItem())
        return false;
    const int32_t oldMask = s->slot.record.equipMask;
    if (slot <= 20)
        UncoverSlots(slot, oldMask);
    else if (slot == kGearRightHand)
        UncoverOffHand(slot, oldMask);
    // Read before the record is emptied on the next line, which would lose the answer.
    const bool hadAction = (s->slot.record.properties & kItemHasAction) != 0;
    s->SetItem(ItemRecord(0, 0));
    Glyph::Show(SlotLabel(s), 1);
    if (hadAction && !wardrobe && GearLinks().refreshActionBars)
        GearLinks().refreshActionBars();
    return true;
}

bool GearWnd::RefreshSlotItem(int32_t slot, const ItemRecord* item) {
    // The item only serves as a null check here; its contents are not read.
    if (slot < 0 || slot >= 32 || !item)
        return false;
    if (GearSlot* s = GetSlotObject(slot, false))
        s->Refresh();
    // Both hands are passed on whichever one changed, with null for an empty hand.
    if ((slot == kGearRightHand || slot == kGearLeftHand) && ItemWindows().setWeapons)
        ItemWindows().setWeapons(GetSlotItem(false, kGearRightHand), GetSlotItem(false, kGearLeftHand));
    return true;
}

// The result points into the slot's own record, so it shows later changes and dies with the slot.
// The parameters are in the opposite order to GetSlotObject, and bool and int convert silently, so
// swapped arguments still compile.
ItemRecord* GearWnd::GetSlotItem(bool wardrobe, int32_t slot) const {
    GearSlot* s = GetSlotObject(slot, wardrobe);
    return s && s->HoldsItem() ? &s->slot.record : nullptr;
}

// Searches worn items and weapons but not the wardrobe; the lowest slot number wins.
ItemRecord* GearWnd::FindItemById(int32_t itemId) const {
    for (int32_t n = 0; n < kGearSlotCount; ++n)
        if (ItemRecord* r = GetSlotItem(false, n); r && r->itemId == itemId)
            return r;
    return nullptr;
}

int32_t GearWnd::CountMatching(int32_t id, int32_t minimumGrade) const {
    int32_t sum = 0;
    for (int32_t n = 0; n < kGearSlotCount; ++n)
        if (const ItemRecord* r = GetSlotItem(false, n))
            sum += r->CountMatching(id, minimumGrade);
    return sum;
}

// Adds up all worn items of the same base id: two of them with 10 and 5 charges give 15.
int32_t GearWnd::SumCharges(int32_t baseId) const {
    int32_t sum = 0;
    for (int32_t n = 0; n < kGearSlotCount; ++n)
        if (const ItemRecord* r = GetSlotItem(false, n); r && r->baseId == baseId)
            sum += r->charges;
    return sum;
}

// mask is the equipment mask of the item being compared, and n picks the first or second worn item
// to set beside it. The two lowest slots in the mask are the candidates; each n looks only at its
// own candidate, so an empty first one does not fall through to the second.
GearSlot* GearWnd::GetCompareSlot(int32_t mask, int32_t n) const {
    if (n < 0 || n > 1)
        return nullptr;
    int32_t c[2] = {-1, -1};
    int found = 0;
    // These are bits 21-28. An item with any of them is compared as a weapon, whatever armour bits
    // it has.
    if (mask & 0x1FE00000) {
        for (int32_t s = 21; s <= 28 && found < 2; ++s)
            if (HasSlotBit(mask, s))
                c[found++] = s;
        if (c[n] < 0)
            return nullptr;
        // With bit 21 set, c[0] is slot 21. If the weapon there and the one in the right hand both
        // fit slot 21, the held weapon is the second comparison, ahead of the next candidate.
        if (HasSlotBit(mask, 21) && n == 1) {
            const ItemRecord* first = GetSlotItem(false, c[0]);
            const ItemRecord* right = GetSlotItem(false, kGearRightHand);
            if (first && HasSlotBit(first->equipMask, 21) && right && HasSlotBit(right->equipMask, 21))
                return GetSlotObject(kGearRightHand, false);
        }
        if (GetSlotItem(false, c[n]))
            return GetSlotObject(c[n], false);
        // The candidate slot is empty, but its weapon may be drawn. With mask 0x600000, slot 21
        // empty and the right hand holding a weapon that fits 21, n = 0 returns slot 27. The
        // second candidate looks at the left hand instead.
        const int32_t hand = n == 0 ? kGearRightHand : kGearLeftHand;
        const ItemRecord* held = GetSlotItem(false, hand);
        return held && HasSlotBit(held->equipMask, c[n]) ? GetSlotObject(hand, false) : nullptr;
    }
    for (int32_t s = 0; s <= 29 && found < 2; ++s) {
        if (s > 20 && s < 29)
            continue;
        if (HasSlotBit(mask, s))
            c[found++] = s;
    }
    return c[n] >= 0 && GetSlotItem(false, c[n]) ? GetSlotObject(c[n], false) : nullptr;
}

// Bit n enables wardrobe slot n, a clear bit disables it. Without a wardrobe page this does
// nothing.
void GearWnd::SetWardrobeMask(uint32_t mask) {
    for (int32_t n = 0; n <= 20; ++n)
        if (GearSlot* s = GetSlotObject(n, true))
            s->SetEnabled((mask >> n) & 1u, nullptr);
}

void GearWnd::SetWeaponKeyLabel(int32_t action) {
    if (action < 25 || action > 30)
        return;
    // Reverses the mapping used by Build: actions 25-30 belong to slots 21-26.
    GearSlot* s = GetSlotObject(action - 4, false);
    Glyph* label = s && s->background ? Glyph::FindChildById(s->background, kKeyLabel) : nullptr;
    const char* text = GearLinks().keyText ? GearLinks().keyText(action) : nullptr;
    if (label) {
        // The text is cut to 32 characters, and a missing one empties the label.
        char key[33];
        std::snprintf(key, sizeof key, "%s", text ? text : "");
        String::SetText(label, key);
    }
}

// ---- Covering ------------------------------------------------------------------------------------------------------

void GearWnd::CoverSlots(int32_t slot, int32_t mask) {
    // An item whose mask is just its own slot covers nothing. The slot test comes first and keeps
    // the shift within range.
    if (!IsArmourSlot(slot) || uint32_t(mask) == (1u << slot))
        return;
    // The covering slot is handed to SetEnabled along with the change, and UncoverSlots passes the
    // same one. Calls must therefore pair up with the same slot and mask.
    GearSlot* covering = GetSlotObject(slot, false);
    for (int32_t n = 0; n <= 20; ++n)
        if (n != slot && !Missing(n) && HasSlotBit(mask, n))
            if (GearSlot* s = GetSlotObject(n, false))
                s->SetEnabled(false, covering);
}

void GearWnd::UncoverSlots(int32_t slot, int32_t mask) {
    if (slot < 0 || slot > 20 || uint32_t(mask) == (1u << slot))
        return;
    GearSlot* covering = GetSlotObject(slot, false);
    for (int32_t n = 0; n <= 20; ++n)
        if (n != slot && !Missing(n) && HasSlotBit(mask, n))
            if (GearSlot* s = GetSlotObject(n, false))
                s->SetEnabled(true, covering);
}

void GearWnd::CoverOffHand(int32_t mask) {
    // A right-hand item whose mask also has the left-hand bit occupies both hands, so the left
    // slot is disabled and its name hidden.
    if (!HasSlotBit(mask, kGearLeftHand))
        return;
    if (GearSlot* s = GetSlotObject(kGearLeftHand, false)) {
        Glyph::Show(SlotLabel(s), 0);
        s->SetEnabled(false, nullptr);
    }
}

void GearWnd::UncoverOffHand(int32_t slot, int32_t mask) {
    if (slot != kGearRightHand || !HasSlotBit(mask, kGearLeftHand))
        return;
    if (GearSlot* s = GetSlotObject(kGearLeftHand, false)) {
        // The name returns only if the left hand is empty, in keeping with SetSlotItem, which
        // hides it while an item is shown.
        Glyph::Show(SlotLabel(s), s->HoldsItem() ? 0 : 1);
        s->SetEnabled(true, nullptr);
    }
}

// ---- Context menu --------------------------------------------------------------------------------------------------

namespace {

// On success the label belongs to the new menu entry; if no entry was made, it is still ours and
// is freed here. Bold is asked for through the popup's checked flag.
void AddEntry(Glyph* menu, const char* text, int32_t command, bool disabled, bool bold) {
    Glyph* label = String::CreateUniform(text);
    const uint32_t flags = (disabled ? uint32_t(POPUP_ITEM_DISABLED) : 0u) | (bold ? uint32_t(POPUP_ITEM_CHECKED) : 0u);
    Glyph* item = label ? AddPopupMenuItem(label, command, flags, menu) : nullptr;
    if (label && !item)
        Glyph::Free(label);
    // The popup only greys a disabled entry's text; the entry itself must not be chosen either.
    if (item && disabled)
        Glyph::Enable(item, 0);
}

// The weapon HUD shows the two hands as well, so its tooltips follow theirs; for other slots this
// does nothing. Switching off also removes a tooltip already on screen.
void SetHudTooltips(int32_t slot, bool on) {
    if ((slot == kGearRightHand || slot == kGearLeftHand) && GearLinks().hudHandSlot)
        if (InventorySlot* hud = GearLinks().hudHandSlot(slot)) {
            hud->SetTooltipsEnabled(on);
            if (!on)
                hud->slot.DestroyTooltip();
        }
}

}  // namespace

void GearWnd::ShowItemMenu(int32_t slotNumber, int32_t x, int32_t y, bool wardrobe) {
    GearSlot* s = slotNumber < kGearSlotCount ? GetSlotObject(slotNumber, wardrobe) : nullptr;
    if (!s || !s->HoldsItem())
        return;
    // Tooltips are silenced before the menu opens so that they do not cover it; EnableTooltips
    // switches them on again.
    s->SetTooltipsEnabled(false);
    s->slot.DestroyTooltip();
    SetHudTooltips(slotNumber, false);
    Glyph* menu = OpenPopupMenu(kMenuKind, slotNumber);
    if (!menu)
        return;
    const ItemRecord& r = s->slot.record;
    const bool precious = (r.stateFlags & kStatePrecious) != 0;
    // A precious item cannot be destroyed until its mark is taken off with the entry below.
    AddEntry(menu, " Destroy ", kCmdDestroy, (r.properties & 0x8) || precious, false);
    AddPopupMenuItem(nullptr, 0, 0, menu);
    AddEntry(menu, precious ? " Not Precious " : " Precious ", kCmdPrecious, false, false);
    if (!wardrobe && GearLinks().vaultShown && GearLinks().vaultShown())
        AddEntry(menu, " Vault ", kCmdVault, false, false);
    AddEntry(menu, " Repair ", kCmdRepair, r.condition == 100, false);
    // The entry appears for an item with an action. If bit 0x2 of the action's value is set, it is
    // disabled in slots below 27, so a holstered weapon must be drawn first.
    if (r.properties & kItemHasAction)
        AddEntry(menu, " Use ", kCmdUse, slotNumber < 27 && r.action && (r.action->actionValue1 & 0x2), false);
    if (const char* set = GearLinks().boltonSetName ? GearLinks().boltonSetName(slotNumber) : nullptr; set && *set) {
        char text[140];
        std::snprintf(text, sizeof text, " %s ", set);
        // The text starts with a space, so the first letter is at index 1, and the test for an
        // empty name guarantees there is one: "jacket" becomes " Jacket ". The cast is needed
        // because toupper is undefined for negative values.
        text[1] = char(std::toupper(static_cast<unsigned char>(text[1])));
        AddEntry(menu, text, kCmdBoltonSet, false, false);
    }
    if (GearPartnerSlot(slotNumber) >= 0 && !wardrobe) {
        // Swapping is refused for an item that takes more than its own place: a right-hand item
        // that also fills the left, or a body item such as one in slot 4 with mask 0x30, which
        // covers 5 as well.
        bool disabled = false;
        if (slotNumber == kGearRightHand)
            disabled = HasSlotBit(r.equipMask, kGearLeftHand);
        else if (slotNumber <= 20)
            disabled = uint32_t(r.equipMask) != (1u << slotNumber);
        AddEntry(menu, " Swap ", kCmdSwap, disabled, false);
    }
    // The bold entry is the one that matches a double-click on the slot: holster for a hand, wield
    // for a holster, unequip for the rest.
    if (slotNumber == kGearRightHand || slotNumber == kGearLeftHand)
        AddEntry(menu, " Holster ", kCmdHolster, false, true);
    if (slotNumber >= 21 && slotNumber <= 26)
        AddEntry(menu, " Wield ", kCmdWield, false, true);
    if (!(r.properties & 0x2000))
        AddEntry(menu, " UnEquip ", kCmdUnequip, false, IsArmourSlot(slotNumber));
    AddEntry(menu, " Examine ", kCmdExamine, false, false);
    ShowPopupMenu(x, y, glyph);
}

// Switches on every slot of the current view rather than remembering which one opened the menu.
void GearWnd::EnableTooltips() {
    const bool wardrobe = WardrobeTabCurrent();
    for (int32_t n = 0; n < kGearSlotCount; ++n)
        if (GearSlot* s = GetSlotObject(n, n <= 20 && wardrobe))
            s->SetTooltipsEnabled(true);
    SetHudTooltips(kGearRightHand, true);
    SetHudTooltips(kGearLeftHand, true);
}

bool GearWnd::OnPackDrop(InventorySlot* source) {
    // Only items from slots of kind 0 that fit somewhere are taken. False lets OnEvent pass the
    // drop to the base class.
    if (!source || source->slot.kind != 0 || source->slot.record.equipMask == 0)
        return false;
    const int32_t mask = source->slot.record.equipMask;
    // Armour means bits 0-20 or 29-31. An item with weapon bits alone is never sent to the
    // wardrobe, even while its tab is current.
    const bool armour = (mask & 0x1FFFFF) || (uint32_t(mask) & 0xE0000000u);
    if (GearLinks().wearPackItem)
        GearLinks().wearPackItem(source->slot.index, kAnySlot, armour && WardrobeTabCurrent());
    return true;
}
