// The options window: the player's settings dialog with the Graphics, Audio, Interface, General, Keymap and (built
// with Shift held) FX pages. Every control is bound to one stored setting; a change applies it at once and marks the
// window changed; OK saves the settings files, Cancel reads them again and re-applies every control. The settings
// belong to the program: it hands the window pointers to them (OptionsSettings) and the effects of a change
// (OptionsHooks) at start-up. One options window exists at a time. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "gui/windows/game_window.h"
#include "ui/lobby/graphics_presets.h"

struct FlashMovie;
struct KeymapEditor;
class OptionsWnd;

// Where the stored settings live (null entries: the controls bound to them keep their own value).
struct OptionsStore {
    uint32_t* flags1 = nullptr;  // option flag word 1
    uint32_t* flags2 = nullptr;  // option flag word 2
    // "Settings\video.ini"
    uint8_t* textureQuality = nullptr;
    uint8_t* textureRange = nullptr;
    uint8_t* anisotropy = nullptr;
    uint8_t* distance = nullptr;  // five values: actor, objects, trees, scrub, the fifth
    uint8_t* terrain = nullptr;
    uint8_t* dynamicLights = nullptr;
    uint8_t* antialiasLevel = nullptr;
    uint8_t* overallSetting = nullptr;
    uint16_t* width = nullptr;
    uint16_t* height = nullptr;
    uint8_t* anisotropicFiltering = nullptr;
    uint8_t* antialias = nullptr;
    uint8_t* fullScreen = nullptr;
    float* gamma = nullptr;
    uint8_t* modeFormat = nullptr;
    uint8_t* lod = nullptr;  // the actors' LOD switch (1 = on)
    // The whole video record, copied at the first build to tell what needs a restart.
    const void* videoRecord = nullptr;
    uint32_t videoRecordSize = 0;
    // "Settings\Zentrix.ini" section GAME
    char* skin = nullptr;  // kSkinSize bytes
    uint8_t* convFontSize = nullptr;
    int16_t* duelEmote = nullptr;
    float* toolDelay = nullptr;
    float* doubleClickTime = nullptr;
    uint8_t* sensitivity[2] = {};
    int16_t* voiceVolume = nullptr;  // microphone, speaker
    // "Settings\Sound.ini": music, sound, ambiance, speech, interface
    uint8_t* soundLevel[5] = {};
    // The action bars: the secondary bar's switch and each bar's vertical switch.
    uint8_t* secondaryBar = nullptr;
    uint8_t* barVertical[2] = {};
    static constexpr int kSkinSize = 128;
};
OptionsStore& OptionsSettings();

// The sound channels of the Audio page, in row order.
enum OptionSound : int32_t { kOptionMusic, kOptionSound, kOptionAmbiance, kOptionSpeech, kOptionUi, kOptionSoundCount };
// The feature switches of "appconfig.ini" that hide or disable controls.
enum class OptionFeature : int32_t { kCombat, kDueling, kWeapon, kShadows };
// A display mode of the chosen adapter and its largest multisample level in the mode format.
struct OptionsDisplayMode {
    int32_t width = 0, height = 0;
    int32_t largestSamples = 0;
};
// One duel-victory emote whose animation exists.
struct OptionsEmote {
    std::string name;
    int32_t id = 0;
};

