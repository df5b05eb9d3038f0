// ColorPreviewWnd ("Color Preview"): the dye kit. The player drops up to three dye kits into the channel slots, picks
// a colour of each kit's range from a swatch palette and sees the result on a turning model before "Ok" sends the
// dye request. Mode 0 paints an actor (a vehicle or a mount: its paint colour attribute); mode 1 dyes an item of the
// pack, previewed on the local player. Also the pure helpers of the window (kit ranges, the palette's layout, the
// orbit camera) that the tests check without a window. Main thread only.
#pragma once

#include <cstdint>

#include "game/entities/uid.h"
#include "gui/windows/game_window.h"

class Actor;
class DyeKitSlot;
class InventorySlot;
class MoneyDisplay;
struct EquipmentEntry;
struct ItemRecord;
struct ObjectModel;
struct V3DANIM;
struct V3DCAMERA;
struct WindowPlacement;

// ---- Pure helpers ----------------------------------------------------------------------------------------------

// The palette entries a kit offers: its dye word's low byte is the first, the next byte the last, clamped to 1..255.
// A dye word of 0 offers none (the kit returns its channel to the model's own colour).
struct DyeKitRange {
    int32_t start = 1;
    int32_t end = 0;
    bool offersNone = true;
    int32_t Count() const { return end >= start ? end - start + 1 : 0; }
    bool Holds(int32_t index) const { return !offersNone && index >= start && index <= end; }
};
DyeKitRange KitRangeOf(uint32_t dyeWord);

// The swatch palette: 255 swatches of 14 x 14 at 15-pixel steps, eight a row.
inline constexpr int32_t kPaletteSwatches = 255;
inline constexpr int32_t kPaletteColumns = 8;
inline constexpr int32_t kSwatchStep = 15;
inline constexpr int32_t kSwatchSize = 14;
struct PaletteLayout {
    int32_t start = 1;
    int32_t count = 0;
    int32_t rows = 1;
    int32_t width = 0;
    int32_t height = 0;
};
// The view's size for the entries start..end (clamped to 1..255): min(n, 8) x 15 + 1 by rows x 15 + 1.
PaletteLayout PaletteLayoutFor(int32_t start, int32_t end);

// The orbit camera of the preview, angles in tenths of a degree.
struct PreviewCamera {
    float yaw = 0;
    float pitch = -200;
    float distance = 500;
    float minDistance = 250;
    float maxDistance = 2000;
    float liftY = 0;
    float centreX = 0, centreY = 0, centreZ = 0, extraZ = 0;

    void Defaults();
    // Fits the camera to a model's bounding sphere (centre, radius) and height for the mode and equipment slot.
    void Fit(int32_t mode, int32_t equipSlot, const float centre[3], float radius, float height);
    // A drag step: the left button (1) turns (yaw by 10 per pixel, wrapped into 0..3600; pitch by 10 per two pixels
    // up, clamped to -890..890); the right button (0) zooms (2 per pixel, clamped to the distance limits).
    void Drag(int32_t button, int32_t lastX, int32_t lastY, int32_t x, int32_t y);
    // The eye point for the camera's angles (pitch given, the mode may override it).
    void Eye(float pitchTenths, double out[3]) const;
};

// The horizontal field of view of a preview width, tenths of a degree: 2 atan(tan 27.5 x width / 200).
int32_t PreviewFieldOfView(int32_t width);

// ---- The window ------------------------------------------------------------------------------------------------

class ColorPreviewWnd : public GameWindow {
public:
    static constexpr int32_t kWidth = 575, kHeight = 285;
    static constexpr int32_t kPreviewEntry = 31;
    static constexpr int32_t kNoSlot = 255;
    // The preview on the window's 3DControl; the placement's size is always replaced.
    static constexpr int32_t kFrameId = 52;
    static constexpr uint32_t kFrameFlags = 0xE0;

    ColorPreviewWnd();
    ~ColorPreviewWnd() override;

    // Builds the window under parent (the desktop) with the saved placement (null: centred); false on failure.
    bool Create(Glyph* parent, const WindowPlacement* placement);

    void Show(bool show, bool playSound) override;
    int32_t OnEvent(Glyph* glyph, int32_t message, intptr_t* args) override;

