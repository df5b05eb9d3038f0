// The colour preview window: building and laying out for its mode, binding to a target, the kit rules, the swatch
// palette, the colour of each channel on the target, "Ok" with the money check, resetting, the orbit camera and the
// model drawn on the window's 3DControl.
#include "ui/items/color_preview_wnd.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "game/entities/actor.h"
#include "game/entities/animation_set.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/glyph_class.h"
#include "gui/glyph_message.h"
#include "gui/widgets/check_box.h"
#include "gui/widgets/control_3d.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/string.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/control_helpers.h"
#include "models/anim/v3d_anim.h"
#include "models/anim/v3d_skeleton.h"
#include "models/model_draw.h"
#include "math/v3d_math.h"
#include "models/v3d_model.h"
#include "render/image_readers.h"
#include "render/matlib.h"
#include "render/shaders/v3d_shader.h"
#include "render/v3d_device.h"
#include "scene/visibility/v3d_view.h"
#include "ui/chat_link.h"
#include "ui/items/dye_kit_slot.h"
#include "ui/items/item_record.h"
#include "ui/items/money_display.h"
#include "ui/known_actions.h"
#include "ui/local_player.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int32_t kFrameControlId = 4;

// Control ids of the window.
enum : int32_t {
    // Ids that end in 0 from kPaletteButton0 on are bases: the channel, 0 to 2, is added to them,
    // so the three palette buttons are 10 to 12. kFirstSwatch takes the swatch number the same
    // way, so a new id must stay out of these ranges.
    kAutoRotate = 1,
    kViewInWorld = 2,
    kOk = 3,
    kCancel = 4,
    kHint = 6,
    kCostLabel = 7,
    kAddKitsText = 8,
    kPaletteButton0 = 10,
    kChannelLabel0 = 20,
    kKitName0 = 30,
    kFirstSwatch = 100,
};

constexpr int32_t kPreviewHeight = 200;
constexpr int32_t kModeItemWidth = 200, kModeActorWidth = 320;
constexpr int32_t kChips = 17;     // the player's money attribute
constexpr int32_t kLevel = 31;     // an actor's level attribute
constexpr int32_t kPaint = 191;    // an actor's paint colour word
constexpr int32_t kBackSlot = 20;  // the back, emptied while a chest item is worn in the preview
constexpr int32_t kChestSlot = 6;
constexpr int32_t kHandSlot = 27;
constexpr int32_t kSystemColour = 49;
constexpr int32_t kNotEnoughMoneySound = 0;
constexpr uint8_t kHoverFrame[3] = {255, 255, 164};

const char* const kChannelNames[3] = {"Primary Color", "Secondary Color", "Tertiary Color"};

// Holds the window constructed last. The destructor clears it only while it still points to the
// window being destroyed, so an older window cannot wipe out a newer one's entry.
ColorPreviewWnd* g_current = nullptr;
// Set while the window itself changes the player's equipment, so its own changes are not taken for the player's.
bool g_applying = false;

// Angles in this window are in tenths of a degree, so 1800 maps to pi and 900 to a quarter turn.
float Radians(float tenths) {
    return float(double(tenths) * kPi / 1800.0);
}

void PlaySound(const char* name) {
    UiShellCall::PlaySound(name);
}

void AddSystemLine(const char* text) {
    UIMgr* ui = TheUIMgr();
    if (ui && ui->ChatManager())
        ui->ChatManager()->AddMessage("", text, 0, kSystemColour);
}

// Replaces one byte of the packed colour word and leaves the other three as they are. Channel 0 is
// the lowest byte: word 0x00112233 with channel 1 and index 0x44 gives 0x00114433.
uint32_t WithChannelByte(uint32_t word, int32_t channel, int32_t index) {
    const uint32_t shift = uint32_t(8 * channel);
    return (word & ~(0xFFu << shift)) | (uint32_t(index & 0xFF) << shift);
}

// Gives null for a missing actor or a slot outside the equipment array, so callers test the result
// instead of the slot number.
EquipmentEntry* Entry(Actor* actor, int32_t slot) {
    if (!actor || slot < 0 || slot >= Actor::kEquipmentSlots)
        return nullptr;
    // The equipment array may not exist yet. It is requested before the pointer is read, and the
    // pointer is still tested afterwards.
    actor->CreateEquipment();
    return actor->equipment ? &actor->equipment[slot] : nullptr;
}

// Wears the model in the slot (none: empties it) without the window hearing of it as a change of the player's.
void Wear(Actor* actor, int32_t slot, const ObjectDef* def, ObjectModel* model, uint32_t colour) {
    EquipmentEntry* entry = Entry(actor, slot);
    if (!entry)
        return;
    // OnPlayerEquipmentChanged returns at once while this is set. Otherwise the preview item put
    // into the slot would be saved as the player's own, and the real one would be lost on
    // restoring.
    g_applying = true;
    // The definition is passed on only together with a model. A saved definition left over from an
    // earlier item therefore has no effect when the slot was empty.
    actor->SetEquipment(slot, model ? def : nullptr, model);
    if (model)
        actor->AttachEquipmentModel(slot);
    g_applying = false;
    // Written after the equipment change, and for an emptied slot too, so the entry ends with
    // exactly the colour the caller gave.
    entry->tint = colour;
}

// Points the field at another model and moves the window's reference with it; null lets go of the
// model. The saved models need this because the equipment slot that held them gets the preview
// item instead.
void KeepReference(ObjectModel** field, ObjectModel* model) {
    if (*field == model)
        return;
    // The new model is referenced before the old one is dropped.
    if (model)
        AddModelReference(model);
    // A model goes to the removal queue only when DropModelReference returns true and the queue
    // function has been set.
    if (*field && DropModelReference(*field) && ResourceLink().queueBoltonForRemoval)
        ResourceLink().queueBoltonForRemoval(*field);
    *field = model;
}

// The saved definitions of the player's real items (the entries keep theirs by value).
ObjectDef g_savedSlotDef, g_savedBackDef;

}  // namespace

// ---- Pure helpers --------------------------------------------------------------------------------------------------

DyeKitRange KitRangeOf(uint32_t dyeWord) {
    // Unpacks a kit's dye word: the low byte is the first palette index and the next byte the last
    // one, both inclusive. 0x2010 gives 16 to 32. A zero word returns the range's default values.
    DyeKitRange r;
    if (dyeWord == 0)
        return r;
    r.offersNone = false;
    // Index 0 is never offered: a start of 0 is raised to 1.
    r.start = std::max<int32_t>(int32_t(dyeWord & 0xFF), 1);
    r.end = std::min<int32_t>(int32_t((dyeWord >> 8) & 0xFF), 255);
    return r;
}

// Sizes the popup for an inclusive index range. From 10 to 30 there are 21 swatches, and the row
// count is rounded up so that a partly filled last row fits. An end below the start gives a count
// of 0 but still one row, so the height never drops to nothing.
PaletteLayout PaletteLayoutFor(int32_t start, int32_t end) {
    PaletteLayout p;
    p.start = std::max(start, 1);
    end = std::min(end, 255);
    p.count = std::max(end - p.start + 1, 0);
    p.rows = std::max((p.count + kPaletteColumns - 1) / kPaletteColumns, 1);
    // A range shorter than one row narrows the popup to its swatches. The extra pixel is the
    // border on the far side, since each step holds a swatch and its border on the near side.
    p.width = std::min(p.count, kPaletteColumns) * kSwatchStep + 1;
    p.height = p.rows * kSwatchStep + 1;
    return p;
}

