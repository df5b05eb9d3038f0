// The head panel: its controls, the steps, and the option, decoration and clothing changes on the character.
#include "ui/lobby/head_panel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/button.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/scroll_bar.h"
#include "gui/widgets/string.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/control_helpers.h"
#include "gui/windows/window_services.h"
#include "ui/lobby/appearance_config.h"
#include "ui/lobby/lobby_character.h"

namespace lobby {

namespace {

// Message numbers that OnEvent switches on. For a key press args[1] holds the key code; for the
// slider, text and click messages it holds the pointer of the widget concerned.
enum : int32_t {
    kMsgKeyDown = 34,
    kMsgMouseDown = 37,
    kMsgSliderMoved = 43,
    kMsgTextChanged = 46,
    kMsgClicked = 50,
};

constexpr int kKeyReturn = 13;
constexpr int32_t kPanelWidth = 160, kPanelHeight = 368;
constexpr int32_t kUpdateMask = 10;  // appearance and scale
// An 8 by 8 grid, one swatch for each value of the six-bit colour field (0 to 63) in the top bits
// of a layer word.
constexpr int kSwatches = 64;
constexpr int kNameMinimum = 3;
// Byte offset into the appearance, like kBeardWord. The word fills bytes 12 and 13, so the reset
// of bytes 0 to 13 clears it too.
constexpr int32_t kHairWord = 12;  // overlaps piercings 4 and 5 (kept as the stored records have it)
constexpr int32_t kBeardWord = 22;

const char* const kStep0Rows[8] = {"Head",      "Skin Color", "Face",          "Age",
                                   "Eye Color", "Hair Style", "Facial Hair 1", "Facial Hair 2"};
const char* const kDecorationRows[15] = {nullptr,         nullptr,         "Piercing 1", "Piercing 2", "Face Tattoo 1",
                                         "Face Tattoo 2", "Paint 1",       "Paint 2",    "Body Hair",  "Body Tattoo 1",
                                         "Body Tattoo 2", "Shirt",         "Pants",      "Hat",        "Shoes"};
const char* const kTitles[4] = {"Personalization", "Face Decorations", "Clothing", "Character Name"};
// Ids of the "..." buttons, three apart because each such row also has "<" and ">" just before it.
// They must match the ids BuildControls gives out: 26, 29 and 32 on step 0, and 29 + 3u for
// decoration rows 2 to 10.
constexpr int32_t kColourButtons[] = {26, 29, 32, 35, 38, 41, 44, 47, 50, 53, 56, 59};

HeadPanelServices g_services;

bool IsColourButton(int32_t id) {
    return std::find(std::begin(kColourButtons), std::end(kColourButtons), id) != std::end(kColourButtons);
}

// Brings a value that was moved by one back into 0..max, with max itself allowed: with max 5, 6
// becomes 0 and -1 becomes 5. A negative max means there is nothing to choose and gives 0.
int Wrap(int value, int max) {
    if (max < 0)
        return 0;
    if (value < 0)
        return max;
    return value > max ? 0 : value;
}

// The y of decoration row u (2..14) on steps 1 and 2.
int32_t DecorationY(int u) {
    // Clothing rows 11 to 14 start again at the top because they share the space with rows 2 to 10
    // and are shown on another step. Rows from 8 on drop by an extra 24, which leaves room for the
    // "Body Decorations" label: row 7 is at 182, row 8 at 230.
    if (u >= 11)
        return 62 + 24 * (u - 11);
    return 62 + 24 * (u - 2) + (u >= 8 ? 24 : 0);
}

// Where a layer row keeps its word.
struct LayerRow {
    bool body;       // a body-layer word, else an appearance word
    int32_t place;   // body word index or appearance byte offset
    LayerRange range;
};

}  // namespace

HeadPanelServices& HeadPanelServiceTable() {
    return g_services;
}

// A negative x or y asks for the default place, 20 from the left and 40 above the bottom of the
// screen (408 less the height of 368). Returns null if the frame can't be built; the panel is then
// already deleted.
HeadPanel* HeadPanel::Create(Glyph* desktop, uint32_t flags, const char* name, int32_t x, int32_t y, bool inWorld) {
    auto* panel = new HeadPanel;
    panel->inWorld = inWorld;
    int32_t sw = 0, sh = 0;
    WindowService::ScreenSize(&sw, &sh);
    if (!BuildFrameSimple(panel, desktop, 0, flags, x < 0 ? 20 : x, y < 0 ? sh - 408 : y, kPanelWidth, kPanelHeight,
                          name)) {
        delete panel;
        return nullptr;
    }
    // The controls must exist before SetStep, which shows, hides and labels them. inWorld is set
    // earlier still, since both calls read it.
    panel->BuildControls();
    panel->SetStep(0);
    return panel;
}

HeadPanel::~HeadPanel() {
    if (palette)
        Glyph::Free(palette);
}

// Finds a control by id in one of two trees: ids from kPanelPalette up are looked for in the
// palette, which is not under the client area, and the rest in the client. Returns null when the
// tree or the control is missing.
Glyph* HeadPanel::Control(int32_t id) const {
    if (id >= kPanelPalette && palette)
        return id == kPanelPalette ? palette : Glyph::FindChildById(palette, id);
    return client ? Glyph::FindChildById(client, id) : nullptr;
}

// Returns a shared static buffer that the next call overwrites, so copy the text if it must last.
// It tries the button label first, then the string widget, then the edit text; an unknown id gives
// an empty string.
const char* HeadPanel::Text(int32_t id) const {
    static char text[128];
    text[0] = '\0';
    Glyph* c = Control(id);
    if (Glyph* label = c ? Button::GetLabel(c) : nullptr)
        Edit::GetText(label, text, sizeof text);
    else if (const char* s = c ? String::GetText(c) : nullptr)
        std::snprintf(text, sizeof text, "%s", s);
    else if (c)
        Edit::GetText(c, text, sizeof text);
    return text;
}

void HeadPanel::BuildControls() {
    Glyph* c = client;
    auto make = [c](int32_t classId, int32_t w, int32_t h, int32_t x, int32_t y, int32_t id, const char* text) {
        return CreateControl(c, classId, w, h, x, y, id, text, nullptr, nullptr);
    };
    Glyph* title = make(LabelClassId, 152, 24, 4, 4, kPanelTitle, "");
    Edit::SetAlignment(title, 3);
    Edit::SetColor(title, 215, 228, 228, 255);
    make(ButtonClassId, 64, 20, 10, 28, kPanelRandom, "Random");
    make(ButtonClassId, 64, 20, 86, 28, kPanelReset, "Reset");
    make(ButtonClassId, 54, 16, 24, 58, kPanelMale, "Male");
    make(ButtonClassId, 54, 16, 82, 58, kPanelFemale, "Female");
    // Row r has its picture at id 78 + 2r and its caption at 79 + 2r. The first five rows have two
    // arrows from 14 + 2r; the last three also have a colour button and take three ids each from
    // 24, so row 6 owns 27, 28 and 29. ChangeOption and SetStep rely on these numbers.
    for (int r = 0; r < 8; ++r) {
        const int32_t y = 86 + 24 * r;
        make(PictureClassId, 152, 16, 4, y, 78 + 2 * r, nullptr);
        make(StringClassId, 120, 20, 4, y, 79 + 2 * r, kStep0Rows[r]);
        const int32_t x = r < 5 ? 120 : 96;
        const int32_t down = r < 5 ? 14 + 2 * r : 24 + 3 * (r - 5);
        make(ButtonClassId, 16, 16, x, y, down, "<");
        make(ButtonClassId, 16, 16, x + 20, y, down + 1, ">");
        if (r >= 5)
            make(ButtonClassId, 20, 16, x + 40, y, down + 2, "...");
    }
    make(PictureClassId, 152, 16, 4, 278, 94, nullptr);
    make(StringClassId, 120, 20, 4, 278, 95, "Body Scale");
    make(LabelClassId, 60, 20, 96, 278, kPanelScaleText, "");
    Glyph* slider = make(SliderClassId, 60, 12, 96, 304, kPanelSlider, nullptr);
    ScrollBar::SetRange(slider, 110, 90);
    ScrollBar::SetValue(slider, 100);
    // The decoration and clothing ids carry on from the step 0 rows: row 2 has picture 96, caption
    // 97 and buttons 33 to 35. Rows from 11 on have no colour button, so their third id stays
    // unused.
    for (int u = 2; u <= 14; ++u) {
        const int32_t y = DecorationY(u);
        make(PictureClassId, 152, 16, 4, y, 92 + 2 * u, nullptr);
        make(StringClassId, 120, 20, 4, y, 93 + 2 * u, kDecorationRows[u]);
        const int32_t x = u < 11 ? 96 : 120;
        make(ButtonClassId, 16, 16, x, y, 27 + 3 * u, "<");
        make(ButtonClassId, 16, 16, x + 20, y, 28 + 3 * u, ">");
        if (u < 11)
            make(ButtonClassId, 20, 16, x + 40, y, 29 + 3 * u, "...");
    }
    make(LabelClassId, 152, 24, 4, 210, 122, "Body Decorations");
    make(SLEditClassId, 120, 20, 4, 26, kPanelNameEdit, nullptr);
    Glyph* hint = make(LabelClassId, 152, 100, 4, 58, kPanelNameHint,
                       "Name must be at least 3 characters long and may not contain numbers or symbols.");
    Edit::SetWordWrap(hint, 1);
    Edit::SetAlignment(make(LabelClassId, 152, 24, 4, 318, kPanelStepText, ""), 3);
    make(ButtonClassId, 56, 20, 20, 342, kPanelBack, inWorld ? "Cancel" : "< Back");
    make(ButtonClassId, 56, 20, 84, 342, kPanelNext, inWorld ? "Update" : "Next >");

    // The palette is built without a parent and joins the window tree when it is first opened. Its
    // side of 121 is eight cells of 15 plus a one-pixel border, and swatch i stands for colour i.
    palette = CreateChildGlyph(ViewClassId, nullptr, 121, 121, 0, 0, kPanelPalette);
    for (int i = 0; i < kSwatches; ++i)
        CreateChildGlyph(PictureClassId, palette, 14, 14, 1 + 15 * (i % 8), 1 + 15 * (i / 8), kPanelFirstSwatch + i);
}

void HeadPanel::SetCharacter(LobbyCharacter* character, AppearanceConfig* config) {
    if (config) {
        config_ = config;
    } else {
        // Without a config from the caller the panel makes its own once and keeps it. Setup runs
        // only at that point; later calls just point the config at the new character.
        if (!ownConfig_) {
            ownConfig_ = std::make_unique<AppearanceConfig>();
            ownConfig_->Setup(character);
        }
        config_ = ownConfig_.get();
    }
    character_ = character;
    config_->character = character;
    // Character and config must be set before these two calls, as the captions depend on the sex
    // and the arrows on both.
    RelabelBodyRows();
    RefreshArrows();
}

void HeadPanel::Show(bool show, bool playSound) {
    GameWindow::Show(show, playSound);
    // The palette is not part of the client area, so it has to be hidden along with the panel.
    if (!show)
        HidePalette();
}

void HeadPanel::HidePalette() {
    if (palette)
        Glyph::Show(palette, 0);
    // Zero means that no row is waiting for a colour, and ChooseSwatch then ignores swatches.
    paletteButton = 0;
}

// Gives a number from 0 to upTo, both included. With no random source set, or nothing to choose
// from, the result is 0.
int HeadPanel::Random(int upTo) {
    if (upTo <= 0)
        return 0;
    return (random ? random() : 0) % (upTo + 1);
}

// Rows 6 and 7 of step 0 serve different features for each sex, so their captions follow the
// character. Only the button for the other sex is enabled; with no character the panel acts as for
// a male.
void HeadPanel::RelabelBodyRows() {
    const bool female = character_ && character_->Female();
    String::SetText(Control(91), female ? "Lipstick" : "Facial Hair 1");
    String::SetText(Control(93), female ? "Eyeshadow" : "Facial Hair 2");
    SetControlEnabled(kPanelMale, client, female, 0, true, nullptr);
    SetControlEnabled(kPanelFemale, client, !female, 0, true, nullptr);
}

namespace {

// The hair (or beard) cycle: none, the layers of the range, then the models 1..count.
struct Cycle {
    // A first layer of 255 marks an empty range.
    LayerRange layers;
    int models;
    // Counts the "none" entry too, so the last index is Length() - 1. Layers 1 to 10 and five
    // models give 16 entries: 0 is none, 1 to 10 are layers, 11 to 15 are models.
    int Length() const { return 1 + (layers.first == 255 ? 0 : layers.last - layers.first + 1) + models; }
};

// Turns the stored model byte and layer word into a position in the cycle; SetCycle does the
// reverse. A model takes precedence over the word: with ten layers, model 3 is index 13. A layer
// outside the range counts as none.
int CycleIndex(const Cycle& cycle, int model, uint16_t word) {
    const int layerCount = cycle.layers.first == 255 ? 0 : cycle.layers.last - cycle.layers.first + 1;
    if (model > 0)
        return 1 + layerCount + model - 1;
    const int layer = word & 0xff;
    if (layerCount && layer >= cycle.layers.first && layer <= cycle.layers.last)
        return 1 + layer - cycle.layers.first;
    return 0;
}

// Writes choice i of the cycle into the model byte and the layer word (colour + 32 above bit 10 for a layer).
void SetCycle(LobbyCharacter* c, const Cycle& cycle, int index, int modelByte, int word, int colour) {
    const int layerCount = cycle.layers.first == 255 ? 0 : cycle.layers.last - cycle.layers.first + 1;
    if (index == 0) {
        c->appearance[modelByte] = 0;
        c->SetAppearanceWord(word, 0);
    } else if (index <= layerCount) {
        c->appearance[modelByte] = 0;
        // The low byte is the layer, bit 8 is set and the colour field starts at bit 10. With
        // first layer 1, index 3 and colour 5 the word is (37 << 10) | 3 | 0x100.
        c->SetAppearanceWord(word,
                             static_cast<uint16_t>(((colour + 32) << 10) | (cycle.layers.first + index - 1) | 0x100));
    } else {
        c->appearance[modelByte] = static_cast<uint8_t>(index - layerCount);
        c->SetAppearanceWord(word, 0);
    }
}

// Maps any of a row's three button ids to the word it edits and the layers allowed there. Id 42,
// for example, gives (42 - 39) / 3 = 1 and so appearance offset 16. Ids 30 to 32 are a layer row
// only for a female; for a male they drive the beard cycle. On false, row is left untouched.
bool LayerRowOf(int32_t id, const AppearanceConfig& cfg, bool female, LayerRow* row) {
    if (id >= 27 && id <= 29)
        *row = {false, 20, female ? cfg.lipstick : cfg.stubble};
    else if (id >= 30 && id <= 32 && female)
        *row = {false, kBeardWord, cfg.eyeshadow};
    else if (id >= 39 && id <= 44)
        *row = {false, 14 + 2 * ((id - 39) / 3), cfg.tattoo};
    else if (id >= 45 && id <= 50)
        *row = {false, 24 + 2 * ((id - 45) / 3), cfg.paint};
    else if (id >= 51 && id <= 53)
        *row = {true, 0, cfg.bodyHair};
    else if (id >= 54 && id <= 59)
        *row = {true, 6 + (id - 54) / 3, cfg.tattoo};
    else
        return false;
    return true;
}

uint16_t ReadWord(const LobbyCharacter* c, const LayerRow& row) {
    return row.body ? c->BodyWord(row.place) : c->AppearanceWord(row.place);
}

void WriteWord(LobbyCharacter* c, const LayerRow& row, uint16_t value) {
    if (row.body)
        c->SetBodyWord(row.place, value);
    else
        c->SetAppearanceWord(row.place, value);
}

}  // namespace

void HeadPanel::RefreshArrows() {
    if (!character_ || !config_)
        return;
    const LobbyCharacter* c = character_;
    const AppearanceConfig& cfg = *config_;
    // Byte 4 packs three choices: the high half is the shade, the low half is skin value * 3 +
    // face. A low half of 7 means value 2 and face 1.
    const int low = c->appearance[4] & 0x0f;
    const int shade = c->appearance[4] >> 4;
    const bool female = c->Female();
    // The bar on an arrow marks the first or last choice. It is only a label: the button still
    // works and wraps round to the other end.
    auto show = [this](int32_t down, int value, int max) {
        Edit::SetText(Button::GetLabel(Control(down)), value <= 0 ? "|<" : "<");
        Edit::SetText(Button::GetLabel(Control(down + 1)), value >= max ? ">|" : ">");
    };
    show(14, c->appearance[0], cfg.lastHead);
    // Value and shade are shown as one running position. With skinShadeMax 3, value 2 and shade 1
    // the position is 2 * 4 + 1 = 9.
    show(16, (low / 3) * (cfg.skinShadeMax + 1) + shade, cfg.skinValueMax * (cfg.skinShadeMax + 1) + cfg.skinShadeMax);
    show(18, low % 3, 2);
    show(20, c->appearance[5], cfg.ageMax);
    show(22, c->appearance[3], cfg.eyeColourMax);
    const Cycle hair{cfg.hairColour, female ? cfg.femaleHairCount : cfg.maleHairCount};
    show(24, CycleIndex(hair, c->appearance[1], c->AppearanceWord(kHairWord)), hair.Length() - 1);
    const Cycle beard{cfg.beardLayer, cfg.beardModelCount};
    if (!female)
        show(30, CycleIndex(beard, c->appearance[6], c->AppearanceWord(kBeardWord)), beard.Length() - 1);
    // The low seven bits are the piercing style; the top bit holds its colour choice and is masked
    // off here.
    show(33, c->appearance[8] & 0x7f, cfg.facePiercingCount);
    show(36, c->appearance[9] & 0x7f, cfg.facePiercingCount);
    for (int32_t down : {27, 30, 39, 42, 45, 48, 51, 54, 57}) {
        LayerRow row;
        // Id 30 is skipped for a male, whose beard arrows were set from the cycle above.
        if (LayerRowOf(down, cfg, female, &row))
            show(down, ReadWord(c, row) & 0xff, row.range.first == 255 ? 0 : row.range.last);
    }
    for (int r = 0; r < 4; ++r)
        show(60 + 3 * r, cfg.equipmentChoice[r], static_cast<int>(cfg.equipment[r].size()));
}

// Exactly 100 shows an empty text. Below 100 a female's reading is halved: 90 becomes 95 and shows
// "-5%", while a male shows "-10%". Only the text differs; bodyScale keeps the real value.
void HeadPanel::ShowScale(int32_t value) {
    char text[16] = "";
    if (value > 100) {
        std::snprintf(text, sizeof text, "+%d%%", value - 100);
    } else if (value < 100) {
        int32_t shown = value;
        if (character_ && character_->Female())
            shown = value + (100 - value) / 2;
        std::snprintf(text, sizeof text, "-%d%%", 100 - shown);
    }
    Edit::SetText(Control(kPanelScaleText), text);
}

// Carries out one control's change on the character. The value matters only for the colour buttons
// and the slider; arrows take their direction from the id. Cases that break go on to the apply and
// refresh at the end, while those that return have passed the work on or need none.
void HeadPanel::ChangeOption(int32_t id, int32_t value) {
    LobbyCharacter* c = character_;
    if (!c || !config_)
        return;
    const AppearanceConfig& cfg = *config_;
    uint8_t* look = c->appearance;
    // Kept so that the end can tell whether the skin changed, which also calls for new body
    // layers.
    const uint8_t skinBefore = look[4];
    const bool female = c->Female();
    int low = look[4] & 0x0f, shade = look[4] >> 4;
    const auto setSkin = [&] { look[4] = static_cast<uint8_t>((shade & 0x0f) << 4 | (low & 0x0f)); };
    bool bodyChanged = false;
    switch (id) {
        case 14: case 15:
            look[0] = static_cast<uint8_t>(Wrap(look[0] + (id == 15 ? 1 : -1), cfg.lastHead));
            break;
        case 16: case 17: {
            int valuePart = low / 3;
            const int face = low % 3;
            // The shade steps first and carries into the skin value when it runs over, while the
            // face part stays. With skinShadeMax 3, going down from value 1, shade 0 gives value
            // 0, shade 3.
            if (id == 16 && --shade < 0) {
                shade = cfg.skinShadeMax;
                valuePart = Wrap(valuePart - 1, cfg.skinValueMax);
            } else if (id == 17 && ++shade > cfg.skinShadeMax) {
                shade = 0;
                valuePart = Wrap(valuePart + 1, cfg.skinValueMax);
            }
            low = valuePart * 3 + face;
            setSkin();
            break;
        }
        case 18: case 19:
            // Only the remainder by three moves, so the skin value is kept.
            low = (low / 3) * 3 + Wrap(low % 3 + (id == 19 ? 1 : -1), 2);
            setSkin();
            break;
        case 20: case 21:
            look[5] = static_cast<uint8_t>(Wrap(look[5] + (id == 21 ? 1 : -1), cfg.ageMax));
            break;
        case 22: case 23:
            look[3] = static_cast<uint8_t>(Wrap(look[3] + (id == 23 ? 1 : -1), cfg.eyeColourMax));
            break;
        case 24: case 25: {
            const Cycle hair{cfg.hairColour, female ? cfg.femaleHairCount : cfg.maleHairCount};
            const int i = CycleIndex(hair, look[1], c->AppearanceWord(kHairWord));
            SetCycle(c, hair, Wrap(i + (id == 25 ? 1 : -1), hair.Length() - 1), 1, kHairWord, look[2]);
            break;
        }
        case 26:
            look[2] = static_cast<uint8_t>(value);
            // A hair layer carries its colour in its own word, so that must change along with byte
            // 2. The mask 0x3ff keeps the layer and the flag bits; with a hair model or no hair
            // the word is left alone.
            if (const uint16_t w = c->AppearanceWord(kHairWord); (w & 0xff) && look[1] == 0)
                c->SetAppearanceWord(kHairWord, static_cast<uint16_t>(((value + 32) << 10) | (w & 0x3ff)));
            break;
        case 30: case 31: case 32:
            // For a female these ids edit the eyeshadow layer, and ChangeDecoration does its own
            // apply and refresh.
            if (female) {
                ChangeDecoration(id, value);
                return;
            }
            if (id == 32) {
                look[7] = static_cast<uint8_t>(value);
                if (const uint16_t w = c->AppearanceWord(kBeardWord); (w & 0xff) && look[6] == 0)
                    c->SetAppearanceWord(kBeardWord, static_cast<uint16_t>(((value + 32) << 10) | (w & 0x3ff)));
            } else {
                const Cycle beard{cfg.beardLayer, cfg.beardModelCount};
                const int i = CycleIndex(beard, look[6], c->AppearanceWord(kBeardWord));
                SetCycle(c, beard, Wrap(i + (id == 31 ? 1 : -1), beard.Length() - 1), 6, kBeardWord, look[7]);
            }
            break;
        case 33: case 34: case 36: case 37: {
            uint8_t& p = look[id < 36 ? 8 : 9];
            const int style = Wrap((p & 0x7f) + (id == 34 || id == 37 ? 1 : -1), cfg.facePiercingCount);
            // Only the style bits are replaced, so the colour bit survives a change of style.
            p = static_cast<uint8_t>((p & 0x80) | style);
            break;
        }
        case 35: case 38: {
            uint8_t& p = look[id == 35 ? 8 : 9];
            // A piercing has just two colours: swatch 1 sets the top bit and any other swatch
            // clears it.
            p = static_cast<uint8_t>((p & 0x7f) | (value == 1 ? 0x80 : 0));
            break;
        }
        case kPanelSlider:
            c->bodyScale = std::clamp(value, 90, 110);
            ShowScale(c->bodyScale);
            return;
        case kPanelMale: case kPanelFemale: {
            c->SetModel(id == kPanelMale ? kMaleModel : kFemaleModel);
            // Body word 0 is the body hair, bytes 20 to 23 hold the stubble or lipstick and beard
            // or eyeshadow words, and byte 6 is the beard model. Their meaning or range depends on
            // the sex, so they are cleared rather than carried over.
            c->SetBodyWord(0, 0);
            std::fill(look + 20, look + 24, 0);
            look[6] = 0;
            config_->male = id == kPanelMale;
            bodyChanged = true;
            // Only readings below 100 differ between the sexes, so others need no new text.
            if (c->bodyScale < 100)
                ShowScale(c->bodyScale);
            RelabelBodyRows();
            break;
        }
        case kPanelRandom:
            if (step != 0)
                return;
            // Starts from the reset look, so that whatever isn't drawn below has its reset value.
            // This inner call applies and refreshes by itself before the draw begins.
            ChangeOption(kPanelReset, 0);
            {
                look[0] = static_cast<uint8_t>(Random(cfg.lastHead));
                const Cycle hair{cfg.hairColour, female ? cfg.femaleHairCount : cfg.maleHairCount};
                look[2] = static_cast<uint8_t>(Random(31));
                // Adding 1 skips the "none" entry. With 16 entries Random(14) gives 0 to 14, and
                // so index 1 to 15.
                SetCycle(c, hair, 1 + Random(hair.Length() - 2), 1, kHairWord, look[2]);
                look[3] = static_cast<uint8_t>(Random(cfg.eyeColourMax));
                low = Random(cfg.skinValueMax);
                shade = Random(cfg.skinShadeMax);
                setSkin();
                // Id 30 yields a row only for a female, so a male gets random stubble but keeps no
                // beard.
                for (int32_t down : {27, 30}) {
                    LayerRow row;
                    if (LayerRowOf(down, cfg, female, &row) && row.range.first != 255)
                        WriteWord(c, row,
                                  static_cast<uint16_t>(Random(63) << 10 |
                                                        (row.range.first + Random(row.range.last - row.range.first))));
                }
            }
            break;
        case kPanelReset:
            if (step != 0)
                return;
            // Clears bytes 0 to 13 and 20 to 23 only. The face tattoo words at 14 and 16 and the
            // paint words at 24 and 26 are kept.
            std::fill(look, look + 14, 0);
            std::fill(look + 20, look + 24, 0);
            // Hair model 1, so a reset character is not bald.
            look[1] = 1;
            c->bodyScale = 100;
            ScrollBar::SetValue(Control(kPanelSlider), 100);
            ShowScale(100);
            break;
        default:
            if ((id >= 27 && id <= 29) || (id >= 39 && id <= 59)) {
                ChangeDecoration(id, value);
                return;
            }
            return;
    }
    // The look is applied before the body layers, and the arrows are redrawn last from the final
    // values.
    c->ApplyAppearance();
    if (bodyChanged || look[4] != skinBefore)
        c->ApplyBodyLayers();
    RefreshArrows();
}

// Changes the layer or the colour of one layer row. Ids that LayerRowOf doesn't know have no
// effect.
void HeadPanel::ChangeDecoration(int32_t id, int32_t value) {
    LobbyCharacter* c = character_;
    if (!c || !config_)
        return;
    LayerRow row;
    if (!LayerRowOf(id, *config_, c->Female(), &row))
        return;
    const uint16_t word = ReadWord(c, row);
    // The rows start at multiples of three, so the remainder gives the button's role: id 43 gives
    // 16 % 3 = 1, the ">" of its row.
    const int kind = (id - (row.body ? 51 : 27)) % 3;  // 0 "<", 1 ">", 2 colour
    int layer = word & 0xff;
    uint16_t result = word;
    if (kind == 2 || IsColourButton(id)) {
        // The colour fills bits 10 to 15 above the kept layer and flag bits; a value outside 0 to
        // 63 becomes 0.
        result = static_cast<uint16_t>((word & 0x3ff) | ((value >= 0 && value <= 63 ? value : 0) << 10));
    } else if (row.range.first != 255) {
        const bool up = kind == 1;
        if (up)
            layer = layer == 0 ? row.range.first : layer + 1 > row.range.last ? 0 : layer + 1;
        else
            layer = layer == 0 ? row.range.last : layer - 1 < row.range.first ? 0 : layer - 1;
        // Only the low byte is replaced, so the colour stays even while the layer is 0.
        result = static_cast<uint16_t>((word & ~0xff) | layer);
    }
    WriteWord(c, row, result);
    c->ApplyAppearance();
    if (row.body)
        c->ApplyBodyLayers();
    RefreshArrows();
}

void HeadPanel::ChangeClothing(int32_t id) {
    if (!character_ || !config_)
        return;
    AppearanceConfig& cfg = *config_;
    if (id == kPanelRandom || id == kPanelReset) {
        for (int r = 0; r < 4; ++r) {
            const int count = static_cast<int>(cfg.equipment[r].size());
            const int slot = kEquipmentRowSlots[r];
            // Rows with these slots are not left empty while they have items: reset picks item 1
            // and random picks from 1 to count. Other rows reset to 0, and their random choice may
            // be 0 as well.
            const bool always = slot == 6 || slot == 14 || slot == 17 || slot == 20;
            const int n = id == kPanelReset ? (always && count ? 1 : 0)
                                            : (always && count ? 1 + Random(count - 1) : Random(count));
            cfg.SetEquipmentChoice(r, n);
        }
    } else if (id >= 60 && id <= 71 && (id - 60) % 3 < 2) {
        const int r = (id - 60) / 3;
        const int count = static_cast<int>(cfg.equipment[r].size());
        const int n = cfg.equipmentChoice[r] + ((id - 60) % 3 == 1 ? 1 : -1);
        // Wraps over 0 to count, where 0 is nothing worn.
        cfg.SetEquipmentChoice(r, n < 0 ? count : n > count ? 0 : n);
    }
    RefreshArrows();
}

void HeadPanel::OpenPalette(int32_t buttonId) {
    if (!palette)
        return;
    paletteButton = buttonId;
    Glyph* button = Control(buttonId);
    // On first opening, the palette is put beside the panel under the same parent.
    if (!Glyph::GetParent(palette) && glyph)
        Glyph::AppendChild(palette, Glyph::GetParent(glyph));
    if (button)
        Glyph::Move(palette, button->absX + 24, button->absY);
    Glyph::Show(palette, 1);
    Glyph::BringToFront(palette);
}

// Gives the swatch's number as colour to the row whose button opened the palette. The palette is
// not closed here, so more colours can be tried in turn.
void HeadPanel::ChooseSwatch(int32_t swatchId) {
    if (!paletteButton || swatchId < kPanelFirstSwatch || swatchId >= kPanelFirstSwatch + kSwatches)
        return;
    const int32_t colour = swatchId - kPanelFirstSwatch;
    // Ids below 53 go through ChangeOption, which handles hair, beard and piercings and forwards
    // the layer rows. The body rows 53, 56 and 59 go straight to ChangeDecoration.
    if (paletteButton - 29 < 24)
        ChangeOption(paletteButton, colour);
    else
        ChangeDecoration(paletteButton, colour);
}

// Moves between the steps and then sets all controls for the step reached. Action 0 starts at the
// first step. In the world only step 0 is used: back closes the panel and next submits.
void HeadPanel::SetStep(int action) {
    const bool noDecorations =
        AppearanceSourceTable().settingOn && AppearanceSourceTable().settingOn("NoFaceDecorations");
    if (action == 0) {
        step = 0;
    } else if (action == kPanelBack) {
        if (inWorld) {
            Show(false, false);
            return;
        }
        --step;
    } else if (action == kPanelNext) {
        if ((step == 3 && !inWorld) || (step == 0 && inWorld)) {
            Submit();
            return;
        }
        ++step;
    }
    // Passes over the switched-off step in the direction of travel: next from 0 lands on 2, back
    // from 2 lands on 0.
    if (noDecorations && step == 1)
        step = action == kPanelNext ? 2 : 0;
    // Back on step 0 gives -1, which ends up as 0 again.
    step = std::clamp(step, 0, 3);

    const auto visible = [this](int32_t id, bool on) { Glyph::Show(Control(id), on ? 1 : 0); };
    visible(kPanelRandom, step <= 2);
    visible(kPanelReset, step <= 2);
    for (int32_t id : {int32_t{kPanelMale}, int32_t{kPanelFemale}, int32_t{kPanelScaleText}, int32_t{kPanelSlider}, 94, 95})
        visible(id, step == 0);
    for (int32_t id = 14; id <= 32; ++id)
        visible(id, step == 0);
    for (int32_t id = 78; id <= 93; ++id)
        visible(id, step == 0);
    for (int u = 2; u <= 14; ++u) {
        const bool on = u < 11 ? step == 1 : step == 2;
        for (int32_t id : {92 + 2 * u, 93 + 2 * u, 27 + 3 * u, 28 + 3 * u})
            visible(id, on);
        if (u < 11)
            visible(29 + 3 * u, on);
    }
    visible(122, step == 1);
    visible(kPanelNameEdit, step == 3);
    visible(kPanelNameHint, step == 3);
    Edit::SetText(Control(kPanelTitle), kTitles[step]);
    char text[24];
    if (noDecorations)
        std::snprintf(text, sizeof text, "Step %d of 3", step <= 1 ? step + 1 : step);
    else
        std::snprintf(text, sizeof text, "Step %d of 4", step + 1);
    Edit::SetText(Control(kPanelStepText), text);
    if (inWorld) {
        SetControlEnabled(kPanelNext, client, true, 0, true, "Update");
        SetControlEnabled(kPanelBack, client, true, 0, true, "Cancel");
        return;
    }
    SetControlEnabled(kPanelBack, client, step >= 1, 0, true, "< Back");
    SetControlEnabled(kPanelNext, client, true, 0, true, step == 3 ? "Finish" : "Next >");
    // Must come after Next has been enabled above, because it disables the button again when the
    // name is too short.
    UpdateFinish();
}

// Lets "Finish" be pressed only when the name has at least kNameMinimum bytes. It checks the
// length alone, not which characters are used.
void HeadPanel::UpdateFinish() {
    if (step != 3 || inWorld)
        return;
    char name[64] = "";
    if (Glyph* edit = Control(kPanelNameEdit))
        Edit::GetText(MLEdit::GetEdit(edit), name, sizeof name);
    SetControlEnabled(kPanelNext, client, std::strlen(name) >= kNameMinimum, 0, false, nullptr);
}

// In the world this sends the whole look and closes the panel, even when no send service is set.
// Otherwise it passes the typed name to the submit callback and leaves the panel open; an empty
// name does nothing.
void HeadPanel::Submit() {
    LobbyCharacter* c = character_;
    if (!c)
        return;
    if (inWorld) {
        if (g_services.sendCharUpdate)
            g_services.sendCharUpdate(kUpdateMask, c->name.c_str(), c->model, c->bodyScale, c->appearance,
                                      c->bodyLayers);
        Show(false, false);
        return;
    }
    char name[128] = "";
    if (Glyph* edit = Control(kPanelNameEdit))
        Edit::GetText(MLEdit::GetEdit(edit), name, sizeof name);
    if (!name[0])
        return;
    c->SetModel(c->Female() ? kFemaleModel : kMaleModel);
    if (submit)
        submit(owner, name);
}

int32_t HeadPanel::OnEvent(Glyph* g, int32_t message, intptr_t* args) {
    switch (message) {
        case kMsgKeyDown:
            if (args && args[1] == kKeyReturn) {
                SetStep(kPanelNext);
                return 1;
            }
            break;
        case kMsgMouseDown:
            HidePalette();
            break;
        case kMsgSliderMoved:
            if (args && reinterpret_cast<Glyph*>(args[1]) == Control(kPanelSlider))
                ChangeOption(kPanelSlider, ScrollBar::GetValue(Control(kPanelSlider)));
            break;
        case kMsgTextChanged: {
            const Glyph* edited = args ? reinterpret_cast<const Glyph*>(args[1]) : nullptr;
            Glyph* nameEdit = Control(kPanelNameEdit);
            // The message may come from a widget inside the name control, so descendants count as
            // well.
            if (edited && nameEdit && (edited == nameEdit || Glyph::IsDescendantOf(edited, nameEdit)))
                UpdateFinish();
            break;
        }
        case kMsgClicked: {
            const Glyph* button = args ? reinterpret_cast<const Glyph*>(args[1]) : nullptr;
            const int32_t id = button ? Glyph::GetControlId(button) : 0;
            if (id >= kPanelFirstSwatch && id < kPanelFirstSwatch + kSwatches) {
                ChooseSwatch(id);
                return 1;
            }
            Click(id);
            return 1;  // the panel's buttons are its own
        }
        default:
            break;
    }
    return GameWindow::OnEvent(g, message, args);
}

void HeadPanel::Click(int32_t id) {
    if (id == kPanelNext || id == kPanelBack) {
        HidePalette();
        SetStep(id);
        return;
    }
    // A second click on the same colour button closes its palette, while a click on another one
    // moves the palette there.
    if (IsColourButton(id) && step <= 1) {
        if (paletteButton == id && Glyph::IsVisible(palette))
            HidePalette();
        else
            OpenPalette(id);
        return;
    }
    // Zero stands for a click without a known button.
    if (id <= 0)
        return;
    HidePalette();
    if (step == 2) {
        ChangeClothing(id);
    } else if (step == 1) {
        if (id == kPanelRandom || id == kPanelReset) {
            ChangeOption(id, 0);
            ChangeDecoration(id, 0);
        } else if (id >= 51 && id <= 62) {
            ChangeDecoration(id, 0);
        } else {
            ChangeOption(id, 0);
        }
    } else {
        ChangeOption(id, 0);
    }
}

}  // namespace lobby
