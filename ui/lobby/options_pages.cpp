// The Graphics, Audio, Interface, General and FX pages of the options window: each control, the setting it is bound
// to and what a change does at once; the Flash bridge of the "options." commands.
#include <strings.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/log.h"
#include "gui/glyph.h"
#include "gui/widgets/check_box.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/scroll_bar.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/control_helpers.h"
#include "gui/windows/tooltips.h"
#include "render/flash/v3d_flash.h"
#include "ui/lobby/options_periphery.h"
#include "ui/lobby/options_wnd.h"

namespace {

// Option flag word 1 bits.
enum : uint32_t {
    // Masks for the word behind S().flags1. The same position has another meaning in word 2: bit
    // 22 is the profanity filter here and the mission tracker there, so a mask must always travel
    // with its word number.
    kBitMusic = 1u << 0,
    kBitSound = 1u << 1,
    kBitAmbiance = 1u << 2,
    kBitVoice = 1u << 3,
    kBitShadows = 1u << 4,
    kBitPostFx = 1u << 5,
    kBitAdvancedPostFx = 1u << 6,
    kBitVSync = 1u << 7,
    kBitSpeech = 1u << 15,
    kBitUiSounds = 1u << 16,
    kBitPushToTalk = 1u << 20,
    kBitProfanity = 1u << 22,
    kBitGuildNotify = 1u << 30,
};
// Option flag word 2 bits with an effect.
enum : uint32_t {
    kBitGlow = 1u << 3,
    kBitRadar = 1u << 5,
    kBitNewTabForPm = 1u << 9,
    kBitShowFps = 1u << 12,
    kBitShowBandwidth = 1u << 13,
    kBitLightFx = 1u << 14,
    kBitAchievement = 1u << 16,
    kBitLockActions = 1u << 18,
    kBitTracker = 1u << 22,
};

// Indexed by sound channel. The rows of the audio page and the two Flash name lists in
// PushOptionsToFlash use the same order, so a channel added or moved here has to be moved in all
// of them.
constexpr uint32_t kSoundBits[kOptionSoundCount] = {kBitMusic, kBitSound, kBitAmbiance, kBitSpeech, kBitUiSounds};
constexpr int32_t kFxSliderCount = 5;
constexpr int32_t kAchievementDataVersion = 28;

OptionsStore& S() {
    return OptionsSettings();
}
OptionsLinks& L() {
    return OptionsHooks();
}

// Bytes the window keeps when the program gives no place for them.
struct LocalBytes {
    uint8_t secondaryBar = 0, barVertical[2] = {0, 0};
    uint8_t targetsHealthWord = 0;
};
// One instance that lives until the program ends, so a binding that points into it stays valid
// after the window has closed. Values kept here are not part of the settings store.
LocalBytes& Local() {
    static LocalBytes b;
    return b;
}
uint8_t* SecondaryBar() {
    return S().secondaryBar ? S().secondaryBar : &Local().secondaryBar;
}
// The bar must be 0 or 1, as the index is not checked. The result is never null, which lets
// callers dereference and bind it directly.
uint8_t* BarVertical(int32_t bar) {
    return S().barVertical[bar] ? S().barVertical[bar] : &Local().barVertical[bar];
}

// Without the hook every feature except dueling counts as present. The duel victory list and the
// rows that need combat and dueling together are then left out of the General page.
bool Feature(OptionFeature which) {
    if (L().feature)
        return L().feature(which);
    return which != OptionFeature::kDueling;
}

// Any word number other than 1 reads word 2. A missing word reads as 0, so all its options appear
// switched off.
uint32_t Flags(int32_t word) {
    const uint32_t* w = word == 1 ? S().flags1 : S().flags2;
    return w ? *w : 0;
}
bool Bit(int32_t word, uint32_t mask) {
    return (Flags(word) & mask) != 0;
}
// Sets or clears the bit; false when it already had that state.
bool SetBit(int32_t word, uint32_t mask, bool on) {
    // The result means "changed", and several callbacks rely on it to run a side effect only for a
    // real change. Setting bit 5 in a word that already holds 0x20 returns false and writes
    // nothing; so does a missing word.
    uint32_t* w = word == 1 ? S().flags1 : S().flags2;
    if (!w || ((*w & mask) != 0) == on)
        return false;
    *w = on ? (*w | mask) : (*w & ~mask);
    return true;
}

// Clamped before narrowing, so 300 is stored as 255 and -1 as 0 instead of wrapping round. A null
// target is ignored, which lets callbacks pass store pointers unchecked.
void StoreByte(uint8_t* target, int32_t value) {
    if (target)
        *target = static_cast<uint8_t>(std::clamp(value, 0, 255));
}

// The sibling controls of the open window; every step that needs one is skipped without it (the Flash bridge).
OptionsWnd* Window(Glyph* control) {
    // The control is tested only for null and is not looked up. SetOptionFromFlash passes null, so
    // callbacks started from Flash leave the window's controls alone even when the window is open.
    return control ? OptionsWnd::Current() : nullptr;
}
// May be null without a window or when the id is absent. SetChecked and Enable accept null, so
// callers hand the result on without a test.
Glyph* Sibling(Glyph* control, int32_t id) {
    OptionsWnd* w = Window(control);
    return w ? w->Control(id) : nullptr;
}
void SetChecked(Glyph* box, bool on) {
    if (box)
        CheckBox::SetChecked(box, on ? 1 : 0);
}
void Enable(Glyph* control, bool on) {
    if (control)
        SetControlEnabled(0, control, on, 0, false, nullptr);
}
// Asks for the current window directly rather than through a control, so the restart notice is
// also brought up to date by changes that come from Flash.
void Notices() {
    if (OptionsWnd* w = OptionsWnd::Current())
        w->UpdateRestartNotice();
}

// The binding of the control in the open window (null for the Flash bridge).
const SettingBinding* BindingOf(Glyph* control) {
    OptionsWnd* w = Window(control);
    return w ? w->BindingOf(control) : nullptr;
}

// ---- Callbacks: bits ------------------------------------------------------------------------------------------------

// A flag bit whose change does nothing else; the binding names the word and the bit.
void BitOnly(Glyph* control, int32_t value) {
    // Only kinds 7 and 8 point to a 32-bit flag word; other kinds bind bytes, floats or row
    // numbers, which the cast below would misread. Without a binding nothing is written.
    const SettingBinding* b = BindingOf(control);
    if (b && b->target && (b->kind == 7 || b->kind == 8)) {
        uint32_t* word = static_cast<uint32_t*>(b->target);
        *word = value ? (*word | b->mask) : (*word & ~b->mask);
    }
}

// ---- Graphics -------------------------------------------------------------------------------------------------------

void OnOverall(Glyph*, int32_t row) {
    // Picking the row that is already stored returns early, so the preset is not applied a second
    // time over settings changed one by one since.
    if (row < 0 || row > 3 || !S().overallSetting || row == *S().overallSetting)
        return;
    ApplyGraphicsPreset(OptionsWnd::Current(), row);
}

void OnResolution(Glyph*, int32_t row) {
    // Each value packs the width into the low 16 bits and the height into the high 16. 1024 x 768
    // is held as 768 * 65536 + 1024 = 50332672 and is taken apart again below. An empty list
    // rejects every row.
    const std::vector<int32_t>& values = OptionsWnd::ResolutionValues();
    if (row < 0 || row >= static_cast<int32_t>(values.size()))
        return;
    OptionsWnd::ResolutionRow() = row;
    if (S().width)
        *S().width = static_cast<uint16_t>(values[static_cast<size_t>(row)] & 0xFFFF);
    if (S().height)
        *S().height = static_cast<uint16_t>(values[static_cast<size_t>(row)] >> 16);
    Notices();
}

void OnRunInWindow(Glyph* control, int32_t windowed) {
    // The box and the byte have opposite senses: ticking "Run in a Window" stores 0 for full
    // screen.
    StoreByte(S().fullScreen, windowed ? 0 : 1);
    Glyph* vsync = Sibling(control, OptionsWnd::kVSyncId);
    // V-Sync applies to full screen only, so going windowed clears both its bit and its tick.
    // Going back to full screen enables the box again but does not restore the earlier choice.
    // From Flash there is no box, yet the bit is still cleared.
    if (windowed && Bit(1, kBitVSync)) {
        SetChecked(vsync, false);
        SetBit(1, kBitVSync, false);
    }
    Enable(vsync, !windowed);
    Notices();
}

void OnVSync(Glyph*, int32_t on) {
    SetBit(1, kBitVSync, on != 0);
    Notices();
}

void OnShadows(Glyph*, int32_t on) {
    if (L().setShadows)
        L().setShadows(on != 0);
    SetBit(1, kBitShadows, on != 0);
}

// Declared ahead because OnPostFx has to switch the advanced effects off together with its own.
void OnAdvancedPostFx(Glyph* control, int32_t on);

void OnPostFx(Glyph* control, int32_t on) {
    SetBit(1, kBitPostFx, on != 0);
    Glyph* advanced = Sibling(control, OptionsWnd::kAdvancedPostFxId);
    // The advanced effects depend on Post FX. Running their own callback instead of just clearing
    // the bit also switches the pass off and makes the Anti-Alias box available again. With a null
    // control it still clears the bit and calls the hook.
    if (!on && Bit(1, kBitAdvancedPostFx)) {
        SetChecked(advanced, false);
        OnAdvancedPostFx(advanced, 0);
    }
    Enable(advanced, on != 0);
}

void OnAdvancedPostFx(Glyph* control, int32_t on) {
    SetBit(1, kBitAdvancedPostFx, on != 0);
    // The choice is stored in the flag word in any case, but the renderer is told only when the
    // advanced pass exists.
    if (L().advancedPassExists && L().advancedPassExists() && L().setAdvancedPostFx)
        L().setAdvancedPostFx(on != 0);
    Glyph* antialias = Sibling(control, OptionsWnd::kAntiAliasId);
    // Advanced Post FX and antialiasing exclude each other. Switching the former on clears the
    // antialias switch, box and byte alike, but leaves the stored level; switching it off only
    // enables the box again, and antialiasing stays off until chosen.
    if (on) {
        SetChecked(antialias, false);
        StoreByte(S().antialias, 0);
    }
    Enable(antialias, !on);
    Notices();
}

void OnAntiAlias(Glyph*, int32_t on) {
    StoreByte(S().antialias, on ? 1 : 0);
    Notices();
}

void OnAntiAliasLevel(Glyph* control, int32_t value) {
    // Stored before RefreshControl, so that the refresh comes after the new level is in place.
    StoreByte(S().antialiasLevel, value);
    if (OptionsWnd* w = Window(control)) {
        w->RefreshControl(control);
        Glyph* box = w->Control(OptionsWnd::kAntiAliasId);
        // Raising the slider also ticks the box, but not while Advanced Post FX is on, because
        // that option keeps the box cleared and disabled.
        if (box && !CheckBox::IsChecked(box) && !Bit(1, kBitAdvancedPostFx) && value > 0)
            SetChecked(box, true);
    }
    // Switch and level are separate bytes. The window's slider starts at 1, but the Flash range
    // starts at 0, and a level of 0 switches antialiasing off.
    StoreByte(S().antialias, value > 0 ? 1 : 0);
    Notices();
}

void OnAnisotropy(Glyph*, int32_t on) {
    // Level 1 stands for no anisotropy and is what the renderer gets when the box is cleared or no
    // level is kept. The stored level is not touched, so ticking the box again brings it back; a
    // stored 0 is raised to 1 below.
    const int32_t level = on && S().anisotropy ? *S().anisotropy : 1;
    if (L().setStageAnisotropy)
        L().setStageAnisotropy(std::max(level, 1));
    StoreByte(S().anisotropicFiltering, on ? 1 : 0);
}

void OnAnisotropyLevel(Glyph* control, int32_t value) {
    StoreByte(S().anisotropy, value);
    if (OptionsWnd* w = Window(control)) {
        Glyph* box = w->Control(OptionsWnd::kAnisotropyId);
        if (box && !CheckBox::IsChecked(box) && value > 0)
            SetChecked(box, true);
    }
    // A level of 0, possible from Flash, stores 0 in both bytes, while the renderer receives 1 as
    // its lowest level. Level 4 stores 4 and 1 and passes 4 on.
    StoreByte(S().anisotropicFiltering, value > 0 ? 1 : 0);
    if (L().setStageAnisotropy)
        L().setStageAnisotropy(std::max(value, 1));
    if (OptionsWnd* w = Window(control))
        w->RefreshControl(control);
}

void OnDynamicLights(Glyph*, int32_t value) {
    StoreByte(S().dynamicLights, value);
    // The limit for the renderer is worked out apart from the stored byte. With the slider at 0
    // and the player's light on, 0 is stored but the limit becomes 1, so that light keeps its
    // place.
    int32_t limit = std::clamp(value, 0, 32);
    if (L().playerLightOn && L().playerLightOn())
        limit = std::max(limit, 1);
    if (L().setLightLimit)
        L().setLightLimit(limit);
}

// Both tables are indexed by the row of the quality list, 0 to 3. The callbacks reject other rows
// before reading them, so a longer list needs longer tables and wider checks together.
constexpr float kTerrainDetail[4] = {0.75f, 1.0f, 1.75f, 2.5f};
constexpr float kTextureRange[4] = {3000, 4000, 5000, 6500};

void OnTerrain(Glyph*, int32_t row) {
    if (row < 0 || row > 3)
        return;
    if (L().setTerrainDetail)
        L().setTerrainDetail(kTerrainDetail[row]);
    StoreByte(S().terrain, row);
}

void OnTexture(Glyph*, int32_t row) {
    if (row < 0 || row > 3)
        return;
    // No hook applies this one at once; the value is stored and the window is asked to update its
    // restart notice.
    StoreByte(S().textureQuality, row);
    Notices();
}

void OnTextureRange(Glyph*, int32_t row) {
    if (row < 0 || row > 3)
        return;
    if (L().setTextureRange)
        L().setTextureRange(kTextureRange[row]);
    StoreByte(S().textureRange, row);
}

void OnDisableLod(Glyph*, int32_t checked) {
    // Stored inverted: a ticked box means the LOD byte is 0. The page reads a missing byte as 1,
    // which leaves the box clear.
    StoreByte(S().lod, checked ? 0 : 1);
}

void OnActorDistance(Glyph*, int32_t value) {
    value = std::clamp(value, 25, 100);
    // One slider drives slots 0, 1 and 4 of the distance array, while slots 2 and 3 belong to
    // trees and scrub. The array therefore needs at least five bytes.
    if (uint8_t* d = S().distance) {
        d[0] = d[1] = d[4] = static_cast<uint8_t>(value);
    }
    if (L().setActorDistance)
        L().setActorDistance(value);
    if (L().sendViewDistance)
        L().sendViewDistance(static_cast<uint8_t>(value));
}

void OnTreesDistance(Glyph*, int32_t value) {
    value = std::clamp(value, 25, 100);
    if (S().distance)
        S().distance[2] = static_cast<uint8_t>(value);
    // The percentage is turned into a distance with 50000 as the full value: 25 gives 12500 and
    // 100 gives 50000.
    if (L().setTreesDistance)
        L().setTreesDistance(static_cast<float>(value) * 50000.0f / 100.0f);
}

void OnScrubDistance(Glyph*, int32_t value) {
    value = std::clamp(value, 25, 100);
    if (S().distance)
        S().distance[3] = static_cast<uint8_t>(value);
    // A percentage of the ground cover's own far distance, as the world's load applies it: taken as a distance in
    // world units it would put the far edge a metre away and the ground cover out of sight.
    if (L().setScrubDistance)
        L().setScrubDistance(value);
}

// ---- Audio ----------------------------------------------------------------------------------------------------------

template <OptionSound channel>
void OnSoundSwitch(Glyph*, int32_t on) {
    // The hook receives the channel but not the wanted state, so calling it when the state already
    // matches would flip the sound the wrong way. With the hook present the bit is not written
    // here; without it the bit is set directly.
    if (Bit(1, kSoundBits[channel]) == (on != 0))
        return;
    if (L().toggleSound)
        L().toggleSound(channel);
    else
        SetBit(1, kSoundBits[channel], on != 0);
}

template <OptionSound channel>
void OnSoundLevel(Glyph*, int32_t value) {
    // The byte is written first because the hook is given only the channel and not the new level.
    StoreByte(S().soundLevel[channel], std::clamp(value, 0, 100));
    if (L().soundLevelChanged)
        L().soundLevelChanged(channel);
}

void OnVoice(Glyph*, int32_t on) {
    // Only a real change starts or ends voice, so repeating a state does not log in or out twice.
    // A failed logout is reported in the log, and the bit stays cleared.
    if (!SetBit(1, kBitVoice, on != 0))
        return;
    const OptionsPeriphery& p = OptionsPeripheryTable();
    if (on) {
        if (p.enableVoice)
            p.enableVoice();
    } else if (p.voiceLogout && !p.voiceLogout()) {
        LogPrintf(1, "Voice_Logout Failed!\n");
    }
}

void OnPushToTalk(Glyph*, int32_t on) {
    // Switching push to talk on mutes the local microphone at once, and switching it off lifts the
    // mute. An unchanged state leaves the microphone as it is.
    if (!SetBit(1, kBitPushToTalk, on != 0))
        return;
    if (OptionsPeripheryTable().muteLocalMic)
        OptionsPeripheryTable().muteLocalMic(on != 0);
}

void OnSpeaker(Glyph*, int32_t value) {
    // The level runs from 0 to 65 and goes to three places: the open window, the store and the
    // voice layer. In the store's pair the speaker is slot 1 and the microphone slot 0.
    value = std::clamp(value, 0, 65);
    if (OptionsWnd* w = OptionsWnd::Current())
        w->speakerLevel = static_cast<uint8_t>(value);
    if (S().voiceVolume)
        S().voiceVolume[1] = static_cast<int16_t>(value);
    if (OptionsPeripheryTable().setSpeakerVolume)
        OptionsPeripheryTable().setSpeakerVolume(value);
}

void OnMicrophone(Glyph*, int32_t value) {
    value = std::clamp(value, 0, 65);
    if (OptionsWnd* w = OptionsWnd::Current())
        w->microphoneLevel = static_cast<uint8_t>(value);
    if (S().voiceVolume)
        S().voiceVolume[0] = static_cast<int16_t>(value);
    if (OptionsPeripheryTable().setMicVolume)
        OptionsPeripheryTable().setMicVolume(value);
}

// ---- Interface
// --------------------------------------------------------------------------------------------------------

void OnSkin(Glyph*, int32_t row) {
    const std::vector<std::string>& names = OptionsWnd::SkinNames();
    if (row < 0 || row >= static_cast<int32_t>(names.size()))
        return;
    // The row is remembered even when the name turns out to be the current skin, so the list and
    // the binding agree.
    OptionsWnd::SkinRow() = row;
    const std::string& name = names[static_cast<size_t>(row)];
    // Compared without regard to case, so picking the current skin again writes nothing and prints
    // no chat line. A new name is cut to fit kSkinSize with its terminating zero.
    if (S().skin && strcasecmp(name.c_str(), S().skin) != 0) {
        std::snprintf(S().skin, OptionsStore::kSkinSize, "%s", name.c_str());
        if (L().chatLine)
            L().chatLine("The new skin will be loaded upon re-entry.");
    }
    Notices();
}

void OnFontSize(Glyph*, int32_t size) {
    if (size < 1 || size > 4 || !S().convFontSize)
        return;
    // Read before the store is overwritten, because the hook needs both the old size and the new
    // one.
    const int32_t old = *S().convFontSize;
    *S().convFontSize = static_cast<uint8_t>(size);
    if (L().setConvFontSize)
        L().setConvFontSize(old, size);
}

void OnTooltipDelay(Glyph*, int32_t tenths) {
    // The slider counts tenths of a second: 7 becomes 0.7, and anything above 30 becomes 3.0.
    const float seconds = static_cast<float>(std::clamp(tenths, 0, 30)) / 10.0f;
    if (S().toolDelay)
        *S().toolDelay = seconds;
    if (L().setTooltipDelay)
        L().setTooltipDelay(seconds);
}

void OnRadar(Glyph*, int32_t on) {
    SetBit(2, kBitRadar, on != 0);
    if (L().showRadar)
        L().showRadar(on != 0);
}
void OnTracker(Glyph*, int32_t on) {
    SetBit(2, kBitTracker, on != 0);
    if (L().showTracker)
        L().showTracker(on != 0);
}
void OnShowFps(Glyph*, int32_t on) {
    SetBit(2, kBitShowFps, on != 0);
    // The hook takes no argument, so the bit has to be written before it is called. The same holds
    // for the bandwidth display and for the chat tabs.
    if (L().updateOverlays)
        L().updateOverlays();
}
void OnShowBandwidth(Glyph*, int32_t on) {
    SetBit(2, kBitShowBandwidth, on != 0);
    if (L().updateOverlays)
        L().updateOverlays();
}
void OnGuildNotify(Glyph*, int32_t on) {
    // SetBit has to stand first in the condition: it stores the choice even without a hook, and
    // its result keeps a repeated state from being sent again.
    if (SetBit(1, kBitGuildNotify, on != 0) && L().sendGuildNotify)
        L().sendGuildNotify(on != 0);
}
void OnAchievementNotify(Glyph*, int32_t on) {
    if (SetBit(2, kBitAchievement, on != 0) && L().sendAchievementNotify)
        L().sendAchievementNotify(on != 0);
}
void OnNewTabForPm(Glyph*, int32_t on) {
    SetBit(2, kBitNewTabForPm, on != 0);
    if (L().rebuildChatTabs)
        L().rebuildChatTabs();
}
void OnLockBars(Glyph*, int32_t on) {
    if (SetBit(2, kBitLockActions, on != 0) && L().lockHotkeyBars)
        L().lockHotkeyBars(on != 0);
}

void OnSecondaryBar(Glyph* control, int32_t on) {
    if (L().toggleSecondaryBar)
        L().toggleSecondaryBar(on != 0);
    *SecondaryBar() = on ? 1 : 0;
    // The "Bar 2" box can be used only while the secondary bar is shown. Its tick is set from its
    // own byte, which this callback does not change, so the orientation survives hiding and
    // showing the bar.
    if (Glyph* bar2 = Sibling(control, OptionsWnd::kBar2Id)) {
        SetChecked(bar2, *BarVertical(1) != 0);
        Enable(bar2, on != 0);
    }
}

template <int32_t bar>
void OnBarVertical(Glyph*, int32_t on) {
    // Both sides are reduced to true or false, so any nonzero byte counts as vertical and the hook
    // runs only for a real change.
    if ((*BarVertical(bar) != 0) == (on != 0))
        return;
    if (L().setBarVertical)
        L().setBarVertical(bar, on != 0);
    *BarVertical(bar) = on ? 1 : 0;
}

// ---- General
// ----------------------------------------------------------------------------------------------------------

void OnDoubleClick(Glyph*, int32_t tenths) {
    const float seconds = static_cast<float>(std::clamp(tenths, 1, 10)) / 10.0f;
    // The hook may return a time other than the one asked for. What comes back is stored, so the
    // setting matches what was applied; without a hook the requested time is kept, 0.5 for a
    // slider value of 5.
    const float back = L().applyDoubleClickTime ? L().applyDoubleClickTime(seconds) : seconds;
    if (S().doubleClickTime)
        *S().doubleClickTime = back;
}

template <int32_t axis>
void OnSensitivity(Glyph*, int32_t value) {
    StoreByte(S().sensitivity[axis], std::clamp(value, 1, 10));
}

void OnProfanity(Glyph*, int32_t on) {
    if (SetBit(1, kBitProfanity, on != 0) && L().sendProfanityFilter)
        L().sendProfanityFilter(on != 0);
}

void OnGlow(Glyph*, int32_t on) {
    SetBit(2, kBitGlow, on != 0);
    if (L().setGlowMode)
        L().setGlowMode(on ? 1 : 0);
}

void OnLightFx(Glyph*, int32_t on) {
    // Lighting is started or stopped only when the bit changes, so setting the same state twice
    // does not start it twice.
    if (!SetBit(2, kBitLightFx, on != 0))
        return;
    const OptionsPeriphery& p = OptionsPeripheryTable();
    if (on && p.lightingStart)
        p.lightingStart();
    else if (!on && p.lightingStop)
        p.lightingStop();
}

void OnVehicleDebris(Glyph*, int32_t on) {
    // The same literal mask stands in the "Vehicle Debris" row of the General page; the two must
    // change together.
    SetBit(1, 1u << 27, on != 0);
    if (L().vehicleDebris)
        L().vehicleDebris(on != 0);
}

void OnDuelVictory(Glyph*, int32_t row) {
    const std::vector<int32_t>& ids = OptionsWnd::DuelEmoteIds();
    if (row < 0 || row >= static_cast<int32_t>(ids.size()))
        return;
    OptionsWnd::DuelRow() = row;
    // The store keeps the emote's id and not its row, so the setting does not depend on the order
    // of the list. The row is remembered separately for the combo box.
    if (S().duelEmote)
        *S().duelEmote = static_cast<int16_t>(ids[static_cast<size_t>(row)]);
}

// ---- Check-box rows
// ---------------------------------------------------------------------------------------------------

enum class Need : uint8_t { kNone, kCombat, kCombatDueling, kWeapon, kAchievements };

// One line of a check-box table. A null apply means the bit is all there is to change, need
// decides whether the row is created at all, and guildTerm sends the text through the hook that
// supplies the wording for guilds.
struct CheckRow {
    const char* text;
    int32_t kind;  // 7: word 1, 8: word 2
    uint32_t mask;
    OptionApplyFn apply;
    Need need;
    bool guildTerm;
};

bool Needed(Need need) {
    switch (need) {
        case Need::kCombat:
            return Feature(OptionFeature::kCombat);
        case Need::kCombatDueling:
            return Feature(OptionFeature::kCombat) && Feature(OptionFeature::kDueling);
        case Need::kWeapon:
            return Feature(OptionFeature::kWeapon);
        case Need::kAchievements:
            // Strictly greater: a server reporting 28 hides the row and 29 shows it. Without the
            // hook the row is hidden.
            return L().serverDataVersion && L().serverDataVersion() > kAchievementDataVersion;
        default:
            return true;
    }
}

void BindBit(OptionsWnd* w, Glyph* box, int32_t kind, uint32_t mask, OptionApplyFn apply) {
    // Kind and word go together: 7 binds word 1 and 8 binds word 2. A null apply becomes BitOnly,
    // which finds the word and mask again through this binding, so both must be set here.
    SettingBinding b;
    b.kind = kind;
    b.target = kind == 7 ? S().flags1 : S().flags2;
    b.mask = mask;
    b.apply = apply ? apply : BitOnly;
    w->Bind(box, b);
}

// The rows in order, each on a row of its own.
template <size_t N>
void AddCheckRows(OptionsWnd* w, const CheckRow (&rows)[N], int32_t width) {
    // Rows whose need is not met are skipped before anything is added, so they leave no gap and
    // the next row moves up. The tick comes from the same word and mask that the binding will
    // write.
    for (const CheckRow& row : rows) {
        if (!Needed(row.need))
            continue;
        std::string text = row.text;
        if (row.guildTerm && L().guildTerm)
            text = L().guildTerm(row.text);
        Glyph* box = w->AddCheckBox(text.c_str(), width, Bit(row.kind == 7 ? 1 : 2, row.mask));
        BindBit(w, box, row.kind, row.mask, row.apply);
        w->EndRow();
    }
}

// Leaves mask and extra at their defaults. Boxes for flag bits therefore go through BindBit, and
// the font list sets extra itself.
SettingBinding Binding(int32_t kind, void* target, OptionApplyFn apply, char suffix = 0) {
    SettingBinding b;
    b.kind = kind;
    b.target = target;
    b.apply = apply;
    b.suffix = suffix;
    return b;
}

int32_t ByteValue(const uint8_t* p, int32_t fallback = 0) {
    return p ? *p : fallback;
}

// A labelled slider bound kind 4 (or 6 for tenths) to the value.
Glyph* LabelledSlider(OptionsWnd* w, const char* label, int32_t labelWidth, int32_t width, int32_t valueWidth,
                      int32_t value, int32_t min, int32_t max, char suffix, int32_t kind, void* target,
                      OptionApplyFn apply) {
    w->AddLabel(label, labelWidth);
    Glyph* slider = w->AddSlider(width, valueWidth, value, min, max, suffix);
    w->Bind(slider, Binding(kind, target, apply, suffix));
    return slider;
}

// Rounds down to a whole power: 16 gives 4 and 12 gives 3. Values below 2, including 0 and
// negatives, give 0, which is why callers raise the result to at least 1.
int32_t Log2(int32_t value) {
    int32_t power = 0;
    while (value >= 2) {
        value /= 2;
        ++power;
    }
    return power;
}

constexpr const char* kAdvancedTip =
    "Advanced Post FX\nEnables volumetric fog, tree canopy shadows, hardware occlusion, improved shadow mapping "
    "resolution and filtering. It disables antialias when enabled. (You may be able to still enable AA in your video "
    "card's control panel by overriding the application setting; however you can't use the Q or S antialias modes).";

}  // namespace

