// WeaponHud: the weapon panel at the top centre of the game screen, its pages (on foot, vehicle) and their slot
// elements with the ammunition label; the reload fade and the flash that ends it.
#include "ui/items/weapon_hud.h"

#include <cstdio>

#include "core/link_table.h"
#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/view.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/control_helpers.h"
#include "gui/windows/window_placement.h"
#include "render/v3d_2d.h"
#include "ui/items/item_record.h"
#include "ui/items/item_slot.h"

namespace {

// Shows the ammunition of the two hands or of the vehicle's weapon and fades a slot back in during
// a reload. Create builds a page for each mode; the elements are found by key, 0 and 1 for the
// hands and 2 for the vehicle. A new item passes through SetItem, Refresh and SetAmmoText, and
// then Relayout fits the panel to what is visible. UpdateAmmo changes a hand's label and answers
// whether to reload. StartReload marks a hand, and Tick, run after each paint message, moves the
// fade and draws the flash. Clock, counts and settings come from the shared link table, with
// defaults for empty entries.
constexpr int32_t kSlotKindHand = 10;  // the inventory slot kind of the hand slots
constexpr int32_t kLabelId = 2, kLabelWidth = 60, kLabelHeight = 18, kLabelY = 50;
constexpr int32_t kAlignCentre = 3;
constexpr int32_t kFrameStyle = 256;
constexpr int32_t kSlotSpacing = 52;  // a hand element's width: the 48-pixel slot and its margin
constexpr int32_t kFlashSize = 48, kFlashShade = 180;
constexpr int32_t kEnabledAlpha = 255, kDisabledAlpha = 128, kFadeStart = 50, kFadeEnd = 254;
constexpr double kFadeSpan = 215.0;

const char* const kLinkNames[] = {"WeaponHudLink.gameTime",       "WeaponHudLink.grenadeWeapon",
                                  "WeaponHudLink.inventoryAmmo",  "WeaponHudLink.vehicleAmmo",
                                  "WeaponHudLink.handsWielded",   "WeaponHudLink.cycleWeaponSet",
                                  "WeaponHudLink.reloadWithRoundsSetting", "WeaponHudLink.screenWidth"};

// Without a clock the time stays at 0, so a fade with a positive reload time stands still at its
// first alpha.
double Now() {
    return WeaponHudLink().gameTime ? WeaponHudLink().gameTime() : 0.0;
}

}  // namespace

WeaponHudLinks& WeaponHudLink() {
    static WeaponHudLinks links;
    return links;
}

int WeaponHudLinksMissing(const char** names, int capacity) {
    return linktable::Missing(WeaponHudLink(), kLinkNames, names, capacity, 0);
}

// ---- Elements ------------------------------------------------------------------------------------------------------

WeaponSlotElement::WeaponSlotElement(Kind k, int32_t elementKey, Glyph* parent) : kind(k), key(elementKey) {
    // If the view can't be created, slot and label are not built either, so the methods test these
    // pointers before using them.
    view = View::CreateChild(ViewClassId, parent, 0, 0, kSlotSpacing, kLabelY + kLabelHeight);
    if (view) {
        Glyph::SetControlId(view, key);
        slot = new InventorySlot(kSlotKindHand, key == 0 ? 27 : 28, view, 0, 0, 1, 0);
        slot->SetDragEnabled(false);
        slot->SetDropEnabled(false);
        label = CreateControl(view, LabelClassId, kLabelWidth, kLabelHeight, 0, kLabelY, kLabelId, "", "none", nullptr);
        if (label) {
            Edit::SetAlignment(label, kAlignCentre);
            Edit::SetColor(label, 100, 255, 100, 255);
        }
    }
}

WeaponSlotElement::~WeaponSlotElement() {
    // The slot was built inside the view, so it is deleted while the view still exists.
    delete slot;
    if (view)
        Glyph::Free(view);
}

const char* WeaponSlotElement::LabelText() const {
    return text_;
}

void WeaponSlotElement::SetSlotAlpha(int32_t alpha) {
    // The value is kept even when there is no icon to apply it to, so it can still be read back.
    slotAlpha = alpha;
    if (slot && slot->slot.icon)
        Picture::SetAlpha(slot->slot.icon, alpha);
}

