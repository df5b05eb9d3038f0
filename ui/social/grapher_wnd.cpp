// The Grapher popup: its message, bars, markup text, radar faction picture, painting and the "BuildGraph" command.
#include "ui/social/grapher_wnd.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gui/glyph.h"
#include "gui/glyph_class.h"
#include "gui/glyph_message.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/control_helpers.h"
#include "net/packet_buffer.h"
#include "platform/gfx/gfx_types.h"
#include "render/v3d_2d.h"
#include "render/v3d_device.h"
#include "render/v3d_font.h"
#include "ui/social/score_wnds.h"

namespace {

// Set only when Build succeeds, so TheGrapherWnd() never hands out a half-built window. A later
// successful Build replaces it.
GrapherWnd* g_grapherWindow = nullptr;

// Bits of the message's own flags byte, kept in flags_. The next two lines are the bits of each
// bar record's flags byte, a separate set: 0x20 announces the bar section here but hides a bar
// there.
constexpr uint8_t kClearAndShow = 0x80, kClear = 0x40, kTitle = 8, kMarkup = 0x10, kBars = 0x20, kAltMode = 4;
constexpr uint8_t kBarValue = 1, kBarMarker = 2, kBarNumber = 4, kBarLabel = 8, kBarColour = 0x10, kBarRemove = 0x40;
constexpr uint8_t kBarHidden = 0x20;
// Scales 100 percent to the 220 pixel column that PaintBars draws; the two must change together.
constexpr double kPixelsPerPercent = 2.2;
constexpr int32_t kTextBoxX = 15, kTextBoxY = 15, kTextBoxWidth = 160, kTextBoxHeight = 260;
constexpr int32_t kMaxBarValue = 100;
constexpr size_t kFactionNameMax = 63;

std::string Cut(const char* text, size_t max) {
    if (!text)
        return std::string();
    return std::string(text, strnlen(text, max));
}

// A string field of the message, keeping at most max characters (the whole field is consumed).
std::string ReadField(PacketBuffer* in, size_t max) {
    std::vector<char> text(max + 1, '\0');
    in->ReadString(text.data(), int(text.size()));
    return std::string(text.data());
}

int32_t Height(int32_t percent) {
    // The cast drops the fraction: 33 percent is 72.6 pixels and gives 72.
    return int32_t(percent * kPixelsPerPercent);
}

// Red is in the lowest byte and the top byte is ignored: 0xFF0050FF gives 255, 80, 0.
void Rgb(int32_t colour, int32_t* r, int32_t* g, int32_t* b) {
    *r = colour & 0xFF;
    *g = colour >> 8 & 0xFF;
    *b = colour >> 16 & 0xFF;
}

}  // namespace

GrapherLinks& GrapherWnd::Links() {
    static GrapherLinks links;
    return links;
}

GrapherWnd* TheGrapherWnd() {
    return g_grapherWindow;
}

GrapherWnd::~GrapherWnd() {
    // Another Grapher may have been built since; its pointer must survive the end of this one.
    if (g_grapherWindow == this)
        g_grapherWindow = nullptr;
}

bool GrapherWnd::Build(GrapherWnd* w, Glyph* parent) {
    if (!w || !BuildFrameSimple(w, parent, kWindowId, kFrameFlags, kX, kY, kWidth, kHeight, "Grapher") || !w->client)
        return false;
    w->Show(false, false);
    // A missing text box does not fail the build: every later use asks TextBox() and copes with
    // null.
    if (Glyph* box = CreateControl(w->client, MLEditClassId, kTextBoxWidth, kTextBoxHeight, kTextBoxX, kTextBoxY,
                                   kTextId, "", nullptr, nullptr)) {
        if (Glyph* edit = MLEdit::GetEdit(box)) {
            Edit::SetReadOnly(edit, 1);
            Edit::SetWordWrap(edit, 1);
            // Lines break at a real newline, which SetMarkupText puts between title and body, and
            // at the two typed characters backslash and n.
            Edit::AddLineBreakToken(edit, "\n");
            Edit::AddLineBreakToken(edit, "\\n");
        }
    }
    g_grapherWindow = w;
    return true;
}

Glyph* GrapherWnd::TextBox() const {
    return client ? Glyph::FindChildById(client, kTextId) : nullptr;
}

