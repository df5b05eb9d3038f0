// The fatigue restore window: its controls, the two slots and their pack sources, the pair check, the fatigue
// question and its answer, and Accept's item action.
#include "ui/items/fatigue_restore_wnd.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/control_helpers.h"
#include "gui/windows/window_placement.h"
#include "net/connection.h"
#include "render/v3d_2d.h"
#include "ui/known_actions.h"
#include "ui/request_senders.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"

namespace {

// Pairs two pack items, asks the server what consuming one would restore, and uses the lower on
// the upper once the player accepts. An item enters through Offer or PutItem, which greys its pack
// slot, remembers it as the source and fills a window slot; when both sources are set the question
// goes out. OnFatigueRange takes the answer and enables Accept, and OnEvent then runs the finish
// callback and empties the window. Reset must run before a pairing, because it installs the
// callbacks. The source pointers are borrowed from the pack, so every path that drops an item must
// also clear its source.
constexpr char kInstructions[] =
    "Drag an item that is no more than five levels below and of the same type as the item being restored into the "
    "lower slot.";
constexpr char kWarning[] = "This item will be consumed!";
constexpr char kMismatch[] = "You can only repair with items that are of the same type";
constexpr int32_t kSlotSize = 64;
constexpr int32_t kSlotX = 98;
constexpr int32_t kExtraLineHeight = 14;

FatigueRestoreWnd* g_currentFatigueRestore = nullptr;

// The pair is of one type: the same category, or no category and the same equipment mask.
bool SameType(FatigueRestoreWnd* w, const ItemRecord& offered, const ItemRecord& other) {
    if (offered.category == other.category && (offered.category != 0 || offered.equipMask == other.equipMask))
        return true;
    if (w)
        w->SetMessage("%s", kMismatch);
    return false;
}

// The lower item arrived: ask the server what the pair would restore.
void AskFatigueRange(bool ready, const ItemRecord& placed) {
    // RemoveItem calls with ready false, which sends nothing; PutItem passes true once both
    // sources are set.
    if (!ready)
        return;
    FatigueRestoreWnd* w = FatigueRestoreWnd::Current();
    const ItemRecord* upper = w ? w->GetSlotRecord(0) : nullptr;
    Connection* c = GameConnection();
    if (!c || !upper)
        return;
    c->BeginMessage(FatigueRestoreWnd::kMsgFatigueRange);
    c->WriteInt32(placed.itemId);
    c->WriteInt32(upper->itemId);
    c->EndMessageAndSend();
}

void UseLowerOnUpper(bool accepted, const ItemRecord* upper, const ItemRecord* lower) {
    // Cancel arrives here with accepted false, and an empty slot arrives as null; in either case
    // no item is used.
    if (accepted && upper && lower)
        UseItem(TheUIMgr(), nullptr, uint32_t(lower->itemId), FatigueRestoreWnd::kRestoreItemAction,
                uint32_t(upper->itemId));
}

void PlayDropSound(const ItemRecord& r) {
    char name[40];
    // The prefix takes 5 of the 39 usable characters, so a sound name is cut after 34. An item
    // with no name, or whose own sound does not exist, gets the plain "drop".
    if (r.soundName[0]) {
        std::snprintf(name, sizeof name, "drop_%s", r.soundName);
        if (UiShellCall::SoundExists(name)) {
            UiShellCall::PlaySound(name);
            return;
        }
    }
    UiShellCall::PlaySound("drop");
}

Glyph* MakeLabel(Glyph* parent, int32_t w, int32_t h, int32_t x, int32_t y, int32_t id) {
    Glyph* label = CreateControl(parent, LabelClassId, w, h, x, y, id, "", nullptr, nullptr);
    if (label) {
        Edit::SetWordWrap(label, 1);
        Edit::SetAlignment(label, 3);
        // The token is the two characters backslash and n, not a newline, so text carrying that
        // pair breaks there.
        Edit::AddLineBreakToken(label, "\\n");
    }
    return label;
}

int32_t LineCount(Glyph* label) {
    char text[512] = {};
    if (!label)
        return 0;
    Edit::GetText(label, text, sizeof text);
    if (!text[0])
        return 0;
    // Counts newlines plus one, so "a", newline, "b" gives 2 and a trailing newline counts as a
    // further line. Empty text has already returned 0.
    int32_t lines = 1;
    for (const char* p = text; *p; ++p)
        lines += *p == '\n';
    return lines;
}

}  // namespace

