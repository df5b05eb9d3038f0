// The effects window: its icons, stack counts, sweeps, tooltips, layout and the cancel click.
#include "ui/social/effects_wnd.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/log.h"
#include "core/number_cast.h"
#include "game/entities/world_commands.h"
#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/string.h"
#include "gui/widgets/view.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/control_helpers.h"
#include "gui/windows/tooltips.h"
#include "render/matlib.h"
#include "ui/character/effects_mgr.h"

namespace {

// Keeps one entry with one icon for each effect shown, and looks up the effect's picture, flags
// and texts in the effects manager. An add or update creates or refreshes the entry, then its
// sweep, its tooltip and the layout of the whole bar; a removal frees the icon and closes the gap.
// Painting moves the sweeps with the clock and completes tooltip texts that a refresh had put off.
// The entry list owns both entries and icons, and debuffCount has to match that list, because the
// layout derives the number of buffs from it.
constexpr int32_t kRightMargin = 190;
constexpr int32_t kCountLabelSize = 12;
constexpr int32_t kCountLabelAt = 16;
constexpr uint32_t kCancellable = 0x1;
constexpr uint32_t kStanceEffect = 0x80;

EffectsMgr* EffectsManager() {
    return EffectsMgr::Instance();
}

EffectEntry* EntryOf(const Glyph* icon) {
    return icon ? static_cast<EffectEntry*>(Glyph::GetUserC(icon)) : nullptr;
}

// The icons pass a button release to their window, which may cancel the effect.
int32_t IconHandler(Glyph* icon, GlyphMessage* m) {
    // A release over an icon with an entry is consumed whether or not the effect can be cancelled;
    // OnIconReleased decides that. Other messages, and icons outside an effects window, go on to
    // the Picture class.
    if (m->code == GM_BUTTON_UP) {
        auto* window = dynamic_cast<EffectsWnd*>(GameWindow::FindWindowOfGlyph(icon));
        if (window && EntryOf(icon)) {
            window->OnIconReleased(EntryOf(icon));
            return 1;
        }
    }
    return Picture::HandleMessage(icon, m);
}

// The icon with its tooltip window (a recorded tooltip leaves the shell's list as it is freed).
void FreeIcon(Glyph* icon) {
    if (!icon)
        return;
    // The entry pointer goes first: a message that reaches IconHandler while the icon is being
    // freed then finds no entry to act on.
    Glyph::SetUserC(icon, nullptr);
    if (Glyph* tip = Glyph::GetTooltip(icon))
        Glyph::Free(tip);
    Glyph::Free(icon);
}

V3DBITMAP* IconBitmap(const Glyph* glyph, int32_t icon) {
    char name[24];
    // The number is padded to two digits, so icon 7 is looked up as "icon07" and icon 123 as
    // "icon123".
    std::snprintf(name, sizeof name, "icon%02d", icon);
    V3DMATLIB* skin = glyph ? Glyph::GetSkin(glyph) : nullptr;
    return skin ? V3D_MatLib_FindBitmap(skin, name) : nullptr;
}

}  // namespace

EffectsWndLinks& EffectsWnd::Links() {
    static EffectsWndLinks links;
    return links;
}

double EffectsWnd::Now() const {
    return Links().now ? Links().now() : 0.0;
}

EffectsWnd::~EffectsWnd() {
    Clear();
}

bool EffectsWnd::Build(EffectsWnd* w, const WindowPlacement* placement, Glyph* parent) {
    WindowPlacement p = placement ? *placement : WindowPlacement{};
    p.width = w->columns * kIconSize;
    p.height = kIconSize;
    if (p.x < 0 || p.y < 0) {
        const int32_t screenWidth = parent ? Glyph::GetWidth(parent) : 0;
        // With 8 columns the bar is 224 wide, so under a parent 1024 wide it starts at 1024 - 224
        // - 190 = 610.
        p.x = screenWidth - w->columns * kIconSize - kRightMargin;
        p.y = 0;
    }
    // Hidden until the first effect, whatever the layout says.
    p.visible = 0;
    return GameWindow::BuildFrame(w, parent, 0, GWF_HOVER_FRAME, &p, nullptr) != nullptr && w->client != nullptr;
}

