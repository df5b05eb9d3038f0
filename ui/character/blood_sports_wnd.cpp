// The "Blood Sports" window: the event rows (compact and expanded), the buttons and their states, the team box, the
// loader animation on queued events, and the list and close requests of showing and hiding.
#include "ui/character/blood_sports_wnd.h"

#include <cstdio>
#include <cstring>

#include "gui/glyph.h"
#include "gui/glyph_class.h"
#include "gui/glyph_message.h"
#include "gui/widgets/check_box.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/message_box.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/string.h"
#include "gui/widgets/view_ctrl.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/confirm_dialog.h"
#include "gui/windows/control_helpers.h"
#include "gui/windows/window_placement.h"
#include "gui/windows/window_services.h"
#include "net/connection.h"
#include "render/matlib.h"
#include "render/v3d_2d.h"
#include "ui/request_senders.h"
#include "ui/ui_shell.h"

namespace {

// Event data lives in the shared BloodSports state, while this window owns only the glyphs that
// display it. Fill turns the events of the current group into list rows, and each row carries its
// event id, which selection and painting read back to find the event again. A selection swaps the
// expanded row and then derives the button states from the queued, selected and joined ids. Clicks
// become requests to the server, and TickLoader advances the frame that PaintLoaders draws over
// the rows once the client has painted.
constexpr int32_t kEventListRequest = 2319;
constexpr int32_t kMsgWindowClosed = 2326;
constexpr int32_t kTextPaletteEntry = 73;
// Servers reporting a lower data version get rows without the count text, so both counts pointers
// of an event can stay null while it has a row.
constexpr int32_t kCountsVersion = 28;
constexpr char kNotice[] =
    "You do not qualify for Blood Sports. You are either under level 5 or have not signed up at a Blood Sports "
    "Registrar. The Registrars can be found in the central towns and larger settlements in each sector.";
// The loader sits this far right of, and above, the reference point of its row (the row's top-left on screen,
// moved down by the height of the list's header band).
constexpr int32_t kLoaderX = 365, kLoaderY = -17, kLoaderBand = 30;

// Returns null both when no default skin is loaded and when the name is null, so callers must cope
// with a missing picture.
V3DBITMAP* Bitmap(const char* name) {
    V3DMATLIB* skin = GlyphClass::GetDefaultSkin();
    return skin && name ? V3D_MatLib_FindBitmap(skin, name) : nullptr;
}

// Sends a message that is only its number, with no fields. Without a connection nothing is sent
// and the caller isn't told.
void SendEmpty(int32_t number) {
    if (Connection* c = GameConnection()) {
        c->BeginMessage(number);
        c->EndMessageAndSend();
    }
}

// White is set first as the fallback, should the palette lookup leave the values alone. The alpha
// is read only to satisfy the call and is dropped.
void TextColour(int32_t* r, int32_t* g, int32_t* b) {
    int32_t a = 255;
    *r = *g = *b = 255;
    WindowService::PaletteColor(kTextPaletteEntry, r, g, b, &a);
}

// The glyph starts with zero size. The text is set here, before returning, because AddRow reads
// the finished name's width to place the count beside it.
Glyph* MakeString(Glyph* parent, const char* text, int32_t x, int32_t y, int32_t r, int32_t g, int32_t b) {
    Glyph* s = CreateChildGlyph(StringClassId, parent, 0, 0, x, y, 0);
    if (s) {
        String::SetText(s, text);
        String::SetColor(s, r, g, b, 255);
        Glyph::Move(s, x, y);
    }
    return s;
}

Glyph* MakePicture(Glyph* parent, const char* name, int32_t size, int32_t x, int32_t y) {
    Glyph* p = CreateChildGlyph(PictureClassId, parent, size, size, x, y, 0);
    if (p) {
        V3DBITMAP* bitmap = Bitmap(name);
        Picture::SetPicture(p, bitmap);
        // A picture with no bitmap in the skin is hidden, so a missing icon leaves a gap instead
        // of an empty frame.
        Glyph::Show(p, bitmap ? 1 : 0);
    }
    return p;
}

// Clears only the pointers and frees nothing: the glyphs belong to the list. Call it whenever the
// rows are about to go, since the events outlive them.
void ForgetRow(BloodSportEvent* e) {
    e->row = e->container = e->compact = e->expanded = e->smallIcon = e->largeIcon = e->descriptionEdit = nullptr;
    e->names[0] = e->names[1] = e->counts[0] = e->counts[1] = nullptr;
}

// Runs when the confirmation box is answered. Any result other than yes sends nothing, so the
// player stays in the event.
void LeaveConfirmed(void*, Glyph*, uint32_t result, intptr_t) {
    if (result == MB_YES)
        BloodSports::SendLeaveEvent();
}

}  // namespace

