// The interface movies' shared panel: layout, drawing, pointer and key handling, calls and the ready command.
#include "ui/flash_movies/panel_movie.h"

#include <algorithm>
#include <cstring>

#include "gui/glyph_class.h"
#include "render/v3d_2d.h"
#include "render/v3d_font.h"

namespace flash_movies {

namespace {

constexpr int kTitleHeight = 22;
constexpr int kPad = 8;
constexpr int kButtonHeight = 20;
constexpr int kButtonWidth = 88;
constexpr int kCloseSize = 14;
constexpr int kFallbackCharWidth = 7;
constexpr int kVkBack = 0x08;
constexpr int kVkReturn = 0x0D;

// May return null, so the helpers below check it; asking anew each time lets a font that becomes
// available later be picked up.
V3DFONT* Font() {
    return GlyphClass::GetDefaultFontFace();
}

// Without a font a width is still estimated, so wrapping keeps working: "hello" counts as 5 * 7 =
// 35 pixels.
int TextWidth(const std::string& text) {
    V3DFONT* font = Font();
    return font ? V3D_GetStringWidth(text.c_str(), font) : static_cast<int>(text.size()) * kFallbackCharWidth;
}

void DrawText(int x, int y, const std::string& text, uint32_t argb) {
    if (V3DFONT* font = Font()) {
        V3D_SetTextColor(argb);
        V3D_DrawString(font, x, y, 0.0f, text.c_str());
    }
}

// The character a virtual key types, or 0 (letters, digits, space and a few marks; no shift state here).
char TypedChar(int vk) {
    // Virtual key codes of digits, the space and letters equal their ASCII codes, with letters in
    // upper case. Digits and the space pass unchanged, and 'A' to 'Z' are lowered below.
    if ((vk >= '0' && vk <= '9') || vk == ' ')
        return static_cast<char>(vk);
    if (vk >= 'A' && vk <= 'Z')
        return static_cast<char>(vk - 'A' + 'a');
    if (vk == 0xBD)
        return '-';
    if (vk == 0xBE)
        return '.';
    return 0;
}

}  // namespace

// Never fails: a missing argument gives an empty string, a number its decimal text, and long text
// is cut to kMaxText.
std::string ArgText(const movie::MovieArgs& args, size_t index) {
    if (index >= args.size())
        return {};
    const movie::MovieValue& v = args[index];
    std::string text = v.isNumber ? std::to_string(v.number) : v.text;
    if (text.size() > kMaxText)
        text.resize(kMaxText);
    return text;
}

// Text is not converted, so "12" sent as text gives 0, the same as a missing argument.
int ArgNumber(const movie::MovieArgs& args, size_t index) {
    return index < args.size() && args[index].isNumber ? args[index].number : 0;
}

// The path array is kept by pointer, so it must outlive the movie and end with a null entry. A
// null ready command becomes empty, and Advance then sends none.
PanelMovie::PanelMovie(const char* title, const PanelPlace& place, const char* const* paths, const char* readyCommand,
                       const char* readyArgument)
    : title_(title),
      place_(place),
      paths_(paths),
      readyCommand_(readyCommand ? readyCommand : ""),
      readyArgument_(readyArgument ? readyArgument : "") {}

void PanelMovie::Invoke(const std::string& path, const movie::MovieArgs& args) {
    std::string ignored;
    Call(path, args, &ignored);
}

// SetStageDim belongs to the panel itself, so subclasses need not list it.
bool PanelMovie::HasPath(const std::string& path) {
    if (path == "_root.SetStageDim")
        return true;
    for (const char* const* p = paths_; p && *p; ++p)
        if (path == *p)
            return true;
    return false;
}

// Returns false for an unknown path and leaves the result untouched. For others the subclass
// stores the data in OnCall and Refresh then rebuilds rows and buttons from it.
bool PanelMovie::Call(const std::string& path, const movie::MovieArgs& args, std::string* result) {
    if (!HasPath(path))
        return false;
    if (result)
        result->clear();
    if (path == "_root.SetStageDim") {
        // The size is in the third and fourth arguments, with negatives raised to 0. Another
        // argument count is accepted without effect. No refresh is needed, because the layout is
        // computed from the view size on demand.
        if (args.size() == 4) {
            viewWidth_ = std::max(0, ArgNumber(args, 2));
            viewHeight_ = std::max(0, ArgNumber(args, 3));
        }
        return true;
    }
    OnCall(path, args, result);
    Refresh();
    return true;
}

bool PanelMovie::Advance(float) {
    // The flag is set before the command goes out, so the ready command is sent once even if the
    // host's answer leads back here.
    if (!readySent_) {
        // Like a loaded movie's first frame: the host's handler is in place by now.
        readySent_ = true;
        Refresh();
        if (!readyCommand_.empty())
            SendCommand(readyCommand_.c_str(), readyArgument_.c_str());
    }
    return true;  // a shown panel is drawn every frame
}

// At least 14 pixels: a font height of 15 gives 17, one of 10 gives 14, and no font gives 16.
int PanelMovie::LineHeight() const {
    V3DFONT* font = Font();
    return std::max(14, font ? V3D_GetFontHeight(font) + 2 : 16);
}

int PanelMovie::PanelHeight() const {
    const size_t lines = rows_.size() + (TakesText() ? 1 : 0);
    // A button with its gap takes 92 pixels, so a width of 300 fits 284 / 92 = 3. ButtonRect
    // repeats this formula and the line count above; they must agree, or buttons would fall
    // outside the computed height.
    const int perRow = std::max<int>(1, (place_.width - 2 * kPad) / (kButtonWidth + 4));
    // Rounds up: 7 buttons at 3 per row give (7 + 2) / 3 = 3 rows, and no buttons give 0.
    const int buttonRows = static_cast<int>((buttons_.size() + perRow - 1) / perRow);
    return kTitleHeight + kPad + static_cast<int>(lines) * LineHeight() + buttonRows * (kButtonHeight + 4) + kPad;
}

// Works in viewport coordinates; Display adds its left and top. A negative anchor means left or
// top, a positive one right or bottom, zero centred. In a view 800 wide, a 300 wide panel anchored
// right with offset 20 starts at 480.
void PanelMovie::PanelRect(int* x, int* y, int* width, int* height) const {
    const int w = std::min(place_.width, viewWidth_);
    const int h = std::min(PanelHeight(), viewHeight_);
    int px = place_.anchorX < 0   ? place_.offsetX
             : place_.anchorX > 0 ? viewWidth_ - w - place_.offsetX
                                  : (viewWidth_ - w) / 2 + place_.offsetX;
    int py = place_.anchorY < 0   ? place_.offsetY
             : place_.anchorY > 0 ? viewHeight_ - h - place_.offsetY
                                  : (viewHeight_ - h) / 2 + place_.offsetY;
    // Large offsets in a small view are pulled back inside it. The inner max keeps the upper bound
    // from dropping below 0, as std::clamp requires.
    px = std::clamp(px, 0, std::max(0, viewWidth_ - w));
    py = std::clamp(py, 0, std::max(0, viewHeight_ - h));
    *x = px;
    *y = py;
    *width = w;
    *height = h;
}

void PanelMovie::CloseBox(int* x, int* y, int* size) const {
    int px, py, pw, ph;
    PanelRect(&px, &py, &pw, &ph);
    *x = px + pw - kCloseSize - 4;
    *y = py + (kTitleHeight - kCloseSize) / 2;
    *size = kCloseSize;
}

// On false the outputs are not set. Rows begin 4 pixels under the title: with a line height of 16,
// row 2 starts 22 + 4 + 32 = 58 below the panel's top.
bool PanelMovie::RowRect(int index, int* x, int* y, int* width, int* height) const {
    if (index < 0 || index >= static_cast<int>(rows_.size()))
        return false;
    int px, py, pw, ph;
    PanelRect(&px, &py, &pw, &ph);
    *x = px + kPad;
    *y = py + kTitleHeight + kPad / 2 + index * LineHeight();
    *width = pw - 2 * kPad;
    *height = LineHeight();
    return true;
}

bool PanelMovie::ButtonRect(int index, int* x, int* y, int* width, int* height) const {
    if (index < 0 || index >= static_cast<int>(buttons_.size()))
        return false;
    int px, py, pw, ph;
    PanelRect(&px, &py, &pw, &ph);
    const int perRow = std::max<int>(1, (place_.width - 2 * kPad) / (kButtonWidth + 4));
    const size_t lines = rows_.size() + (TakesText() ? 1 : 0);
    // Starts below the rows and the text line, if shown. With 3 per row, button 4 lands in column
    // 1 of row 1, 92 pixels right of and 24 below button 0.
    const int top = py + kTitleHeight + kPad + static_cast<int>(lines) * LineHeight();
    *x = px + kPad + (index % perRow) * (kButtonWidth + 4);
    *y = top + (index / perRow) * (kButtonHeight + 4);
    *width = kButtonWidth;
    *height = kButtonHeight;
    return true;
}

bool PanelMovie::Inside(int x, int y, int rx, int ry, int rw, int rh) const {
    // The right and bottom edges are excluded, so a point on the border of two adjoining rows hits
    // just the lower one.
    return x >= rx && y >= ry && x < rx + rw && y < ry + rh;
}

bool PanelMovie::Display(int left, int top, int width, int height) {
    // Stored before PanelRect, which reads them; HitTest and Message later use the same size, so
    // clicks match what was drawn.
    viewWidth_ = width;
    viewHeight_ = height;
    int px, py, pw, ph;
    PanelRect(&px, &py, &pw, &ph);
    if (pw <= 0 || ph <= 0 || !Showing())
        return false;
    // Only the panel's own corner is shifted here. The close box, rows and buttons come back in
    // viewport coordinates and get left and top added as they are drawn.
    px += left;
    py += top;
    V3D_FillRect(px, py, pw, ph, 16, 20, 28, 225);
    V3D_FillRect(px, py, pw, kTitleHeight, 44, 58, 84, 240);
    V3D_DrawRect(px, py, pw, ph, 190, 196, 210, 255);
    const int lh = LineHeight();
    DrawText(px + kPad, py + 4, title_, 0xFFFFFFFF);
    int cx, cy, cs;
    CloseBox(&cx, &cy, &cs);
    V3D_FillRect(left + cx, top + cy, cs, cs, 150, 40, 40, 255);
    V3D_DrawRect(left + cx, top + cy, cs, cs, 230, 230, 230, 255);
    DrawText(left + cx + 3, top + cy, "x", 0xFFFFFFFF);
    for (size_t i = 0; i < rows_.size(); ++i) {
        int rx, ry, rw, rh;
        RowRect(static_cast<int>(i), &rx, &ry, &rw, &rh);
        // The highlight is filled before the text, which it would otherwise cover.
        if (static_cast<int>(i) == selected_)
            V3D_FillRect(left + rx, top + ry, rw, rh, 70, 90, 130, 220);
        DrawText(left + rx, top + ry + 1, rows_[i], textColor_);
    }
    if (TakesText()) {
        const int ty = py + kTitleHeight + kPad / 2 + static_cast<int>(rows_.size()) * lh;
        V3D_DrawRect(px + kPad, ty, pw - 2 * kPad, lh, 120, 130, 150, 255);
        DrawText(px + kPad + 3, ty + 1, typed_ + "_", 0xFFE0E0E0);
    }
    for (size_t i = 0; i < buttons_.size(); ++i) {
        int bx, by, bw, bh;
        ButtonRect(static_cast<int>(i), &bx, &by, &bw, &bh);
        V3D_FillRect(left + bx, top + by, bw, bh, 60, 72, 96, 255);
        V3D_DrawRect(left + bx, top + by, bw, bh, 170, 180, 200, 255);
        DrawText(left + bx + 4, top + by + 2, buttons_[i].label, 0xFFFFFFFF);
    }
    return true;
}

bool PanelMovie::HitTest(int x, int y) {
    // The movie's viewport may cover the whole screen: only the drawn panel takes the pointer.
    if (!Showing())
        return false;
    int px, py, pw, ph;
    PanelRect(&px, &py, &pw, &ph);
    return Inside(x, y, px, py, pw, ph);
}

void PanelMovie::Message(int message, int a, int b, int c, int) {
    if (message == movie::kMovieButtonDown || message == movie::kMovieButtonUp) {
        // One number names what lies under the pointer: -100 nothing, -1 the close box, 1000 + i a
        // button, 2000 + i a row. The tests run in that order and the first hit wins.
        int target = -100;
        int cx, cy, cs;
        CloseBox(&cx, &cy, &cs);
        if (Inside(b, c, cx, cy, cs, cs))
            target = -1;
        for (int i = 0; target == -100 && i < static_cast<int>(buttons_.size()); ++i) {
            int x, y, w, h;
            if (ButtonRect(i, &x, &y, &w, &h) && Inside(b, c, x, y, w, h))
                target = 1000 + i;
        }
        for (int i = 0; target == -100 && i < static_cast<int>(rows_.size()); ++i) {
            int x, y, w, h;
            if (RowRect(i, &x, &y, &w, &h) && Inside(b, c, x, y, w, h))
                target = 2000 + i;
        }
        if (message == movie::kMovieButtonDown) {
            // A press on nothing is stored too, so releasing over a button afterwards does not
            // count as a click on it.
            pressed_ = target;
            return;
        }
        // A click is a press and a release on the same thing.
        const int was = pressed_;
        // Cleared before the checks and commands below, so one press can lead to at most one
        // click.
        pressed_ = -100;
        if (a != 0 && a != 15)
            return;  // the left button (and its double click) only
        if (target != was || target == -100)
            return;
        if (target == -1) {
            SendCommand("CloseFlash", "");
        } else if (target >= 2000) {
            selected_ = target - 2000;
            OnRowClick(selected_);
            Refresh();
        } else {
            // Copy first: the host's answer may rebuild the buttons.
            const PanelButton button = buttons_[target - 1000];
            SendCommand(button.command.c_str(), button.argument.c_str());
        }
        return;
    }
    if (message == movie::kMovieKeyDown && TakesText()) {
        if (a == kVkBack) {
            if (!typed_.empty())
                typed_.pop_back();
        } else if (a == kVkReturn) {
            // The line is copied and the box emptied before the hook runs; the Refresh after it
            // then builds buttons from the emptied text.
            const std::string line = typed_;
            typed_.clear();
            OnTypedLine(line);
            Refresh();
        } else if (const char ch = TypedChar(a); ch && typed_.size() < 64) {
            typed_ += ch;
        }
        return;
    }
    if (message == movie::kMovieReset) {
        // The ready flag is left alone, so a reset does not send the ready command again.
        typed_.clear();
        selected_ = -1;
        OnReset();
        Refresh();
    }
}

void PanelMovie::SetRows(std::vector<std::string> rows) {
    if (rows.size() > kMaxRows)
        rows.resize(kMaxRows);
    rows_ = std::move(rows);
    // The selection is a row index and survives a rebuild as long as that row still exists.
    if (selected_ >= static_cast<int>(rows_.size()))
        selected_ = -1;
}

void PanelMovie::SetButtons(std::vector<PanelButton> buttons) {
    buttons_ = std::move(buttons);
}

// Text beyond kMaxText is cut, and rows beyond kMaxRows are dropped silently.
void PanelMovie::AddRow(const std::string& text) {
    if (rows_.size() < kMaxRows)
        rows_.push_back(text.size() > kMaxText ? text.substr(0, kMaxText) : text);
}

// Breaks between words. If 8 characters fit, "one two three" grows to "one two", then " three"
// would overflow, so that row is added and "three" starts the next.
void PanelMovie::AddWrapped(const std::string& text) {
    const int room = std::max(40, place_.width - 2 * kPad);
    std::string line;
    size_t i = 0;
    while (i < text.size() && rows_.size() < kMaxRows) {
        // A line break ends the row even when it is empty, so blank lines in the text are kept.
        if (text[i] == '\n') {
            AddRow(line);
            line.clear();
            ++i;
            continue;
        }
        // The next word (with the spaces before it).
        size_t end = i;
        while (end < text.size() && text[end] == ' ')
            ++end;
        while (end < text.size() && text[end] != ' ' && text[end] != '\n')
            ++end;
        const std::string word = text.substr(i, end - i);
        // An empty line takes the word whatever its width, so an overlong word gets a row of its
        // own, unsplit.
        if (!line.empty() && TextWidth(line + word) > room) {
            AddRow(line);
            // The spaces before the word are dropped at the start of a new row; a word of spaces
            // alone leaves the row empty.
            line = word.substr(word.find_first_not_of(' ') == std::string::npos ? word.size()
                                                                                : word.find_first_not_of(' '));
        } else {
            line += word;
        }
        i = end;
    }
    // Adds the last row, which no line break ended; text ending in a break gets no extra blank
    // row.
    if (!line.empty())
        AddRow(line);
}

}  // namespace flash_movies