bool EffectsWnd::AddOrUpdate(int32_t id, int32_t count, double expiry) {
    EffectsMgr* mgr = EffectsManager();
    const CharacterEffectRecord* def = mgr ? mgr->FindEffect(id) : nullptr;
    if (!def) {
        LogPrintf(3, "Effect not found:%d", id);
        return false;
    }
    // An effect without an icon stops here, so it gets no entry and does not touch the player's
    // stance either.
    if (def->icon == 0 || !client)
        return false;
    const bool debuff = (def->flags & 0x4) != 0;
    const uint32_t flags = def->flags;
    const double duration = def->duration;
    // A repeated id reuses its entry: count, expiry, sweep and tooltip are renewed, while the icon
    // and its place in the order stay.
    EffectEntry* entry = FindEntry(id);
    if (!entry) {
        Glyph* icon = CreateControl(client, PictureClassId, kIconSize, kIconSize, 0, 0, 0, nullptr, "none", nullptr);
        if (!icon)
            return false;
        Picture::SetPicture(icon, IconBitmap(icon, def->icon));
        Glyph::Resize(icon, kIconSize, kIconSize);
        entry = new EffectEntry;
        entry->id = id;
        entry->icon = icon;
        Glyph::SetUserC(icon, entry);
        Glyph::SetHandlerOverride(icon, IconHandler);
        entries.push_back(entry);
        // Counted once, when the entry is made. RemoveEntry and Layout ask IsDebuff instead of
        // testing this flag, so the two answers have to agree or the debuff rows shift.
        if (debuff)
            ++debuffCount;
    }
    entry->count = count;
    entry->expiry = expiry;
    if (count >= 2) {
        if (!entry->countLabel) {
            entry->countLabel = CreateControl(entry->icon, StringClassId, kCountLabelSize, kCountLabelSize,
                                              kCountLabelAt, kCountLabelAt, 0, "", "none", nullptr);
            if (entry->countLabel)
                Glyph::SetNoHit(entry->countLabel, 1);
        }
        char text[16];
        std::snprintf(text, sizeof text, "%d", count);
        if (entry->countLabel)
            String::SetText(entry->countLabel, text);
    } else if (entry->countLabel) {
        // The label is kept and only emptied, ready for the next time the effect stacks.
        String::SetText(entry->countLabel, "");
    }
    // Effects replayed while entering the world keep their progress: the sweep starts a full duration (tenths of
    // a second) before the expiry.
    double start = Now();
    const bool inWorld = !Links().inWorld || Links().inWorld();
    // A duration of 300 with an expiry at 1000 starts the sweep at 970, so at 990 two thirds of it
    // have already passed.
    if (duration > 0 && !inWorld)
        start = expiry - duration / 10.0;
    Picture::SetSweep(entry->icon, start, expiry);
    UpdateTooltip(entry);
    Layout();
    if (glyph && !Glyph::IsVisible(glyph))
        Glyph::Show(glyph, 1);
    if ((flags & kStanceEffect) && Links().setPlayerStance)
        Links().setPlayerStance(kStance);
    return true;
}

void EffectsWnd::Remove(int32_t id) {
    if (RemoveEntry(id))
        Layout();
    EffectsMgr* mgr = EffectsManager();
    // The stance is reset by the effect's flags alone, even if no entry was found for it.
    if (mgr && (mgr->GetEffectFlags(id) & kStanceEffect) && Links().setPlayerStance &&
        (!Links().mayResetStance || Links().mayResetStance()))
        Links().setPlayerStance(0);
    if (entries.empty() && glyph)
        Glyph::Show(glyph, 0);
}

void EffectsWnd::Clear() {
    std::vector<EffectEntry*> gone;
    // The list is emptied before anything is freed, so code that runs during the freeing cannot
    // meet a half-deleted entry through it.
    gone.swap(entries);
    for (EffectEntry* e : gone) {
        FreeIcon(e->icon);
        delete e;
    }
    debuffCount = 0;
    if (glyph)
        Glyph::Show(glyph, 0);
}

EffectEntry* EffectsWnd::FindEntry(int32_t id) {
    for (EffectEntry* e : entries) {
        if (e->id == id)
            return e;
    }
    return nullptr;
}

bool EffectsWnd::RemoveEntry(int32_t id) {
    auto it = std::find_if(entries.begin(), entries.end(), [&](const EffectEntry* e) { return e->id == id; });
    if (it == entries.end())
        return false;
    EffectEntry* e = *it;
    entries.erase(it);
    EffectsMgr* mgr = EffectsManager();
    // The count must drop together with the entry, and it is kept from going below zero because
    // Layout subtracts it from the number of entries.
    if (mgr && mgr->IsDebuff(id) && debuffCount > 0)
        --debuffCount;
    FreeIcon(e->icon);
    delete e;
    return true;
}