BloodSportsWnd::BloodSportsWnd() {
    loaderOff = Bitmap("loaderoff");
    for (int32_t i = 0; i < 8; ++i) {
        char name[24];
        // File names count from 1 and the array from 0: loaderOn[0] is "loaderon_01" and
        // loaderOn[7] is "loaderon_08".
        std::snprintf(name, sizeof name, "loaderon_0%d", int(i + 1));
        loaderOn[i] = Bitmap(name);
    }
    // Registers the window with the client-wide code, which reaches it through this pointer; the
    // destructor takes it back.
    BloodSports::Window() = this;
}

BloodSportsWnd::~BloodSportsWnd() {
    // The rows go with the window: no event may point at them any more.
    for (int32_t i = 0; i < BloodSports::EventCount(); ++i)
        ForgetRow(BloodSports::EventAt(i));
    BloodSportsState& s = BloodSports::State();
    // Everything not copied below returns to its default, so the queued and joined ids become
    // kNoBloodSport. The callbacks, the loader clock and the area PvP flag belong to the client
    // and not to the window, hence they are carried over.
    BloodSportsState fresh;
    fresh.lastLoaderStep = s.lastLoaderStep;
    fresh.applyAreaPvP = s.applyAreaPvP;
    fresh.groupRelation = s.groupRelation;
    fresh.inRaid = s.inRaid;
    fresh.gameTime = s.gameTime;
    fresh.areaPvP = s.areaPvP;
    s = fresh;
    // Checked first so that destroying an old window can't wipe the registration of a newer one.
    if (BloodSports::Window() == this)
        BloodSports::Window() = nullptr;
}

bool BloodSportsWnd::Create(Glyph* parent, const WindowPlacement* placement) {
    WindowPlacement p = placement ? *placement : WindowPlacement{};
    p.width = kWidth;
    p.height = kHeight;
    // A negative x means no position was given. The window is then centred across, with its bottom
    // edge at mid-screen: on 800 by 600 that gives x = 400 - 256 = 144 and y = 300 - 241 = 59.
    if (p.x < 0) {
        int32_t sw = 800, sh = 600;
        UiShellCall::ScreenSize(&sw, &sh);
        p.x = sw / 2 - kWidth / 2;
        p.y = sh / 2 - kHeight;
    }
    if (!BuildFrame(this, parent, kFrameId, kFrameFlags, &p, "Blood Sports"))
        return false;
    Picture::SetPicture(client, Bitmap("bloodsports_bkgrnd"));
    list = CreateControl(client, ListBoxClassId, kRowWidth, 210, 115, 0, 0, nullptr, nullptr, nullptr);
    if (list) {
        ListBox::SetColumnCount(list, 1);
        ListBox::SetColumnWidth(list, 0, 408);
        Frame::ShowPieces(list, 0);
        // Reads the list's own colour back and changes just the alpha to 0, which lets the
        // background picture show through.
        int32_t r = 0, g = 0, b = 0, a = 0;
        Picture::GetColor(list, &r, &g, &b, &a);
        Picture::SetColor(list, r, g, b, 0);
        if (Glyph* bar = ViewCtrl::GetVScrollBar(list))
            Glyph::Enable(bar, 0);
    }
    notice = CreateControl(client, StringClassId, 380, 184, 130, 40, 0, kNotice, nullptr, nullptr);
    if (notice) {
        String::SetWordWrap(notice, 1);
        String::SetColor(notice, 255, 255, 255, 255);
    }
    joinButton =
        CreateControl(client, ButtonClassId, 110, 20, kWidth - 230, 222, kJoinId, "Join Queue", nullptr, nullptr);
    teamBox = CreateControl(client, CheckBoxClassId, 110, 20, 125, 222, kTeamId, "Queue as Team", nullptr, nullptr);
    randomButton =
        CreateControl(client, ButtonClassId, 110, 20, kWidth - 115, 222, kRandomId, "Random Queue", nullptr, nullptr);
    // Occupies x 347 to 507, overlapping the join button (282 to 392) and the random button (397
    // to 507). The two sets must therefore never be visible together; UpdateEventButtons switches
    // between them.
    leaveButton = CreateControl(client, ButtonClassId, 160, 20, kWidth - 165, 222, kLeaveId, "Leave Blood Sport",
                                nullptr, nullptr);
    Glyph::Show(leaveButton, 0);
    // Calls the base version on purpose: this class's own Show(false) would also send the
    // window-closed message for a window that was never opened.
    GameWindow::Show(false, false);
    return true;
}

