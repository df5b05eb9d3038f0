// The factions window: the faction wheel with its meters, tips and logo, the non-player factions' list and the
// faction title chooser.
#include "ui/social/factions_wnd.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "core/ini_file.h"
#include "core/loaded_file.h"
#include "core/log.h"
#include "game/entities/actor.h"
#include "gui/glyph.h"
#include "gui/glyph_class.h"
#include "gui/glyph_message.h"
#include "gui/widgets/button.h"
#include "gui/widgets/combo_box.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/progress.h"
#include "gui/widgets/string.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/control_helpers.h"
#include "gui/windows/tooltips.h"
#include "gui/windows/window_placement.h"
#include "gui/windows/window_services.h"
#include "platform/gfx/gfx_types.h"
#include "render/matlib.h"
#include "render/v3d_2d.h"
#include "render/v3d_device.h"
#include "render/v3d_font.h"
#include "ui/definitions.h"
#include "ui/local_player.h"
#include "ui/social/faction_ranks.h"
#include "ui/ui_manager.h"

namespace {

// Builds and runs a window with two pages: a wheel of six player factions with a title chooser,
// and a list of non-player factions. Both kinds of standing live in the standings_ map.
// SetPlayerStanding stores a value and redraws the wheel through UpdateWheel, while a non-player
// faction needs AddNpcFaction before SetNpcStanding has any effect. SetTitleChoices fills the
// chooser from the FactionRanks table; OnEvent packs the picked row into chosen_, and Apply stores
// that on the player and sends it.
FactionsWnd* g_window = nullptr;

// Lower bounds of the standing levels, shared by the meters and the "Next Rank" tip. They must
// stay in ascending order, because both users stop at the first bound above the value.
constexpr int32_t kThresholds[] = {0, 1000, 10000, 60000, 180000, 360000};
constexpr float kMeterPerLevel = 19.75f;
constexpr int32_t kMeterPositions[6][2] = {{190, 68}, {319, 112}, {316, 274}, {187, 344}, {70, 272}, {71, 111}};
// A larger tips file is ignored as a whole, not cut.
constexpr size_t kMaxTipsBytes = 1 << 20;
constexpr int32_t kTipEntries = 6;
// The skin palette's entries of the window (this client's choice): the bottom strip, the label, the active and
// inactive tabs, the title chooser's face (a list field's background).
constexpr int32_t kStripEntry = 70, kLabelEntry = 84, kActiveTabEntry = 39, kInactiveTabEntry = 38, kListEntry = 5;
// Progress settings of a non-player faction's bar.
constexpr int32_t kNpcMinimum = -800000, kNpcMaximum = 400000, kNpcFirst = 600000, kNpcMarker = 600001;

V3DBITMAP* FactionPicture(const char* name) {
    V3DMATLIB* skin = GlyphClass::GetDefaultSkin();
    return skin ? V3D_MatLib_FindBitmap(skin, name) : nullptr;
}

// The outputs start as opaque white, so they hold a defined colour even where the palette call
// writes nothing.
void Palette(int32_t entry, int32_t* r, int32_t* g, int32_t* b, int32_t* a) {
    *r = *g = *b = *a = 255;
    WindowService::PaletteColor(entry, r, g, b, a);
}

void ShowGlyph(Glyph* g, bool show) {
    if (g)
        Glyph::Show(g, show ? 1 : 0);
}

Glyph* ComboEdit(Glyph* combo) {
    Glyph* field = combo ? Combobox::GetEditField(combo) : nullptr;
    return field ? MLEdit::GetEdit(field) : nullptr;
}

// Copies at most max characters and never looks past them for the terminator. Null gives an empty
// string.
std::string Bounded(const char* text, size_t max) {
    return text ? std::string(text, strnlen(text, max)) : std::string();
}

}  // namespace

FactionsLinks& FactionsWnd::Links() {
    static FactionsLinks links;
    return links;
}