// Hands ask the inventory and the vehicle asks its own store, by ammunition type. A type of 0 or a
// missing link gives 0.
int32_t WeaponSlotElement::GetCarried() const {
    switch (kind) {
        case kHand:
            return WeaponHudLink().inventoryAmmo && ammoTemplate ? WeaponHudLink().inventoryAmmo(ammoTemplate) : 0;
        case kVehicle:
            return WeaponHudLink().vehicleAmmo && ammoTemplate ? WeaponHudLink().vehicleAmmo(ammoTemplate) : 0;
        default:
            return carried;
    }
}

void WeaponSlotElement::SetItem(const ItemRecord* item, bool enabled) {
    // The element starts as "no item": -1 gives an empty label. A record whose base id is 0 is
    // treated like null.
    loaded = -1;
    ammoTemplate = 0;
    hasItem = false;
    if (item && item->baseId != 0) {
        // The item's weapon timing (tenths of a second) is its equipped value.
        reloadTime = item->equipValue;
        SetSlotAlpha(enabled ? kEnabledAlpha : kDisabledAlpha);
        if (slot)
            slot->SetItem(*item);
        ammoTemplate = item->ammoType;
        // A stack counts as loaded rounds: 3 items with 1 charge each show 3.
        loaded = item->charges * item->count;
        hasItem = true;
    } else if (slot) {
        const ItemRecord empty;
        slot->SetItem(empty);
    }
    // Reloading is not allowed here, so equipping an empty weapon shows "0 / 48" rather than
    // "reload..." and does not switch weapon sets.
    Refresh(loaded, false);
}

void WeaponSlotElement::Refresh(int32_t newLoaded, bool allowReload) {
    // The carried count is read once, so the label and the test for running dry use the same
    // number.
    const int32_t nowCarried = GetCarried();
    SetAmmoText(newLoaded, nowCarried, allowReload);
    // Running dry on foot moves on to the next weapon set.
    if (kind == kHand && newLoaded == 0 && nowCarried == 0 && allowReload && WeaponHudLink().cycleWeaponSet)
        WeaponHudLink().cycleWeaponSet(true, true);
}

bool WeaponSlotElement::SetAmmoText(int32_t newLoaded, int32_t newCarried, bool allowReload) {
    loaded = newLoaded;
    carried = newCarried;
    labelColour = newLoaded <= 0 ? kRed : kGreen;
    bool reload = false;
    // The order of these cases matters: an empty weapon with reloading allowed comes before the
    // grenade case, so an empty grenade hand shows "0 / 0" or "reload..." and not a bare 0. With
    // reloading off, 0 falls through to the plain count.
    if (newLoaded == 0 && allowReload) {
        if (newCarried <= 0) {
            std::snprintf(text_, sizeof text_, "0 / 0");
        } else {
            std::snprintf(text_, sizeof text_, "reload...");
            reload = true;
        }
    } else if (newLoaded == -1) {
        text_[0] = '\0';
    } else if (WeaponHudLink().grenadeWeapon && WeaponHudLink().grenadeWeapon()) {
        std::snprintf(text_, sizeof text_, "%d", newLoaded);
    } else {
        std::snprintf(text_, sizeof text_, "%d / %d", newLoaded, newCarried);
    }
    if (label) {
        Edit::SetText(label, text_);
        // The colour is packed as red, green and blue from bit 16 down; red is not masked, so the
        // bits above it must be 0.
        Edit::SetColor(label, int32_t(labelColour >> 16), int32_t(labelColour >> 8 & 0xFF), int32_t(labelColour & 0xFF),
                       255);
    }
    // True means only that the weapon is empty and has a reserve; UpdateAmmo still weighs the
    // other hand before it answers.
    return reload;
}

// ---- Pages ---------------------------------------------------------------------------------------------------------

WeaponHudPage::WeaponHudPage(int32_t pageMode, Glyph* parent) : mode(pageMode) {
    view = View::CreateChild(ViewClassId, parent, 0, 0, WeaponHud::kWidth, WeaponHud::kHeight);
    if (view)
        Glyph::SetControlId(view, mode);
}

