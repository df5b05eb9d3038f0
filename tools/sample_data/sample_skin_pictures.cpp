// The sample skins' control sheet: the nine-piece frames of windows (a dark translucent panel with a lighter border
// under a title band), buttons (raised, sunken and outlined in gold under the pointer), edit fields and list boxes;
// one-texel colour swatches for the backgrounds; scroll arrows and check box marks. Each piece is drawn whole and then
// cut into the frame's eight bitmaps, with a one-texel rim copied from its edge so that filtering never reaches a
// neighbour. The material file names every bitmap and gives the skin's "default" palette.
#include "tools/sample_data/sample_skin_pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

#include "tools/terrain_writer.h"

namespace sample_data {
namespace {

struct Rgba {
    uint8_t r, g, b, a;
};

// A picture sheet: its texture's name in the material file, its file in the archive, its size in texels.
struct SheetKind {
    const char* texture;
    const char* file;
    int width, height;
};
constexpr SheetKind kControlSheet{"grfx_controls", "Images\\skin_controls.tga", 256, 256};
constexpr SheetKind kVitalsSheet{"grfx_vitals", "Images\\skin_vitals.tga", 512, 512};
constexpr SheetKind kRadarSheet{"grfx_radar", "Images\\skin_radar.tga", 512, 256};
// The stretched middle of every frame piece cell, in texels.
constexpr int kMiddle = 8;

// The look: a dark translucent panel, a light rim, raised button faces, dark translucent fields.
constexpr Rgba kPanel{22, 26, 38, 235};
constexpr Rgba kRim{170, 185, 220, 255};
constexpr Rgba kRimShadow{10, 12, 18, 235};
constexpr Rgba kTitleTop{64, 76, 112, 240}, kTitleBottom{36, 44, 66, 240};
constexpr Rgba kTitleLine{110, 125, 165, 255};
constexpr Rgba kFace{62, 74, 106, 255};
constexpr Rgba kField{8, 10, 16, 170};
constexpr Rgba kFieldRim{96, 108, 140, 255}, kFieldShadow{12, 14, 22, 230};
constexpr Rgba kHeader{50, 60, 85, 255};
constexpr Rgba kTrack{16, 18, 28, 200}, kKnob{95, 110, 150, 255};
constexpr Rgba kMark{226, 230, 238, 255}, kGold{240, 210, 120, 255};
constexpr Rgba kClear{0, 0, 0, 0};

// One picture of the sheet. A frame (borders above 0) is cut into the eight bitmaps of each base name; any other
// picture is one bitmap under each name.
struct Piece {
    std::vector<std::string> names;
    int width = 0, height = 0;
    std::function<Rgba(int x, int y)> colour;  // x, y from the picture's top left
    int left = 0, top = 0, right = 0, bottom = 0;
};

Piece Frame(std::vector<std::string> bases, int left, int top, int right, int bottom,
            std::function<Rgba(int x, int y, int w, int h)> colour) {
    const int w = left + kMiddle + right, h = top + kMiddle + bottom;
    return {std::move(bases), w, h, [=](int x, int y) { return colour(x, y, w, h); }, left, top, right, bottom};
}

Piece Swatch(const char* name, Rgba c) {
    return {{name}, 1, 1, [c](int, int) { return c; }};
}

// Distance from the picture's nearest side.
int Inset(int x, int y, int w, int h) {
    return std::min({x, y, w - 1 - x, h - 1 - y});
}

Rgba Mix(Rgba a, Rgba b, double t) {
    auto m = [t](uint8_t p, uint8_t q) { return uint8_t(std::lround(p + (q - p) * t)); };
    return {m(a.r, b.r), m(a.g, b.g), m(a.b, b.b), m(a.a, b.a)};
}

// The window: rim, shadow line, a title band `top` texels high with a line under it, the panel everywhere else.
Piece WindowFrame(const char* base, int side, int top) {
    return Frame({base}, side, top, side, side, [top](int x, int y, int w, int h) {
        switch (Inset(x, y, w, h)) {
            case 0:
                return kRim;
            case 1:
                return kRimShadow;
            default:
                if (y < top - 1)
                    return Mix(kTitleTop, kTitleBottom, double(y) / (top - 1));
                return y == top - 1 ? kTitleLine : kPanel;
        }
    });
}

// A button's three-texel border: an outline, then a bevel lit from the top left (raised) or the bottom right
// (sunken), then the face.
Piece ButtonFrame(const char* base, Rgba outline, Rgba lit, Rgba shaded, bool sunken) {
    return Frame({base}, 3, 3, 3, 3, [=](int x, int y, int w, int h) {
        const int inset = Inset(x, y, w, h);
        if (inset == 0)
            return outline;
        if (inset > 1)
            return kFace;
        const bool topLeft = (y == 1 && x < w - 2) || (x == 1 && y < h - 2);
        return topLeft != sunken ? lit : shaded;
    });
}

// A scroll arrow: a dark square with a light triangle pointing `direction` (0 up, 1 down, 2 left, 3 right).
Piece Arrow(const std::string& name, int direction, Rgba back, Rgba mark) {
    constexpr int kSide = 14;
    return {{name}, kSide, kSide, [=](int x, int y) {
                if (Inset(x, y, kSide, kSide) == 0)
                    return kFieldRim;
                int u = x, v = y;  // as for an arrow pointing up
                if (direction == 1)
                    v = kSide - 1 - y;
                else if (direction == 2)
                    u = y, v = x;
                else if (direction == 3)
                    u = y, v = kSide - 1 - x;
                const bool ink = v >= 4 && v <= 9 && std::abs(2 * u - (kSide - 1)) <= 2 * (v - 4) + 1;
                return ink ? mark : back;
            }};
}

// A check box (square) or radio button (round) mark, 14 x 14, with or without its tick or dot.
Piece CheckMark(const char* name, bool round, bool checked) {
    constexpr int kSide = 14;
    return {{name}, kSide, kSide, [=](int x, int y) {
                const double cx = x - 6.5, cy = y - 6.5;
                const double r = std::hypot(cx, cy);
                if (round ? r > 6.8 : false)
                    return kClear;
                const bool rim = round ? r > 5.6 : Inset(x, y, kSide, kSide) == 0;
                if (rim)
                    return kRim;
                bool ink = false;
                if (checked && round)
                    ink = r < 3.0;
                else if (checked)  // a tick from (3, 7) down to (6, 10) and up to (11, 3)
                    ink = (x >= 3 && x <= 6 && std::abs(y - (x + 4)) <= 1) ||
                          (x >= 6 && x <= 11 && std::abs(y - (16 - x)) <= 1);
                return ink ? kMark : Rgba{10, 12, 20, 230};
            }};
}

// A title-bar button, 14 x 14: a light rim round a face with its mark (a cross to close, a bar to minimise).
enum class TitleMark { kCross, kBar };
Piece TitleButton(const std::string& name, Rgba face, TitleMark mark) {
    constexpr int kSide = 14;
    return {{name}, kSide, kSide, [=](int x, int y) {
                if (Inset(x, y, kSide, kSide) == 0)
                    return kRim;
                const bool ink = mark == TitleMark::kCross
                                     ? x >= 3 && x <= 10 && (std::abs(x - y) <= 0 || std::abs(x + y - 13) <= 0)
                                     : x >= 3 && x <= 10 && y >= 9 && y <= 10;
                return ink ? kMark : face;
            }};
}

std::vector<Piece> Pieces() {
    std::vector<Piece> pieces;
    pieces.push_back(WindowFrame("window", 6, 22));
    // The game windows' frames: titled, untitled with title-bar buttons, and tooltip-style; and the title-bar
    // buttons' pictures (a window's close and minimise boxes take their size from "closeup").
    pieces.push_back(WindowFrame("titlewin_", 6, 22));
    pieces.push_back(WindowFrame("window2", 6, 16));
    pieces.push_back(WindowFrame("tooltip", 3, 3));
    for (const char* state : {"up", "hvr", "down"}) {
        const Rgba back = state[0] == 'h' ? kKnob : state[0] == 'd' ? kRimShadow : kFace;
        pieces.push_back(TitleButton(std::string("close") + state, back, TitleMark::kCross));
        pieces.push_back(TitleButton(std::string("min") + state, back, TitleMark::kBar));
    }
    pieces.push_back(ButtonFrame("btnup", {120, 135, 175, 255}, {150, 165, 205, 255}, {28, 34, 50, 255}, false));
    pieces.push_back(ButtonFrame("btndn", {120, 135, 175, 255}, {100, 115, 150, 255}, {20, 24, 36, 255}, true));
    pieces.push_back(ButtonFrame("btnov", kGold, {170, 185, 220, 255}, {28, 34, 50, 255}, false));
    pieces.push_back(Frame({"viewctrl", "listbox"}, 2, 2, 2, 2, [](int x, int y, int w, int h) {
        const int inset = Inset(x, y, w, h);
        return inset == 0 ? kFieldRim : inset == 1 ? kFieldShadow : kField;
    }));
    const char* directions[4] = {"up", "down", "left", "right"};
    for (int d = 0; d < 4; ++d) {
        const std::string base = std::string("scroll") + directions[d] + "arrow";
        pieces.push_back(Arrow(base, d, {40, 48, 70, 255}, kMark));
        pieces.push_back(Arrow(base + "on", d, {24, 28, 42, 255}, kMark));
        pieces.push_back(Arrow(base + "over", d, {56, 66, 96, 255}, kGold));
    }
    pieces.push_back(CheckMark("checkboxcheck", false, true));
    pieces.push_back(CheckMark("checkboxuncheck", false, false));
    pieces.push_back(CheckMark("radiocheck", true, true));
    pieces.push_back(CheckMark("radiouncheck", true, false));
    pieces.push_back(Swatch("windowbg", kPanel));
    pieces.push_back(Swatch("btnbg", kFace));
    pieces.push_back(Swatch("viewctrlbg", kField));
    pieces.push_back(Swatch("listboxeditbg", kField));
    pieces.push_back(Swatch("listboxbtnbg", kHeader));
    pieces.push_back(Swatch("scrollbg", kTrack));
    pieces.push_back(Swatch("scrollknobbg", kKnob));
    // The world's overhead pictures: the chat balloon (stretched over its lines), the tail under the newest bubble
    // and the piece joining two bubbles; the target's health bar frame and bar.
    pieces.push_back({{"chat_balloon"}, 16, 16, [](int x, int y) {
                          return Inset(x, y, 16, 16) == 0 ? Rgba{90, 90, 90, 255} : Rgba{250, 250, 240, 240};
                      }});
    pieces.push_back({{"chat_tail"}, 12, 10, [](int x, int y) {
                          return std::abs(2 * x - 11) <= 2 * (9 - y) ? Rgba{250, 250, 240, 240} : kClear;
                      }});
    // Item slot backgrounds (the slots tint them grey) and the glow of a slot an item being dragged fits.
    for (const char* name : {"iconbak1", "iconbak2", "iconbak3"})
        pieces.push_back({{name}, 16, 16, [](int x, int y) {
                              return Inset(x, y, 16, 16) == 0 ? Rgba{235, 240, 255, 255} : Rgba{170, 176, 192, 255};
                          }});
    pieces.push_back({{"iconbak1_glow"}, 16, 16, [](int x, int y) {
                          const int inset = Inset(x, y, 16, 16);
                          return inset < 3 ? Mix(kGold, Rgba{240, 210, 120, 60}, inset / 3.0) : Rgba{240, 210, 120, 40};
                      }});
    pieces.push_back({{"chat_connect"}, 6, 6, [](int, int) { return Rgba{250, 250, 240, 240}; }});
    // The money displays' coins, one before each group of digits (largest first): round chips of gold, silver, copper
    // and iron with a darker rim.
    constexpr Rgba kChipFaces[4] = {
        {236, 196, 70, 255}, {200, 204, 214, 255}, {206, 128, 74, 255}, {150, 150, 156, 255}};
    for (int i = 0; i < 4; ++i) {
        const std::string name = "chip" + std::to_string(i + 1);
        const Rgba face = kChipFaces[i];
        pieces.push_back({{name}, 12, 12, [face](int x, int y) {
                              const double r = std::hypot(x - 5.5, y - 5.5);
                              return r > 5.8 ? kClear : r > 4.6 ? Mix(face, Rgba{0, 0, 0, 255}, 0.45) : face;
                          }});
    }
    pieces.push_back({{"statblack"}, 50, 6, [](int, int) { return Rgba{0, 0, 0, 255}; }});
    pieces.push_back({{"statred"}, 50, 6, [](int x, int y) {
                          return Inset(x, y, 50, 6) == 0 ? Rgba{0, 0, 0, 255} : Rgba{210, 30, 30, 255};
                      }});
    // The activation bars (61 steps) and the action icons "icon01".."icon06": a dark rim round a face of its own
    // hue with a light diagonal, so a sweep or tint over an icon changes its pixels ("icon07" is the effect icon of
    // the vitals sheet).
    pieces.push_back({{"statgreen"}, 61, 6, [](int x, int y) {
                          return Inset(x, y, 61, 6) == 0 ? Rgba{0, 0, 0, 255} : Rgba{40, 200, 60, 255};
                      }});
    pieces.push_back({{"statyellow"}, 61, 6, [](int x, int y) {
                          return Inset(x, y, 61, 6) == 0 ? Rgba{0, 0, 0, 255} : Rgba{220, 200, 40, 255};
                      }});
    constexpr Rgba kIconFaces[6] = {{180, 60, 60, 255},  {60, 150, 70, 255},  {60, 90, 180, 255},
                                    {170, 140, 50, 255}, {140, 70, 160, 255}, {50, 150, 150, 255}};
    for (int i = 0; i < 6; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "icon%02d", i + 1);
        const Rgba face = kIconFaces[i];
        pieces.push_back({{name}, 32, 32, [face](int x, int y) {
                              if (Inset(x, y, 32, 32) == 0)
                                  return Rgba{12, 12, 16, 255};
                              return std::abs(x - y) <= 1 ? Rgba{235, 235, 235, 255} : face;
                          }});
    }
    return pieces;
}

// The "default" palette's entries that the interface reads for its own colours; every other entry is opaque white,
// which is what the windows use when a skin has no palette (the chat's channel colours among them).
struct PaletteEntry {
    int index;
    Rgba colour;
};
constexpr PaletteEntry kPalette[] = {
    {0, kMark},                  // money amounts (a window's client too, but this skin has "windowbg")
    {1, kMark},                  // text of edits and labels
    {2, kClear},                 // back colour of edit text: none
    {3, {16, 18, 26, 255}},      // selected text
    {4, {196, 208, 240, 255}},   // selection
    {5, kField},                 // a view control's background without "viewctrlbg"
    {7, {44, 52, 76, 255}},      // tab page
    {8, {90, 110, 170, 150}},    // list highlight
    {32, {22, 26, 38, 255}},     // game window background: opaque, a window covers what lies behind it
    {33, {170, 176, 190, 255}},  // inactive title
    {34, {255, 255, 255, 255}},  // active title
    {35, {190, 196, 210, 255}},  // tab label
    {36, {255, 255, 255, 255}},  // highlighted tab label
    {38, {190, 196, 210, 255}},  // tab button label
    {39, {255, 255, 255, 255}},  // highlighted tab button label
    {65, {235, 100, 90, 255}},   // character sheet: a value below a requirement
    {66, {130, 225, 130, 255}},  // character sheet: a changed value
    {70, kHeader},               // list header
    {71, {34, 40, 58, 235}},     // character sheet: the bottom panel
    {72, kGold},                 // character sheet: the points labels
    {73, kMark},                 // character sheet: ordinary text
    {76, {80, 100, 160, 200}},   // menu highlight
    {83, kFace},                 // face of a button without pictures
    {85, {130, 134, 146, 255}},  // disabled label
    {95, {130, 134, 146, 255}},  // disabled popup item
    {111, kGold},                // a conversation's speaker name, over its shadow
    {112, {0, 0, 0, 200}},
    {113, {90, 110, 170, 200}},  // the highlighted answer's bar: blue behind its start, fading out to the right
    {114, {90, 110, 170, 110}},
    {115, {90, 110, 170, 0}},
    {116, kMark},  // an answer, and the highlighted one
    {117, {255, 236, 170, 255}},
};

// ---- The vitals panel -----------------------------------------------------------------------------------------------

// The panel at the top of the world's screen: a framed background with three bars (health red, stamina green, gamma
// blue) and their numbers to the right, the level dial (a gold ring) around the sub-level dial (a blue ring) with the
// level inside, the name along the top, and in the right-hand column the voice light, the mail buttons, the unspent
// points button and the total points. Each control's place is written to the skin's "Vitals" section below.
constexpr int kVitalsWidth = 320, kVitalsHeight = 84;
constexpr int kBarWidth = 120, kBarHeight = 14;

struct VitalsPlace {
    const char* prefix;  // the "Vitals" keys prefix_X and prefix_Y
    int x, y;
};
constexpr VitalsPlace kVitalsPlaces[] = {
    {"NAME", 60, 5},    {"LEVEL", 20, 30},       {"EXP_LEVEL", 6, 18},  {"EXP_SUBLEVEL", 12, 24},
    {"HEALTH", 60, 22}, {"NUM_HEALTH", 186, 22}, {"STAMINA", 60, 39},   {"NUM_STAMINA", 186, 39},
    {"ENERGY", 60, 56}, {"NUM_ENERGY", 186, 56}, {"SUBSTATUS", 214, 3}, {"VOIP", 276, 4},
    {"MAIL", 276, 22},  {"UNSPENT_AP", 272, 38}, {"TOTAL_AP", 276, 56},
};
constexpr int kNameWidth = 150;

// The companions' vitals windows ("Mount Vitals", which "Pet Vitals" falls back to): a framed background with the
// name along the top, the health and stamina bars under it and the information, repair or heal, and refuel, feed or
// stay/follow buttons side by side on the right. Each control's place is written to the skin's "Mount Vitals"
// section below.
constexpr int kMountVitalsWidth = 208, kMountVitalsHeight = 62;
constexpr int kMountBarWidth = 110, kMountBarHeight = 10;
constexpr int kMountButton = 24;
constexpr VitalsPlace kMountVitalsPlaces[] = {
    {"NAME", 8, 6},        {"HEALTH", 8, 26},     {"STAMINA", 8, 42},
    {"INVENTORY", 124, 26}, {"REPAIR", 150, 26}, {"REFUEL", 176, 26},
};
constexpr int kMountNameWidth = 192;

Piece Bar(const char* name, Rgba top, Rgba bottom, int width = kBarWidth, int height = kBarHeight) {
    return {{name}, width, height, [=](int x, int y) {
                const Rgba c = Mix(top, bottom, double(y) / (height - 1));
                return Inset(x, y, width, height) == 0 ? Mix(c, Rgba{0, 0, 0, 255}, 0.4) : c;
            }};
}

// A ring of the given outer and inner radius in a square picture, clear elsewhere.
Piece Ring(const char* name, int side, double outer, double inner, Rgba colour) {
    return {{name}, side, side, [=](int x, int y) {
                const double c = (side - 1) / 2.0;
                const double r = std::hypot(x - c, y - c);
                return r <= outer && r >= inner ? colour : kClear;
            }};
}

// A small picture button: an outline round a face.
Piece SmallButton(const std::string& name, int w, int h, Rgba outline, Rgba face) {
    return {{name}, w, h, [=](int x, int y) { return Inset(x, y, w, h) == 0 ? outline : face; }};
}

// An envelope: its rim and the flap's two lines from the top corners to the middle.
Piece Envelope(const std::string& name, Rgba ink, Rgba paper) {
    constexpr int kW = 18, kH = 12;
    return {{name}, kW, kH, [=](int x, int y) {
                const int left = x * (kH / 2) / (kW / 2), right = (kW - 1 - x) * (kH / 2) / (kW / 2);
                const bool flap = y == left || y == right;
                return Inset(x, y, kW, kH) == 0 || (flap && y <= kH / 2) ? ink : paper;
            }};
}

// The marks of the companions' buttons, drawn on a 24 x 24 face (x, y from its top left).
struct ButtonMark {
    const char* name;
    Rgba ink;
    bool (*at)(double x, double y);  // x, y from the face's middle
};
constexpr ButtonMark kCompanionButtons[] = {
    // A steering wheel: its rim and three spokes.
    {"vehic_steeringwheel", {226, 230, 238, 255},
     [](double x, double y) {
         const double r = std::hypot(x, y);
         return (r >= 6.5 && r <= 8.5) || (r <= 7 && (std::abs(y) <= 1 || (y > 0 && std::abs(x) <= 1)));
     }},
    // A spanner: a bar from corner to corner with an open jaw.
    {"vehic_repair", {200, 205, 215, 255},
     [](double x, double y) {
         const bool bar = std::abs(x - y) <= 1.5 && std::abs(x + y) <= 12;
         const double jx = x + 5, jy = y + 5;
         return bar || (std::hypot(jx, jy) <= 4 && std::abs(jx - jy) > 1.5);
     }},
    // A fuel drop.
    {"vehic_refuel", {240, 190, 60, 255},
     [](double x, double y) { return std::hypot(x, y - 2) <= 5 || (y < 2 && y > -8 && std::abs(x) <= (y + 8) / 2); }},
    // A red cross.
    {"mount_repair", {220, 50, 40, 255}, [](double x, double y) {
         return (std::abs(x) <= 2 && std::abs(y) <= 7) || (std::abs(y) <= 2 && std::abs(x) <= 7);
     }},
    // An apple with its stalk.
    {"mount_refuel", {90, 200, 80, 255},
     [](double x, double y) { return std::hypot(x, y + 1) <= 6 || (std::abs(x) <= 1 && y > 4 && y <= 8); }},
    // A hand held up: stay.
    {"pet_stay", {240, 210, 120, 255}, [](double x, double y) { return std::abs(x) <= 6 && std::abs(y) <= 6; }},
    // An arrow pointing on: follow.
    {"pet_follow", {240, 210, 120, 255},
     [](double x, double y) { return (std::abs(y) <= 1.5 && x >= -7 && x <= 2) || (x > 1 && x <= 7 && std::abs(y) <= 7 - x); }},
};

void CompanionVitalsPieces(std::vector<Piece>* pieces) {
    pieces->push_back({{"mountvitals_bkgd"}, kMountVitalsWidth, kMountVitalsHeight, [](int x, int y) {
                           switch (Inset(x, y, kMountVitalsWidth, kMountVitalsHeight)) {
                               case 0:
                                   return kRim;
                               case 1:
                                   return kRimShadow;
                               default:
                                   return kPanel;
                           }
                       }});
    pieces->push_back(Bar("mountvitals_health", {235, 70, 60, 255}, {160, 20, 20, 255}, kMountBarWidth,
                          kMountBarHeight));
    pieces->push_back(Bar("mountvitals_stamina", {90, 215, 90, 255}, {30, 120, 30, 255}, kMountBarWidth,
                          kMountBarHeight));
    for (const ButtonMark& mark : kCompanionButtons)
        for (const char* state : {"_up", "_dn", "_hvr"}) {
            const bool down = state[1] == 'd', over = state[1] == 'h';
            const Rgba outline = over ? kGold : kRim, face = down ? Rgba{36, 44, 66, 255} : kFace;
            pieces->push_back({{std::string(mark.name) + state}, kMountButton, kMountButton, [=](int x, int y) {
                                   if (Inset(x, y, kMountButton, kMountButton) == 0)
                                       return outline;
                                   const double c = (kMountButton - 1) / 2.0;
                                   return mark.at(x - c, y - c) ? mark.ink : face;
                               }});
        }
}

std::vector<Piece> VitalsPieces() {
    std::vector<Piece> pieces;
    pieces.push_back({{"vitals_bkgd"}, kVitalsWidth, kVitalsHeight, [](int x, int y) {
                          switch (Inset(x, y, kVitalsWidth, kVitalsHeight)) {
                              case 0:
                                  return kRim;
                              case 1:
                                  return kRimShadow;
                              default:
                                  return kPanel;
                          }
                      }});
    pieces.push_back(Bar("vitals_health", {235, 70, 60, 255}, {160, 20, 20, 255}));
    pieces.push_back(Bar("vitals_stamina", {90, 215, 90, 255}, {30, 120, 30, 255}));
    pieces.push_back(Bar("vitals_gamma", {90, 150, 245, 255}, {30, 60, 170, 255}));
    pieces.push_back(Ring("vitals_exp_fill", 44, 21.5, 17.0, kGold));
    pieces.push_back(Ring("vitals_exp", 32, 15.5, 11.5, {120, 170, 240, 255}));
    pieces.push_back(Ring("vitals_voip", 16, 7.5, 0.0, {90, 230, 110, 255}));
    pieces.push_back({{"vitals_substatus_1"}, 16, 16, [](int x, int y) {
                          return std::abs(2 * x - 15) + std::abs(2 * y - 15) <= 15 ? kGold : kClear;
                      }});
    const Rgba paper{200, 205, 215, 255}, ink{60, 66, 84, 255};
    for (const char* state : {"_up", "_dn", "_hvr"}) {
        const bool down = state[1] == 'd', over = state[1] == 'h';
        pieces.push_back(Envelope(std::string("vitals_mail") + state, over ? kGold : ink, down ? kKnob : paper));
        pieces.push_back(Envelope(std::string("vitals_mailactive") + state, over ? kRim : ink, down ? kKnob : kGold));
        pieces.push_back(SmallButton(std::string("vitals_btn") + state, 24, 16, over ? kGold : kRim,
                                     down ? Rgba{36, 44, 66, 255} : kFace));
    }
    // An effect and achievement icon (a red disc on amber), the achievement popup's background and the criteria
    // marks.
    pieces.push_back({{"icon07"}, 28, 28, [](int x, int y) {
                          const int dx = 2 * x - 27, dy = 2 * y - 27;
                          return dx * dx + dy * dy <= 16 * 16 ? Rgba{220, 40, 30, 255} : Rgba{250, 180, 40, 255};
                      }});
    pieces.push_back({{"achievement_bkgd"}, 300, 100, [](int x, int y) {
                          return Inset(x, y, 300, 100) == 0 ? kRim : Rgba{30, 36, 60, 230};
                      }});
    pieces.push_back({{"ok"}, 16, 16, [](int x, int y) { return std::abs(x - y) <= 1 || x + y == 15 ? kGold : kClear; }});
    pieces.push_back({{"next"}, 16, 16, [](int x, int y) { return x >= 4 && x <= 11 && y >= 4 && y <= 11 ? kRim : kClear; }});
    // The conversation answers' other two icons: an event (a gold diamond) and a cancel (a red cross).
    pieces.push_back({{"event"}, 16, 16, [](int x, int y) {
                          return std::abs(2 * x - 15) + std::abs(2 * y - 15) <= 12 ? kGold : kClear;
                      }});
    pieces.push_back({{"cancel"}, 16, 16, [](int x, int y) {
                          return (std::abs(x - y) <= 1 || std::abs(x + y - 15) <= 1) && x >= 3 && x <= 12
                                     ? Rgba{210, 60, 50, 255}
                                     : kClear;
                      }});
    CompanionVitalsPieces(&pieces);
    return pieces;
}


// The tactical map: its background (a panel with a row of buttons under the disc), the compass ring over the disc,
// the disc's mask, the player's arrow, the waypoint and objective marks, and the buttons' pictures.
constexpr int kRadarWidth = 148, kRadarHeight = 164, kRadarDisc = 128, kRadarButton = 14;

struct RadarButtonMark {
    const char* name;
    std::function<bool(int x, int y)> at;  // x, y from the button's middle, -6..6
};

std::vector<Piece> RadarPieces() {
    std::vector<Piece> pieces;
    pieces.push_back({{"radar_bkgd"}, kRadarWidth, kRadarHeight, [](int x, int y) {
                          switch (Inset(x, y, kRadarWidth, kRadarHeight)) {
                              case 0:
                                  return kRim;
                              case 1:
                                  return kRimShadow;
                              default:
                                  return kPanel;
                          }
                      }});
    const double r = kRadarDisc / 2.0;
    pieces.push_back({{"radar_direction"}, kRadarDisc, kRadarDisc, [r](int x, int y) {
                          const double d = std::hypot(x + 0.5 - r, y + 0.5 - r);
                          // The ring, with a gold tick at north.
                          if (d >= r - 3 && d <= r - 0.5)
                              return (std::abs(x + 0.5 - r) <= 2 && y < 8) ? kGold : kRim;
                          return kClear;
                      }});
    pieces.push_back({{"radar_mask"}, kRadarDisc, kRadarDisc, [r](int x, int y) {
                          return std::hypot(x + 0.5 - r, y + 0.5 - r) <= r - 1 ? Rgba{255, 255, 255, 255} : kClear;
                      }});
    pieces.push_back({{"radar_player"}, 13, 13, [](int x, int y) {
                          // An arrow pointing up.
                          return y >= 1 && y <= 11 && std::abs(x - 6) <= (y - 1) / 2 ? Rgba{250, 250, 250, 255}
                                                                                       : kClear;
                      }});
    auto diamond = [](const char* name, int side, Rgba ink) {
        return Piece{{name}, side, side, [side, ink](int x, int y) {
                         const int c = side / 2;
                         return std::abs(x - c) + std::abs(y - c) <= c ? ink : kClear;
                     }};
    };
    pieces.push_back(diamond("radar_custom_waypoint", 11, kGold));
    pieces.push_back(diamond("radar_waypoint", 11, {230, 90, 230, 255}));
    pieces.push_back(diamond("objective_1", 13, {70, 220, 240, 255}));
    pieces.push_back(Ring("faction_neutral", 16, 7.5, 3.5, kRim));
    pieces.push_back(Ring("faction_bloodsports", 16, 7.5, 3.5, {220, 60, 50, 255}));
    const RadarButtonMark marks[] = {
        {"radar_zoomin", [](int x, int y) { return std::abs(x) <= 4 && std::abs(y) <= 4 && (std::abs(x) <= 1 || std::abs(y) <= 1); }},
        {"radar_zoomout", [](int x, int y) { return std::abs(x) <= 4 && std::abs(y) <= 1; }},
        {"radar_map", [](int x, int y) { return std::abs(x) <= 4 && std::abs(y) <= 4 && (std::abs(x) == 4 || std::abs(y) == 4 || x == y); }},
        {"radar_mode", [](int x, int y) { return std::abs(x) <= 1 && y >= -4 && y <= 4; }},
        {"radar_modeoff", [](int x, int y) { return std::abs(std::hypot(x, y) - 4) <= 0.8; }},
        {"radar_market", [](int x, int y) { return std::abs(x) <= 4 && std::abs(y) <= 3 && (std::abs(y) == 3 || std::abs(x) == 4); }},
        // The small tool buttons of the map and the actions windows: a funnel, a plus and a minus.
        {"filter", [](int x, int y) { return y >= -4 && y <= 4 && std::abs(x) <= std::max(1, (4 - y) / 2 + (y < 0 ? 2 : 0)); }},
        {"expand", [](int x, int y) { return std::abs(x) <= 4 && std::abs(y) <= 4 && (std::abs(x) <= 1 || std::abs(y) <= 1); }},
        {"collapse", [](int x, int y) { return std::abs(x) <= 4 && std::abs(y) <= 1; }},
    };
    for (const RadarButtonMark& mark : marks)
        for (const char* state : {"_up", "_dn", "_hvr"}) {
            const bool down = state[1] == 'd', over = state[1] == 'h';
            const Rgba outline = over ? kGold : kRim, face = down ? Rgba{36, 44, 66, 255} : kFace;
            const auto at = mark.at;
            pieces.push_back({{std::string(mark.name) + state}, kRadarButton, kRadarButton, [=](int x, int y) {
                                  if (Inset(x, y, kRadarButton, kRadarButton) == 0)
                                      return outline;
                                  return at(x - kRadarButton / 2, y - kRadarButton / 2) ? kMark : face;
                              }});
        }
    return pieces;
}

}  // namespace