FactionsWnd* TheFactionsWnd() {
    return g_window;
}

FactionsWnd::~FactionsWnd() {
    // Only the registered window clears the pointer, so destroying another instance leaves the
    // current one reachable.
    if (g_window == this)
        g_window = nullptr;
}

Glyph* FactionsWnd::Control(int32_t id) const {
    return client ? Glyph::FindChildById(client, id) : nullptr;
}

// Takes the map key, which for a player faction is not its id (see SetPlayerStanding). It uses
// find because operator[] would add an empty record for an unknown key.
const FactionStanding* FactionsWnd::Standing(int32_t key) const {
    const auto it = standings_.find(key);
    return it == standings_.end() ? nullptr : &it->second;
}

// Order matters here: the standings and the meters must exist before LoadTips, which writes names
// into the former and hangs tooltips on the latter. On a false return g_window is left as it was.
bool FactionsWnd::Build(FactionsWnd* w, const WindowPlacement* placement, Glyph* parent) {
    if (!w)
        return false;
    WindowPlacement p = placement ? *placement : WindowPlacement{};
    // An x of -1 counts as no position, like an unset placement: the window is centred across the
    // screen at y 120. The size is fixed, so a width or height in the placement is overwritten.
    if (!p.IsSet() || p.x == -1) {
        p.x = V3D_ScreenWidth() / 2 - kWidth / 2;
        p.y = 120;
    }
    p.width = kWidth;
    p.height = kHeight;
    if (!BuildFrame(w, parent, kWindowId, kFrameFlags, &p, "Factions") || !w->client)
        return false;
    Glyph* c = w->client;
    const int32_t W = kWidth, H = kHeight;
    int32_t r, g, b, a;
    // The bottom strip: a picture without a bitmap is a plain colour fill.
    if (Glyph* strip = CreateControl(c, PictureClassId, W, 30, 0, H - 30, kStripId, nullptr, nullptr, nullptr)) {
        Palette(kStripEntry, &r, &g, &b, &a);
        Picture::SetColor(strip, r, g, b, a);
    }
    const char* label = "Faction Title: ";
    V3DFONT* font = GlyphClass::GetDefaultFontFace();
    // The label is as wide as its text in the default font; 90 stands in when there is no font.
    const int32_t labelWidth = font ? V3D_GetStringWidth(label, font) : 90;
    if (Glyph* text = CreateControl(c, StringClassId, labelWidth, 16, 40, H - 20, kLabelId, label, nullptr, nullptr))
        WindowService::ApplyTextColor(text, kLabelEntry);
    ::CreateTabButton(kFactionsTabId, 4, c, 80, 20, 2, "Factions", true, nullptr);
    Glyph* npcTab = ::CreateTabButton(kNpcTabId, 8, c, 100, 16, 82, "NPC Factions", false, nullptr);
    w->background_ = CreateControl(c, PictureClassId, 512, 512, 0, 24, 0, nullptr, nullptr, nullptr);
    Picture::SetPicture(w->background_, FactionPicture("factionbackground"));
    w->logo_ = CreateControl(c, PictureClassId, 164, 164, 175, 199, 0, nullptr, nullptr, nullptr);
    w->npcList_ = CreateControl(c, ListBoxClassId, 504, 512, 4, 24, 0, nullptr, nullptr, nullptr);
    if (Glyph* list = w->npcList_) {
        ApplyListSkin(list);
        ListBox::SetColumnCount(list, 3);
        const char* titles[] = {"Name", "Progress", "Total"};
        const int32_t widths[] = {180, 240, 60};
        for (int32_t i = 0; i < 3; ++i) {
            ListBox::SetColumnTitle(list, i, titles[i]);
            ListBox::SetColumnWidth(list, i, widths[i]);
        }
        ListBox::SetColumnAlignment(list, 2, 2);
        // The list shares its place with the wheel, so it starts hidden and ShowPage swaps the
        // two.
        Glyph::Show(list, 0);
    }
    // The title chooser starts 25 to the right of the tab's width, at 125 if the tab couldn't be
    // made.
    const int32_t npcTabWidth = npcTab ? npcTab->width : 100;
    if (Glyph* combo =
            CreateControl(c, ComboboxClassId, 200, 16, npcTabWidth + 25, H - 24, kTitleId, nullptr, nullptr, nullptr))
        ApplyListSkin(Combobox::GetListBox(combo));
    CreateControl(c, ButtonClassId, 58, 20, W - 136, H - 24, kApplyId, "Apply", nullptr, nullptr);
    CreateControl(c, ButtonClassId, 58, 20, W - 68, H - 24, kCloseId, "Close", nullptr, nullptr);
    for (int32_t i = 0; i < 6; ++i) {
        FactionStanding s;
        s.id = kPlayerFactionFirst + i;
        // This replaces the whole record, so it would wipe the names and tips if it ran after
        // LoadTips.
        w->standings_[PlayerKey(i)] = s;
    }
    for (int32_t pos = 1; pos <= 6; ++pos) {
        // Each wheel position gets a green and a red meter on the same spot, both at reveal 0.
        // UpdateWheel then fills one of them according to the sign of the standing.
        for (const char* colour : {"green", "red"}) {
            char name[40];
            std::snprintf(name, sizeof name, "factionmeter_%s_%d", colour, pos);
            V3DBITMAP* bitmap = FactionPicture(name);
            const int32_t id = (colour[0] == 'g' ? kGreenMeterId : kRedMeterId) + pos - 1;
            // The table's positions are relative to the background picture, which sits at y 24:
            // the first meter lands at 190, 92. Without a bitmap the meter has no size but still
            // exists, so lookups by id find it.
            Glyph* meter = CreateControl(c, PictureClassId, bitmap ? bitmap->width : 0, bitmap ? bitmap->height : 0,
                                         kMeterPositions[pos - 1][0], kMeterPositions[pos - 1][1] + 24, id, nullptr,
                                         nullptr, nullptr);
            Picture::SetPicture(meter, bitmap);
            Picture::SetReveal(meter, 0);
        }
    }
    w->names_ = FactionPicture("factionnames");
    w->LoadTips();
    g_window = w;
    return true;
}