std::string GrapherWnd::BoxText() const {
    char text[kTextMax + 64] = {};
    if (Glyph* box = TextBox())
        MLEdit::GetText(box, text, int32_t(sizeof text));
    return text;
}

GrapherBar* GrapherWnd::Find(uint8_t id) {
    for (GrapherBar& bar : bars_)
        if (bar.id == id)
            return &bar;
    return nullptr;
}

const GrapherBar* GrapherWnd::FindBar(uint8_t id) const {
    return const_cast<GrapherWnd*>(this)->Find(id);
}

bool GrapherWnd::AddBar(uint8_t id, uint8_t flags, int32_t value, int32_t number, int32_t marker, int32_t colour,
                        const char* label) {
    // Id 0 ends the bar list in a message, so no bar may carry it. False for an id already present
    // is what sends ReadBars and RunBuildGraph on to UpdateBar.
    if (id == 0 || Find(id))
        return false;
    GrapherBar bar;
    bar.id = id;
    bar.flags = flags;
    // Values from 101 to 255 are kept here; Geometry caps them at 100 when drawing.
    bar.value = uint8_t(std::clamp(value, 0, 255));
    // A field the server left out reads as none on a new bar: no number above it (not "-1"), no marker line
    // (not one above the column with its percentage taken against 101).
    bar.number = number == kAbsentNumber ? 0 : number;
    // Marker 0 means none, and anything outside 0-100 becomes 0: the 150 passed by RunBuildGraph
    // gives a bar without a marker line.
    bar.marker = marker > kMaxBarValue || marker < 0 ? 0 : marker;
    bar.colour = colour;
    bar.label = Cut(label, GrapherBar::kLabelMax);
    bars_.push_back(std::move(bar));
    return true;
}

bool GrapherWnd::UpdateBar(uint8_t id, int32_t colour, int32_t number, uint8_t flags, int32_t value, int32_t marker) {
    GrapherBar* bar = Find(id);
    if (!bar)
        return false;
    // The flags are replaced on every update, so a record without the hidden bit shows a hidden
    // bar again. The other fields change only when their argument is usable: -1 keeps the colour
    // or number, and a value or marker outside 0-100 keeps the old one rather than being clamped.
    bar->flags = flags;
    if (colour != -1)
        bar->colour = colour;
    if (number != -1)
        bar->number = number;
    if (value >= 0 && value <= kMaxBarValue)
        bar->value = uint8_t(value);
    if (marker >= 0 && marker <= kMaxBarValue)
        bar->marker = marker;
    return true;
}

void GrapherWnd::RenameBar(uint8_t id, const char* label) {
    GrapherBar* bar = Find(id);
    if (bar && label && label[0])
        bar->label = Cut(label, GrapherBar::kLabelMax);
}

bool GrapherWnd::RemoveBar(uint8_t id) {
    const auto it = std::find_if(bars_.begin(), bars_.end(), [id](const GrapherBar& b) { return b.id == id; });
    if (it == bars_.end())
        return false;
    // Erasing keeps the order of the rest. A bar's column follows from its place in the vector, so
    // the bars behind the removed one move up a place.
    bars_.erase(it);
    return true;
}

// Drops the bars and the box text and restores the basic size, but leaves text_ and the radar
// state alone.
void GrapherWnd::ClearRows() {
    bars_.clear();
    if (glyph)
        Frame::SetClientSize(glyph, kWidth, kHeight);
    if (Glyph* box = TextBox())
        MLEdit::SetText(box, "");
}