FatigueRestoreSlot::FatigueRestoreSlot(FatigueRestoreWnd* owner, int32_t index, Glyph* parent, int32_t x, int32_t y)
    : InventorySlot(kKind, index, parent, x, y, 0, 0), owner(owner) {
    SetSize(kSlotSize, kSlotSize);
}

bool FatigueRestoreSlot::OnDoubleClick(GlyphMessage*) {
    // Only the lower item can be taken back by double-click; on the upper slot the click is
    // consumed without effect.
    if (slot.index == 1 && slot.record.baseId != 0 && owner) {
        owner->RemoveItem(1);
        owner->SetMessage("%s", "");
    }
    return true;
}

bool FatigueRestoreSlot::OnDragEnd(GlyphMessage*, InventorySlot* target) {
    // A drop outside any slot or on this window's own slots returns false and changes nothing. On
    // a kind 0 slot the item is released, and which slot was hit does not matter: the item never
    // left its source, which is simply enabled again.
    if (!target || target->slot.kind == kKind)
        return false;
    if (target->slot.kind != 0)
        return true;  // swallowed: nothing moves
    if (owner) {
        owner->RemoveItem(slot.index);
        owner->SetMessage("%s", "");
    }
    return true;
}

FatigueRestoreWnd::FatigueRestoreWnd() {
    g_currentFatigueRestore = this;
}

FatigueRestoreWnd::~FatigueRestoreWnd() {
    // The pack slots are enabled again first, as they outlive the window. The window owns its two
    // slot objects but not the sources.
    ReleaseSources();
    delete upperSlot;
    delete lowerSlot;
    // Cleared only while it still points here, so destroying an older window does not unregister a
    // newer one.
    if (g_currentFatigueRestore == this)
        g_currentFatigueRestore = nullptr;
}

FatigueRestoreWnd* FatigueRestoreWnd::Current() {
    return g_currentFatigueRestore;
}

bool FatigueRestoreWnd::Build(Glyph* parent) {
    int32_t sw = 800, sh = 600;
    UiShellCall::ScreenSize(&sw, &sh);
    WindowPlacement p{};
    // On an 800 by 600 screen this gives x = 400 - 150 = 250 and y = 300 - 170 = 130.
    p.x = sw / 2 - kWidth / 2;
    p.y = sh / 2 - kHeight / 2;
    p.width = kWidth;
    p.height = kHeight;
    if (!BuildFrame(this, parent, 0, 0x420, &p, "Restore Fatigue"))
        return false;
    SetFrameAlpha(230);
    instructions = MakeLabel(client, 260, 50, 20, 10, 1);
    // The area fits the slots exactly: 98 is (260 - 64) / 2, and the height of 173 is two 64-pixel
    // slots with 15 pixels above, between and below them.
    slotArea_ = CreateControl(client, ViewClassId, 260, 173, 20, 70, 0, nullptr, nullptr, nullptr);
    if (slotArea_)
        Picture::SetColor(slotArea_, 0, 0, 0, 230);
    upperSlot = new FatigueRestoreSlot(this, 0, slotArea_, kSlotX, 15);
    // With dragging off and double-click ignored, the player cannot pull out the upper item alone;
    // Cancel gives it back.
    upperSlot->SetDragEnabled(false);
    lowerSlot = new FatigueRestoreSlot(this, 1, slotArea_, kSlotX, 94);
    warning = MakeLabel(client, 80, 55, 185, 175, 2);
    if (warning)
        Edit::SetColor(warning, 255, 0, 0, 255);
    messageLine = MakeLabel(client, 260, 50, 20, 255, 5);
    extraLine = MakeLabel(client, 296, 30, 2, 335, 6);
    Glyph::Show(extraLine, 0);
    accept_ = CreateControl(client, ButtonClassId, 60, 25, 55, 300, kAcceptId, "Accept", nullptr, nullptr);
    cancel_ = CreateControl(client, ButtonClassId, 60, 25, 185, 300, kCancelId, "Cancel", nullptr, nullptr);
    SetAcceptEnabled(false);
    GameWindow::Show(false, false);
    return true;
}