// With a missing, empty or oversized file the names and tips stay blank and the window is still
// built.
void FactionsWnd::LoadTips() {
    LoadedFile file(Links().dataDir ? Links().dataDir() : nullptr, kTipsFile);
    if (file.Bytes().empty() || file.Bytes().size() > kMaxTipsBytes)
        return;
    LoadTipsText(std::string(file.Bytes().begin(), file.Bytes().end()));
}

void FactionsWnd::LoadTipsText(std::string text) {
    IniFile ini;
    // "Name=" names a faction without a tip: it fills that record's name and counts among the six.
    ini.SetKeepEmptyValues(true);
    ini.LoadFromText(text.data());
    int32_t n = 0;
    // Entries count by their order in the file, not by name: entry n fills the record at the first
    // player key plus n. Entries after the sixth are ignored.
    for (IniEntry* e = ini.GetFirstEntry(); e && n < kTipEntries; e = reinterpret_cast<IniEntry*>(e->link.next), ++n) {
        FactionStanding& s = standings_[kPlayerFactionFirst + n];
        s.name = Bounded(e->key, FactionStanding::kNameMax);
        s.tip = Bounded(e->value, FactionStanding::kTipMax);
        const std::string tooltip = s.name + "\n" + s.tip;
        for (int32_t id : {kGreenMeterId + n, kRedMeterId + n}) {
            Glyph* meter = Control(id);
            // Loading a second time changes the text of the existing tooltip instead of creating
            // another one. UpdateWheel later overwrites it with the faction then shown at that
            // position.
            if (meter && meter->tooltip)
                SetTooltipText(meter, tooltip.c_str());
            else if (meter)
                CreateTooltip(tooltip.c_str(), meter, 0);
        }
    }
}