// What a change does outside the window. Every entry may be null: its step is skipped (queries answer "no", 0 or
// nothing).
struct OptionsLinks {
    // Graphics: a section of a preset file read into the video settings as "Settings\video.ini" is read; the actor
    // and objects distances then take the first two DISTANCE values.
    void (*readPresetSection)(const char* file, const char* section) = nullptr;
    std::vector<OptionsDisplayMode> (*displayModes)() = nullptr;
    bool (*backBufferSize)(int32_t* width, int32_t* height) = nullptr;
    bool (*feature)(OptionFeature which) = nullptr;
    bool (*shaderModel2)() = nullptr;
    void (*setShadows)(bool on) = nullptr;
    bool (*advancedPassExists)() = nullptr;
    void (*setAdvancedPostFx)(bool on) = nullptr;
    int32_t (*deviceMaxAnisotropy)() = nullptr;
    void (*setStageAnisotropy)(int32_t level) = nullptr;  // every sampler stage, clamped to the device maximum
    void (*setLightLimit)(int32_t limit) = nullptr;
    bool (*playerLightOn)() = nullptr;
    void (*setTerrainDetail)(float factor) = nullptr;
    void (*setTextureRange)(float range) = nullptr;
    void (*setActorDistance)(int32_t percent) = nullptr;  // recomputes every object's and actor's draw distance
    void (*sendViewDistance)(uint8_t percent) = nullptr;  // message 2400
    void (*setTreesDistance)(float distance) = nullptr;
    // The ground cover's far distance as a percentage of the distance it was loaded with.
    void (*setScrubDistance)(int32_t percent) = nullptr;
    // Audio: flips the channel's switch bit and starts or stops what it switches / the channel's level changed.
    void (*toggleSound)(OptionSound channel) = nullptr;
    void (*soundLevelChanged)(OptionSound channel) = nullptr;
    const char* (*pushToTalkKeyText)() = nullptr;
    // Interface
    void (*chatLine)(const char* text) = nullptr;  // a system line in the chat (colour 49)
    void (*setConvFontSize)(int32_t oldSize, int32_t newSize) = nullptr;
    void (*setTooltipDelay)(float seconds) = nullptr;
    void (*showRadar)(bool show) = nullptr;
    void (*showTracker)(bool show) = nullptr;
    void (*updateOverlays)() = nullptr;
    void (*sendGuildNotify)(bool on) = nullptr;        // message 3058
    void (*sendAchievementNotify)(bool on) = nullptr;  // message 2327
    int32_t (*serverDataVersion)() = nullptr;
    void (*rebuildChatTabs)() = nullptr;
    void (*lockHotkeyBars)(bool lock) = nullptr;
    void (*toggleSecondaryBar)(bool on) = nullptr;
    void (*setBarVertical)(int32_t bar, bool vertical) = nullptr;
    bool (*secondaryBarExists)() = nullptr;
    bool (*secondaryBarVisible)() = nullptr;
    bool (*primaryBarVisible)() = nullptr;
    void (*showSecondaryBar)() = nullptr;
    void (*destroySecondaryBar)() = nullptr;
    void (*moveHiddenWindows)(bool pressed) = nullptr;
    std::string (*guildTerm)(const char* text) = nullptr;  // the text with "guild" replaced by the configured term
    std::vector<std::string> (*skins)() = nullptr;         // the skin folders that hold "grfx_game.kxm"
    // General
    float (*applyDoubleClickTime)(float seconds) = nullptr;  // the value read back
    void (*sendProfanityFilter)(bool on) = nullptr;          // "/profanityfilter %d", only on an open connection
    void (*setGlowMode)(int32_t mode) = nullptr;
    void (*vehicleDebris)(bool on) = nullptr;
    std::vector<OptionsEmote> (*duelEmotes)() = nullptr;
    // FX: the current hue, saturation, brightness, contrast and sepia; applying five values.
    void (*colourAdjustment)(float values[5]) = nullptr;
    void (*setColourAdjustment)(const float values[5]) = nullptr;
    // The files and the shell
    void (*saveSettings)() = nullptr;
    void (*reloadSettings)() = nullptr;
    void (*prepareRelaunch)() = nullptr;
    void (*submitLeave)() = nullptr;
    bool (*shiftDown)() = nullptr;  // the application is active and Shift is held
    void (*playSound)(const char* name) = nullptr;
};
OptionsLinks& OptionsHooks();
// The "Table.entry" names of the entries still null, at most capacity of them; the count of all.
int OptionsLinksMissing(const char** names, int capacity);

// An apply callback: the control (null from the Flash bridge) and the new value.
using OptionApplyFn = void (*)(Glyph* control, int32_t value);