// ---- Pages
// ------------------------------------------------------------------------------------------------------------

void BuildGraphicsPage(OptionsWnd* w, Glyph* page) {
    // A reference to the window's live layout, so changes to it move the controls added
    // afterwards. The order of the calls below is the order on the page.
    OptionsLayout& lay = w->layout();
    const int32_t overall = ByteValue(S().overallSetting);
    Glyph* overallCombo = w->AddLabeledCombobox("Overall Settings:", 100, 100, overall, OptionsWnd::FillQualityList);
    Glyph::SetControlId(overallCombo, OptionsWnd::kOverallId);
    w->Bind(overallCombo, Binding(4, S().overallSetting, OnOverall));
    CreateControl(page, ButtonClassId, 100, 20, page->width / 2 + 60, 15, OptionsWnd::kOptimalId, "Optimal", nullptr,
                  nullptr);
    // Raised after the overall list and its button and lowered at the end of the page, so it
    // covers just the individual graphics settings in between.
    lay.preset = 1;

    Glyph* resolution = w->AddLabeledCombobox("Resolution:", 68, 165, 0, OptionsWnd::FillResolutionList);
    // Kind 3 binds a static row number instead of a stored setting. OnResolution translates the
    // row into width and height; the skin and duel victory lists work the same way with their own
    // rows.
    w->Bind(resolution, Binding(3, &OptionsWnd::ResolutionRow(), OnResolution));

    const bool fullScreen = ByteValue(S().fullScreen) != 0;
    Glyph* windowed = w->AddCheckBox("Run in a Window", 200, !fullScreen);
    // Kind 2 is used for the boxes whose sense is opposite to the stored byte, this one and the
    // actor LOD. Kind 1 is used where a tick and a nonzero byte mean the same.
    w->Bind(windowed, Binding(2, S().fullScreen, OnRunInWindow));
    w->EndRow();
    Glyph* vsync = w->AddCheckBox("Full Screen V-Sync (Slower)", 200, Bit(1, kBitVSync));
    // Boxes that another callback ticks or disables need an id, because Sibling finds them by it.
    Glyph::SetControlId(vsync, OptionsWnd::kVSyncId);
    BindBit(w, vsync, 7, kBitVSync, OnVSync);
    // Sets the starting state by the rule OnRunInWindow applies later, so the box is right before
    // anything has been clicked.
    Enable(vsync, fullScreen);
    w->EndRow();

    // Placed at fixed coordinates beside the first rows, outside the running layout. Its bottom
    // edge is at 72 + 49 = 121, and the second column starts 15 below that, so moving or resizing
    // the notice means changing that sum too.
    w->restartNotice = CreateControl(page, LabelClassId, 235, 72, 255, 49, 0,
                                     "At least one option requires a restart to take effect.", nullptr, nullptr);
    if (w->restartNotice) {
        Edit::SetWordWrap(w->restartNotice, 1);
        Glyph::Show(w->restartNotice, 0);
    }
    w->AddSeparator();

    Glyph* shadows = w->AddCheckBox("Shadows", 200, Bit(1, kBitShadows));
    BindBit(w, shadows, 7, kBitShadows, OnShadows);
    // Needs both shader model 2 and the shadows feature. A missing hook counts as no support and
    // leaves the box disabled, though it still shows the stored bit.
    Enable(shadows, L().shaderModel2 && L().shaderModel2() && Feature(OptionFeature::kShadows));
    w->EndRow();
    w->postFxBox = w->AddCheckBox("Post FX", 200, Bit(1, kBitPostFx));
    BindBit(w, w->postFxBox, 7, kBitPostFx, OnPostFx);
    w->EndRow();
    Glyph* advanced = w->AddCheckBox("Advanced Post FX", 200, Bit(1, kBitAdvancedPostFx));
    Glyph::SetControlId(advanced, OptionsWnd::kAdvancedPostFxId);
    BindBit(w, advanced, 7, kBitAdvancedPostFx, OnAdvancedPostFx);
    Enable(advanced, Bit(1, kBitPostFx));
    if (advanced)
        CreateTooltip(kAdvancedTip, advanced, 0);
    w->EndRow();

    Glyph* antialias = w->AddCheckBox("Anti-Alias", 100, ByteValue(S().antialias) != 0);
    Glyph::SetControlId(antialias, OptionsWnd::kAntiAliasId);
    w->Bind(antialias, Binding(1, S().antialias, OnAntiAlias));
    Enable(antialias, !Bit(1, kBitAdvancedPostFx));
    // The bar works in powers of two: a largest mode of 8 gives the range 1 to 3. The lower bound
    // of 1 on the maximum keeps the range valid when the device offers 0 or 1.
    w->antialiasSlider =
        w->AddSlider(90, 30, ByteValue(S().antialiasLevel), 1, std::max(1, Log2(w->largestAntialias)), 'x');
    if (w->antialiasSlider) {
        // AddSlider was given the level before the bar became logarithmic, so the value is set
        // again once the scale has changed.
        ScrollBar::SetLogarithmic(w->antialiasSlider);
        ScrollBar::SetValue(w->antialiasSlider, ByteValue(S().antialiasLevel));
    }
    w->Bind(w->antialiasSlider, Binding(4, S().antialiasLevel, OnAntiAliasLevel, 'x'));

    Glyph* anisotropy = w->AddCheckBox("Anisotropy", 100, ByteValue(S().anisotropicFiltering) != 0);
    Glyph::SetControlId(anisotropy, OptionsWnd::kAnisotropyId);
    w->Bind(anisotropy, Binding(1, S().anisotropicFiltering, OnAnisotropy));
    // Without the hook 16 is assumed, which makes the slider run from 1 to Log2(16) = 4.
    const int32_t deviceMax = L().deviceMaxAnisotropy ? L().deviceMaxAnisotropy() : 16;
    w->anisotropySlider = w->AddSlider(90, 30, ByteValue(S().anisotropy), 1, std::max(1, Log2(deviceMax)), 'x');
    if (w->anisotropySlider) {
        ScrollBar::SetLogarithmic(w->anisotropySlider);
        ScrollBar::SetValue(w->anisotropySlider, ByteValue(S().anisotropy));
    }
    w->Bind(w->anisotropySlider, Binding(4, S().anisotropy, OnAnisotropyLevel, 'x'));

    LabelledSlider(w, "Dynamic Lights:", 100, 90, 30, ByteValue(S().dynamicLights), 0, 16, ' ', 4, S().dynamicLights,
                   OnDynamicLights);
    w->Bind(w->AddLabeledCombobox("Terrain Quality:", 100, 100, ByteValue(S().terrain), OptionsWnd::FillQualityList),
            Binding(4, S().terrain, OnTerrain));
    w->Bind(
        w->AddLabeledCombobox("Texture Quality:", 100, 100, ByteValue(S().textureQuality), OptionsWnd::FillQualityList),
        Binding(4, S().textureQuality, OnTexture));

    w->NextColumn();
    // The second column starts below the notice.
    lay.y = 49 + 72 + 15;
    Glyph* lod = w->AddCheckBox("Disable Actors LOD (Slower)", 200, ByteValue(S().lod, 1) == 0);
    w->Bind(lod, Binding(2, S().lod, OnDisableLod));
    w->EndRow();
    // May be null; the sliders then show 100 and are bound to nothing. The offsets are added only
    // to a real pointer. Slot 0 speaks for the actors, as OnActorDistance writes the same value to
    // 1 and 4.
    uint8_t* d = S().distance;
    LabelledSlider(w, "Actor Distance:", 100, 80, 40, d ? d[0] : 100, 25, 100, '%', 4, d, OnActorDistance);
    LabelledSlider(w, "Trees Distance:", 100, 80, 40, d ? d[2] : 100, 25, 100, '%', 4, d ? d + 2 : nullptr,
                   OnTreesDistance);
    LabelledSlider(w, "Scrub Distance:", 100, 80, 40, d ? d[3] : 100, 25, 100, '%', 4, d ? d + 3 : nullptr,
                   OnScrubDistance);
    w->Bind(w->AddLabeledCombobox("Texture Range:", 100, 100, ByteValue(S().textureRange), OptionsWnd::FillQualityList),
            Binding(4, S().textureRange, OnTextureRange));
    lay.preset = 0;
}