// Angles are in tenths of a degree, so the starting pitch is 20 degrees. Since Eye subtracts the
// sine, the negative value puts the camera above the centre.
void PreviewCamera::Defaults() {
    pitch = -200;
    distance = 500;
    minDistance = 250;
    yaw = 0;
    maxDistance = 2000;
    centreX = centreY = centreZ = extraZ = 0;
    liftY = 0;
}

// Chooses distance limits and the orbit centre from the bounding sphere of radius r. It starts
// from Defaults, so yaw and pitch set earlier are lost and callers set their own yaw afterwards.
void PreviewCamera::Fit(int32_t mode, int32_t equipSlot, const float centre[3], float r, float height) {
    Defaults();
    // Small models are treated as having a radius of at least 15 for the limits. For r = 10 in
    // slots 0 to 3 this gives a minimum of 26.25, a start of 33.75 and a maximum of 37.5.
    const float r15 = std::max(r, 15.0f);
    if (mode == 0) {
        minDistance = r + 10;
        distance = 1.5f * r;
    } else if (equipSlot > 3) {
        minDistance = std::max(r, 40.0f);
        distance = 2 * r;
    } else {
        minDistance = 1.75f * r15;
        // 33.75 is 2.25 times 15, so the starting distance has no jump where r passes 15.
        distance = r < 15 ? 33.75f : 2.25f * r;
    }
    maxDistance = 2.5f * r15;
    liftY = -centre[1];
    if (mode == 0) {
        // An actor is orbited at half its height, not at the centre of its bounds.
        centreZ = height / 2;
    } else if (equipSlot == kHandSlot) {
        // A hand item is drawn alone, so the camera orbits the centre of its own bounds on all
        // three axes. Other items are seen on the player's body, and there just the height of the
        // orbit centre follows the item.
        centreX = centre[0];
        centreY = centre[1];
        centreZ = centre[2];
    } else {
        centreZ = centre[2];
    }
}

// Applies one pointer step from the previous position to the new one. Button 1 turns the camera
// and button 0 zooms; with another value, such as the -1 set after a release, nothing changes.
void PreviewCamera::Drag(int32_t button, int32_t fromX, int32_t fromY, int32_t x, int32_t y) {
    if (button == 1) {
        yaw += float((x - fromX) * 10);
        // One pixel is one degree, and yaw is kept from 0 up to but not including 3600. From 3500,
        // a move of 30 pixels gives 3800, which wraps to 200.
        while (yaw < 0)
            yaw += 3600;
        while (yaw >= 3600)
            yaw -= 3600;
        // Two vertical pixels make one degree, with the halving done in whole numbers: 7 pixels
        // give 3, so 30 tenths. The limit of 89 degrees keeps the eye off the vertical axis
        // through the centre.
        pitch = std::clamp(pitch + float(((fromY - y) / 2) * 10), -890.0f, 890.0f);
    } else if (button == 0) {
        // One pixel changes the distance by 2 units. The upper limit is raised to the minimum
        // where needed, because std::clamp requires ordered bounds and Fit can set them the other
        // way round: r = 10 in a slot above 3 gives a minimum of 40 and a maximum of 37.5.
        distance = std::clamp(distance - float(2 * fromY - 2 * y), minDistance, std::max(minDistance, maxDistance));
    }
}

// Places the eye on a sphere around the centre. At yaw 0, pitch -200 and distance 500 it stands
// about 470 units back along X and 171 units above the centre.
void PreviewCamera::Eye(float pitchTenths, double out[3]) const {
    const double cy = std::cos(Radians(yaw)), sy = std::sin(Radians(yaw));
    const double cp = std::cos(Radians(pitchTenths)), sp = std::sin(Radians(pitchTenths));
    out[0] = centreX - distance * cy * cp;
    out[1] = centreY + distance * sy * cp;
    out[2] = centreZ + extraZ - distance * sp;
}

// Widens the horizontal angle with the control so that the picture keeps its scale in both modes.
// A width of 200 gives 550 tenths of a degree. At 320 the tangent of the half angle grows by 1.6,
// which gives about 796, not 1.6 times the angle.
int32_t PreviewFieldOfView(int32_t width) {
    const double half = std::atan(std::tan(27.5 * kPi / 180.0) * double(width) / 200.0);
    return int32_t(std::lround(2.0 * half * 1800.0 / kPi));
}

ColorPreviewLinks& ColorPreviewLink() {
    static ColorPreviewLinks links;
    return links;
}

// ---- The palette popup -----------------------------------------------------------------------------------------

namespace {

// The popup and its owner point at each other, and whichever goes first clears the other's
// pointer. The popup clears paletteWindow and paletteView here; the owner's destructor sets owner
// to null before deleting the popup.
class PaletteWnd : public GameWindow {
public:
    explicit PaletteWnd(ColorPreviewWnd* owner) : owner(owner) {}
    ~PaletteWnd() override {
        if (owner && owner->paletteWindow == this) {
            owner->paletteWindow = nullptr;
            owner->paletteView = nullptr;
        }
    }
    ColorPreviewWnd* owner;
    Glyph* hoverFrame = nullptr;
};

}  // namespace

// ---- The window ----------------------------------------------------------------------------------------------------

ColorPreviewWnd::ColorPreviewWnd() {
    g_current = this;
}

ColorPreviewWnd::~ColorPreviewWnd() {
    // At the interface's teardown the pack may be gone already: its slot is not touched.
    sourceSlot = nullptr;
    // Gives the target its colour or equipment back while the kit slots and the palette still
    // exist, since Reset uses them. An unbound window has changed nothing on a target and skips
    // this.
    if (bound)
        Reset();
    for (DyeKitSlot*& slot : kitSlots) {
        delete slot;
        slot = nullptr;
    }
    delete costDisplay;
    costDisplay = nullptr;
    // Cuts the link back first, so that the popup's destructor does not write into this
    // half-destroyed window.
    if (auto* palette = dynamic_cast<PaletteWnd*>(paletteWindow))
        palette->owner = nullptr;
    delete paletteWindow;
    paletteWindow = nullptr;
    // Reset has already dropped these references if the window was bound; a null field makes the
    // call do nothing.
    KeepReference(&savedSlotModel, nullptr);
    KeepReference(&savedBackModel, nullptr);
    if (g_current == this)
        g_current = nullptr;
}

ColorPreviewWnd* ColorPreviewWnd::Current() {
    return g_current;
}

Glyph* ColorPreviewWnd::Control(int32_t id) const {
    return client ? Glyph::FindChildById(client, id) : nullptr;
}
bool ColorPreviewWnd::Checked(int32_t id) const {
    Glyph* box = Control(id);
    return box && CheckBox::IsChecked(box) != 0;
}
void ColorPreviewWnd::SetChecked(int32_t id, bool on) {
    if (Glyph* box = Control(id))
        CheckBox::SetChecked(box, on ? 1 : 0);
}