void FatigueRestoreWnd::Reset() {
    onFinish = UseLowerOnUpper;
    validator = SameType;
    onChanged = AskFatigueRange;
    SetMessage("%s", "");
    if (instructions)
        Edit::SetText(instructions, kInstructions);
    if (warning)
        Edit::SetText(warning, kWarning);
    if (extraLine) {
        Edit::SetText(extraLine, "");
        const int32_t lines = LineCount(extraLine);
        Glyph::Show(extraLine, lines > 0 ? 1 : 0);
        if (lines > 1 && glyph) {
            // The window grows for the extra lines and the buttons move down with it.
            const int32_t grow = kExtraLineHeight * (lines - 1);
            Glyph::Resize(glyph, glyph->width, glyph->height + grow);
            if (accept_)
                Glyph::Move(accept_, accept_->x, accept_->y + grow);
            if (cancel_)
                Glyph::Move(cancel_, cancel_->x, cancel_->y + grow);
        }
    }
    // The sources go first, then the slots are emptied directly rather than through RemoveItem, so
    // the change callback does not run.
    ReleaseSources();
    if (upperSlot)
        upperSlot->SetItem(ItemRecord());
    if (lowerSlot)
        lowerSlot->SetItem(ItemRecord());
    fatigue = 0;
    SetAcceptEnabled(false);
}

void FatigueRestoreWnd::ReleaseSources() {
    // Walks the addresses of the two members so that the members themselves become null. The
    // window slots keep their records; the callers empty those.
    for (InventorySlot** source : {&upperSource, &lowerSource}) {
        if (*source) {
            (*source)->SetEnabled(true, nullptr);
            (*source)->ShowIcon();
        }
        *source = nullptr;
    }
}

void FatigueRestoreWnd::Offer(InventorySlot* packSlot) {
    if (!packSlot)
        return;
    if (!IsVisible(this)) {
        // A hidden window may hold leftovers from earlier use, so it starts afresh, and the item
        // goes to the upper slot that Reset has just emptied.
        Reset();
        Show(true, true);
        PutItem(upperSlot && upperSlot->slot.record.baseId == 0 ? 0 : 1, packSlot);
        return;
    }
    // While the window shows, a second item goes to the lower slot, and a third replaces the
    // second.
    PutItem(upperSource ? 1 : 0, packSlot);
}

bool FatigueRestoreWnd::PutItem(int32_t index, InventorySlot* packSlot) {
    FatigueRestoreSlot* target = Slot(index);
    // Slot gives null for an index other than 0 or 1. This must come before Source, which maps
    // every nonzero index to the lower source.
    if (!target || !packSlot || (index == 0 && upperSource))
        return false;
    const ItemRecord& offered = packSlot->slot.record;
    if (offered.baseId == 0)
        return false;
    InventorySlot* other = Source(1 - index);
    if (other == packSlot)
        return false;  // one item cannot be both halves of the pair
    // A mismatch returns true although nothing was placed: the drop counts as handled, and the
    // earlier pair stays as it was.
    if (other && validator && !validator(this, offered, other->slot.record)) {
        packSlot->ShowIcon();
        return true;
    }
    InventorySlot*& source = Source(index);
    // Only the lower slot can get here with a source, since a filled upper slot was refused above.
    // The replaced item's pack slot is enabled before its pointer is overwritten.
    if (source && source != packSlot) {
        source->SetEnabled(true, nullptr);
        source->ShowIcon();
    }
    packSlot->SetEnabled(false, this);
    packSlot->ShowIcon();
    target->SetItem(offered);
    source = packSlot;
    // Any earlier answer belonged to another pair, so Accept stays off until OnFatigueRange brings
    // a new one.
    fatigue = 0;
    SetAcceptEnabled(false);
    // Runs after the slot and source are set, because the callback reads the upper record back
    // from the window.
    if (upperSource && lowerSource && onChanged)
        onChanged(true, offered);
    PlayDropSound(offered);
    return true;
}