void BuildAudioPage(OptionsWnd* w, Glyph* page) {
    struct SoundRow {
        const char* text;
        OptionApplyFn onSwitch, onLevel;
    };
    static constexpr SoundRow kRows[kOptionSoundCount] = {
        {"Music", OnSoundSwitch<kOptionMusic>, OnSoundLevel<kOptionMusic>},
        {"Sound Effects", OnSoundSwitch<kOptionSound>, OnSoundLevel<kOptionSound>},
        {"Ambient Effects", OnSoundSwitch<kOptionAmbiance>, OnSoundLevel<kOptionAmbiance>},
        {"Voice-Overs", OnSoundSwitch<kOptionSpeech>, OnSoundLevel<kOptionSpeech>},
        {"Interface Sounds", OnSoundSwitch<kOptionUi>, OnSoundLevel<kOptionUi>},
    };
    // The channel number picks the row, the flag bit and the level byte together, so the three
    // must keep one order.
    for (int32_t c = 0; c < kOptionSoundCount; ++c) {
        Glyph* box = w->AddCheckBox(kRows[c].text, 200, Bit(1, kSoundBits[c]));
        BindBit(w, box, 7, kSoundBits[c], kRows[c].onSwitch);
        Glyph* slider = w->AddSlider(100, 40, ByteValue(S().soundLevel[c]), 0, 100, '%');
        w->Bind(slider, Binding(4, S().soundLevel[c], kRows[c].onLevel, '%'));
    }
    w->AddSeparator();
    static constexpr CheckRow kVoice[] = {{"VoIP", 7, kBitVoice, OnVoice, Need::kNone, false},
                                          {"Push To Talk", 7, kBitPushToTalk, OnPushToTalk, Need::kNone, false}};
    AddCheckRows(w, kVoice, 200);
    OptionsLayout& lay = w->layout();
    std::string key = "Key: ";
    // Both a missing hook and a null text leave the label as just "Key: ".
    if (L().pushToTalkKeyText)
        if (const char* text = L().pushToTalkKeyText())
            key += text;
    // AddCheckRows has already moved on past "Push To Talk", so the label steps back up by 22 to
    // stand beside that box, 200 to the right where its width ends.
    CreateControl(page, StringClassId, 80, 20, lay.x + 200, lay.y - 22, 0, key.c_str(), nullptr, nullptr);
    // The voice sliders show and bind the window's own levels, not the store; OnSpeaker and
    // OnMicrophone carry a change over to the store and the voice layer.
    LabelledSlider(w, "Speaker:", 200, 100, 40, w->speakerLevel, 0, 65, '%', 4, &w->speakerLevel, OnSpeaker);
    LabelledSlider(w, "Microphone:", 200, 100, 40, w->microphoneLevel, 0, 65, '%', 4, &w->microphoneLevel,
                   OnMicrophone);
}

