// The Blood Sports scoreboard: the mode, the countdown clock, the flag positions and scores, the assault objective,
// the frame-by-frame steps and the three boards drawn over the translucent frame.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "gui/glyph.h"
#include "gui/glyph_class.h"
#include "gui/glyph_message.h"
#include "gui/widgets/gui_font.h"
#include "gui/widgets/string.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/control_helpers.h"
#include "gui/windows/window_placement.h"
#include "gui/windows/window_services.h"
#include "net/packet_buffer.h"
#include "render/matlib.h"
#include "render/v3d_2d.h"
#include "render/v3d_device.h"
#include "render/v3d_font.h"
#include "ui/social/score_wnds.h"

namespace {

// Draws one of three boards, chosen by the mode the server sends, and keeps the values they show.
// OnMessage stores what arrives, Tick advances the clock text and moves the flags towards their
// targets, and the paint event draws the current board from that state. The clock is a child label
// that SetMode places for each board; the rest is drawn directly at the client's screen position.
// The deathmatch board takes its names and scores from the player score window instead of from
// messages.
constexpr int32_t kOrange[3] = {255, 168, 4}, kRed[3] = {196, 56, 44}, kBlue[3] = {45, 129, 229};
// PaintAssault halves the strip offset, so -160 means 80 pixels, exactly one icon spacing. At 2
// per paint the slide is over after 80 paints.
constexpr int32_t kStripStart = -160, kStripStep = 2, kIconSpacing = 80, kMaxIcons = 4;
constexpr int32_t kBold = 2;
const char* const kClockFace = "OCR A Extended";

V3DBITMAP* FindPicture(const char* name) {
    V3DMATLIB* skin = GlyphClass::GetDefaultSkin();
    return skin ? V3D_MatLib_FindBitmap(skin, name) : nullptr;
}

double NowMs() {
    // Without a clock the time stays at 0, so Tick sees no time pass.
    return ScoreLinks().uiClockMs ? ScoreLinks().uiClockMs() : 0.0;
}

void DrawPicture(const char* name, int32_t x, int32_t y, int32_t alpha = 255) {
    V3DBITMAP* b = FindPicture(name);
    if (b && b->texture)
        V3D_DrawSprite(b->texture, b->x, b->y, b->width, b->height, x, y, b->width, b->height, alpha);
}

void DrawText(int32_t font, const char* text, int32_t x, int32_t y, const int32_t rgb[3], int align) {
    V3DFONT* face = Font::GetFace(font, kBold);
    if (!face || !text)
        return;
    const int32_t width = V3D_GetStringWidth(text, face);
    // The given x is the left edge for 0, the centre for 1 and the right edge for 2. A text 40
    // wide at x = 100 therefore starts at 100, 80 or 60.
    if (align == 1)
        x -= width / 2;
    else if (align == 2)
        x -= width;
    V3D_SetTextColorRGBA(rgb[0], rgb[1], rgb[2], 255);
    V3D_DrawString(face, x, y, 0.0f, text);
}

}  // namespace

EventScoreWnd::~EventScoreWnd() = default;

bool EventScoreWnd::Build(Glyph* parent, const WindowPlacement* placement) {
    WindowPlacement p = placement ? *placement : WindowPlacement{};
    // Only x = -1 asks for the default place, which puts the window 750 pixels from the right
    // edge: x = 530 on a screen 1280 wide.
    if (p.x == -1) {
        int32_t sw = 0, sh = 0;
        WindowService::ScreenSize(&sw, &sh);
        p.x = sw - 750;
        p.y = 50;
    }
    p.width = kWidth;
    p.height = kHeight;
    // The clock's face falls back to the font stand-in's default face where it is not installed.
    font_ = Font::Register(kClockFace, 24, 0);
    if (!BuildFrame(this, parent, kWindowId, kFrameFlags, &p, "Blood Sports") || !client)
        return false;
    SetAlpha(1, 128);
    SetAlpha(2, 0);
    background_ = FindPicture("assault_bkgrnd");
    clock_ = CreateChildGlyph(StringClassId, client, 100, 28, 200, 18, -1);
    if (clock_) {
        String::SetTextWithFont(clock_, "00:00", font_);
        String::SetStyle(clock_, kBold);
        String::SetColor(clock_, kOrange[0], kOrange[1], kOrange[2], 255);
        Glyph::Show(clock_, 0);
    }
    glyph->flags |= 0x4000;
    char name[24];
    for (int i = 1; i <= kMaxIcons; ++i) {
        std::snprintf(name, sizeof name, "assault_icon%02d", i);
        // A picture that is not found is still stored, as null, so that an index keeps meaning the
        // same icon: index 0 is assault_icon01. PaintAssault skips the nulls.
        icons_.push_back(FindPicture(name));
    }
    // Gives Tick its starting point; otherwise its first step would cover all the time since the
    // clock's zero.
    lastStep_ = NowMs();
    GameWindow::Show(false, false);
    return true;
}