WeaponHudPage::~WeaponHudPage() {
    // Each element frees its own view, a child of the page's, so the elements go before the page's
    // view.
    elements.clear();
    if (view)
        Glyph::Free(view);
}

WeaponSlotElement* WeaponHudPage::Element(int32_t key) const {
    for (const auto& e : elements)
        if (e->key == key)
            return e.get();
    return nullptr;
}

void WeaponHudPage::Layout() {
    if (mode == 0) {
        // On foot: both hands side by side, or the one hand that holds something at the left.
        WeaponSlotElement* first = Element(0);
        WeaponSlotElement* second = Element(1);
        const bool hasFirst = first && first->hasItem, hasSecond = second && second->hasItem;
        if (first && second) {
            if (hasFirst && hasSecond) {
                Glyph::Show(first->view, 1), Glyph::Show(second->view, 1);
                Glyph::Move(first->view, 0, 0);
                Glyph::Move(second->view, kSlotSpacing, 0);
            } else if (hasSecond) {
                Glyph::Show(first->view, 0), Glyph::Show(second->view, 1);
                // A lone left hand moves to x 0, so the panel has no gap where the right hand
                // would be.
                Glyph::Move(second->view, 0, 0);
            } else {
                // This also covers two empty hands: the right slot stays visible and empty.
                Glyph::Show(second->view, 0), Glyph::Show(first->view, 1);
                Glyph::Move(first->view, 0, 0);
            }
        }
    }
    if (view) {
        View::EndUpdate(view);
        // The fit comes after slots are shown, hidden and moved, because Relayout takes the
        // panel's size from this view. The vehicle page needs only this part.
        View::FitToContent(view);
    }
}

int32_t WeaponHudPage::OnEvent(Glyph* glyph, int32_t message, intptr_t* args) {
    // On foot the wheel switches weapon sets (forward for a positive delta), without wrapping.
    if (mode == 0 && message == GM_WHEEL && args && WeaponHudLink().cycleWeaponSet) {
        WeaponHudLink().cycleWeaponSet(args[3] > 0, false);
        // The answer 1 keeps WeaponHud::OnEvent from passing the wheel on to GameWindow.
        return 1;
    }
    (void)glyph;
    return 0;
}

// ---- The panel -----------------------------------------------------------------------------------------------------

WeaponHud::~WeaponHud() {
    // Freeing a page's glyphs sends the window messages: the pages leave the list before they go.
    std::vector<std::unique_ptr<WeaponHudPage>> leaving;
    // With the list empty, an event that arrives during the freeing finds no page and no element,
    // and Tick has nothing to draw.
    leaving.swap(pages);
    leaving.clear();
}

bool WeaponHud::Create(WeaponHud* hud, const WindowPlacement* placement, Glyph* parent) {
    if (!hud)
        return false;
    Glyph* frame;
    if (placement) {
        frame = BuildFrame(hud, parent, 0, kFrameStyle, placement, nullptr);
    } else {
        // With no placement the panel is centred at the top, on a width of 800 if no link gives
        // the real one.
        const int32_t screen = WeaponHudLink().screenWidth ? WeaponHudLink().screenWidth() : 800;
        frame = BuildFrameSimple(hud, parent, 0, kFrameStyle, (screen - kWidth) / 2, 0, kWidth, kHeight, nullptr);
    }
    // The pages are children of the client area, so without one nothing more is built.
    if (!frame || !hud->client)
        return false;
    auto hands = std::make_unique<WeaponHudPage>(0, hud->client);
    hands->elements.push_back(std::make_unique<WeaponSlotElement>(WeaponSlotElement::kHand, 0, hands->view));
    hands->elements.push_back(std::make_unique<WeaponSlotElement>(WeaponSlotElement::kHand, 1, hands->view));
    auto vehicle = std::make_unique<WeaponHudPage>(1, hud->client);
    vehicle->elements.push_back(std::make_unique<WeaponSlotElement>(WeaponSlotElement::kVehicle, 2, vehicle->view));
    hud->pages.push_back(std::move(hands));
    hud->pages.push_back(std::move(vehicle));
    // The pages must be in the list by now, since ShowPage looks them up. It may also show the
    // panel when weapons are in hand, so the next line hides it again and a new HUD starts hidden.
    hud->ShowPage(0);
    hud->Show(false, false);
    return true;
}