void BuildInterfacePage(OptionsWnd* w, Glyph* page) {
    OptionsLayout& lay = w->layout();
    w->Bind(w->AddLabeledCombobox("UI Skin:", 75, 125, 0, OptionsWnd::FillSkinList),
            Binding(3, &OptionsWnd::SkinRow(), OnSkin));
    const int32_t fontSize = ByteValue(S().convFontSize, 2);
    // Sizes run from 1 to 4 but list rows from 0, so size 3 selects row 2 below. The binding's
    // extra is set to the same difference of 1. A missing setting counts as size 2.
    SettingBinding font = Binding(5, S().convFontSize, OnFontSize);
    font.extra = 1;
    w->Bind(w->AddLabeledCombobox("Font Size:", 75, 125, fontSize - 1, OptionsWnd::FillFontSizeList), font);
    w->skinNotice =
        CreateControl(page, LabelClassId, 235, 48, 255, 15, 0,
                      "Changes to the skin require exiting to character select to take effect.", nullptr, nullptr);
    if (w->skinNotice) {
        Edit::SetWordWrap(w->skinNotice, 1);
        Glyph::Show(w->skinNotice, 0);
    }
    w->AddSeparator();
    // Adding 0.5 rounds to the nearest tenth. A delay of 0.7 that multiplies out to slightly less
    // than 7 still gives 7, where plain truncation would give 6.
    const int32_t delay = S().toolDelay ? static_cast<int32_t>(*S().toolDelay * 10.0f + 0.5f) : 0;
    LabelledSlider(w, "Tooltip Delay:", 100, 80, 40, delay, 0, 30, 's', 6, S().toolDelay, OnTooltipDelay);
    static constexpr CheckRow kFirst[] = {
        {"Show NPC Chat", 8, 1u << 7, nullptr, Need::kNone, false},
        {"Show NPC Chat Bubbles", 8, 1u << 8, nullptr, Need::kNone, false},
        {"Show Radar", 8, kBitRadar, OnRadar, Need::kNone, false},
        {"Show Mission Tracker", 8, kBitTracker, OnTracker, Need::kNone, false},
        {"Show FPS", 8, kBitShowFps, OnShowFps, Need::kNone, false},
        {"Show Bandwidth", 8, kBitShowBandwidth, OnShowBandwidth, Need::kNone, false},
        {"Show Guild Notifications", 7, kBitGuildNotify, OnGuildNotify, Need::kNone, true},
        {"Show Achievement Notifications", 8, kBitAchievement, OnAchievementNotify, Need::kAchievements, false},
    };
    AddCheckRows(w, kFirst, 210);

    w->NextColumn();
    static constexpr CheckRow kSecond[] = {
        {"Hide Crosshair", 8, 1u << 15, nullptr, Need::kCombat, false},
        {"Set Chat Focus on ENTER", 8, 1u << 11, nullptr, Need::kNone, false},
        {"New Tab for Private Messages", 8, kBitNewTabForPm, OnNewTabForPm, Need::kNone, false},
        {"Save Window Minimize Position", 8, 1u << 10, nullptr, Need::kNone, false},
    };
    AddCheckRows(w, kSecond, 210);
    CreateControl(page, ToggleClassId, 200, 20, lay.x, lay.y, OptionsWnd::kMoveHiddenId, "Move Hidden Windows", nullptr,
                  nullptr);
    // The button was placed by explicit coordinates, which does not advance the layout, so its
    // height of 20 and a gap of 10 are added by hand. Otherwise the separator would run through
    // it.
    lay.y += 30;
    w->AddSeparator();
    static constexpr CheckRow kBars[] = {
        {"Lock Hotkey Bars", 8, kBitLockActions, OnLockBars, Need::kNone, false},
        {"Show Hotkey Bar Keys", 8, 1u << 17, nullptr, Need::kNone, false},
    };
    AddCheckRows(w, kBars, 210);
    w->secondaryBarBox = w->AddCheckBox("Secondary Hotkey Bar", 210, *SecondaryBar() != 0);
    // SecondaryBar() is never null, so the box has a byte to bind to even when the program
    // supplies none.
    w->Bind(w->secondaryBarBox, Binding(1, SecondaryBar(), OnSecondaryBar));
    w->EndRow();
    w->AddLabel("Orient Vertically:", 100);
    Glyph* bar1 = w->AddCheckBox("Bar 1", 60, *BarVertical(0) != 0);
    w->Bind(bar1, Binding(1, BarVertical(0), OnBarVertical<0>));
    // "Bar 2" stands 60 right of "Bar 1", where the box of "Bar 1" ends (60 more ran it off the page's right edge).
    Glyph* bar2 = w->AddCheckBox("Bar 2", 60, *BarVertical(1) != 0);
    Glyph::SetControlId(bar2, OptionsWnd::kBar2Id);
    w->Bind(bar2, Binding(1, BarVertical(1), OnBarVertical<1>));
    // The same rule as in OnSecondaryBar, applied for the first showing.
    Enable(bar2, *SecondaryBar() != 0);
    w->EndRow();
}