void EventScoreWnd::SetMode(int32_t mode) {
    // The mode changes what is painted and where the clock stands, but not whether the clock
    // shows: sub-message 8 reveals it and Reset hides it.
    mode_ = mode;
    if (mode == kOff)
        Show(false, true);
    else
        Show(true, true);
    if (!clock_)
        return;
    // Each board has its clock at its own place, size and colour.
    switch (mode) {
        case kDeathmatch:
            Glyph::Move(clock_, 342, 136);
            String::SetColor(clock_, kOrange[0], kOrange[1], kOrange[2], 255);
            break;
        case kCaptureFlag:
            Glyph::Move(clock_, 184, 80);
            String::SetFont(clock_, Font::Register("Arial", 16, 0));
            String::SetColor(clock_, 255, 255, 255, 255);
            break;
        case kAssault:
            Glyph::Move(clock_, 200, 22);
            String::SetFont(clock_, Font::Register("Arial", 10, 0));
            String::SetColor(clock_, kOrange[0], kOrange[1], kOrange[2], 255);
            break;
        default:
            break;
    }
}

void EventScoreWnd::SetClockText(int32_t seconds) {
    // A negative time leaves the last text standing. 125 seconds give "02:05", and 6000 give
    // "100:00", as the minutes are not wrapped into hours.
    if (!clock_ || seconds < 0)
        return;
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d", seconds / 60, seconds % 60);
    String::SetText(clock_, text);
}

bool EventScoreWnd::OnMessage(int sub, PacketBuffer* in) {
    if (!in)
        return false;
    // The fields are read in the order they lie in the buffer, so the reads must not be rearranged
    // or merged into one expression. An unknown number returns false with nothing read.
    switch (sub) {
        case 6:
            SetMode(in->ReadUInt8());
            return true;
        case 7:
            objectiveIndex_ = in->ReadUInt8();
            objectiveTotal_ = in->ReadUInt8();
            in->ReadString(objectiveName_, sizeof objectiveName_);
            objectiveValue_ = in->ReadUInt8();
            // A new objective restarts the slide of the icon strip; sub-message 14 changes only
            // the progress and leaves the strip alone.
            stripOffset_ = kStripStart;
            return true;
        case 8:
            seconds_ = in->ReadInt32();
            // The local time of arrival is kept beside the seconds, and Tick works out the
            // remaining time from the two.
            clockStart_ = NowMs();
            if (clock_)
                Glyph::Show(clock_, 1);
            SetClockText(seconds_);
            return true;
        case 9:
            // A target is a position on a track from 0 to 100. The flag does not jump there: Tick
            // moves the shown position towards it.
            teams_[0].target = std::min<uint8_t>(in->ReadUInt8(), 100);
            teams_[1].target = std::min<uint8_t>(in->ReadUInt8(), 100);
            teams_[0].extra = in->ReadUInt8();
            teams_[1].extra = in->ReadUInt8();
            return true;
        case 10:
            teams_[0].score = in->ReadUInt8();
            teams_[1].score = in->ReadUInt8();
            return true;
        case 14:
            objectiveValue_ = in->ReadUInt8();
            return true;
        default:
            return false;
    }
}

void EventScoreWnd::DebugShow(int32_t mode) {
    SetMode(mode);
    if (!clock_)
        return;
    Glyph::Show(clock_, 1);
    String::SetText(clock_, "10:24");
}

void EventScoreWnd::Tick() {
    const double now = NowMs();
    // lastStep_ stays untouched here, so short frames add up until a full step has passed.
    if (now - lastStep_ <= kStepMs)
        return;
    if (seconds_ >= 0) {
        // The remaining time comes from the start each time, not from counting down, so uneven
        // frames cause no drift. With 90 seconds and 30000 ms gone, 60 are left and the clock
        // shows "01:00". Past zero the last text stays.
        const int64_t elapsed = static_cast<int64_t>((now - clockStart_ + 0.5) / 1000.0);
        const int64_t left = seconds_ - elapsed;
        if (left >= 0)
            SetClockText(static_cast<int32_t>(left));
    }
    if (mode_ == kCaptureFlag) {
        // A long frame counts as several steps, so the flags catch up after a pause.
        const int64_t steps = static_cast<int64_t>((now - lastStep_ + 0.5) / kStepMs);
        for (Team& t : teams_) {
            const int64_t gap = int64_t(t.target) - int64_t(t.shown);
            // The move is capped by the gap, so the flag cannot overshoot. From 40 towards 35 with
            // three steps it goes to 37, and with three more it stops at 35.
            const int64_t move = std::min<int64_t>(std::llabs(gap), steps);
            t.shown = static_cast<uint8_t>(t.shown + (gap < 0 ? -move : move));
        }
    }
    // Updated in every mode, so the time spent on another board does not turn into a sudden flag
    // movement later.
    lastStep_ = now;
}