std::string SkinLayoutFile() {
    std::string text = "[Vitals]\r\n";
    char line[64];
    for (const VitalsPlace& p : kVitalsPlaces) {
        std::snprintf(line, sizeof line, "%s_X=%d\r\n%s_Y=%d\r\n", p.prefix, p.x, p.prefix, p.y);
        text += line;
    }
    std::snprintf(line, sizeof line, "NAME_WIDTH=%d\r\nFONT_COLOR=FFFFFF\r\n", kNameWidth);
    text += line;
    text += "[Mount Vitals]\r\n";
    for (const VitalsPlace& p : kMountVitalsPlaces) {
        std::snprintf(line, sizeof line, "%s_X=%d\r\n%s_Y=%d\r\n", p.prefix, p.x, p.prefix, p.y);
        text += line;
    }
    std::snprintf(line, sizeof line, "NAME_WIDTH=%d\r\n", kMountNameWidth);
    text += line;
    // The tactical map: the disc at the top, the buttons in a row under it, the faction icon at their right.
    text += "[Tactical Map]\r\nRADAR_X=10\r\nRADAR_Y=10\r\nRADAR_SIZE=128\r\nNAME_X=0\r\nNAME_Y=0\r\n"
            "ZOOOMIN_X=10\r\nZOOOMIN_Y=144\r\nZOOOMOUT_X=28\r\nZOOOMOUT_Y=144\r\nMODE_X=46\r\nMODE_Y=144\r\n"
            "MAP_X=64\r\nMAP_Y=144\r\nMARKET_X=82\r\nMARKET_Y=144\r\nICON_X=124\r\nICON_Y=143\r\n";
    return text;
}