void BloodSportsWnd::Show(bool show, bool playSound) {
    if (show) {
        // The old events are dropped before the request goes out, so the reply builds the list
        // from nothing.
        BloodSports::ClearEvents();
        SendEmpty(kEventListRequest);
        UpdateTeamBox();
        GameWindow::Show(true, playSound);
    } else {
        SendEmpty(kMsgWindowClosed);
        GameWindow::Show(false, playSound);
    }
}

void BloodSportsWnd::RefillIfNeeded() {
    // The flag starts at 1, so the first call fills the list. Fill clears it at its end, but
    // leaves it set when there is no list yet.
    if (needsRefill)
        Fill();
}

// Rebuilds all rows from the shared events and tries to keep the selected index. It works by
// index, not by event, so a changed list can leave a different event selected.
void BloodSportsWnd::Fill() {
    if (!list)
        return;
    BloodSportsState& s = BloodSports::State();
    int32_t selected = ListBox::GetSelectedIndex(list);
    // Pointers are cleared for every event, including those the filter below will skip, because
    // DeleteAllRows removes the glyphs they refer to.
    for (int32_t i = 0; i < BloodSports::EventCount(); ++i)
        ForgetRow(BloodSports::EventAt(i));
    ListBox::DeleteAllRows(list);
    Glyph::Show(notice, 1);
    int32_t added = 0;
    for (int32_t i = 0; i < BloodSports::EventCount(); ++i) {
        BloodSportEvent* e = BloodSports::EventAt(i);
        // Only events of the current group get a row, and once the player has joined an event only
        // that one remains.
        if (e->group != s.group || (s.joinedEvent != kNoBloodSport && e->id != s.joinedEvent))
            continue;
        AddRow(e);
        ++added;
    }
    // Falls back to the first row when nothing was selected, when the joined event is alone in the
    // list, or when the old index is past the end: index 3 with 3 rows added becomes 0.
    if (selected < 0 || s.joinedEvent != kNoBloodSport || selected >= added)
        selected = 0;
    if (added > 0) {
        ListBox::SetRowSelectedQuiet(list, selected, 1);
        // Called directly so that the expanded row and the buttons match the new rows at once.
        OnRowSelected();
    } else {
        s.selectedEvent = 0;
        UpdateJoinButton(s.queuedEvent != s.selectedEvent && s.queuedEvent != 0);
        UpdateEventButtons(s.joinedEvent != kNoBloodSport);
    }
    Glyph::Show(notice, added == 0 ? 1 : 0);
    needsRefill = 0;
}

void BloodSportsWnd::AddRow(BloodSportEvent* e) {
    if (!list || !e)
        return;
    int32_t r, g, b;
    TextColour(&r, &g, &b);
    const bool counts = ServerDataVersion() >= kCountsVersion;
    char count[64];
    BloodSportCountText(*e, count, sizeof count);
    char icon[160];
    // Icon names come from the event name with spaces replaced: "Red Arena" looks up "Red_Arena"
    // for the small picture and "Red_Arena_lrg" for the large one.
    std::snprintf(icon, sizeof icon, "%s", e->name);
    for (char* p = icon; *p; ++p)
        if (*p == ' ')
            *p = '_';
    char large[168];
    std::snprintf(large, sizeof large, "%s_lrg", icon);

    e->container = CreateChildGlyph(ViewClassId, nullptr, kRowWidth, kRowHeight, 0, 0, 0);
    if (!e->container)
        return;
    e->compact = CreateChildGlyph(ViewClassId, e->container, kRowWidth, kRowHeight, 0, 0, 0);
    e->names[0] = MakeString(e->compact, e->name, 30, 4, r, g, b);
    // The count starts 6 pixels after the name, which begins at x 30: a name 100 wide puts it at
    // 136. Halving the colour makes it dimmer than the name.
    if (counts)
        e->counts[0] =
            MakeString(e->compact, count, (e->names[0] ? e->names[0]->width : 0) + 36, 4, r / 2, g / 2, b / 2);
    e->smallIcon = MakePicture(e->compact, icon, 24, 2, 2);
    // This id is the only link from a list cell back to its event; OnRowSelected and PaintLoaders
    // both depend on it.
    Glyph::SetUserA(e->container, e->id);
    e->row = ListBox::AddRow(list, {e->container});

    e->expanded = CreateChildGlyph(ViewClassId, e->container, kRowWidth, kExpandedHeight, 0, 0, 0);
    // Both layouts share one container and the row starts compact. Expanding just swaps their
    // visibility and resizes, with no glyphs rebuilt.
    Glyph::Show(e->expanded, 0);
    e->largeIcon = MakePicture(e->expanded, large, 64, 5, 5);
    e->names[1] = MakeString(e->expanded, e->name, 74, 2, r, g, b);
    if (counts)
        e->counts[1] =
            MakeString(e->expanded, count, (e->names[1] ? e->names[1]->width : 0) + 80, 2, r / 2, g / 2, b / 2);
    e->descriptionEdit = CreateChildGlyph(EditClassId, e->expanded, 290, 98, 74, 22, 0);
    if (e->descriptionEdit) {
        Edit::SetColor(e->descriptionEdit, r, g, b, 255);
        Edit::AddLineBreakToken(e->descriptionEdit, "\n");
        // Descriptions may hold a real newline or the two characters backslash and n; both break
        // the line.
        Edit::AddLineBreakToken(e->descriptionEdit, "\\n");
        Edit::SetWordWrap(e->descriptionEdit, 1);
        Edit::SetReadOnly(e->descriptionEdit, 1);
        Edit::SetText(e->descriptionEdit, e->description);
    }
}