WeaponHudPage* WeaponHud::Page(int32_t mode) const {
    for (const auto& p : pages)
        if (p->mode == mode)
            return p.get();
    return nullptr;
}

// Searches both pages, not just the current one, so the hidden page's elements can be updated too.
// This works because no key is used twice.
WeaponSlotElement* WeaponHud::Element(int32_t key) const {
    for (const auto& p : pages)
        if (WeaponSlotElement* e = p->Element(key))
            return e;
    return nullptr;
}

void WeaponHud::ShowPage(int32_t mode) {
    currentPage = mode;
    for (const auto& p : pages)
        Glyph::Show(p->view, p->mode == mode ? 1 : 0);
    // The vehicle page brings the panel up unconditionally; on foot it shows only while the link
    // says the hands are wielded, and a missing link hides it.
    if (mode == 1)
        Show(true, false);
    else if (mode == 0)
        Show(WeaponHudLink().handsWielded && WeaponHudLink().handsWielded(), false);
    Relayout();
}

void WeaponHud::Relayout() {
    WeaponHudPage* page = Page(currentPage);
    if (!page || !page->view)
        return;
    // The layout has to run before the size is read, and the clamp comes last because a wider
    // panel may reach past the screen's edge.
    page->Layout();
    lastWidth = page->view->width;
    lastHeight = page->view->height;
    if (glyph)
        Frame::SetClientSize(glyph, lastWidth, lastHeight);
    ClampToScreen(this, -1, -1, false);
}

// Element 0 holds the right hand (slot 27), element 1 the left (slot 28), as their slots, UpdateAmmo and
// StartReload number them.
void WeaponHud::SetHandItems(const ItemRecord* right, const ItemRecord* left, bool enabled) {
    if (WeaponSlotElement* e = Element(0))
        e->SetItem(right, enabled);
    if (WeaponSlotElement* e = Element(1))
        e->SetItem(left, enabled);
    // This only ever shows the panel, and only on the foot page; emptying both hands does not hide
    // it here.
    if (currentPage == 0 && ((right && right->baseId) || (left && left->baseId)))
        Show(true, false);
    Relayout();
}

void WeaponHud::SetVehicleItem(const ItemRecord* item) {
    if (WeaponSlotElement* e = Element(2))
        e->SetItem(item, true);
    Relayout();
}

bool WeaponHud::UpdateAmmo(int32_t equipmentSlot, int32_t newLoaded) {
    if (equipmentSlot != 27 && equipmentSlot != 28)
        return false;
    WeaponSlotElement* e = Element(equipmentSlot == 27 ? 0 : 1);
    if (!e)
        return false;
    // The label is set directly and not through Refresh, so running dry here never switches weapon
    // sets.
    const bool reload = e->SetAmmoText(newLoaded, e->GetCarried(), true);
    if (!reload)
        return false;
    // The other hand still has rounds: a reload waits unless the player's setting asks for it.
    const WeaponSlotElement* other = Element(equipmentSlot == 27 ? 1 : 0);
    const int32_t setting = WeaponHudLink().reloadWithRoundsSetting ? WeaponHudLink().reloadWithRoundsSetting() : 1;
    // With the rifle at 0, the pistol at 5 and the setting at 0 the answer is false, though the
    // label already reads "reload...". With the pistol empty as well it is true.
    return !(other && other->loaded > 0 && setting == 0);
}

bool WeaponHud::SetElementAmmo(int32_t key, int32_t mode, int32_t newLoaded) {
    // The key is looked up on the given page only, so key 2 with mode 0 answers false.
    WeaponHudPage* page = Page(mode);
    WeaponSlotElement* e = page ? page->Element(key) : nullptr;
    if (!e)
        return false;
    e->SetAmmoText(newLoaded, e->GetCarried(), false);
    return true;
}