void GrapherWnd::ReadBars(PacketBuffer* in) {
    // Every record takes at least its id byte: the loop ends with the message. A record cut short is dropped and
    // ends the reading (its remaining bytes are no record of their own).
    while (in->BytesLeft() > 0) {
        const uint8_t id = in->ReadUInt8();
        if (id == 0)
            break;
        const uint8_t flags = in->ReadUInt8();
        // A removal record ends after its flags byte; any other bits in it are ignored and no
        // fields are read for them.
        if (flags & kBarRemove) {
            RemoveBar(id);
            continue;
        }
        // The least the announced fields can take, with a label counted as one byte: flags 0x1F
        // need 4 + 1 + 1 + 4 + 1 = 11 bytes. Checking before any read keeps a cut record from
        // changing a bar halfway.
        const int needed = (flags & kBarColour ? 4 : 0) + (flags & kBarValue ? 1 : 0) + (flags & kBarMarker ? 1 : 0) +
                           (flags & kBarNumber ? 4 : 0) + (flags & kBarLabel ? 1 : 0);
        if (in->BytesLeft() < needed)
            return;
        int32_t colour = kAbsentColour, value = kAbsentValue, marker = kAbsentValue, number = kAbsentNumber;
        std::string label;
        // The fields come as colour, value, marker, number, label, which is not the order of their
        // bits.
        if (flags & kBarColour)
            colour = in->ReadInt32();
        if (flags & kBarValue)
            value = in->ReadUInt8();
        if (flags & kBarMarker)
            marker = in->ReadUInt8();
        if (flags & kBarNumber)
            number = in->ReadInt32();
        if (flags & kBarLabel) {
            label = ReadField(in, GrapherBar::kLabelMax);
            // UpdateBar takes no label, so a bar that already exists is renamed here. For a new id
            // this finds nothing, and AddBar sets the label below.
            RenameBar(id, label.c_str());
        }
        if (!AddBar(id, flags, value, number, marker, colour, label.c_str()))
            UpdateBar(id, colour, number, flags, value, marker);
    }
}

void GrapherWnd::HandleMessage(PacketBuffer* in, int32_t m, int32_t dataVersion) {
    if (!in)
        return;
    // The two numbers are absent only from version 27 on with m of 2 or more. Reading them there
    // would shift every field that follows.
    if (dataVersion < 27 || m < 2) {
        valueB_ = in->ReadInt32();
        valueA_ = in->ReadInt32();
    } else {
        valueA_ = valueB_ = 0;
    }
    in->ReadUInt8();  // not used
    flags_ = in->ReadUInt8();
    if (flags_ & kClearAndShow) {
        ClearRows();
        // Tests what earlier markup left behind: this message's markup is read further down, so a
        // faction first named in it does not set radarAsked_ here.
        if (radarWanted_)
            radarAsked_ = true;
    }
    if (flags_ & kClear)
        ClearRows();
    // The sections follow in this fixed order, title, markup, bars, and each is present only if
    // its bit is set. Clearing came first, so one message can empty the window and refill it.
    if (flags_ & kTitle)
        SetTitle(ReadField(in, kTitleMax).c_str(), true);
    if (flags_ & kMarkup)
        SetMarkupText(ReadField(in, kTextMax).c_str());
    if (flags_ & kBars)
        ReadBars(in);
    // Runs for every message, so it has the last word over the ShowRadar call inside
    // SetMarkupText.
    ShowRadar(radarWanted_ && radarAsked_);
    if (flags_ & kClearAndShow)
        Show(true, true);
}

void GrapherWnd::ShowRadar(bool show) {
    radarShown_ = show;
    // The mode comes from flags_ of the latest message, even when the call comes from
    // RunBuildGraph.
    if (ScoreRadar().showFactionIcon)
        ScoreRadar().showFactionIcon(show, show ? radarPicture_.c_str() : nullptr,
                                     flags_ & kAltMode ? kRadarModeAlt : kRadarMode);
}

void GrapherWnd::SetMarkupText(const char* markup) {
    // The form is a tag with sound and faction, then title and body. "<12/Wolf>|Hello|World" gives
    // sound 12, faction "Wolf" and the box text "Hello", newline, "World". Text ahead of the tag
    // is dropped.
    std::string text = Cut(markup, kTextMax);
    if (text.empty()) {
        text_.clear();
        if (Glyph* box = TextBox())
            MLEdit::SetText(box, "");
        return;
    }
    int16_t sound = -1;
    std::string faction;
    const size_t open = text.find('<');
    if (open != std::string::npos) {
        const size_t slash = text.find('/', open + 1);
        const size_t close = text.find('>', open + 1);
        const size_t end = slash != std::string::npos ? slash : close;
        if (end != std::string::npos) {
            // Clamped before the cast, so 40000 becomes 32767 instead of wrapping to a negative
            // number. Without a tag the sound stays -1.
            sound = int16_t(std::clamp(std::atol(text.substr(open + 1, end - open - 1).c_str()), -1L, 32767L));
            if (text[end] == '/') {
                const size_t nameEnd = text.find('>', end + 1);
                faction = Cut(
                    text.substr(end + 1, nameEnd == std::string::npos ? std::string::npos : nameEnd - end - 1).c_str(),
                    kFactionNameMax);
                text = nameEnd == std::string::npos ? std::string() : text.substr(nameEnd + 1);
            } else {
                text = text.substr(end + 1);
            }
        } else {
            text = text.substr(open + 1);
        }
    }
    std::string title, shown = text;
    if (!text.empty() && text[0] == '|') {
        const size_t bar = text.find('|', 1);
        // Without a second bar all the rest is the title and the body is empty.
        title = text.substr(1, bar == std::string::npos ? std::string::npos : bar - 1);
        const std::string body = bar == std::string::npos ? std::string() : text.substr(bar + 1);
        shown = title + "\n" + body;
    }
    if (Glyph* box = TextBox())
        MLEdit::SetText(box, shown.c_str());
    if (!title.empty() && Links().messageLine)
        Links().messageLine(title.c_str(), sound);
    // Only the title is kept; text without a leading bar leaves this empty and sends no message
    // line, though the box shows it.
    text_ = title;
    // Markup without a faction leaves an earlier radar picture in force.
    if (!faction.empty()) {
        radarWanted_ = true;
        radarPicture_ = "faction_" + faction;
        ShowRadar(true);
    }
}