void BuildGeneralPage(OptionsWnd* w, Glyph* page) {
    OptionsLayout& lay = w->layout();
    // Tenths again, rounded as for the tooltip delay; without a stored time the slider stands at
    // 5, half a second.
    const int32_t clickTime = S().doubleClickTime ? static_cast<int32_t>(*S().doubleClickTime * 10.0f + 0.5f) : 5;
    LabelledSlider(w, "Mouse Double-Click Speed:", 160, 120, 28, clickTime, 1, 10, 's', 6, S().doubleClickTime,
                   OnDoubleClick);
    LabelledSlider(w, "Mouse Sensitivity X Axis:", 160, 120, 20, ByteValue(S().sensitivity[0], 6), 1, 10, ' ', 4,
                   S().sensitivity[0], OnSensitivity<0>);
    LabelledSlider(w, "Mouse Sensitivity Y Axis:", 160, 120, 20, ByteValue(S().sensitivity[1], 6), 1, 10, ' ', 4,
                   S().sensitivity[1], OnSensitivity<1>);
    static constexpr CheckRow kInvert[] = {{"Invert Mouse Y Axis", 8, 1u << 0, nullptr, Need::kNone, false}};
    AddCheckRows(w, kInvert, 200);
    w->AddSeparator();
    static constexpr CheckRow kFirst[] = {
        {"High Quality Screenshot", 7, 1u << 21, nullptr, Need::kNone, false},
        {"Profanity Filter", 7, kBitProfanity, OnProfanity, Need::kNone, false},
        {"Target's Marker", 7, 1u << 14, nullptr, Need::kNone, false},
        {"Target's Health", 7, 1u << 19, nullptr, Need::kCombat, false},
        {"Player Names", 8, 1u << 1, nullptr, Need::kNone, false},
        {"NPC Names", 8, 1u << 2, nullptr, Need::kNone, false},
        {"NPC Glow", 8, kBitGlow, OnGlow, Need::kNone, false},
        {"Alienware LightFX", 8, kBitLightFx, OnLightFx, Need::kCombat, false},
    };
    AddCheckRows(w, kFirst, 200);
    // Placed at the current position without advancing the layout. That works because NextColumn
    // follows directly; a control added below it in this column would first have to move lay.y.
    CreateControl(page, ButtonClassId, 200, 20, lay.x, lay.y + 6, OptionsWnd::kClearCacheId, "Clear Browser Cache",
                  nullptr, nullptr);

    w->NextColumn();
    // Tested by hand since this is a combo box and not a table row. It follows the same condition
    // as the two dueling rows in the table below.
    if (Needed(Need::kCombatDueling))
        w->Bind(w->AddLabeledCombobox("Duel Victory:", 75, 125, 0, OptionsWnd::FillDuelVictoryList),
                Binding(3, &OptionsWnd::DuelRow(), OnDuelVictory));
    static constexpr CheckRow kSecond[] = {
        {"Floating Damage", 7, 1u << 26, nullptr, Need::kNone, false},
        {"Decline Team Invites", 7, 1u << 23, nullptr, Need::kNone, false},
        {"Decline Guild Invites", 7, 1u << 24, nullptr, Need::kNone, true},
        {"Decline Duel Requests", 7, 1u << 28, nullptr, Need::kCombatDueling, false},
        {"Auto First-Person", 7, 1u << 25, nullptr, Need::kCombatDueling, false},
        {"Auto Holster on Mount", 7, 1u << 29, nullptr, Need::kWeapon, false},
        {"Vehicle Debris", 7, 1u << 27, OnVehicleDebris, Need::kNone, false},
        {"In-World Gear Popups", 7, 1u << 31, nullptr, Need::kNone, false},
    };
    AddCheckRows(w, kSecond, 200);
}