// Finds the actor again at each call instead of keeping a pointer, because a painted actor can
// leave the world while the window is open. Callers must handle null, and Draw takes it as the
// sign to reset.
Actor* ColorPreviewWnd::Target() const {
    if (targetIsLocalPlayer)
        return local_player::Get();
    if (targetUid.IsNull())
        return nullptr;
    if (ColorPreviewLink().findActor)
        return ColorPreviewLink().findActor(targetUid);
    GameWorld* world = TheGameWorld();
    return world ? world->FindCharacter(targetUid) : nullptr;
}

// Reads one entry of the skin's "custom" palette as 0 to 255 values. A channel of 0.5 becomes
// 127.5 and rounds to 128. On a missing skin or palette, or an index outside 0 to 255, it returns
// false and leaves rgb untouched.
bool ColorPreviewWnd::CustomColour(int32_t index, int32_t rgb[3]) {
    V3DMATLIB* skin = GlyphClass::GetDefaultSkin();
    const V3DPALETTE* custom = skin ? V3D_MatLib_FindPalette(skin, "custom") : nullptr;
    if (!custom || index < 0 || index > 255)
        return false;
    for (int c = 0; c < 3; ++c)
        rgb[c] = int32_t(std::lround(std::clamp(custom->colors[index][c], 0.0f, 1.0f) * 255.0f));
    return true;
}

namespace {

int32_t View3dHandler(Glyph* glyph, GlyphMessage* m) {
    auto* w = dynamic_cast<ColorPreviewWnd*>(GameWindow::FindWindowOfGlyph(glyph));
    // Pointer messages on the 3D control go straight to the window. The argument block handed over
    // starts at the source field, so OnEvent finds each message argument one place later: the
    // pointer's x is args[0] in a message but args[1] there.
    if (w && (m->code == GM_BUTTON_DOWN || m->code == GM_BUTTON_UP || m->code == GM_POINTER_MOVE))
        return w->OnEvent(glyph, int32_t(m->code), &m->source);
    // Everything else stays with the control's own class handler.
    return GlyphClass::CallHandler(glyph->classId, glyph, m);
}

}  // namespace

bool ColorPreviewWnd::Create(Glyph* parent, const WindowPlacement* placement) {
    WindowPlacement p{};
    if (placement)
        p = *placement;
    // The caller's placement supplies just the position; the size is fixed.
    p.width = kWidth;
    p.height = kHeight;
    if (!placement || p.x < 0 || p.y < 0) {
        int32_t sw = 800, sh = 600;
        UiShellCall::ScreenSize(&sw, &sh);
        // With no placement, or a negative coordinate, the window is centred across the screen and
        // set a quarter of the free height from the top. On a screen smaller than the window it
        // starts at 0.
        p.x = std::max((sw - kWidth) / 2, 0);
        p.y = std::max((sh - kHeight) / 4, 0);
    }
    if (!BuildFrame(this, parent, kFrameId, kFrameFlags, &p, "Color Preview"))
        return false;
    Glyph* c = client;
    // Built at the width for actors. SetMode measures its shift from the control's current width,
    // so the controls to the right must be laid out here to match this width.
    view3d = CreateControl(c, Control3DClassId, kModeActorWidth, kPreviewHeight, 10, 10, 0, nullptr, nullptr, nullptr);
    if (view3d) {
        Glyph::SetHandlerOverride(view3d, View3dHandler);
        // The vertical angle stays at 550 in both modes, and the horizontal one is derived from
        // the width to go with it.
        if (V3DCAMERA* cam = Control3D::GetCamera(view3d))
            V3D_SetCameraFov(cam, float(PreviewFieldOfView(kModeActorWidth)), 550.0f, 10.0f, 50000.0f);
    }
    hint = CreateControl(c, StringClassId, 320, 40, 10, 190, kHint, "Left-click to rotate, right-click to zoom", nullptr,
                         nullptr);
    CreateControl(c, CheckBoxClassId, 110, 20, 10, 220, kAutoRotate, "Auto-Rotate", nullptr, nullptr);
    CreateControl(c, CheckBoxClassId, 110, 20, 170, 220, kViewInWorld, "View in World", nullptr, nullptr);
    CreateControl(c, StringClassId, 240, 20, 340, 10, kAddKitsText, "Add kits below and select a color:", nullptr,
                  nullptr);
    for (int32_t i = 0; i < 3; ++i) {
        auto* slot = new DyeKitSlot(this, i, c, 350, 35 + 60 * i);
        kitSlots[i] = slot;
        CreateControl(c, StringClassId, 130, 20, 410, 40 + 60 * i, kChannelLabel0 + i, kChannelNames[i], nullptr,
                      nullptr);
        Glyph* button = CreateControl(c, ButtonClassId, 30, 18, 525, 38 + 60 * i, kPaletteButton0 + i, "...", nullptr,
                                      nullptr);
        // The palette button starts hidden and is handed to the kit slot together with the name
        // label.
        Glyph::Show(button, 0);
        slot->colourButton = button;
        // The button's client area serves as the colour sample of its channel; SetChannelColour
        // paints it.
        swatches[i] = button ? Window::GetClient(button) : nullptr;
        Glyph* name = CreateControl(c, StringClassId, 175, 20, 410, 61 + 60 * i, kKitName0 + i, "", nullptr, nullptr);
        if (name)
            String::SetColor(name, 255, 255, 255, 255);
        slot->nameLabel = name;
    }
    if (Glyph* cost = CreateControl(c, StringClassId, 65, 20, 375, 220, kCostLabel, "Cost:", nullptr, nullptr))
        Glyph::Show(cost, 0);
    costDisplay = new MoneyDisplay(true, true, c, 420, 218, 0, 81, 0, true, false);
    costDisplay->Show(false);
    CreateControl(c, ButtonClassId, 80, 20, kWidth / 2 - 100, 255, kOk, "Ok", nullptr, nullptr);
    CreateControl(c, ButtonClassId, 80, 20, kWidth / 2 + 20, 255, kCancel, "Cancel", nullptr, nullptr);
    // The result is not needed: without the popup the window still works, and TogglePalette
    // returns early.
    BuildPalette(parent);
    // Comes last because hiding a visible window runs Reset, which goes through the kit slots, the
    // palette and the check box built above.
    Show(false, false);
    return true;
}

bool ColorPreviewWnd::BuildPalette(Glyph* parent) {
    auto* palette = new PaletteWnd(this);
    // The popup is a sibling of the window, not a child of its client area. 121 by 481 pixels is 8
    // by 32 steps of 15 plus the border pixel, the full size before FillPalette shrinks it to a
    // kit's range.
    if (!BuildFrameSimple(palette, parent, 0, GWF_FRAMELESS, 0, 0, 121, 481, nullptr)) {
        delete palette;
        return false;
    }
    // Stored before the view is created, so that the destructor still frees the popup if the view
    // fails.
    paletteWindow = palette;
    paletteView = CreateChildGlyph(ViewClassId, palette->client, 121, 481, 0, 0, 0);
    if (!paletteView)
        return false;
    Glyph::SetHandlerOverride(paletteView, PaletteHandler);
    // Two pixels larger than a swatch; the handler moves it one pixel up and left, so it shows as
    // a border on all four sides.
    palette->hoverFrame = CreateChildGlyph(PictureClassId, paletteView, kSwatchSize + 2, kSwatchSize + 2, 0, 0, 0);
    Picture::SetColor(palette->hoverFrame, kHoverFrame[0], kHoverFrame[1], kHoverFrame[2], 255);
    Glyph::Show(palette->hoverFrame, 0);
    // All swatches are created once and reused. FillPalette recolours them and resizes the view
    // around the ones in use.
    for (int32_t k = 0; k < kPaletteSwatches; ++k) {
        Glyph* swatch = CreateChildGlyph(PictureClassId, paletteView, kSwatchSize, kSwatchSize,
                                         (k % kPaletteColumns) * kSwatchStep + 1, (k / kPaletteColumns) * kSwatchStep + 1,
                                         kFirstSwatch + k);
        if (swatch) {
            Picture::SetColor(swatch, 0, 0, 0, 255);
            Glyph::SetHandlerOverride(swatch, PaletteHandler);
        }
    }
    palette->Show(false, false);
    return true;
}

