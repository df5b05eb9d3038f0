// The head panel: a small window that edits a character's face, hair, decorations, body scale and starting clothes
// with arrow buttons and a colour palette, in up to four steps. In the character selection it stands in for the
// creator movie; in the world it edits the player's look and sends an appearance update. Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "gui/windows/game_window.h"

namespace lobby {

class AppearanceConfig;
class LobbyCharacter;

// What the panel calls outside: the in-world appearance update (change mask, name, model, scale, the 40
// appearance bytes and 26 body-layer bytes); null: the update is not sent.
struct HeadPanelServices {
    void (*sendCharUpdate)(int32_t mask, const char* name, int32_t model, int32_t scale, const uint8_t* appearance,
                           const uint8_t* bodyLayers) = nullptr;
};
HeadPanelServices& HeadPanelServiceTable();

enum HeadPanelControl : int32_t {
    kPanelRandom = 5,
    kPanelReset = 6,
    kPanelNext = 7,
    kPanelBack = 8,
    kPanelTitle = 9,
    kPanelMale = 10,
    kPanelFemale = 11,
    kPanelSlider = 12,
    kPanelScaleText = 13,
    kPanelNameEdit = 127,
    kPanelNameHint = 129,
    kPanelStepText = 131,
    kPanelPalette = 200,
    kPanelFirstSwatch = 201,
};

class HeadPanel final : public GameWindow {
public:
    // The frame (160 x 368) at x (20 when negative) and y (screen height - 408 when negative). inWorld: the panel
    // edits the player and reads "Update" and "Cancel".
    static HeadPanel* Create(Glyph* desktop, uint32_t flags, const char* name, int32_t x, int32_t y, bool inWorld);
    ~HeadPanel() override;

    void SetCharacter(LobbyCharacter* character, AppearanceConfig* config);
    void SetStep(int action);
    void Show(bool show, bool playSound) override;
    int32_t OnEvent(Glyph* glyph, int32_t message, intptr_t* args) override;

    void ChangeOption(int32_t id, int32_t value);
    void ChangeDecoration(int32_t id, int32_t value);
    void ChangeClothing(int32_t id);
    void OpenPalette(int32_t buttonId);
    // A click on swatch 201..264 of the open palette.
    void ChooseSwatch(int32_t swatchId);
    void HidePalette();
    // A click on a control of the panel (what message 50 does).
    void Click(int32_t id);
    // The panel's controls and texts.
    Glyph* Control(int32_t id) const;
    const char* Text(int32_t id) const;

    int step = 0;
    bool inWorld = false;
    Glyph* palette = nullptr;
    int32_t paletteButton = 0;
    // The selection's submission (the name typed) in the character selection.
    void (*submit)(void* owner, const char* name) = nullptr;
    void* owner = nullptr;
    // 0..32767; null: every draw is 0.
    int (*random)() = nullptr;

private:
    HeadPanel() = default;
    void BuildControls();
    void RefreshArrows();
    void RelabelBodyRows();
    void ShowScale(int32_t value);
    int Random(int upTo);
    void Submit();
    // Finish on the name step: enabled from three characters of name.
    void UpdateFinish();

    LobbyCharacter* character_ = nullptr;
    AppearanceConfig* config_ = nullptr;
    std::unique_ptr<AppearanceConfig> ownConfig_;
};

}  // namespace lobby