void BuildFxPage(OptionsWnd* w, Glyph* page) {
    static constexpr const char* kNames[kFxSliderCount] = {"Hue:", "Saturation:", "Brightness:", "Contrast:", "Sepia:"};
    // Neutral values, used as they are when no hook is present; otherwise the hook overwrites them
    // with the current adjustment.
    float values[kFxSliderCount] = {0, 100, 100, 100, 0};
    if (L().colourAdjustment)
        L().colourAdjustment(values);
    for (int32_t i = 0; i < kFxSliderCount; ++i) {
        // Rows are 24 apart and ids go in pairs, the slider on the even offset and its number
        // label on the next. Brightness, index 2, stands at y 68 with offsets 4 and 5;
        // ApplyFxSlider depends on this pairing.
        const int32_t y = 20 + 24 * i;
        // The fraction is dropped and the result held within the slider's range, so 99.9 shows as
        // 99 and 250 as 200.
        const int32_t value = std::clamp(static_cast<int32_t>(values[i]), 0, 200);
        CreateControl(page, StringClassId, 60, 20, 10, y, 0, kNames[i], nullptr, nullptr);
        if (Glyph* slider = CreateControl(page, SliderClassId, 180, 12, 70, y + 2, OptionsWnd::kFirstFxSlider + 2 * i,
                                          nullptr, nullptr, nullptr)) {
            ScrollBar::SetRange(slider, 200, 0);
            ScrollBar::SetValue(slider, value);
        }
        CreateControl(page, LabelClassId, 24, 20, 250, y, OptionsWnd::kFirstFxSlider + 1 + 2 * i,
                      std::to_string(value).c_str(), nullptr, nullptr);
    }
    (void)w;
}