// The swatches' messages: hovering, leaving and picking (either button).
int32_t ColorPreviewWnd::PaletteHandler(Glyph* glyph, GlyphMessage* m) {
    auto* palette = dynamic_cast<PaletteWnd*>(GameWindow::FindWindowOfGlyph(glyph));
    ColorPreviewWnd* w = palette ? palette->owner : nullptr;
    int32_t k = Glyph::GetControlId(glyph) - kFirstSwatch;
    Glyph* swatch = glyph;
    if (w && glyph == w->paletteView) {
        // On the view itself: the swatch under the pointer (one pixel of border, 15-pixel steps).
        const int32_t x = int32_t(m->args[0]) - glyph->absX - 1, y = int32_t(m->args[1]) - glyph->absY - 1;
        // Negative offsets are ruled out before dividing, because integer division would turn -5 /
        // 15 into 0 and hit the first column. An offset of (49, 19) falls in column 3 of row 1.
        k = x >= 0 && y >= 0 && x / kSwatchStep < kPaletteColumns ? (y / kSwatchStep) * kPaletteColumns + x / kSwatchStep
                                                                   : -1;
        swatch = k >= 0 && k < kPaletteSwatches ? Glyph::FindChildById(glyph, kFirstSwatch + k) : nullptr;
        if (!swatch && (m->code == GM_POINTER_MOVE || m->code == GM_BUTTON_DOWN))
            k = -1;
    }
    if (!w || !swatch || k < 0 || k >= kPaletteSwatches)
        return GlyphClass::CallHandler(glyph->classId, glyph, m);
    switch (m->code) {
        case GM_POINTER_MOVE:
        case GM_POINTER_ENTERED:
            w->hoveredSwatch = k;
            // Swatches past paletteCount are black filler. They get no hover frame and cannot be
            // picked, yet their messages still count as handled.
            if (k < w->paletteCount) {
                Glyph::Move(palette->hoverFrame, swatch->x - 1, swatch->y - 1);
                Glyph::Show(palette->hoverFrame, 1);
            } else {
                Glyph::Show(palette->hoverFrame, 0);
            }
            return 1;
        case GM_POINTER_LEFT:
            w->hoveredSwatch = -1;
            Glyph::Show(palette->hoverFrame, 0);
            return 1;
        case GM_BUTTON_DOWN: {
            const int32_t button = int32_t(m->args[kMessageButtonArg]);
            if ((button == 1 || button == 0) && k < w->paletteCount) {
                int32_t r = 0, g = 0, b = 0, a = 0;
                Picture::GetColor(swatch, &r, &g, &b, &a);
                // The colour is read back from the swatch, so what is picked is what was shown.
                // Channel -1 means the one the palette was opened for, and the index counts from
                // the start of the range: with a start of 16, swatch 5 is index 21.
                w->SetChannelColour(-1, r, g, b, w->paletteStart + k, 255);
            }
            return 1;
        }
        default:
            return GlyphClass::CallHandler(glyph->classId, glyph, m);
    }
}

void ColorPreviewWnd::Show(bool show, bool playSound) {
    // Every way of hiding the window through this method undoes the preview first. The visibility
    // test has to come before the base call, and it keeps an already hidden window from being
    // reset again.
    if (!show && IsVisible(this))
        Reset();
    GameWindow::Show(show, playSound);
}

// Shifts the controls beside the preview by the change in its width, with a negative d moving them
// left. Going from 320 to 200 gives d = -120.
void ColorPreviewWnd::MoveRightOfPreview(int32_t d) {
    auto shift = [&](Glyph* g, int32_t dx) {
        if (g)
            Glyph::Move(g, g->x + dx, g->y);
    };
    for (int32_t i = 0; i < 3; ++i) {
        if (kitSlots[i])
            shift(kitSlots[i]->frame, d);
        shift(Control(kChannelLabel0 + i), d);
        shift(Control(kPaletteButton0 + i), d);
        shift(Control(kKitName0 + i), d);
    }
    shift(Control(kAddKitsText), d);
    shift(Control(kCostLabel), d);
    if (costDisplay && costDisplay->Container())
        costDisplay->Move(costDisplay->Container()->x + d, costDisplay->Container()->y);
    // The bottom controls move by half as much, so Ok and Cancel stay centred in the resized
    // frame.
    shift(Control(kViewInWorld), d / 2);
    shift(Control(kOk), d / 2);
    shift(Control(kCancel), d / 2);
}

void ColorPreviewWnd::SetMode(int32_t newMode, const ItemRecord* item) {
    // The old target is restored before mode changes, because Reset uses mode to decide whether to
    // put back a paint colour or equipment.
    if (bound)
        Reset();
    const int32_t old = mode;
    mode = newMode;
    int32_t w = kModeActorWidth;
    if (mode == 1) {
        if (hint) {
            String::SetText(hint, "Left-click to rotate Right-click to zoom");
            Glyph::Resize(hint, 200, 40);
            Glyph::Move(hint, 10, 180);
        }
        Actor* player = local_player::Get();
        playerModel = player ? player->model : nullptr;
        equipSlot = kNoSlot;
        if (item) {
            // The highest of bits 20 to 0 in the mask wins: a mask of 0x50 has bits 4 and 6 and
            // gives slot 6.
            for (int32_t s = 20; s >= 0; --s) {
                if (item->equipMask & (1 << s)) {
                    equipSlot = s;
                    break;
                }
            }
            // The mask covers bits 21 to 28, all of which are previewed through the one hand slot.
            // This overrides the slot found above and switches "View in World" on.
            if (item->equipMask & 0x1FE00000) {
                equipSlot = kHandSlot;
                SetChecked(kViewInWorld, true);
            }
            itemId = item->itemId;
            targetLevel = item->grade;
            // Bits 25 and 26 of the item's dye word say whether it takes a second and a third
            // colour.
            EnableChannel(1, (item->dyeWord >> 25) & 1);
            EnableChannel(2, (item->dyeWord >> 26) & 1);
        }
        w = kModeItemWidth;
    } else if (hint) {
        String::SetText(hint, "Left-click to rotate, Right-click to zoom");
        Glyph::Resize(hint, 320, 40);
        Glyph::Move(hint, 10, 190);
    }
    if (old != mode && view3d) {
        // Measured against the control's current width, so it must be taken before the control is
        // resized below.
        const int32_t d = w - view3d->width;
        MoveRightOfPreview(d);
        Glyph::Move(view3d, 10, 10);
        Glyph::Resize(view3d, w, kPreviewHeight);
        int32_t cw = 0, ch = 0;
        GetClientSize(this, &cw, &ch);
        Frame::SetClientSize(glyph, cw + d, kHeight);
        if (V3DCAMERA* cam = Control3D::GetCamera(view3d))
            V3D_SetCameraFov(cam, float(PreviewFieldOfView(w)), 550.0f, 10.0f, 50000.0f);
    }
    SetCost(0);
}