namespace {

struct Placed {
    const Piece* piece;
    int x, y;  // the picture's top left on the sheet (inside its rim)
};

// Shelves left to right, top to bottom, each picture with a one-texel rim; false when the sheet is too small.
bool Place(const SheetKind& sheet, const std::vector<Piece>& pieces, std::vector<Placed>* out) {
    int x = 0, y = 0, shelf = 0;
    for (const Piece& p : pieces) {
        if (x + p.width + 2 > sheet.width) {
            x = 0;
            y += shelf;
            shelf = 0;
        }
        if (y + p.height + 2 > sheet.height)
            return false;
        out->push_back({&p, x + 1, y + 1});
        x += p.width + 2;
        shelf = std::max(shelf, p.height + 2);
    }
    return true;
}

std::vector<uint8_t> Sheet(const SheetKind& sheet, const std::vector<Placed>& placed) {
    std::vector<Rgba> texels(size_t(sheet.width) * size_t(sheet.height), kClear);
    for (const Placed& p : placed) {
        const Piece& piece = *p.piece;
        for (int y = -1; y <= piece.height; ++y)
            for (int x = -1; x <= piece.width; ++x)
                texels[size_t(p.y + y) * size_t(sheet.width) + size_t(p.x + x)] =
                    piece.colour(std::clamp(x, 0, piece.width - 1), std::clamp(y, 0, piece.height - 1));
    }
    const std::string tga = terrainwriter::RgbaTga(sheet.width, sheet.height, [&](int row, int column, uint8_t* rgba) {
        const Rgba& t = texels[size_t(row) * size_t(sheet.width) + size_t(column)];
        rgba[0] = t.r, rgba[1] = t.g, rgba[2] = t.b, rgba[3] = t.a;
    });
    return std::vector<uint8_t>(tga.begin(), tga.end());
}

void AddBitmap(std::string* text, const SheetKind& sheet, const std::string& name, int x, int y, int w, int h) {
    char block[256];
    std::snprintf(block, sizeof block, "BITMAP %s {\n  TEXTURE %s\n  REGION (%d,%d,%d,%d)\n}\n", name.c_str(),
                  sheet.texture, x, y, w, h);
    *text += block;
}

// The sheet's texture and a bitmap for every picture on it (eight for a frame).
void AddSheet(std::string* out, const SheetKind& sheet, const std::vector<Placed>& placed) {
    std::string& text = *out;
    text += std::string("TEXTURE ") + sheet.texture + " {\n  TYPE RGBA\n  FILE " + sheet.file + "\n}\n";
    for (const Placed& p : placed) {
        const Piece& piece = *p.piece;
        for (const std::string& name : piece.names) {
            if (piece.left == 0) {
                AddBitmap(&text, sheet, name, p.x, p.y, piece.width, piece.height);
                continue;
            }
            const int l = piece.left, t = piece.top, r = piece.right, b = piece.bottom, m = kMiddle;
            const struct {
                const char* suffix;
                int x, y, w, h;
            } cuts[8] = {{"topleft", 0, 0, l, t},
                         {"topright", l + m, 0, r, t},
                         {"bottomleft", 0, t + m, l, b},
                         {"bottomright", l + m, t + m, r, b},
                         {"top", l, 0, m, t},
                         {"bottom", l, t + m, m, b},
                         {"left", 0, t, l, m},
                         {"right", l + m, t, r, m}};
            for (const auto& c : cuts)
                AddBitmap(&text, sheet, name + c.suffix, p.x + c.x, p.y + c.y, c.w, c.h);
        }
    }
}

std::vector<uint8_t> MaterialFile(const std::vector<Placed>& controls, const std::vector<Placed>& vitals,
                                  const std::vector<Placed>& radar) {
    std::string text;
    AddSheet(&text, kControlSheet, controls);
    AddSheet(&text, kVitalsSheet, vitals);
    AddSheet(&text, kRadarSheet, radar);
    text += "PALETTE default {\n";
    for (int i = 0; i < 256; ++i) {
        Rgba c{255, 255, 255, 255};
        for (const PaletteEntry& e : kPalette)
            if (e.index == i)
                c = e.colour;
        char line[64];
        std::snprintf(line, sizeof line, "  INDEX %d (%d,%d,%d,%d)\n", i, c.r, c.g, c.b, c.a);
        text += line;
    }
    text += "}\n";
    return std::vector<uint8_t>(text.begin(), text.end());
}

}  // namespace

std::map<std::string, std::vector<uint8_t>> SkinControlFiles() {
    const std::vector<Piece> pieces = Pieces();
    const std::vector<Piece> vitals = VitalsPieces();
    const std::vector<Piece> radar = RadarPieces();
    std::vector<Placed> placed, placedVitals, placedRadar;
    if (!Place(kControlSheet, pieces, &placed) || !Place(kVitalsSheet, vitals, &placedVitals) ||
        !Place(kRadarSheet, radar, &placedRadar)) {
        std::fprintf(stderr, "sample_data: the skin pictures do not fit their sheets\n");
        return {};
    }
    return {{kControlSheet.file, Sheet(kControlSheet, placed)},
            {kVitalsSheet.file, Sheet(kVitalsSheet, placedVitals)},
            {kRadarSheet.file, Sheet(kRadarSheet, placedRadar)},
            {"Skins\\Default\\grfx_controls.kxm", MaterialFile(placed, placedVitals, placedRadar)}};
}

}  // namespace sample_data