void ApplyFxSlider(OptionsWnd* w, Glyph* slider) {
    // Undoes the id pairing from BuildFxPage: offset 4 gives index 2.
    const int32_t index = (Glyph::GetControlId(slider) - OptionsWnd::kFirstFxSlider) / 2;
    if (index < 0 || index >= kFxSliderCount)
        return;
    float values[kFxSliderCount] = {0, 100, 100, 100, 0};
    // The hook that applies the colours takes all five values, so the current ones are read first
    // and only the moved one is replaced. Starting from the defaults alone would reset the other
    // four.
    if (L().colourAdjustment)
        L().colourAdjustment(values);
    const int32_t value = ScrollBar::GetValue(slider);
    values[index] = static_cast<float>(value);
    if (L().setColourAdjustment)
        L().setColourAdjustment(values);
    if (Glyph* label = w->Control(OptionsWnd::kFirstFxSlider + 1 + 2 * index))
        Edit::SetText(label, std::to_string(value).c_str());
}

// ---- Flash bridge
// -------------------------------------------------------------------------------------------------------

namespace {

void SetSensitivityX(Glyph* control, int32_t value) {
    OnSensitivity<0>(control, value);
}
void SetSensitivityY(Glyph* control, int32_t value) {
    OnSensitivity<1>(control, value);
}

// Names must match exactly, including case. Each range is applied before the callback runs;
// antialias and anisotropy use the level callbacks and start at 0, so a single number from the
// movie both sets the level and switches the effect off.
constexpr OptionSetter kSetters[] = {
    {"window", OnRunInWindow, 0, 1},
    {"vsync", OnVSync, 0, 1},
    {"shadows", OnShadows, 0, 1},
    {"postfx", OnPostFx, 0, 1},
    {"postfx2", OnAdvancedPostFx, 0, 1},
    {"antialias", OnAntiAliasLevel, 0, 16},
    {"anisotropy", OnAnisotropyLevel, 0, 16},
    {"texture", OnTexture, 0, 3},
    {"sensitivityx", SetSensitivityX, 1, 10},
    {"sensitivityy", SetSensitivityY, 1, 10},
    {"profanityfilter", OnProfanity, 0, 1},
    {"music", OnSoundSwitch<kOptionMusic>, 0, 1},
    {"sound", OnSoundSwitch<kOptionSound>, 0, 1},
    {"ambiance", OnSoundSwitch<kOptionAmbiance>, 0, 1},
    {"speech", OnSoundSwitch<kOptionSpeech>, 0, 1},
    {"uisound", OnSoundSwitch<kOptionUi>, 0, 1},
    {"musicvolume", OnSoundLevel<kOptionMusic>, 0, 100},
    {"soundvolume", OnSoundLevel<kOptionSound>, 0, 100},
    {"ambiancevolume", OnSoundLevel<kOptionAmbiance>, 0, 100},
    {"speechvolume", OnSoundLevel<kOptionSpeech>, 0, 100},
    {"uisoundvolume", OnSoundLevel<kOptionUi>, 0, 100},
};

}  // namespace