GrapherBarGeometry GrapherWnd::Geometry(const GrapherBar& bar, int32_t k, int32_t n, int32_t x, int32_t y) {
    GrapherBarGeometry g;
    // Up to three bars get one spare slot, and from eight on the width stops shrinking. One bar
    // gives 2 slots of 75 pixels, three give 4 of 37, eight or more give 8 of 18.
    g.slots = n < 4 ? n + 1 : std::min(n, 8);
    g.columnWidth = 150 / std::max(g.slots, 1);
    // k counts from 1, and each bar advances two widths, leaving a gap as wide as a column. With
    // three bars the first starts at x + 165 + 74.
    g.x = x + 165 + 2 * g.columnWidth * k;
    g.columnY = y + 65;
    const int32_t value = std::min<int32_t>(bar.value, kMaxBarValue);
    g.valueHeight = Height(value);
    // The columns end at y + 285, which is 65 + 220, and heights are measured up from there:
    // marker 50 lies at y + 175.
    g.markerY = y + 285 - Height(bar.marker);
    // With a marker the percentage is the value's share of it, so value 50 against marker 80 reads
    // 62 and can pass 100 for values above the marker. The zero test also prevents a division by
    // zero.
    g.percent = bar.marker != 0 ? int32_t(double(value) / bar.marker * 100.0) : value;
    return g;
}

std::string GrapherWnd::NumberText(int32_t number) {
    char text[32];
    // 9999 is written in full, 12345 as "12k"; the remainder is cut, not rounded.
    if (number > 9999)
        std::snprintf(text, sizeof text, "%dk", number / 1000);
    else
        std::snprintf(text, sizeof text, "%d", number);
    return text;
}