// The result is the level, with the fraction covered within it, times 19.75; its sign picks the
// meter's colour. A standing of 5500 lies halfway between 1000 and 10000, so the level is 1.5 and
// the value 29.625; -5500 gives -29, as negative values lose their fraction. From 360000 up, the
// level stays 6 and the value 118.5.
float FactionsWnd::MeterValue(int32_t standing) {
    // Taken as a double, because the lowest int32_t has no positive counterpart in its own type.
    const double m = std::fabs(double(standing));
    double level = 6;
    for (int32_t i = 1; i <= 5; ++i) {
        if (m < kThresholds[i]) {
            level = (m - kThresholds[i - 1]) / (kThresholds[i] - kThresholds[i - 1]) + (i - 1);
            break;
        }
    }
    const float value = float(level * kMeterPerLevel);
    return standing < 0 ? -std::trunc(value) : value;
}

// For 2500 the first higher bound is 10000, which leaves 7500. At 360000 and above there is no
// further rank and the result is 0. UpdateWheel asks only for positive standings.
int32_t FactionsWnd::PointsToNextRank(int32_t total) {
    for (int32_t t : kThresholds)
        if (t > total)
            return t - total;
    return 0;
}

void FactionsWnd::SetPlayerStanding(int32_t value, int32_t id) {
    if (id < kPlayerFactionFirst || id > kPlayerFactionLast)
        return;
    // Keys are the ids with the two halves of the wheel swapped: id 131 is stored under 128, and
    // id 128 under 131. The record's id field keeps the real id.
    const int32_t key = id >= 131 ? id - 3 : id + 3;
    FactionStanding& s = standings_[key];
    s.id = id;
    s.value = value;
    s.meter = MeterValue(value);
    const Actor* player = local_player::Get();
    // The attribute is 1-based with 0 for none, so a player without a faction gives -1 here, which
    // is raised to index 0 below.
    const int32_t own = player ? player->GetAttribute(kOwnFactionAttribute) - 1 : 0;
    UpdateWheel(std::max(own, 0));
}

// Turns the wheel so that the player's own faction, index a, takes the first meter position and
// the others follow in order. Everything is worked out again from standings_, so it can be called
// after any change.
void FactionsWnd::UpdateWheel(int32_t a) {
    a = std::clamp(a, 0, 5);
    // b is the index three places on, halfway round the wheel: a 1 gives b 4 and an angle of 2400,
    // a 4 gives b 1 and 600. Six steps of 600 make the full turn of 3600.
    const int32_t b = a + 3 > 5 ? a - 3 : a + 3;
    wheelAngle_ = float(b) * 600.0f;
    bool anyMeter = false;
    for (int32_t d = 0; d < 6; ++d) {
        // The index wraps at six: with a at 4, position 2 shows faction 0.
        const FactionStanding& s = standings_[PlayerKey((a + d) % 6)];
        Glyph* green = Control(kGreenMeterId + d);
        Glyph* red = Control(kRedMeterId + d);
        // A meter value can reach 118.5, so the reveal is cut to 100.
        const int32_t fill = std::clamp(int32_t(std::fabs(s.meter)), 0, 100);
        Picture::SetReveal(s.meter < 0 ? red : green, fill);
        // The other colour is emptied each time; otherwise a standing that changed sign would
        // leave both meters filled.
        Picture::SetReveal(s.meter < 0 ? green : red, 0);
        anyMeter = anyMeter || s.meter != 0;
        std::string tip = s.name + "\n" + s.tip + " \n\n Total: " + std::to_string(s.value);
        if (s.value > 0)
            tip += "    Next Rank: " + std::to_string(PointsToNextRank(s.value));
        for (Glyph* meter : {green, red})
            if (meter)
                SetTooltipText(meter, tip.c_str());
    }
    char name[32];
    // With every meter at zero the neutral logo 0 is shown; otherwise an own faction index of 1
    // gives b 4 and "factionlogo_5".
    std::snprintf(name, sizeof name, "factionlogo_%d", anyMeter ? b + 1 : 0);
    Picture::SetPicture(logo_, FactionPicture(name));
}