// Acts on selectedEvent, so it must run before that id changes. An event without a row is left
// alone, which covers an id whose row was filtered out.
void BloodSportsWnd::CollapseSelected() {
    BloodSportEvent* e = BloodSports::FindEvent(BloodSports::State().selectedEvent);
    if (!e || !e->row)
        return;
    Glyph::Show(e->compact, 1);
    Glyph::Show(e->expanded, 0);
    Glyph::Resize(e->row, kRowWidth, kRowHeight);
    Glyph::Resize(e->container, kRowWidth, kRowHeight);
}

void BloodSportsWnd::ExpandSelected() {
    BloodSportEvent* e = BloodSports::FindEvent(BloodSports::State().selectedEvent);
    if (!e || !e->row)
        return;
    Glyph::Show(e->compact, 0);
    Glyph::Show(e->expanded, 1);
    // The list row and the container inside it need the same height, so they are resized as a pair
    // here and in CollapseSelected.
    Glyph::Resize(e->row, kRowWidth, kExpandedHeight);
    Glyph::Resize(e->container, kRowWidth, kExpandedHeight);
}

void BloodSportsWnd::OnRowSelected() {
    BloodSportsState& s = BloodSports::State();
    // Order matters: this collapses the previously selected event, then the id is replaced, then
    // ExpandSelected opens the new one. The rows are laid out last, once both heights are final.
    CollapseSelected();
    const int32_t index = list ? ListBox::GetSelectedIndex(list) : -1;
    Glyph* cell = index >= 0 ? ListBox::GetFirstCell(list, index) : nullptr;
    s.selectedEvent = cell ? uint8_t(Glyph::GetUserA(cell)) : 0;
    ExpandSelected();
    if (list)
        ListBox::LayoutRows(list, 0);
    // Joining is offered unless the player is queued for this very event or for a random one (0).
    // With 5 queued, row 5 offers to leave and row 7 to join; with 255, not queued, any listed row
    // offers to join.
    UpdateJoinButton(s.queuedEvent != s.selectedEvent && s.queuedEvent != 0);
    UpdateEventButtons(s.joinedEvent != kNoBloodSport);
}

// The join button stays enabled and changes its label instead, since it also serves to leave the
// queue. The other two have no such second use and are disabled.
void BloodSportsWnd::UpdateJoinButton(bool canJoin) {
    if (joinButton)
        SetControlEnabled(0, joinButton, true, 0, false, canJoin ? "Join Queue" : "Leave Queue");
    if (teamBox)
        SetControlEnabled(0, teamBox, canJoin, 0, false, nullptr);
    if (randomButton)
        SetControlEnabled(0, randomButton, canJoin, 0, false, nullptr);
}

void BloodSportsWnd::UpdateEventButtons(bool joined) {
    // The team box isn't simply shown when no event is joined: its visibility also depends on the
    // player's group, so UpdateTeamBox decides.
    if (joined)
        Glyph::Show(teamBox, 0);
    else
        UpdateTeamBox();
    Glyph::Show(joinButton, joined ? 0 : 1);
    Glyph::Show(randomButton, joined ? 0 : 1);
    Glyph::Show(leaveButton, joined ? 1 : 0);
}