// Ties the window to an actor. SetMode must have run first, since the camera fit and the channel
// switches here depend on the mode. A null actor clears the target and leaves the window unbound.
void ColorPreviewWnd::SetTarget(Actor* actor) {
    targetIsLocalPlayer = actor && actor->localPlayer;
    targetUid = actor ? actor->uid : UID{};
    if (!actor)
        return;
    if (mode == 0) {
        FitCamera(actor->model);
        targetLevel = actor->GetAttribute(kLevel);
        const ActorDef* def = actor->GetDefinition();
        // An actor can be painted in its second or third colour only where its definition has a
        // nonzero colour for it.
        EnableChannel(1, def && def->colors[1] != 0);
        EnableChannel(2, def && def->colors[2] != 0);
    }
    // Kept as the paint colour that Reset puts back. For an item, SetPreviewItem later replaces
    // both values with the item's tint.
    originalColour = currentColour = uint32_t(actor->GetAttribute(kPaint));
    if (actor->animationSet && actor->model && actor->model->model)
        poseAnimation = nullptr;  // looked up by name at each draw: the clip belongs to the actor's set
    // From here on, closing the window or changing its target or mode runs Reset.
    bound = 1;
}

// With an entry, starts previewing it and saves what the player really wears; with null, or
// without a target, ends the preview and puts the real items back.
void ColorPreviewWnd::SetPreviewItem(EquipmentEntry* entry) {
    Actor* actor = Target();
    if (entry && actor) {
        previewEntry = entry;
        originalColour = currentColour = entry->tint;
        if (!entry->attachment && entry->model)
            actor->AttachEquipmentModel(kPreviewEntry);
        // Also sets shownModel, without which Draw shows nothing.
        FitCamera(entry->model);
        // The player's real items are saved once: while "View in World" shows the preview the slot holds it.
        EquipmentEntry* real = equipSlot != kNoSlot ? Entry(actor, equipSlot) : nullptr;
        // If the slot already holds the preview's model, saving it would replace the player's real
        // item. An empty slot is saved as well, as a null model, so that restoring empties it
        // again.
        if (real && (real->model == nullptr || real->model != entry->model)) {
            KeepReference(&savedSlotModel, real->model);
            g_savedSlotDef = real->definition;
            savedSlotColour = real->tint;
            // ApplyToWorld empties the back while a chest item is shown, so the back item has to
            // be saved before that call.
            if (equipSlot == kChestSlot) {
                EquipmentEntry* back = Entry(actor, kBackSlot);
                KeepReference(&savedBackModel, back ? back->model : nullptr);
                if (back) {
                    g_savedBackDef = back->definition;
                    savedBackColour = back->tint;
                }
            }
        }
        ApplyToWorld();
        // Set after FitCamera, which zeroes the yaw. 2700 is 270 degrees and puts the eye on the
        // negative Y side of the centre.
        camera.yaw = equipSlot == kHandSlot ? 0.0f : 2700.0f;
        return;
    }
    camera.Defaults();
    originalColour = currentColour = 0;
    shownModel = nullptr;
    previewEntry = nullptr;
    if (actor) {
        Wear(actor, kPreviewEntry, nullptr, nullptr, 0);
        // The real items were replaced only while the box was checked; otherwise they are still in
        // their slots. Reset clears the box, equipSlot and the saved models after this step for
        // the same reason.
        if (Checked(kViewInWorld) && equipSlot != kNoSlot) {
            if (equipSlot == kChestSlot)
                Wear(actor, kBackSlot, &g_savedBackDef, savedBackModel, savedBackColour);
            Wear(actor, equipSlot, &g_savedSlotDef, savedSlotModel, savedSlotColour);
        }
    }
    camera.yaw = equipSlot == kHandSlot ? 0.0f : 2700.0f;
}

// Brings the player's slot in line with the check box: the preview item in the current colour when
// checked, the saved items when not. It covers items only; actors are painted through their
// attribute.
void ColorPreviewWnd::ApplyToWorld() {
    if (mode != 1 || equipSlot == kNoSlot)
        return;
    Actor* player = Target();
    if (!player)
        return;
    if (Checked(kViewInWorld)) {
        if (equipSlot == kChestSlot)
            Wear(player, kBackSlot, nullptr, nullptr, 0);
        if (previewEntry)
            Wear(player, equipSlot, &previewEntry->definition, previewEntry->model, currentColour);
    } else {
        if (equipSlot == kChestSlot)
            Wear(player, kBackSlot, &g_savedBackDef, savedBackModel, savedBackColour);
        Wear(player, equipSlot, &g_savedSlotDef, savedSlotModel, savedSlotColour);
    }
}

void ColorPreviewWnd::OnBackSlotChanged(ObjectModel* model) {
    Actor* player = Target();
    if (Checked(kViewInWorld) && !savedBackModel && player)
        Wear(player, kBackSlot, nullptr, nullptr, 0);
    // Null is stored too, so a back item the player has taken off does not come back when the
    // preview ends.
    KeepReference(&savedBackModel, model);
    if (EquipmentEntry* back = model ? Entry(player, kBackSlot) : nullptr)
        g_savedBackDef = back->definition;
}

// Keeps the saved items up to date while the preview is open. It ignores the window's own changes,
// a hidden window and the actor mode.
void ColorPreviewWnd::OnPlayerEquipmentChanged(int32_t slot, bool filled) {
    if (g_applying || !IsVisible(this) || mode != 1)
        return;
    Actor* player = local_player::Get();
    EquipmentEntry* entry = Entry(player, slot);
    if (!entry)
        return;
    // A filled preview entry is the new item to show and starts the preview.
    if (slot == kPreviewEntry && filled) {
        SetPreviewItem(entry);
        return;
    }
    if (slot == equipSlot) {
        // The player's new item becomes the one to restore. If the slot was emptied, null is saved
        // and restoring leaves it empty.
        KeepReference(&savedSlotModel, filled ? entry->model : nullptr);
        if (filled) {
            g_savedSlotDef = entry->definition;
            savedSlotColour = entry->tint;
        }
    }
    if (slot == kBackSlot && equipSlot == kChestSlot)
        OnBackSlotChanged(filled ? entry->model : nullptr);
}

void ColorPreviewWnd::FitCamera(ObjectModel* model) {
    camera.Defaults();
    // Set even when null, so that Draw stops showing the earlier model.
    shownModel = model;
    if (!model || !model->model)
        return;
    // The bounding sphere around the model's bounds.
    const V3DMODEL* m = model->model;
    float centre[3], r2 = 0;
    for (int i = 0; i < 3; ++i) {
        centre[i] = (m->boundsMin[i] + m->boundsMax[i]) / 2;
        const float half = (m->boundsMax[i] - m->boundsMin[i]) / 2;
        // Adds up the squared half sizes; the root is half the box's diagonal, so the sphere
        // encloses the whole box. Half sizes of 3, 4 and 12 give a radius of 13.
        r2 += half * half;
    }
    camera.Fit(mode, equipSlot, centre, std::sqrt(r2), model->height);
}