void FatigueRestoreWnd::RemoveItem(int32_t index) {
    FatigueRestoreSlot* target = Slot(index);
    if (!target)
        return;
    InventorySlot*& source = Source(index);
    if (source) {
        source->SetEnabled(true, nullptr);
        source->ShowIcon();
        source = nullptr;
    }
    // Called before the slot is emptied, so the callback still sees the leaving item's record.
    if (onChanged)
        onChanged(false, target->slot.record);
    target->SetItem(ItemRecord());
    SetAcceptEnabled(false);
}

void FatigueRestoreWnd::ReleaseSlot(InventorySlot* packSlot) {
    if (!packSlot)
        return;
    for (int32_t i = 0; i < 2; ++i) {
        if (Source(i) == packSlot) {
            Source(i) = nullptr;  // the slot is going away: nothing of it is touched again
            RemoveItem(i);
        }
    }
}

const ItemRecord* FatigueRestoreWnd::GetSlotRecord(int32_t index) const {
    FatigueRestoreSlot* s = Slot(index);
    // The pointer leads into the slot itself, so it shows whatever SetItem puts there next; use it
    // before the slot changes.
    return s && s->slot.record.baseId != 0 ? &s->slot.record : nullptr;
}

void FatigueRestoreWnd::SetAcceptEnabled(bool enabled) {
    if (accept_)
        SetControlEnabled(0, accept_, enabled, 0, false, nullptr);
}

void FatigueRestoreWnd::SetMessage(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    // Text beyond 255 characters is cut. Callers pass finished text through "%s" so that a percent
    // sign in it is not read as a conversion.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (messageLine)
        Edit::SetText(messageLine, text);
}

void FatigueRestoreWnd::OnFatigueRange(int32_t consumedItemId, int32_t result, int32_t value, const char* text) {
    const ItemRecord* lower = GetSlotRecord(1);
    // Only the low 16 bits are compared: a lower item 0x00072345 matches an answer for 0x2345. An
    // answer for an item since removed or replaced is normally dropped here, and a result below 1
    // leaves Accept and the message untouched.
    if (result < 1 || !lower || (lower->itemId & 0xFFFF) != (consumedItemId & 0xFFFF))
        return;
    fatigue = value;
    // A value of 0 still shows its text but leaves nothing to accept.
    SetAcceptEnabled(value != 0);
    SetMessage("%s", text ? text : "");
}

int32_t FatigueRestoreWnd::OnEvent(Glyph* g, int32_t message, intptr_t* args) {
    if (message == GM_CLICKED && args) {
        Glyph* button = ArgGlyph(args[1]);
        if (button && (button == accept_ || button == cancel_)) {
            // Accept acts only when enabled (both slots filled and a fatigue to restore).
            const bool accepted = button == accept_ && Glyph::IsEffectivelyEnabled(accept_);
            if (button == accept_ && !accepted)
                return 1;
            // Must come before the slots are emptied, because both record pointers lead into them.
            if (onFinish)
                onFinish(accepted, GetSlotRecord(0), GetSlotRecord(1));
            ReleaseSources();
            if (upperSlot)
                upperSlot->SetItem(ItemRecord());
            if (lowerSlot)
                lowerSlot->SetItem(ItemRecord());
            Show(false, true);
            return 1;
        }
    }
    if (message == GM_PAINT_AFTER && g == client && lowerSlot && lowerSlot->frame && IsVisible(this)) {
        // The consumed item's slot stands out against the slot area.
        int32_t x = lowerSlot->frame->x, y = lowerSlot->frame->y;
        Glyph::ParentToScreen(lowerSlot->frame, &x, &y);
        // The rectangle reaches 2 pixels past the slot on each side, 68 by 68 in all. The paint
        // message then goes on to the base class.
        V3D_DrawRect(x - 2, y - 2, kSlotSize + 4, kSlotSize + 4, 255, 200, 60, 90);
    }
    return GameWindow::OnEvent(g, message, args);
}