void EventScoreWnd::Reset() {
    mode_ = kOff;
    if (clock_)
        Glyph::Show(clock_, 0);
    // -1 marks a stopped clock, which Tick skips until sub-message 8 brings a new time.
    seconds_ = -1;
    Show(false, false);
}

int32_t EventScoreWnd::FlagOffset(int32_t position) {
    // Positions outside 0 to 100 are clamped, and the half added rounds to the nearest pixel.
    return static_cast<int32_t>(kTrackPixelsPerPoint * float(std::clamp(position, 0, 100)) + 0.5f);
}

std::string EventScoreWnd::ObjectiveText() const {
    if (!objectiveName_[0])
        return std::string();
    char text[192];
    // A total of 100 is read as a percentage: a value of 40 ends in "40%", while 2 out of 5 ends
    // in "2/5".
    if (objectiveTotal_ == 100)
        std::snprintf(text, sizeof text, "%s: %d%%", objectiveName_, objectiveValue_);
    else
        std::snprintf(text, sizeof text, "%s: %d/%d", objectiveName_, objectiveValue_, objectiveTotal_);
    return text;
}

bool EventScoreWnd::DeathmatchRows(DeathmatchRow rows[2]) const {
    PlayerScoreWnd* score = ScoreLinks().playerScore ? ScoreLinks().playerScore() : nullptr;
    if (!score)
        return false;
    const char* player = ScoreLinks().playerName ? ScoreLinks().playerName() : "";
    const std::string playerScore = score->GetPlayerScore();
    // The two rows are the player and the runner-up when the player leads, otherwise the leader
    // and the player, so the player is on the board either way.
    if (score->IsPlayerFirst()) {
        rows[0] = {"1", player ? player : "", playerScore};
        const std::string second = score->GetScoreAt(1);
        // Equal score texts share first place: with "12" and "12" both rows show rank 1.
        rows[1] = {second == playerScore ? "1" : "2", score->GetNameAt(1), second};
    } else {
        const std::string leader = score->GetScoreAt(0);
        rows[0] = {"1", score->GetNameAt(0), leader};
        char rank[16];
        // The rank counts from 0, so a stored 4 is shown as 5 unless the score ties with the
        // leader's.
        std::snprintf(rank, sizeof rank, "%d", score->GetPlayerRank() + 1);
        rows[1] = {playerScore == leader ? "1" : rank, player ? player : "", playerScore};
    }
    return true;
}

void EventScoreWnd::PaintDeathmatch(int32_t x, int32_t y) {
    DeathmatchRow rows[2];
    if (!DeathmatchRows(rows))
        return;
    const int32_t nameFont = Font::Register("Arial", 11, 0);
    for (int i = 0; i < 2; ++i) {
        const int32_t top = y + 75 * i;
        DrawPicture("dm_scoreboard", x, top);
        const int32_t white[3] = {255, 255, 255};
        DrawText(font_, rows[i].rank.c_str(), x + 33, top + 20, white, 1);
        DrawText(nameFont, rows[i].name.c_str(), x + 58, top + 8, white, 0);
        DrawText(font_, rows[i].score.c_str(), x + 300, top + 28, kOrange, 2);
    }
    // Paint has already shifted x by 160, so this picture starts at 310, 138 in the client, near
    // the clock that SetMode puts at 342, 136.
    DrawPicture("dm_score_timer", x + 150, y + 75 + 63);
}