// A cost of zero hides both the amount and its label.
void ColorPreviewWnd::SetCost(uint32_t amount) {
    if (costDisplay) {
        costDisplay->SetAmount(amount);
        costDisplay->Show(amount != 0);
    }
    if (Glyph* label = Control(kCostLabel))
        Glyph::Show(label, amount != 0);
}

// One stack can fill several channels, but each channel uses up one kit. The other channels
// holding the same item id are counted, and the stack must have at least one more: a count of 2 is
// refused once two others use it. The channel itself is left out, so its own kit does not count
// against it.
bool ColorPreviewWnd::AcceptsDye(int32_t channel, const ItemRecord& kit) const {
    const DyeKitSlot* slot = KitSlot(channel);
    if (!slot || !slot->useEnabled)
        return false;
    int32_t sameKit = 0;
    for (int32_t i = 0; i < 3; ++i) {
        if (i != channel && kitSlots[i] && kitSlots[i]->HasKit() && kitSlots[i]->slot.record.itemId == kit.itemId)
            ++sameKit;
    }
    return sameKit < kit.count;
}

void ColorPreviewWnd::SetChannelColour(int32_t channel, int32_t red, int32_t green, int32_t blue, int32_t index,
                                       int32_t alpha) {
    if (channel == paletteChannel && paletteChannel >= 0 && paletteWindow) {
        paletteWindow->Show(false, false);
    }
    // -1 stands for the channel whose palette is open. It is resolved before paletteChannel is
    // cleared below; with no palette open it stays -1 and the range test ends the call.
    if (channel == -1)
        channel = paletteChannel;
    if (channel == paletteChannel)
        paletteChannel = -1;
    if (channel < 0 || channel > 2)
        return;
    if (swatches[channel])
        Picture::SetColor(swatches[channel], red, green, blue, alpha);
    // The chosen index is recorded whether or not the world is changed, since Draw and OnOk both
    // work from currentColour.
    currentColour = WithChannelByte(currentColour, channel, index);
    // With "View in World" off, the colour shows in the preview alone.
    if (!Checked(kViewInWorld))
        return;
    if (mode == 1 && equipSlot != kNoSlot) {
        if (EquipmentEntry* e = Entry(Target(), equipSlot))
            e->tint = currentColour;
    } else if (mode == 0) {
        if (Actor* target = Target())
            target->SetAttribute(kPaint, currentColour, 0, nullptr);
    }
}

void ColorPreviewWnd::EnableChannel(int32_t channel, bool on) {
    if (DyeKitSlot* slot = KitSlot(channel))
        slot->SetEnabled(on, nullptr);
    if (client)
        SetControlEnabled(kChannelLabel0 + channel, client, on, 0, true, nullptr);
}

// Paints the swatches for a kit's range, shrinks the popup to fit, and records the range that
// PaletteHandler needs to turn a swatch back into a palette index.
void ColorPreviewWnd::FillPalette(int32_t channel, int32_t start, int32_t end) {
    const PaletteLayout layout = PaletteLayoutFor(start, end);
    for (int32_t k = 0; k < kPaletteSwatches; ++k) {
        Glyph* swatch = paletteView ? Glyph::FindChildById(paletteView, kFirstSwatch + k) : nullptr;
        if (!swatch)
            continue;
        int32_t rgb[3] = {0, 0, 0};
        // Swatches past the range, and indexes for which no custom colour can be read, turn black.
        if (k < layout.count && CustomColour(layout.start + k, rgb))
            Picture::SetColor(swatch, rgb[0], rgb[1], rgb[2], 255);
        else
            Picture::SetColor(swatch, 0, 0, 0, 255);
    }
    if (paletteView)
        Glyph::Resize(paletteView, layout.width, layout.height);
    if (paletteWindow && paletteWindow->glyph)
        Frame::SetClientSize(paletteWindow->glyph, layout.width, layout.height);
    paletteStart = layout.start;
    paletteCount = layout.count;
    paletteChannel = channel;
}

// Opens the palette for a channel beside its button, or closes it when it is already open for that
// channel. Asking for another channel refills the same popup and moves it.
void ColorPreviewWnd::TogglePalette(int32_t channel) {
    DyeKitSlot* slot = KitSlot(channel);
    if (!slot || !paletteWindow)
        return;
    if (IsVisible(paletteWindow) && paletteChannel == channel) {
        paletteWindow->Show(false, false);
        paletteChannel = -1;
        return;
    }
    const DyeKitRange range = KitRangeOf(slot->slot.record.dyeWord);
    // Must come before the position is worked out, because it sets the popup's width and height.
    FillPalette(channel, range.start, range.end);
    paletteButton = slot->colourButton;
    paletteWindow->Show(true, false);
    Glyph::BringToFront(paletteWindow->glyph);
    int32_t bx = 0, by = 0;
    if (paletteButton) {
        bx = paletteButton->x;
        by = paletteButton->y;
        // A glyph's x and y are relative to its parent, so they are converted before being
        // compared with the screen size.
        Glyph::ParentToScreen(paletteButton, &bx, &by);
    }
    int32_t sw = 800, sh = 600;
    UiShellCall::ScreenSize(&sw, &sh);
    Glyph* pg = paletteWindow->glyph;
    const int32_t pw = pg ? pg->width : 0, ph = pg ? pg->height : 0;
    int32_t x = bx + 54;
    // A popup that would run off the right edge goes to the left of the button instead. On an
    // 800-pixel screen with the button at 700 and a width of 121, 754 + 121 is too far, so x
    // becomes 559.
    if (x + pw > sw)
        x = bx - (pw + 20);
    int32_t y = by - 4;
    // At the bottom edge the popup is moved up just far enough to fit.
    if (y + ph > sh)
        y = sh - ph;
    Glyph::Move(pg, x, y);
}

void ColorPreviewWnd::ClosePaletteOutside(int32_t x, int32_t y) {
    if (!IsVisible(this) || !paletteWindow || !IsVisible(paletteWindow))
        return;
    auto inside = [&](Glyph* g) {
        if (!g)
            return false;
        int32_t gx = g->x, gy = g->y;
        // A glyph without a parent already has screen coordinates.
        if (g->parent)
            Glyph::ParentToScreen(g, &gx, &gy);
        return x >= gx && y >= gy && x < gx + g->width && y < gy + g->height;
    };
    // The button counts as inside. If a press on it closed the palette here, the click that
    // follows would find it closed and open it again.
    if (inside(paletteWindow->glyph) || inside(paletteButton))
        return;
    paletteWindow->Show(false, false);
    paletteChannel = -1;
}

void ColorPreviewWnd::HighlightKitSlots(bool on) {
    // Only slots that are enabled and still empty can glow, as these are where a kit could go.
    for (DyeKitSlot* slot : kitSlots) {
        if (slot)
            slot->SetGlow(on && !slot->HasKit() && slot->useEnabled);
    }
}