void BloodSportsWnd::UpdateTeamBox() {
    const BloodSportsState& s = BloodSports::State();
    const int relation = s.groupRelation ? s.groupRelation() : 0;
    const bool raid = s.inRaid && s.inRaid();
    // Relation 4 shows the box even in a raid, relation 3 only outside one, and any other value
    // hides it. Missing callbacks count as relation 0 and no raid.
    Glyph::Show(teamBox, relation == 4 || (relation == 3 && !raid) ? 1 : 0);
}

void BloodSportsWnd::TickLoader(double nowMs) {
    BloodSportsState& s = BloodSports::State();
    if (nowMs - s.lastLoaderStep < kLoaderStepMs)
        return;
    // The clock moves on even with nothing queued. A late call still advances a single frame:
    // after 350 ms the animation takes one step, not three.
    s.lastLoaderStep = nowMs;
    if (s.queuedEvent == kNoBloodSport)
        return;
    // The frame climbs from 0 to 8 and falls back to 0, turning round at each end, so a full cycle
    // takes 16 steps.
    if (loaderRising) {
        if (++loaderFrame >= 8)
            loaderRising = 0;
    } else if (--loaderFrame <= 0) {
        loaderRising = 1;
    }
}

V3DBITMAP* BloodSportsWnd::LoaderBitmap(uint8_t eventId) const {
    const uint8_t queued = BloodSports::State().queuedEvent;
    // A random queue (0) lights up every row, a specific one only its own. Frame 8 lies past the
    // eight pictures and is drawn with the first, which keeps the index in range.
    if (queued != kNoBloodSport && (queued == 0 || queued == eventId))
        return loaderOn[loaderFrame >= 8 ? 0 : loaderFrame];
    return loaderOff;
}

void BloodSportsWnd::PaintLoaders(intptr_t*) {
    if (!list)
        return;
    const int32_t rows = ListBox::GetRowCount(list);
    for (int32_t i = 0; i < rows; ++i) {
        Glyph* row = ListBox::GetRow(list, i);
        Glyph* cell = ListBox::GetFirstCell(list, i);
        if (!row || !cell || !Glyph::IsVisible(row))
            continue;
        V3DBITMAP* bitmap = LoaderBitmap(uint8_t(Glyph::GetUserA(cell)));
        if (!bitmap || !bitmap->texture)
            continue;
        // The centre lands 365 right of and 30 - 17 = 13 below the row's top-left, half the
        // compact height of 26. For a row at (100, 200) it is (465, 213), and a 20 by 20 picture
        // is drawn from (455, 203).
        const int32_t cx = row->absX + kLoaderX;
        const int32_t cy = row->absY + kLoaderBand + kLoaderY;
        V3D_DrawSprite(bitmap->texture, bitmap->x, bitmap->y, bitmap->width, bitmap->height, cx - bitmap->width / 2,
                       cy - bitmap->height / 2, bitmap->width, bitmap->height, 255);
    }
}

int32_t BloodSportsWnd::OnEvent(Glyph* g, int32_t message, intptr_t* args) {
    BloodSportsState& s = BloodSports::State();
    if (message == GM_LIST_SELECTION && args && list && ArgGlyph(args[1]) == list) {
        OnRowSelected();
    } else if (message == GM_CLICKED && args) {
        Glyph* button = ArgGlyph(args[1]);
        // A hidden box counts as unticked, so a tick left from an earlier group doesn't send a
        // team request.
        const bool team = teamBox && Glyph::IsVisible(teamBox) && CheckBox::IsChecked(teamBox);
        if (button && button == joinButton) {
            // The same test that chose the button's label, so the request sent matches what the
            // label says. Keep the two in step.
            if (s.queuedEvent != s.selectedEvent && s.queuedEvent != 0)
                BloodSports::SendJoinQueue(team, false);
            else
                BloodSports::SendLeaveQueue();
        } else if (button && button == randomButton) {
            BloodSports::SendJoinQueue(team, true);
        } else if (button && button == leaveButton) {
            char text[256];
            std::snprintf(text, sizeof text, "Are you sure you want to exit %s?",
                          BloodSports::EventName(s.joinedEvent));
            ConfirmBinding binding;
            // Leaving waits for the answer: the request is sent from LeaveConfirmed, not from this
            // click.
            binding.call = LeaveConfirmed;
            ConfirmDialog(MB_YES | MB_NO, nullptr, "", text, &binding, 0);
        }
    } else if (message == GM_PAINT_AFTER && g == client) {
        PaintLoaders(args);
    }
    // The base class receives every message, including those handled above.
    return GameWindow::OnEvent(g, message, args);
}