// The vehicle's count is asked for anew, while a hand returns the number stored with its last
// label.
int32_t WeaponHud::GetCarried(int32_t slot, bool vehicle) const {
    if (vehicle) {
        const WeaponSlotElement* e = Element(2);
        return e ? e->GetCarried() : 0;
    }
    if (slot != 27 && slot != 28)
        return 0;
    const WeaponSlotElement* e = Element(slot == 27 ? 0 : 1);
    return e ? e->carried : 0;
}

void WeaponHud::RefreshVehicleAmmo(int32_t newLoaded) {
    if (WeaponSlotElement* e = Element(2))
        e->Refresh(newLoaded, false);
}

void WeaponHud::RefreshVehicle() {
    // The loaded count stays as it was; the carried one is read again.
    if (WeaponSlotElement* e = Element(2))
        e->Refresh(e->loaded, false);
}

void WeaponHud::StartReload(bool hand) {
    WeaponSlotElement* e = Element(hand ? 0 : 1);
    if (!e)
        return;
    // A second call restarts a running fade. If the hand is empty, the flag waits, because Tick
    // advances only a hand that holds an item.
    e->reloading = true;
    e->reloadStart = Now();
    e->SetSlotAlpha(0);
}

void WeaponHud::SetSlotAlpha(bool hand, int32_t alpha) {
    if (WeaponSlotElement* e = Element(hand ? 0 : 1))
        e->SetSlotAlpha(alpha);
}

void WeaponHud::SetContentAlpha(int32_t alpha) {
    GameWindow::SetContentAlpha(alpha);
}

// Runs once per paint: the fade follows the clock, while the flash counts painted frames.
void WeaponHud::Tick() {
    for (int hand = 0; hand < 2; ++hand) {
        WeaponSlotElement* e = Element(hand);
        if (!e)
            continue;
        if (e->reloading && e->hasItem) {
            // A reload time of nothing ends the fade at once (it would divide by zero).
            const double span = e->reloadTime * 0.1;
            // t goes from 0 to 215 over the reload time, which is in tenths of a second. A value
            // of 20 spans 2.0 s, so after 1 s t is 107.5 and alpha 157.
            const double t = span > 0 ? (Now() - e->reloadStart) * kFadeSpan / span : kFadeSpan;
            // The cap keeps the conversion to int in range when a reload is long overdue.
            const int32_t alpha = kFadeStart + int32_t(t > 1e6 ? 1e6 : t);
            e->SetSlotAlpha(alpha);
            // The start of a new fade cancels a flash left from the one before.
            if (int32_t(t) == 0)
                flash[hand] = 0;
            // Alpha passes 254 at t = 205, so the fade ends slightly before the full reload time,
            // at about 1.9 s of 2. The flash set here gets its first frame in this same call.
            if (alpha > kFadeEnd) {
                e->reloading = false;
                e->SetSlotAlpha(255);
                flash[hand] = kFlashFrames;
            }
        }
        if (flash[hand] > 0) {
            int32_t x = 0, y = 0;
            if (e->view)
                x = e->view->absX, y = e->view->absY;
            // The outline gets 10 less alpha with each frame, so it fades out.
            const int32_t a = 10 * flash[hand];
            V3D_DrawRect(x, y, kFlashSize, 1, kFlashShade, kFlashShade, kFlashShade, a);
            V3D_DrawRect(x, y + kFlashSize - 1, kFlashSize, 1, kFlashShade, kFlashShade, kFlashShade, a);
            // The side lines leave out the corners, which the top and bottom lines have drawn;
            // drawn twice, the translucent corners would stand out.
            V3D_DrawRect(x, y + 1, 1, kFlashSize - 2, kFlashShade, kFlashShade, kFlashShade, a);
            V3D_DrawRect(x + kFlashSize - 1, y + 1, 1, kFlashSize - 2, kFlashShade, kFlashShade, kFlashShade, a);
            --flash[hand];
        }
    }
}

int32_t WeaponHud::OnEvent(Glyph* g, int32_t message, intptr_t* args) {
    // The flash is drawn straight to the screen, so it has to come after the panel's own painting
    // or it would be covered. The message still goes on to the page and the window.
    if (message == GM_PAINT_AFTER)
        Tick();
    if (WeaponHudPage* page = Page(currentPage))
        if (page->OnEvent(g, message, args))
            return 1;
    return GameWindow::OnEvent(g, message, args);
}