void GrapherWnd::PaintBars() {
    const int32_t n = int32_t(bars_.size());
    if (glyph) {
        int32_t width = 0, height = 0;
        GetClientSize(this, &width, &height);
        // The width follows the number of bars, hidden ones included, and is changed only when it
        // differs, before the position is read for drawing.
        const int32_t wanted = ClientWidthFor(n);
        if (width != wanted || height != kHeight)
            Frame::SetClientSize(glyph, wanted, kHeight);
    }
    int32_t X = 0, Y = 0;
    GetPosition(this, &X, &Y);
    V3DFONT* font = GlyphClass::GetDefaultFontFace();
    const int32_t line = font ? V3D_GetFontHeight(font) : 0;
    // The old render states and blend mode are kept and put back after the loop, so later drawing
    // is not affected. An early return in between would leave them changed.
    const uint32_t alphaTest = V3D_SetRenderState(gfx::RS_ALPHATESTENABLE, 0);
    const uint32_t blending = V3D_SetRenderState(gfx::RS_ALPHABLENDENABLE, 1);
    const int32_t blend = V3D_GetBlendMode();
    V3D_SetBlendMode(int32_t(gfx::BLEND_SRCALPHA << 8 | gfx::BLEND_INVSRCALPHA));
    V3D_SetTextColorRGBA(255, 255, 255, 255);
    for (int32_t k = 1; k <= n; ++k) {
        const GrapherBar& bar = bars_[size_t(k - 1)];
        // A hidden bar still counts in k and n, so its slot stays empty and the others do not
        // move.
        if (bar.flags & kBarHidden)
            continue;
        const GrapherBarGeometry g = Geometry(bar, k, n, X, Y);
        const int32_t c = g.columnWidth, centre = g.x + c / 2;
        int32_t r = 0, gr = 0, b = 0;
        Rgb(bar.colour, &r, &gr, &b);
        V3D_FillRect(g.x, g.columnY, c, 220, 0, 0, 0, 76);
        V3D_DrawRect(g.x, g.columnY, c, 220, r, gr, b, 255);
        V3D_FillRect(g.x, Y + 285 - g.valueHeight, c, g.valueHeight, r, gr, b, 102);
        if (font && bar.number != 0) {
            const std::string number = NumberText(bar.number);
            V3D_DrawString(font, centre - V3D_GetStringWidth(number.c_str(), font) / 2, Y + 62 - line, 0,
                           number.c_str());
        }
        if (font && !bar.label.empty())
            V3D_DrawString(font, centre - line - 8, Y + 270, 0, bar.label.c_str());
        if (bar.marker != 0)
            V3D_FillRect(g.x - 4, g.markerY, c + 8, 3, r, gr, b, 127);
        if (font) {
            char text[32];
            std::snprintf(text, sizeof text, "%d%%", g.percent);
            V3D_DrawString(font, centre - 10, Y + 275 + line, 0, text);
        }
    }
    V3D_SetBlendMode(blend);
    V3D_SetRenderState(gfx::RS_ALPHABLENDENABLE, blending);
    V3D_SetRenderState(gfx::RS_ALPHATESTENABLE, alphaTest);
}

int32_t GrapherWnd::OnEvent(Glyph* g, int32_t message, intptr_t* args) {
    // Bars are drawn after the client's own painting so that they lie on top of it; the event
    // still goes on to the base class.
    if (message == GM_PAINT_AFTER && g == client && IsVisible(this))
        PaintBars();
    return GameWindow::OnEvent(g, message, args);
}

void GrapherWnd::RunBuildGraph(const char* args) {
    if (!args || !args[0]) {
        Show(true, true);
        return;
    }
    int row = -1, value = -1;
    char text[256] = {};
    // The text is the third field, so "-2 0 Hello" needs its middle number for the text to be
    // read. Fields not given keep their starting values.
    std::sscanf(args, "%d %d %255[^\n]", &row, &value, text);
    if (row >= 0 && value >= 0) {
        // Rows above 255 all land on id 255. Row 0 does nothing, since AddBar refuses it and
        // UpdateBar finds no such bar.
        const uint8_t id = uint8_t(std::min(row, 255));
        if (!AddBar(id, 0, value, 200, 150, int32_t(0xFF0050FFu), text)) {
            UpdateBar(id, -1, -1, 0, value, -1);
            RenameBar(id, text);
        }
    } else if (row >= 0 && value == -1) {
        // Reached with a row alone, as in "3", because value starts at -1.
        RemoveBar(uint8_t(std::min(row, 255)));
    } else if (row == -2) {
        SetMarkupText(text);
    } else if (row == -3) {
        for (int i = 1; i <= 10; ++i) {
            char label[16];
            std::snprintf(label, sizeof label, "Row %d", i);
            // Running the test again updates the ten bars instead of adding more. Row 10 has value
            // 100 against marker 50 and number 10000, so it shows 200% and "10k".
            if (!AddBar(uint8_t(i), 0, i * 10, i * 1000, 50, int32_t(0xFF0050FFu), label))
                UpdateBar(uint8_t(i), -1, i * 1000, 0, i * 10, 50);
        }
        SetMarkupText("|Test Graph|Ten test rows of rising value.");
    } else if (row == -4) {
        ClearRows();
    } else if (row == -5) {
        ClearRows();
        // ClearRows leaves the radar flags set, so they are reset here; otherwise the next
        // clear-and-show message would bring the picture back.
        radarWanted_ = radarAsked_ = false;
        ShowRadar(false);
    }
}

bool ReadGrapherMessage(PacketBuffer* in, int32_t m, int32_t dataVersion) {
    GrapherWnd* w = TheGrapherWnd();
    // Without a window nothing is read from the message, and false tells the caller so.
    if (!w)
        return false;
    w->HandleMessage(in, m, dataVersion);
    return true;
}