void FactionsWnd::AddNpcFaction(int32_t id) {
    // A repeated id is dropped, since a new record would replace the glyph pointers of one that
    // may already be in the list.
    if (id < kNpcFactionFirst || standings_.count(id))
        return;
    FactionStanding s;
    s.id = id;
    // The text and the bar are made here without a parent. They join the list only when the first
    // standing arrives.
    s.total = String::CreateWithText("");
    if (s.total)
        String::SetColor(s.total, 255, 255, 255, 255);
    s.bar = Glyph::Create(ProgressClassId, nullptr);
    if (Glyph* bar = s.bar) {
        Glyph::Resize(bar, 125, 20);
        Progress::ResetColors(bar);
        Progress::SetMinimum(bar, kNpcMinimum);
        Progress::SetMaximum(bar, kNpcMaximum);
        Progress::SetValueImmediate(bar, kNpcFirst);
        Progress::SetMarker(bar, kNpcMarker);
        Progress::SetBackgroundAlpha(bar, 255);
        Progress::SetFillColor(bar, 220, 120, 0, 255);
        if (ProgressData* d = Progress::Data(bar))
            d->valueLag = d->secondLag = 0;
    }
    standings_[id] = s;
}

void FactionsWnd::SetNpcStanding(int32_t value, int32_t id) {
    // An id that AddNpcFaction hasn't seen is ignored rather than added, because it would have no
    // glyphs to show.
    auto it = standings_.find(id);
    if (it == standings_.end() || id < kNpcFactionFirst)
        return;
    FactionStanding& s = it->second;
    s.value = value;
    if (s.bar) {
        // A small positive standing is raised to kNpcBarFloor on the bar only; the total beside it
        // shows the exact number. Zero and negative values go through unchanged.
        Progress::SetSecondValue(s.bar, value >= 1 && value < kNpcBarFloor ? kNpcBarFloor : value);
        if (ProgressData* d = Progress::Data(s.bar))
            d->secondLag = 0;
    }
    if (s.total)
        String::SetText(s.total, std::to_string(value).c_str());
    // The first standing builds the row, and later ones only update its bar and total. Without a
    // list the flag stays unset, so a later call can still add the row.
    if (s.listed || !npcList_)
        return;
    s.listed = true;
    s.name = Bounded(AttributeDisplayName(TheUIMgr(), id), FactionStanding::kNameMax);
    Glyph* name = String::CreateWithText(s.name.c_str());
    if (name)
        String::SetColor(name, 255, 255, 255, 255);
    // The row's cell is this holder, so the bar inside can keep its own size and its offset of 4
    // from the top.
    Glyph* holder = Glyph::Create(ViewClassId, nullptr);
    if (holder) {
        Glyph::Resize(holder, 248, 28);
        if (s.bar) {
            Glyph::AppendChild(s.bar, holder);
            Glyph::Resize(s.bar, 238, 18);
            Glyph::Move(s.bar, 0, 4);
        }
    }
    // The cells follow the column order set in Build: Name, Progress, Total.
    ListBox::AddRow(npcList_, {name, holder, s.total});
}

// The row carries its rank and faction numbers, both 1-based, and OnEvent packs the title from
// them. Headers carry zeros and can't be selected.
void FactionsWnd::AddTitleRow(const char* text, int32_t rank, int32_t faction, bool header) {
    Glyph* list = Combobox::GetListBox(Control(kTitleId));
    Glyph* cell = list ? String::CreateWithText(text) : nullptr;
    Glyph* row = cell ? ListBox::AddRow(list, {cell}) : nullptr;
    if (!row)
        return;
    if (header) {
        int32_t r, g, b, a;
        Palette(kActiveTabEntry, &r, &g, &b, &a);
        String::SetColor(cell, r, g, b, a);
        ListBoxRow::SetSelectable(row, 0);
    }
    Glyph::SetUserA(row, rank);
    row->userB = faction;
}