    void SetMode(int32_t mode, const ItemRecord* item);
    void SetTarget(Actor* actor);
    void SetPreviewItem(EquipmentEntry* entry);
    void SetCost(uint32_t amount);
    bool AcceptsDye(int32_t channel, const ItemRecord& kit) const;
    void SetChannelColour(int32_t channel, int32_t red, int32_t green, int32_t blue, int32_t index, int32_t alpha);
    void EnableChannel(int32_t channel, bool on);
    void FillPalette(int32_t channel, int32_t start, int32_t end);
    void FitCamera(ObjectModel* model);
    void ApplyToWorld();
    void OnBackSlotChanged(ObjectModel* model);
    void Reset();
    void Draw(V3DCAMERA* camera);

    // "Ok": the money check, the request, and the window closes; the money line and the window stays otherwise.
    void OnOk();
    // The "..." button of a channel: opens or closes the palette beside it.
    void TogglePalette(int32_t channel);
    // A drop of a dragged item icon onto the window (its kit slot, a kit, a dyeable item); true when taken.
    bool DropOnWindow(InventorySlot* source);
    // The local player's equipment entry changed while the window is visible.
    void OnPlayerEquipmentChanged(int32_t slot, bool filled);
    // A pack slot is going away: the window lets go of it first when it holds it as its source.
    void ReleaseSourceSlot(const InventorySlot* slot);
    // The palette popup is open and the desktop point lies outside it and the button that opened it: it closes.
    void ClosePaletteOutside(int32_t x, int32_t y);
    // The kit slots light up (true: the empty enabled ones) or go dark.
    void HighlightKitSlots(bool on);
    // The palette entry's colour (the interface's "custom" palette); false when missing.
    static bool CustomColour(int32_t index, int32_t rgb[3]);

    // The window as the UI manager made it (null: none yet).
    static ColorPreviewWnd* Current();
    // Mode 1 for a dyeable item: shows the window, binds it to the local player and previews the item on entry 31.
    static void OpenForItem(ColorPreviewWnd* window, const ItemRecord& item);
    // Mode 0 for an actor (the garage's paint command, the mount colour command): shows the window and binds it.
    static void OpenForActor(ColorPreviewWnd* window, Actor* actor);

    DyeKitSlot* KitSlot(int32_t channel) const { return channel >= 0 && channel < 3 ? kitSlots[channel] : nullptr; }
    Actor* Target() const;
    // The item being dyed, in mode 1 (null: none).
    bool IsBound() const { return bound != 0; }

    int32_t mode = 0;
    Glyph* view3d = nullptr;
    Glyph* hint = nullptr;
    Glyph* paletteView = nullptr;
    GameWindow* paletteWindow = nullptr;
    Glyph* paletteButton = nullptr;  // the "..." button the palette was opened from
    MoneyDisplay* costDisplay = nullptr;
    InventorySlot* sourceSlot = nullptr;
    DyeKitSlot* kitSlots[3] = {nullptr, nullptr, nullptr};
    Glyph* swatches[3] = {nullptr, nullptr, nullptr};
    int32_t paletteChannel = -1;
    int32_t paletteStart = 1;
    int32_t paletteCount = 0;
    int32_t hoveredSwatch = -1;
    ObjectModel* shownModel = nullptr;
    EquipmentEntry* previewEntry = nullptr;
    ObjectModel* playerModel = nullptr;
    // The target by UID: a painted actor that leaves the world is looked up as gone (the window then resets).
    UID targetUid;
    bool targetIsLocalPlayer = false;
    V3DANIM* poseAnimation = nullptr;
    uint32_t originalColour = 0;
    uint32_t currentColour = 0;
    int32_t equipSlot = kNoSlot;
    ObjectModel* savedBackModel = nullptr;
    uint32_t savedBackColour = 0;
    ObjectModel* savedSlotModel = nullptr;
    uint32_t savedSlotColour = 0;
    int32_t itemId = 0;
    int32_t targetLevel = 0;
    uint8_t dragging = 0;
    PreviewCamera camera;
    uint8_t bound = 0;
    int32_t lastX = 0, lastY = 0, dragButton = -1;
    uint32_t lastDrawMs = 0;
    uint8_t drawCount = 0;

private:
    void MoveRightOfPreview(int32_t d);
    Glyph* Control(int32_t id) const;
    bool Checked(int32_t id) const;
    void SetChecked(int32_t id, bool on);
    bool BuildPalette(Glyph* parent);
    static int32_t PaletteHandler(Glyph* glyph, struct GlyphMessage* message);
};

// The preview's services outside the window (null entries: the answer beside them).
struct ColorPreviewLinks {
    // The actor of a UID in the world (null: none, which resets a painting window).
    Actor* (*findActor)(const UID& uid) = nullptr;
    // The frame clock in milliseconds (null: 0, no turning).
    uint32_t (*frameMs)() = nullptr;
};
ColorPreviewLinks& ColorPreviewLink();