// sourceSlot is the inventory slot DropOnWindow disabled while its item is previewed. Any other
// slot is ignored, so callers need not check which one they have.
void ColorPreviewWnd::ReleaseSourceSlot(const InventorySlot* slot) {
    if (!slot || slot != sourceSlot)
        return;
    sourceSlot->SetEnabled(true, nullptr);
    sourceSlot = nullptr;
}

// Handles three kinds of drop: a kit dragged out of a kit slot is removed, a kit from elsewhere
// goes to the first empty slot, and a dyeable item becomes the new target. True means the drop was
// used.
bool ColorPreviewWnd::DropOnWindow(InventorySlot* source) {
    if (!source)
        return false;
    const ItemRecord& r = source->slot.record;
    if (source->slot.kind == DyeKitSlot::kKind) {
        source->SetItem(ItemRecord());
        return true;
    }
    if (r.colorFlags & kColorWordWhole) {
        // A kit with a grade must reach the target's level: grade 20 is refused for level 35.
        // Grade 0 fits every level, and without a bound target the test is skipped.
        if (r.grade > 0 && bound && r.grade < targetLevel)
            return false;
        for (DyeKitSlot* slot : kitSlots) {
            if (slot && !slot->HasKit()) {
                if (AcceptsDye(slot->Channel(), r)) {
                    slot->SetItem(r);
                    source->ShowIcon();
                    return true;
                }
                return false;  // later slots are not tried
            }
        }
        return false;
    }
    if (r.IsDyeable()) {
        // Must come before sourceSlot is set: opening can run Reset, which enables the previous
        // source slot and clears the field, and would undo the two lines below.
        OpenForItem(this, r);
        source->SetEnabled(false, nullptr);
        sourceSlot = source;
        return true;
    }
    return false;
}

void ColorPreviewWnd::OnOk() {
    const uint32_t cost = costDisplay ? costDisplay->GetAmount() : 0;
    // A negative money attribute counts as 0; cast directly, it would become a huge unsigned
    // amount and pass the check. When the money is short the window stays open with its kits in
    // place.
    if (uint32_t(std::max(local_player::Attribute(kChips), 0)) < cost) {
        char line[128];
        const char* chips = UiShellCall::StringResource(2);
        std::snprintf(line, sizeof line, "You don't have enough %s.", chips ? chips : "chips");
        AddSystemLine(line);
        char sound[16];
        std::snprintf(sound, sizeof sound, "event_%02d", kNotEnoughMoneySound);
        PlaySound(sound);
        return;
    }
    bool anyKit = false;
    // The first three values are the kit item ids by channel, with 0 for a channel without a kit.
    // The fourth is the whole colour word with all channel indexes packed in.
    uint32_t values[4] = {0, 0, 0, currentColour};
    for (int32_t i = 0; i < 3; ++i) {
        if (kitSlots[i] && kitSlots[i]->HasKit()) {
            anyKit = true;
            values[i] = uint32_t(kitSlots[i]->slot.record.itemId);
        }
    }
    // With no kit in any slot nothing is sent, and "Ok" just closes the window.
    if (anyKit) {
        UID target;
        int8_t kind = 4;
        if (mode == 0) {
            kind = 1;
            target = targetUid;
        } else {
            // In item mode the target carries the item id in its low part instead of an actor's
            // uid.
            target.low = uint32_t(itemId);
        }
        // The action's refusals (no such action, not ready) are reported by the sender; the window closes anyway.
        UseColorAction(TheUIMgr(), kind, target, values);
    }
    Close();
}

// Undoes the preview and returns the window to its unbound state. The target must be restored
// first, because that step still reads targetUid, equipSlot, the saved models and the check box,
// all of which are cleared further down.
void ColorPreviewWnd::Reset() {
    paletteChannel = -1;
    if (sourceSlot) {
        sourceSlot->SetEnabled(true, nullptr);
        sourceSlot = nullptr;
    }
    for (DyeKitSlot* slot : kitSlots) {
        if (slot && slot->HasKit())
            slot->SetItem(ItemRecord());
    }
    if (paletteWindow)
        paletteWindow->Show(false, false);
    if (mode == 0) {
        // The original paint is written back even if "View in World" was off. It comes after the
        // kit slots are emptied, so it is the last colour this method sets. A target that has left
        // the world is skipped.
        if (Actor* target = Target())
            target->SetAttribute(kPaint, originalColour, 0, nullptr);
    } else {
        SetPreviewItem(nullptr);
    }
    camera.pitch = -200;
    camera.yaw = 0;
    camera.distance = 500;
    equipSlot = kNoSlot;
    itemId = 0;
    KeepReference(&savedBackModel, nullptr);
    KeepReference(&savedSlotModel, nullptr);
    savedSlotColour = 0;
    targetLevel = 0;
    shownModel = nullptr;
    previewEntry = nullptr;
    targetUid = UID{};
    targetIsLocalPlayer = false;
    poseAnimation = nullptr;
    camera.liftY = 0;
    bound = 0;
    // Cleared last: SetPreviewItem looks at this box to decide whether the real items need to be
    // put back.
    SetChecked(kViewInWorld, false);
}

int32_t ColorPreviewWnd::OnEvent(Glyph* g, int32_t message, intptr_t* args) {
    switch (message) {
        case GM_RENDER_3D:
            if (args && ArgGlyph(args[1]) == view3d) {
                Draw(Control3D::GetCamera(view3d));
                return 1;
            }
            break;
        case GM_BUTTON_DOWN:
            if (g == view3d && args) {
                // With the pointer captured, a drag goes on after it leaves the control.
                if (Glyph* desktop = UiShellCall::Desktop())
                    Desktop::SetCapture(desktop, view3d);
                lastX = int32_t(args[1]);
                lastY = int32_t(args[2]);
                dragButton = int32_t(args[1 + kMessageButtonArg]);
                // Otherwise Draw would keep turning the camera while the user drags it.
                SetChecked(kAutoRotate, false);
                Glyph::Show(hint, 0);
                dragging = 1;
                return 1;
            }
            break;
        case GM_BUTTON_UP:
            // The dragging test ends a drag even when the release arrives for another glyph.
            if (g == view3d || dragging) {
                lastX = lastY = 0;
                dragButton = -1;
                dragging = 0;
                Glyph::Show(hint, 1);
                Glyph* desktop = UiShellCall::Desktop();
                if (desktop && Desktop::GetCapture(desktop))
                    Desktop::SetCapture(desktop, nullptr);
                return 1;
            }
            break;
        case GM_POINTER_MOVE:
            if (dragging && args) {
                const int32_t x = int32_t(args[1]), y = int32_t(args[2]);
                camera.Drag(dragButton, lastX, lastY, x, y);
                // The position is moved on after each step, because Drag works with the distance
                // since the last move and not since the press.
                lastX = x;
                lastY = y;
                return 1;
            }
            break;
        case GM_MAY_DROP:
            if (args && ItemSlot::GlyphKind(ArgGlyph(args[1])) == 6)
                return DropOnWindow(InventorySlot::FromControl(ArgGlyph(args[2]))) ? 1 : 0;
            break;
        case GM_CLICKED: {
            const Glyph* source = args ? ArgGlyph(args[1]) : nullptr;
            const int32_t id = source ? source->controlId : -1;
            switch (id) {
                case kAutoRotate:
                    return 1;
                case kViewInWorld:
                    if (mode == 0) {
                        if (Actor* target = Target())
                            target->SetAttribute(kPaint, Checked(kViewInWorld) ? currentColour : originalColour, 0,
                                                 nullptr);
                    } else {
                        ApplyToWorld();
                    }
                    return 1;
                case kOk:
                    OnOk();
                    return 1;
                case kCancel:
                    Close();
                    return 1;
                case kPaletteButton0:
                case kPaletteButton0 + 1:
                case kPaletteButton0 + 2:
                    TogglePalette(id - kPaletteButton0);
                    return 1;
                default:
                    break;
            }
            break;
        }
        default:
            break;
    }
    return GameWindow::OnEvent(g, message, args);
}