const OptionSetter* OptionSetterTable(int* count) {
    // The table is static, so the returned pointer stays valid, and a caller that does not need
    // the size may pass null.
    if (count)
        *count = static_cast<int>(std::size(kSetters));
    return kSetters;
}

bool SetOptionFromFlash(const char* name, int32_t value) {
    if (!name)
        return false;
    for (const OptionSetter& setter : kSetters)
        if (std::strcmp(setter.name, name) == 0) {
            // The null control marks a change without a window control: settings and hooks are
            // handled as usual, and steps on sibling controls are skipped. A texture value of 7
            // arrives as 3.
            setter.setter(nullptr, std::clamp(value, setter.min, setter.max));
            // True means the name is known, not that anything changed; the callback may have found
            // the same state already set.
            return true;
        }
    return false;
}

void PushOptionsToFlash(FlashMovie* movie) {
    if (!movie || !V3D_FlashIsMovie(movie))
        return;
    auto set = [movie](const char* name, int32_t value) {
        V3D_FlashSetVariable(movie, name, std::to_string(value).c_str());
    };
    // Antialias and anisotropy each fold two bytes into one number: switched on with level 4 sends
    // 4, switched off sends 0. This is the form their setters take back.
    const OptionsStore& s = S();
    set("_global.window", ByteValue(s.fullScreen));
    set("_global.vsync", Bit(1, kBitVSync));
    set("_global.shadows", Bit(1, kBitShadows));
    set("_global.postfx", Bit(1, kBitPostFx));
    set("_global.postfx2", Bit(1, kBitAdvancedPostFx));
    set("_global.antialias", ByteValue(s.antialias) ? ByteValue(s.antialiasLevel) : 0);
    set("_global.anisotropy", ByteValue(s.anisotropicFiltering) ? ByteValue(s.anisotropy) : 0);
    set("_global.texture", ByteValue(s.textureQuality));
    set("_global.sensitivityx", ByteValue(s.sensitivity[0], 6));
    set("_global.sensitivityy", ByteValue(s.sensitivity[1], 6));
    set("_global.profanityfilter", Bit(1, kBitProfanity));
    // Listed in channel order, matching kSoundBits and the level bytes read in the loops below.
    static constexpr const char* kSwitchNames[kOptionSoundCount] = {
        "_global.music", "_global.sound", "_global.ambiance", "_global.speech", "_global.uisound"};
    static constexpr const char* kLevelNames[kOptionSoundCount] = {"_global.musicvolume", "_global.soundvolume",
                                                                   "_global.ambiancevolume", "_global.speechvolume",
                                                                   "_global.uisoundvolume"};
    for (int32_t c = 0; c < kOptionSoundCount; ++c)
        set(kSwitchNames[c], Bit(1, kSoundBits[c]));
    for (int32_t c = 0; c < kOptionSoundCount; ++c)
        set(kLevelNames[c], ByteValue(s.soundLevel[c]));
}

void OptionsFlashCommand(FlashMovie* movie, const char* name, const char* argument) {
    if (!name)
        return;
    // Not an option but a request for the current values, so it is answered before the argument is
    // looked at.
    if (std::strcmp(name, "ready") == 0) {
        PushOptionsToFlash(movie);
        return;
    }
    // The argument as an integer; anything beyond the int range is clamped, and the setter clamps it again to its
    // control's range.
    errno = 0;
    // A missing argument or text without a leading number gives 0. The wide type matters:
    // 4294967297 narrowed directly would turn into 1, while clamping first keeps it at the largest
    // int.
    const long long parsed = argument ? std::strtoll(argument, nullptr, 10) : 0;
    const int32_t value = static_cast<int32_t>(std::clamp<long long>(parsed, INT32_MIN, INT32_MAX));
    // The result is not used, so a name that is not in the table has no effect.
    SetOptionFromFlash(name, value);
}