struct SettingBinding {
    int32_t kind = 0;  // 1..9, see OptionsWnd::ReadValue
    void* target = nullptr;
    uint32_t mask = 0;  // kinds 7 and 8
    int32_t extra = 0;  // kind 5: added to the control value
    OptionApplyFn apply = nullptr;
    uint8_t preset = 0;  // set by a graphics preset
    Glyph* valueLabel = nullptr;
    char suffix = 0;
};

struct OptionsLayout {
    Glyph* page = nullptr;
    int32_t x = 10, y = 15;
    int32_t columnTop = 15;
    int32_t rowWidth = 0;
    uint8_t preset = 0;
};

class OptionsWnd : public GameWindow, public GraphicsPresetTarget {
public:
    static constexpr int32_t kWidth = 500, kHeight = 420;
    static constexpr int32_t kFirstTabId = 1000, kFirstPageId = 1010, kTabCount = 6;
    static constexpr int32_t kOkId = 7, kCancelId = 8;
    static constexpr int32_t kOverallId = 1, kOptimalId = 2, kAdvancedPostFxId = 3, kAntiAliasId = 4, kAnisotropyId = 5,
                             kMoveHiddenId = 6, kVSyncId = 9, kClearCacheId = 10, kBar2Id = 11;
    static constexpr int32_t kFirstFxSlider = 1050;
    static constexpr int32_t kKeymapTab = 4, kFxTab = 5;

    OptionsWnd();
    ~OptionsWnd() override;

    // The window built from the placement under parent (500 x 420, hidden); false when the frame cannot be made.
    bool Create(const WindowPlacement* placement, Glyph* parent);
    void Show(bool show, bool playSound) override;
    int32_t OnEvent(Glyph* glyph, int32_t message, intptr_t* args) override;
    // OK: saves when changed, hides, offers the restart.
    void Close() override;
    void Cancel();
    void SelectTab(int32_t index);
    int32_t CurrentTab() const;
    bool HasFxTab() const { return tabs_[kFxTab] != nullptr; }
    Glyph* Tab(int32_t index) const { return index >= 0 && index < kTabCount ? tabs_[index] : nullptr; }
    Glyph* Page(int32_t index) const { return index >= 0 && index < kTabCount ? pages_[index] : nullptr; }

    // ---- Bindings -----------------------------------------------------------------------------------------------
    void Bind(Glyph* control, const SettingBinding& binding);
    const SettingBinding* BindingOf(const Glyph* control) const;
    // The stored value as the control shows it (0 for kind 9 or a missing target).
    static int32_t ReadValue(const SettingBinding& binding);
    // The control's value by its class: a check box 1/0, a combo box its row, a slider its value.
    static int32_t ControlValue(Glyph* control);
    void RefreshControl(Glyph* control);
    void ApplyControl(Glyph* control);
    void RefreshAllControls();
    void RefreshPresetControls() override;
    // The graphics presets' view of the window.
    void LoadPresetSection(const char* file, const char* section) override;
    void ShowCustomPreset() override;
    void SetOverallSetting(int index) override;
    KeymapEditor* keymap() const { return keymap_; }
    bool IsPresetControl(const Glyph* control) const;
    void MarkCustom();
    void UpdateRestartNotice();
    bool RestartNoticeShown() const;
    bool SkinNoticeShown() const;
    bool changed() const { return changed_ != 0; }

    // ---- Layout -------------------------------------------------------------------------------------------------
    OptionsLayout& layout() { return layout_; }
    // A check box or a String right of the row's last control; the row goes on until EndRow or a slider.
    Glyph* AddCheckBox(const char* text, int32_t width, bool checked);
    Glyph* AddLabel(const char* text, int32_t width);
    Glyph* AddLabeledCombobox(const char* text, int32_t labelWidth, int32_t listWidth, int32_t selectedRow,
                              void (*filler)(Glyph* combo, int32_t selectedRow));
    // A slider right of the last control on the row (its value label after it); the row then ends.
    Glyph* AddSlider(int32_t width, int32_t labelWidth, int32_t value, int32_t min, int32_t max, char suffix);
    void EndRow();
    void AddSeparator();
    void NextColumn();