// Rebuilds the chooser from a packed title: "None", then a header and the earned ranks of each
// faction that has any. An earned count of 2 gives rows for ranks 1 and 2.
void FactionsWnd::SetTitleChoices(uint32_t packed) {
    Glyph* combo = Control(kTitleId);
    Glyph* list = combo ? Combobox::GetListBox(combo) : nullptr;
    if (!list)
        return;
    int32_t r, g, b, a;
    Palette(kListEntry, &r, &g, &b, &a);
    Picture::SetColor(Window::GetClient(combo), r, g, b, a);
    ListBox::DeleteAllRows(list);
    AddTitleRow("None", 0, 0, false);
    const FactionRanks* ranks = FactionRanks::Instance();
    int32_t rankRows = 0;
    const int32_t factions = ranks ? ranks->FactionCount() : 0;
    for (int32_t i = 0; i < factions; ++i) {
        const int32_t n = ranks->GetEarnedRankCount(i, packed);
        if (n <= 0)
            continue;
        AddTitleRow(ranks->GetFactionName(i), 0, 0, true);
        for (int32_t j = 0; j < n; ++j) {
            const std::string text = std::string("  ") + ranks->GetRankNameAt(i, j);
            // The loops count from 0 but the packed title from 1, with 0 left for "None".
            AddTitleRow(text.c_str(), j + 1, i + 1, false);
            ++rankRows;
        }
    }
    const char* current =
        ranks ? ranks->GetRankNameAt(ranks->GetFactionNumber(packed) - 1, ranks->GetRankNumber(packed) - 1) : "";
    Combobox::SetText(combo, current);
    // White marks the title in force; OnEvent greys the text when another row is picked.
    if (Glyph* edit = ComboEdit(combo))
        Edit::SetColor(edit, 255, 255, 255, 255);
    V3DFONT* font = GlyphClass::GetDefaultFontFace();
    const int32_t line = font ? V3D_GetFontHeight(font) : 16;
    // At least one line high, which leaves room for "None" when there are no factions.
    Glyph::Resize(list, 200, std::max(factions + rankRows - 2, 1) * line);
}

void FactionsWnd::Apply() {
    // Zero means that nothing has been picked, or that "None" was picked with no earned ranks, so
    // there is no title to change. With earned ranks "None" is not zero, and it clears the title.
    if (chosen_ == 0)
        return;
    if (Actor* player = local_player::Get())
        player->SetAttribute(kTitleAttribute, chosen_, 0, nullptr);
    const FactionRanks* ranks = FactionRanks::Instance();
    // Only the two selected numbers are sent, lowered to the table's limits; the earned counts
    // stay on this side.
    if (ranks && Links().connection)
        SendFactionTitle(Links().connection(), ranks->GetFactionNumber(chosen_), ranks->GetRankNumber(chosen_));
}

void FactionsWnd::ShowPage(bool playerPage) {
    // Nothing is touched if the page is already showing, so a click on the active tab has no
    // effect.
    if (playerPage == playerPage_)
        return;
    playerPage_ = playerPage;
    for (Glyph* g : {background_, logo_, Control(kTitleId), Control(kApplyId), Control(kCloseId), Control(kLabelId)})
        ShowGlyph(g, playerPage);
    // Runs over all ids from the first green meter to the last red one, so no control outside the
    // wheel may have an id in that span.
    for (int32_t id = kGreenMeterId; id < kRedMeterId + 6; ++id)
        ShowGlyph(Control(id), playerPage);
    ShowGlyph(npcList_, !playerPage);
    for (int32_t id : {kFactionsTabId, kNpcTabId}) {
        Glyph* tab = Control(id);
        if (!tab)
            continue;
        const bool active = (id == kFactionsTabId) == playerPage;
        // The active tab is 20 high at y 4 and the inactive one 16 high at y 8, so both end at 24,
        // where the pages begin.
        Glyph::Resize(tab, tab->width, active ? 20 : 16);
        Glyph::Move(tab, tab->x, active ? 4 : 8);
        if (Glyph* label = Button::GetLabel(tab))
            WindowService::ApplyTextColor(label, active ? kActiveTabEntry : kInactiveTabEntry);
    }
}