void EventScoreWnd::PaintFlags(int32_t x, int32_t y) {
    V3DBITMAP* flag = FindPicture("ctf_flag");
    V3DBITMAP* board = FindPicture("ctf_scoreboard");
    // Without the board picture the track is two full flag offsets wide, so the layout still
    // works; a missing flag counts as 0 wide and 16 high.
    const int32_t trackWidth = board ? board->width : 2 * FlagOffset(100);
    const int32_t flagWidth = flag ? flag->width : 0, flagHeight = flag ? flag->height : 16;
    for (int side = 0; side < 2; ++side) {
        const int32_t* rgb = side == 0 ? kRed : kBlue;
        const int32_t offset = FlagOffset(teams_[side].shown);
        // The second team is mirrored from the right edge. On a track 400 wide with a flag 20 wide
        // and an offset of 50, the first flag starts at 50 and the second at 330, its bar filling
        // 350 to 400.
        const int32_t fx = side == 0 ? x + offset : x + trackWidth - flagWidth - offset;
        // The bar from the team's edge up to its flag.
        if (side == 0)
            V3D_FillRectGradient(x, y, offset, flagHeight, rgb[0], rgb[1], rgb[2], 0, rgb[0], rgb[1], rgb[2], 160);
        else
            V3D_FillRectGradient(fx + flagWidth, y, offset, flagHeight, rgb[0], rgb[1], rgb[2], 160, rgb[0], rgb[1],
                                 rgb[2], 0);
        if (flag && flag->texture)
            V3D_DrawTexturedQuad(flag->texture, fx, y, fx + flag->width, y + flag->height, 0, 0, 1, 1, 0, rgb[0],
                                 rgb[1], rgb[2], 255);
    }
    // Drawn after the bars and flags, so the board lies over them.
    DrawPicture("ctf_scoreboard", x, y);
    DrawPicture("ctf_score_timer", x + trackWidth / 2 - 66, y + flagHeight);
    const int32_t scoreFont = Font::Register("Arial", 16, 0);
    char text[8];
    std::snprintf(text, sizeof text, "%d", teams_[0].score);
    DrawText(scoreFont, text, x, y + flagHeight + 4, kRed, 0);
    std::snprintf(text, sizeof text, "%d", teams_[1].score);
    DrawText(scoreFont, text, x + trackWidth, y + flagHeight + 4, kBlue, 2);
}

void EventScoreWnd::PaintAssault(int32_t x, int32_t y) {
    const int32_t count = int32_t(icons_.size());
    const int32_t c = objectiveIndex_;
    // Paint moves x in by 10, so taking 20 off the width makes this the middle of the window's
    // width.
    const int32_t centre = x + (kWidth - 20) / 2;
    // Only the icons that exist are drawn, however far the server's index points.
    for (int32_t i = std::max(c - 4, 0); i <= c + 3 && i < count; ++i) {
        V3DBITMAP* icon = icons_[size_t(i)];
        if (!icon || !icon->texture)
            continue;
        const int32_t distance = std::abs(i - c);
        // The current icon is opaque and its neighbours fade with distance: 255, 175, 95, then 30
        // from the third on.
        const int32_t alpha = distance >= 3 ? 30 : 255 - 80 * distance;
        // Later icons stand to the left of the current one. At the start of a slide the offset is
        // -80 pixels, so the previous icon is in the centre and then drifts right as the new one
        // moves in.
        const int32_t ix = centre + (c - i) * kIconSpacing + stripOffset_ / 2 - icon->width / 2;
        V3D_DrawSprite(icon->texture, icon->x, icon->y, icon->width, icon->height, ix, y, icon->width, icon->height,
                       alpha);
    }
    // The strip advances once per paint and stops at 0, its resting place.
    stripOffset_ = std::min(stripOffset_ + kStripStep, 0);
    V3D_FillRectGradient(x, y + 70, kWidth - 20, 20, kOrange[0], kOrange[1], kOrange[2], 0, kOrange[0], kOrange[1],
                         kOrange[2], 96);
    if (background_ && background_->texture)
        V3D_DrawSprite(background_->texture, background_->x, background_->y, background_->width,
                       background_->height, x, y, background_->width, background_->height, 255);
    const std::string text = ObjectiveText();
    if (!text.empty())
        DrawText(Font::Register("Arial", 11, 0), text.c_str(), centre, y + 96, kOrange, 1);
}

void EventScoreWnd::Paint() {
    if (!client)
        return;
    const int32_t x = client->absX, y = client->absY;
    // The blend mode is shared drawing state, so it is saved here and put back after the board for
    // whatever is drawn next.
    const int32_t blend = V3D_GetBlendMode();
    V3D_SetBlendMode(int32_t(gfx::BLEND_SRCALPHA << 8 | gfx::BLEND_INVSRCALPHA));
    if (mode_ == kDeathmatch)
        PaintDeathmatch(x + 160, y);
    else if (mode_ == kCaptureFlag)
        PaintFlags(x + 116, y + 22);
    else if (mode_ == kAssault)
        PaintAssault(x + 10, y + 20);
    V3D_SetBlendMode(blend);
}

int32_t EventScoreWnd::OnEvent(Glyph* g, int32_t message, intptr_t* args) {
    if (message == GM_PAINT_AFTER && g == client && IsVisible(this)) {
        // The base class handles the event first, so the board is drawn after anything it paints.
        // The test for the client keeps the board from being drawn again for other glyphs.
        const int32_t result = GameWindow::OnEvent(g, message, args);
        Paint();
        return result;
    }
    return GameWindow::OnEvent(g, message, args);
}