// Draws one frame of the preview from the camera's current orbit. It draws nothing without a
// model, or in item mode without a preview entry, which supplies the definition for the tints.
void ColorPreviewWnd::Draw(V3DCAMERA* cam) {
    if (!cam || !shownModel || !shownModel->model || (mode == 1 && !previewEntry))
        return;
    Actor* target = Target();
    if (!target) {
        // The painted actor left the world: the window lets go of it.
        Reset();
        return;
    }
    // Uses the window's own clock if set, then the shell's. With neither, time stays at 0 and
    // auto-rotation stands still.
    const uint32_t now = ColorPreviewLink().frameMs ? ColorPreviewLink().frameMs()
                         : EntityShell().frameClock ? uint32_t(EntityShell().frameClock())
                                                    : 0;
    if (Checked(kAutoRotate)) {
        // The first draw has no earlier time to compare with, so it adds no turn. The unsigned
        // subtraction stays correct when the millisecond counter wraps around.
        const uint32_t elapsed = drawCount >= 1 ? now - lastDrawMs : 0;
        // 0.45 tenths of a degree per millisecond is 45 degrees a second, so a full turn takes 8
        // seconds.
        camera.yaw += 0.45f * float(elapsed);
        if (camera.yaw > 3600)
            camera.yaw -= 3600;
    }
    lastDrawMs = now;
    if (drawCount < 2)
        ++drawCount;
    // Items are viewed level, so a vertical drag has no effect on them.
    if (mode == 1)
        camera.pitch = 0;
    double eye[3];
    camera.Eye(camera.pitch, eye);
    V3D_SetCameraPositionD(cam, eye[0], eye[1], eye[2]);
    V3D_SetCameraAngles(cam, -camera.yaw, camera.pitch, 0);
    V3D_UpdateCamera(cam);

    // The ambient light, sun direction and render state are shared with the rest of the rendering.
    // They are saved here and put back at the end, so a return added in between must restore them
    // too.
    float savedAmbient[3];
    V3D_GetAmbientFloor(savedAmbient);
    float savedSun[3];
    V3D_GetSunDirection(savedSun);
    const float ambient[3] = {200.0f / 255.0f, 200.0f / 255.0f, 200.0f / 255.0f};
    V3D_SetAmbientFloor(ambient);
    // The sun shines from the eye towards the orbit centre, so the side facing the viewer is lit
    // at any angle.
    const double dx = camera.centreX - eye[0], dy = camera.centreY - eye[1],
                 dz = camera.centreZ + camera.extraZ - eye[2];
    V3D_SetSunDirection(float(dx), float(dy), float(dz));
    const uint32_t savedState = V3D_SetRenderState(15, 1);

    // Camera-relative drawing: the model stands at the origin.
    V3DMATRIX root;
    V3D_MatTranslation(&root, float(-cam->posD[0]), float(-cam->posD[1]), float(-cam->posD[2]));
    // Sets the body to a still pose, the clip at time 0, before it is drawn. Without an animation
    // set or a clip the model keeps the pose it has.
    auto pose = [&](ObjectModel* body) {
        if (!body || !body->model || !target->animationSet)
            return;
        V3DCLIP* clip = target->animationSet->LoadAnimation("ubpi1", body->model, nullptr, false, 0);
        if (clip && clip->anim)
            V3D_AnimateModel(body->model, clip->anim, 0.0f, 0, V3D_GetAnimFrameCount(clip->anim));
    };
    if (mode == 0) {
        pose(shownModel);
        // liftY is the negated Y centre of the bounds from Fit. It brings an off-centre actor back
        // to the axis the camera turns around.
        root.m[7] += camera.liftY;
        Actor::ApplyColorTints(nullptr, target, currentColour);
        V3D_DrawModel(shownModel->model, cam, &root, 0, 0);
    } else if (equipSlot == kHandSlot) {
        Actor::ApplyColorTints(&previewEntry->definition, target, currentColour);
        V3D_DrawModel(shownModel->model, cam, &root, 0, 0);
    } else if (target->model && target->model->model) {
        // The body comes first: the item is attached to this model, so the pose must be set before
        // DrawBoltonModel uses it.
        pose(target->model);
        // Tints are set again before each draw. The body gets 0 here and the item gets the chosen
        // colour below, so the dye shows on the item alone.
        Actor::ApplyColorTints(nullptr, target, 0);
        V3D_DrawModel(target->model->model, cam, &root, 0, 0);
        Actor::ApplyColorTints(&previewEntry->definition, target, currentColour);
        DrawBoltonModel(previewEntry->model, target->model->model, cam);
    }

    V3D_SetRenderState(15, savedState);
    V3D_SetSunDirection(savedSun[0], savedSun[1], savedSun[2]);
    V3D_SetAmbientFloor(savedAmbient);
}

// Opens the window on an item worn by the local player. The order matters: the window must be
// visible and in item mode before the preview entry is filled, or OnPlayerEquipmentChanged would
// ignore it. Without a player the window stays open but empty.
void ColorPreviewWnd::OpenForItem(ColorPreviewWnd* w, const ItemRecord& item) {
    if (!w)
        return;
    if (!IsVisible(w))
        w->Show(true, true);
    w->SetMode(1, &item);
    Actor* player = local_player::Get();
    w->SetTarget(player);
    if (!player)
        return;
    // Just the low 16 bits are used as the model number. With 0 there is nothing to show, and the
    // preview entry is emptied.
    const int32_t model = item.modelId & 0xFFFF;
    if (model != 0)
        player->SetBolton(kPreviewEntry, model);
    else
        Wear(player, kPreviewEntry, nullptr, nullptr, 0);
    if (EquipmentEntry* entry = Entry(player, kPreviewEntry))
        entry->tint = item.dyeWord & 0x00FFFFFFu;
    // SetPreviewItem took its colours from the entry's tint, which was written just above, so both
    // are set again from the item itself.
    if (w->previewEntry)
        w->originalColour = w->currentColour = item.dyeWord & 0x00FFFFFFu;
}

// Opens the window to paint an actor. SetMode goes first, as it restores an earlier target and
// SetTarget relies on the new mode.
void ColorPreviewWnd::OpenForActor(ColorPreviewWnd* w, Actor* actor) {
    if (!w)
        return;
    if (!IsVisible(w))
        w->Show(true, true);
    w->SetMode(0, nullptr);
    w->SetTarget(actor);
}