// The ring of names is drawn directly as a rotated sprite, using the angle UpdateWheel left in
// wheelAngle_. The blend mode and alpha test are shared device state, so the old values are saved
// first and put back at the end.
void FactionsWnd::PaintNames() {
    if (!names_ || !names_->texture || !glyph)
        return;
    const uint32_t alphaTest = V3D_SetRenderState(gfx::RS_ALPHATESTENABLE, 0);
    const int32_t blend = V3D_GetBlendMode();
    V3D_SetBlendMode(int32_t(gfx::BLEND_SRCALPHA << 8 | gfx::BLEND_INVSRCALPHA));
    int32_t x = 0, y = 0;
    GetPosition(this, &x, &y);
    const int32_t w = names_->width, h = names_->height;
    // The centre is that of the 512 by 512 background, which starts at y 24: 256 across and 24 +
    // 256 = 280 down. The sprite turns about its own middle.
    V3D_DrawSpriteRotated(names_->texture, names_->x, names_->y, w, h, x + 256, y + 280, w, h, w / 2, h / 2,
                          int32_t(wheelAngle_), 255);
    V3D_SetBlendMode(blend);
    V3D_SetRenderState(gfx::RS_ALPHATESTENABLE, alphaTest);
}

// Returns 1 for the clicks and title picks it handles itself; everything else goes on to
// GameWindow.
int32_t FactionsWnd::OnEvent(Glyph* g, int32_t message, intptr_t* args) {
    if (message == GM_CLICKED && args) {
        Glyph* source = reinterpret_cast<Glyph*>(args[1]);
        switch (source ? Glyph::GetControlId(source) : -1) {
            case kFactionsTabId:
                ShowPage(true);
                return 1;
            case kNpcTabId:
                ShowPage(false);
                return 1;
            case kTitleId:
                return 1;
            case kApplyId:
                Apply();
                return 1;
            case kCloseId:
                Show(false, true);
                return 1;
            default:
                break;
        }
    }
    if (message == GM_SELECTION_CHANGED && args && args[1]) {
        Glyph* combo = reinterpret_cast<Glyph*>(args[1]);
        if (combo == Control(kTitleId)) {
            if (Glyph* edit = ComboEdit(combo))
                Edit::SetColor(edit, 159, 159, 159, 159);
            Glyph* list = Combobox::GetListBox(combo);
            Glyph* row = list ? ListBox::GetRow(list, ListBox::GetSelectedIndex(list)) : nullptr;
            const Actor* player = local_player::Get();
            // The earned counts in the low 24 bits are read afresh and kept, so a pick changes
            // only the selected numbers. Rank 3 of faction 2 with earned bits 0x32 gives
            // 0x23000032.
            const uint32_t earned = player ? uint32_t(player->GetAttribute(kTitleAttribute)) & 0xFFFFFFu : 0;
            chosen_ = row ? uint32_t(row->userB & 0xF) << 28 | uint32_t(row->userA & 0xF) << 24 | earned : earned;
            return 1;
        }
    }
    // The names belong to the wheel page, so they are skipped while the list is showing. There is
    // no return here: the base class still gets the paint message.
    if (message == GM_PAINT && g == client && playerPage_ && IsVisible(this))
        PaintNames();
    return GameWindow::OnEvent(g, message, args);
}