void EffectsWnd::Layout() {
    if (!client)
        return;
    EffectsMgr* mgr = EffectsManager();
    const int32_t n = int32_t(entries.size());
    const int32_t buffs = n - debuffCount;
    // The debuffs start below the buffs. With 8 columns, 5 buffs give 0 + 38 = 38; 10 buffs give
    // 28 + 38 = 66, ten pixels below the second row, which ends at 56. The column count must not
    // be 0.
    const int32_t debuffTop = (buffs / columns) * kIconSize + kDebuffGap;
    int32_t buff = 0, debuff = 0;
    for (EffectEntry* e : entries) {
        const bool isDebuff = mgr && mgr->IsDebuff(e->id);
        // Buffs and debuffs are numbered separately, so each group fills its own rows in order of
        // arrival however the two are mixed in the list.
        const int32_t k = isDebuff ? debuff++ : buff++;
        const int32_t x = (k % columns) * kIconSize;
        const int32_t y = (k / columns) * kIconSize + (isDebuff ? debuffTop : 0);
        Glyph::Move(e->icon, x, y);
    }
    int32_t height = 0;
    // The height is the lowest icon edge after the moves, with one row as the minimum: 5 buffs and
    // 1 debuff need 38 + 28 = 66.
    for (EffectEntry* e : entries)
        height = std::max(height, e->icon->y + e->icon->height);
    height = std::max(height, kIconSize);
    const int32_t width = columns * kIconSize;
    Glyph::Resize(client, width, height);
    if (glyph)
        Frame::SetClientSize(glyph, width, height);
}

std::string EffectsWnd::TooltipText(const EffectEntry& entry, double now) const {
    std::string text;
    ComposeTooltip(entry, now, &text);
    return text;
}

void EffectsWnd::ComposeTooltip(const EffectEntry& entry, double now, std::string* out) const {
    EffectsMgr* mgr = EffectsManager();
    char time[64] = "Expired";
    // An expiry at or before the given time leaves the word "Expired" in place.
    const double left = entry.expiry - now;
    if (left > 0)
        FormatDuration(WholeSeconds(left), time, sizeof time, false);
    std::string& text = *out;
    text.clear();
    text += mgr ? mgr->GetEffectName(entry.id) : "";
    text += "\n";
    text += mgr ? mgr->GetEffectDescription(entry.id) : "";
    if (mgr)
        mgr->AppendTooltip(entry.id, &text);
    text += "\nTime Remaining: ";
    text += time;
}

void EffectsWnd::UpdateTooltip(EffectEntry* entry) {
    if (!entry || !entry->icon)
        return;
    ComposeTooltip(*entry, Now(), &scratch_);
    // The refresh every second changes nothing where the text stays (an expired or untimed effect): the tooltip's
    // lines are laid out again only for a new text.
    entry->tooltipStale = false;
    if (Glyph::GetTooltip(entry->icon)) {
        if (scratch_ == entry->tooltip)
            return;
        SetTooltipText(entry->icon, scratch_.c_str());
    } else {
        CreateTooltip(scratch_.c_str(), entry->icon, 0);
    }
    entry->tooltip = scratch_;
}

namespace {

// Whether the desktop has taken the tooltip as its own (shown, or about to show over the pointer).
bool DesktopHasTooltip(const Glyph* tooltip) {
    const DesktopData* d = Desktop::GetData(Desktop::GetCurrent());
    return tooltip && d && d->tooltipGlyph == tooltip;
}

}  // namespace

void EffectsWnd::RefreshTooltips() {
    // A hidden tooltip is brought up to date when the desktop takes it (the paint below): laying out its lines every
    // second while nobody sees them would cost the frame its allocations.
    for (EffectEntry* e : entries) {
        // An icon that has no tooltip yet takes the update path, which creates one.
        Glyph* tooltip = e->icon ? Glyph::GetTooltip(e->icon) : nullptr;
        if (tooltip && !DesktopHasTooltip(tooltip))
            e->tooltipStale = true;
        else
            UpdateTooltip(e);
    }
}

void EffectsWnd::OnIconReleased(EffectEntry* entry) {
    EffectsMgr* mgr = EffectsManager();
    if (entry && mgr && (mgr->GetEffectFlags(entry->id) & kCancellable) && Links().sendRemoveEffect)
        Links().sendRemoveEffect(entry->id);
}

int32_t EffectsWnd::OnEvent(Glyph* g, int32_t message, intptr_t* args) {
    if (message == GM_PAINT_AFTER || message == GM_PAINT) {
        // The sweeps follow the clock every frame (each picture blends its own overlay).
        const double now = Now();
        // A stale tooltip is rewritten here once the desktop holds it, so its remaining time is
        // current when it is seen.
        for (EffectEntry* e : entries) {
            Picture::UpdateSweep(e->icon, now);
            if (e->tooltipStale && e->icon && DesktopHasTooltip(Glyph::GetTooltip(e->icon)))
                UpdateTooltip(e);
        }
    }
    return GameWindow::OnEvent(g, message, args);
}

void EffectsWnd::SetContentAlpha(int32_t alpha) {
    alpha = std::clamp(alpha, 0, 255);
    // The value is stored after clamping, even when the client has no picture data to apply it to.
    contentAlpha = uint8_t(alpha);
    if (client && Picture::Data(client)) {
        int32_t r, g, b, a;
        Picture::GetColor(client, &r, &g, &b, &a);
        Picture::SetColor(client, r, g, b, alpha);
        Picture::SetAlpha(client, alpha);
    }
}