    // ---- Page state the callbacks use -----------------------------------------------------------------------------
    Glyph* Control(int32_t id) const;  // by id on any page or the window
    Glyph* restartNotice = nullptr;    // on the Graphics page
    Glyph* skinNotice = nullptr;       // on the Interface page
    Glyph* antialiasSlider = nullptr;
    Glyph* anisotropySlider = nullptr;
    Glyph* postFxBox = nullptr;
    Glyph* secondaryBarBox = nullptr;
    uint8_t speakerLevel = 0, microphoneLevel = 0;
    int32_t largestAntialias = 0;

    // The window now open (null when none).
    static OptionsWnd* Current();
    // The window-family rows (-1 until a list is filled).
    static int32_t& ResolutionRow();
    static int32_t& SkinRow();
    static int32_t& DuelRow();
    static std::vector<int32_t>& ResolutionValues();  // height * 65536 + width per row
    static std::vector<std::string>& SkinNames();
    static std::vector<int32_t>& DuelEmoteIds();
    // Forgets the family state (tests).
    static void ResetFamily();

    // Deletes "browser/v3dweb/Cache" under root, never following links; true when something was removed.
    static bool ClearBrowserCache(const std::string& root);

private:
    void BuildPages();
    void TakeSnapshot();
    void OnPageClick(Glyph* control);
    void OnRestartAnswer(uint32_t result, bool restartNotice);
    void ForwardToKeymap(int32_t message, Glyph* control);

    Glyph* tabs_[kTabCount] = {};
    Glyph* pages_[kTabCount] = {};
    OptionsLayout layout_;
    std::map<Glyph*, SettingBinding> bindings_;
    uint8_t changed_ = 0;
    KeymapEditor* keymap_ = nullptr;
    uint8_t refreshing_ = 0;
    bool restartShown_ = false, skinShown_ = false;
    std::vector<uint8_t> videoAtOpen_;
    float gammaAtOpen_ = 0;
    uint32_t flagsAtOpen_ = 0;
    int32_t skinAtOpen_ = -1;
    uint8_t antialiasAtOpen_ = 0, antialiasLevelAtOpen_ = 0, fullScreenAtOpen_ = 0, textureAtOpen_ = 0;
    uint16_t widthAtOpen_ = 0, heightAtOpen_ = 0;
    bool advancedAtOpen_ = false;
    // Copies taken at each show.
    int32_t resolutionAtShow_ = -1, duelAtShow_ = -1;
    uint8_t secondaryAtShow_ = 0;

public:
    // The list fillers.
    static void FillQualityList(Glyph* combo, int32_t selectedRow);
    static void FillFontSizeList(Glyph* combo, int32_t selectedRow);
    static void FillResolutionList(Glyph* combo, int32_t selectedRow);
    static void FillSkinList(Glyph* combo, int32_t selectedRow);
    static void FillDuelVictoryList(Glyph* combo, int32_t selectedRow);
    // "%d x %d" with the aspect label of the mode.
    static std::string ResolutionLabel(int32_t width, int32_t height);
    static std::string FormatSliderValue(int32_t value, char suffix);
};

// The pages (options_pages.cpp).
void BuildGraphicsPage(OptionsWnd* w, Glyph* page);
void BuildAudioPage(OptionsWnd* w, Glyph* page);
void BuildInterfacePage(OptionsWnd* w, Glyph* page);
void BuildGeneralPage(OptionsWnd* w, Glyph* page);
void BuildFxPage(OptionsWnd* w, Glyph* page);
// An FX slider moved: the colour adjustment with its value in its place, shown in its label.
void ApplyFxSlider(OptionsWnd* w, Glyph* slider);

// The Flash bridge of the heads-up movie's "options." commands: "ready" fills the movie's "_global." values, any
// other name is looked up in the setter table and called with the value (clamped to its control's range).
void PushOptionsToFlash(FlashMovie* movie);
bool SetOptionFromFlash(const char* name, int32_t value);
void OptionsFlashCommand(FlashMovie* movie, const char* name, const char* argument);
struct OptionSetter {
    const char* name;
    OptionApplyFn setter;
    int32_t min, max;
};
const OptionSetter* OptionSetterTable(int* count);
