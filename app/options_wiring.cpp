// The options window's start-up wiring: its factory and key action, where its controls find the settings, what
// their changes do in the rest of the client, and the heads-up movie's "options." commands.
#include "app/options_wiring.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/action_handlers.h"
#include "app/app_object.h"
#include "app/conversation_wiring.h"
#include "app/flash_commands.h"
#include "app/input_actions.h"
#include "app/keymap.h"
#include "app/music.h"
#include "app/settings.h"
#include "app/sound_switches.h"
#include "app/win_main.h"
#include "core/text_util.h"
#include "game/entities/game_world.h"
#include "game/entities/world_commands.h"
#include "net/connection.h"
#include "net/net_manager.h"
#include "platform/window/main_window.h"
#include "platform/window/window.h"
#include "platform/window/window_messages.h"
#include "render/v3d_device.h"
#include "scene/v3d_scene.h"
#include "ui/lobby/options_wnd.h"
#include "ui/request_senders.h"
#include "ui/social/guild_mgr.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"
#include "ui/ui_windows.h"

namespace {

constexpr int kLodOption = 0;  // the application object's further option byte that holds LOD
// These bytes have static storage, so the pointers that BindStore hands out stay valid for the
// whole run. Both switches start at 0.
uint8_t g_secondaryBar = 0;
uint8_t g_barVertical[2] = {0, 0};

// The stored settings the controls are bound to; the application object's own bytes once it exists.
void BindStore() {
    OptionsStore& s = OptionsSettings();
    VideoSettings& v = g_videoSettings;
    UserSettings& u = g_userSettings;
    s.flags1 = &g_settingsWordA;
    s.flags2 = &g_settingsWordB;
    s.textureQuality = &v.textureQuality;
    s.textureRange = &v.textureRange;
    s.anisotropy = &v.anisotropy;
    s.distance = v.distance;
    s.terrain = &v.terrain;
    s.dynamicLights = &v.dynamicLights;
    s.antialiasLevel = &v.antialiasLevel;
    s.overallSetting = &v.overallSetting;
    s.width = &v.width;
    s.height = &v.height;
    s.anisotropicFiltering = &v.anisotropicFiltering;
    s.antialias = &v.antialias;
    s.fullScreen = &v.fullScreen;
    s.gamma = &v.gamma;
    s.modeFormat = &v.modeFormat;
    s.videoRecord = &v;
    s.videoRecordSize = sizeof v;
    s.skin = u.skinName;
    s.convFontSize = &u.chatFontSize;
    s.duelEmote = &u.duelEmote;
    s.toolDelay = &u.tooltipDelay;
    s.doubleClickTime = &u.doubleClickTime;
    s.voiceVolume = g_voiceVolume;
    // The position in this list becomes the index in s.soundLevel, so its order must agree with
    // the numbering of the sound channels.
    uint8_t* levels[kOptionSoundCount] = {&u.musicLevel, &u.soundLevel, &u.ambienceLevel, &u.speechLevel, &u.uiLevel};
    for (int i = 0; i < kOptionSoundCount; ++i)
        s.soundLevel[i] = levels[i];
    s.secondaryBar = &g_secondaryBar;
    s.barVertical[0] = &g_barVertical[0];
    s.barVertical[1] = &g_barVertical[1];
    // Without an application object the sensitivity and LOD pointers are left as they were, and a
    // later call fills them in.
    if (AppObject* app = GetAppObject()) {
        s.sensitivity[0] = &app->sensitivityX;
        s.sensitivity[1] = &app->sensitivityY;
        s.lod = &app->furtherOptions[kLodOption];
    }
}

GameWindow* MakeOptions(const UiWindowRequest& request) {
    // The store is bound before the window is created, so the window's set-up can already read the
    // settings.
    BindStore();
    auto* w = new OptionsWnd;
    // A window that fails to create is deleted here and null is returned; otherwise the caller
    // receives the new window.
    if (!w->Create(request.placement, UiShellCall::Desktop())) {
        delete w;
        return nullptr;
    }
    return w;
}

V3DADAPTER* ChosenAdapter() {
    int i = 0;
    // The index and the node advance together, so adapter 1 is the second node. A missing list or
    // an index past its end gives null, which DisplayModes turns into an empty list.
    for (V3DLISTNODE* n = V3D_GetAdapters() ? V3D_GetAdapters()->head : nullptr; n; n = n->next, ++i)
        if (i == g_videoSettings.adapter)
            return static_cast<V3DADAPTER*>(n->data);
    return nullptr;
}

// The adapter's modes; each keeps the largest multisample level offered in the mode format.
std::vector<OptionsDisplayMode> DisplayModes() {
    std::vector<OptionsDisplayMode> modes;
    V3DADAPTER* adapter = ChosenAdapter();
    for (V3DLISTNODE* n = adapter && adapter->modes ? adapter->modes->head : nullptr; n; n = n->next) {
        const auto* mode = static_cast<const V3DMODE*>(n->data);
        if (!mode)
            continue;
        // The sample count starts at 0, so a mode with no multisample entry in the chosen format
        // is still listed, with 0.
        OptionsDisplayMode row{mode->width, mode->height, 0};
        for (V3DLISTNODE* f = mode->formats ? mode->formats->head : nullptr; f; f = f->next) {
            const auto* format = static_cast<const V3DMODEFORMAT*>(f->data);
            // Only the format stored in modeFormat counts; sample levels offered in other formats
            // are passed over.
            if (!format || format->format != g_videoSettings.modeFormat || !format->multiSample)
                continue;
            // The list need not be sorted: entries of 2, 8 and 4 leave 8.
            for (V3DLISTNODE* m = format->multiSample->head; m; m = m->next)
                row.largestSamples = std::max<int32_t>(row.largestSamples, static_cast<int32_t>(m->value));
        }
        modes.push_back(row);
    }
    return modes;
}

// The sub-folders of "Skins/" that hold the skin's game picture file.
std::vector<std::string> SkinFolders() {
    std::vector<std::string> names;
    // The path is relative to the working directory. If the folder cannot be opened, the list is
    // empty.
    DIR* dir = opendir("Skins");
    if (!dir)
        return names;
    while (dirent* e = readdir(dir)) {
        // Skips "." and ".." along with hidden entries.
        if (e->d_name[0] == '.')
            continue;
        const std::string file = std::string("Skins/") + e->d_name + "/grfx_game.kxm";
        struct stat st {};
        // The picture must exist as a regular file, so a folder without it, or a loose file in
        // "Skins", is left out.
        if (stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            names.emplace_back(e->d_name);
    }
    closedir(dir);
    // readdir promises no order, so sorting keeps the list the same from one call to the next.
    std::sort(names.begin(), names.end());
    return names;
}

void ToggleSound(OptionSound channel) {
    AppObject* app = GetAppObject();
    switch (channel) {
        case kOptionMusic:
            // The bit is flipped before the volume is set because SetMusicVolume reads it:
            // switched off, the group goes to 0; switched on, it returns to the stored level.
            g_settingsWordA ^= kWordA_Music;
            SetMusicVolume(g_userSettings.musicLevel, app);
            break;
        case kOptionSound:
            g_settingsWordA ^= kWordA_Sound;
            // SetEffectsVolume tests the same bit, so the order matters here too, and both tests
            // give 0 when the switch is off.
            SetEffectsVolume((g_settingsWordA & kWordA_Sound) ? g_userSettings.soundLevel : 0);
            break;
        case kOptionAmbiance:
            // The switch is changed first and the stored level is applied afterwards.
            ToggleAmbiance();
            SetAmbianceVolume(g_userSettings.ambienceLevel);
            break;
        case kOptionSpeech:
            ToggleSpeech();
            break;
        case kOptionUi:
            ToggleUISounds();
            break;
        default:
            break;
    }
}

// Takes each level from g_userSettings, into which the store's pointers lead, so the new value
// must be written there before this is called. The switches are not changed.
void SoundLevelChanged(OptionSound channel) {
    const UserSettings& u = g_userSettings;
    switch (channel) {
        case kOptionMusic:
            SetMusicVolume(u.musicLevel, GetAppObject());
            break;
        case kOptionSound:
            SetEffectsVolume((g_settingsWordA & kWordA_Sound) ? u.soundLevel : 0);
            break;
        case kOptionAmbiance:
            SetAmbianceVolume(u.ambienceLevel);
            break;
        case kOptionSpeech:
            SetSpeechVolume(u.speechLevel);
            break;
        case kOptionUi:
            SetUIVolume(u.uiLevel);
            break;
        default:
            break;
    }
}

bool FeatureOn(OptionFeature which) {
    // Combat, Weapon and Shadows are on unless switched off; Dueling is off unless switched on.
    static constexpr struct {
        OptionFeature feature;
        const char* key;
        bool byDefault;
    } kFeatures[] = {{OptionFeature::kCombat, "Combat", true},
                     {OptionFeature::kDueling, "Dueling", false},
                     {OptionFeature::kWeapon, "Weapon", true},
                     {OptionFeature::kShadows, "Shadows", true}};
    for (const auto& f : kFeatures) {
        if (f.feature != which)
            continue;
        AppObject* app = GetAppObject();
        // GetString is asked first to tell a missing key from one set to false. Without a "Combat"
        // key the answer is true, and without a "Dueling" key it is false; a key that is present
        // is read by GetBool.
        if (!app || !app->configuration.IsLoaded() || !app->configuration.GetString(f.key, nullptr))
            return f.byDefault;
        return app->configuration.GetBool(f.key, nullptr);
    }
    // A feature not in the table counts as off.
    return false;
}

void ShowWindow(UiWin which, bool show) {
    UIMgr* ui = TheUIMgr();
    // Uses the window only if the manager already has it; unlike ToggleOptionsWindow, this does
    // not create one.
    if (GameWindow* w = ui ? ui->Window(which) : nullptr)
        w->Show(show, false);
}

void ToggleOptionsWindow() {
    UIMgr* ui = TheUIMgr();
    if (!ui)
        return;
    // Makes the window on first use through the factory registered for kOptions. The cast below
    // relies on that factory building an OptionsWnd.
    GameWindow* w = ui->CreateOnDemand(UiWin::kOptions);
    if (!w)
        return;
    // A visible window goes through its own Close instead of a plain hide, so whatever the options
    // window does on closing still happens.
    if (GameWindow::IsVisible(w))
        static_cast<OptionsWnd*>(w)->Close();
    else
        w->Show(true, true);
}

}  // namespace

// Fills the tables through which the options window reaches the rest of the client. The callbacks
// capture nothing and look up the managers, the world and the connection when they are called, so
// those need not exist yet at registration.
void RegisterOptionsWiring() {
    UiWindows().SetFactory(UiWin::kOptions, MakeOptions);
    FlashCommands().optionsCommand = [](FlashMovie* movie, const char* name, const char* argument) {
        // A command can arrive before any options window has been made, so the store is bound here
        // as well.
        BindStore();
        OptionsFlashCommand(movie, name, argument);
    };

    OptionsLinks& l = OptionsHooks();
    l.readPresetSection = [](const char* file, const char* section) {
        // The section is read straight into the live video settings.
        ReadVideoSettings(file, GetAppObject(), &g_videoSettings, section);
    };
    l.displayModes = DisplayModes;
    // Answers with the stored width and height without asking the device.
    l.backBufferSize = [](int32_t* width, int32_t* height) {
        *width = g_videoSettings.width;
        *height = g_videoSettings.height;
        return true;
    };
    l.feature = FeatureOn;
    // Versions compare as numbers, so 0x300 passes as well as 0x200.
    l.shaderModel2 = [] { return V3D_GetPixelShaderVersion() >= 0x200; };
    l.deviceMaxAnisotropy = [] { return static_cast<int32_t>(V3D_GetMaxAnisotropy()); };
    l.setStageAnisotropy = [](int32_t level) {
        // A device that reports 0 still gives a limit of 1. With a limit of 8, a level of 16 is
        // set as 8 on each of the eight stages, while a lower level stays as it is.
        const int32_t top = std::max(1, V3D_GetMaxAnisotropy());
        for (int stage = 0; stage < 8; ++stage)
            V3D_SetAnisotropy(std::min(level, top), stage);
    };
    l.sendViewDistance = [](uint8_t percent) { SendViewDistancePrefs(percent); };
    l.setActorDistance = [](int32_t percent) {
        // One slider drives both the actor and the object distance. The hook stores the pair in
        // g_videoSettings and updates the draw distances.
        const uint8_t distances[2] = {static_cast<uint8_t>(percent), static_cast<uint8_t>(percent)};
        if (SettingsServices().setWorldViewDistances)
            SettingsServices().setWorldViewDistances(distances);
    };
    l.toggleSound = ToggleSound;
    l.soundLevelChanged = SoundLevelChanged;
    l.chatLine = [](const char* text) { PostSystemChatLine(text); };
    // The sizes are remapped before the conversation is laid out again, so the new layout can use
    // them.
    l.setConvFontSize = [](int32_t oldSize, int32_t newSize) {
        if (SettingsServices().remapChatFontSize)
            SettingsServices().remapChatFontSize(oldSize, newSize);
        RelayoutConversation();
    };
    l.setTooltipDelay = [](float seconds) {
        if (SettingsServices().setTooltipDelay)
            SettingsServices().setTooltipDelay(seconds);
    };
    // Returns the value exactly as given, whether or not the hook is set; nothing is clamped here.
    l.applyDoubleClickTime = [](float seconds) {
        if (SettingsServices().setDoubleClickSeconds)
            SettingsServices().setDoubleClickSeconds(seconds);
        return seconds;
    };
    l.sendGuildNotify = [](bool on) {
        if (GuildMgr::Exists())
            GuildMgr::Instance()->SendGuildNotifyOption(on);
    };
    l.sendAchievementNotify = SendAchievementNotification;
    l.serverDataVersion = [] {
        NetManager* net = GetNetManager();
        return net ? static_cast<int32_t>(net->GetServerDataVersion()) : 0;
    };
    l.guildTerm = [](const char* text) {
        const char* term = GuildMgr::Exists() ? GuildMgr::Instance()->GuildTerm() : nullptr;
        // Without a guild term the text comes back unchanged. With one, the result is built in the
        // 256-byte buffer below, so the texts passed here should be short.
        if (!term || !*term)
            return std::string(text);
        char out[256];
        ReplaceWordKeepCase(text, out, sizeof out, "guild", term);
        return std::string(out);
    };
    l.skins = SkinFolders;
    l.sendProfanityFilter = [](bool on) {
        NetManager* net = GetNetManager();
        Connection* c = net ? net->GetGameConnection() : nullptr;
        // Nothing is sent without an open connection, and the change is not queued here for later.
        if (c && c->IsOpen())
            SendProfanityFilterSetting(on);
    };
    l.saveSettings = [] { SaveSettings(GetAppObject(), false); };
    l.reloadSettings = ReloadSettings;
    // The high bit of the key state means the key is down now; the mask ignores the other bits.
    l.shiftDown = [] { return (wnd::GetAsyncKeyStateIfActive(wnd::VK_SHIFT) & 0x8000) != 0; };
    l.playSound = [](const char* name) { UiShellCall::PlaySound(name); };
    l.pushToTalkKeyText = []() -> const char* {
        // The static buffer keeps the returned pointer valid after the call, but the next call
        // overwrites it, so a caller that keeps the text must copy it.
        static char text[64];
        text[0] = 0;
        constexpr int32_t kPushToTalkAction = 62;
        // A missing key map or a failed lookup gives an empty string, never null.
        if (KeyMap* keys = ExistingKeyMap(); !keys || !keys->GetKeyText(kPushToTalkAction, text, sizeof text))
            text[0] = 0;
        return text;
    };
    l.showRadar = [](bool show) { ShowWindow(UiWin::kRadar, show); };
    l.showTracker = [](bool show) { ShowWindow(UiWin::kMissionTracker, show); };
    // "Show FPS" and "Show Bandwidth": the statistics window shows the rows the two switches now ask for.
    l.updateOverlays = [] {
        if (UIMgr* ui = TheUIMgr())
            ui->UpdateStatsWindow();
    };
    // The saved Shadows bit is the world scene's shadow switch (the world starts with the saved one).
    SettingsServices().sceneViewShadows = [](bool* on) {
        GameWorld* world = TheGameWorld();
        // Without a world scene the result is false and *on is left untouched, so a caller must
        // check the result before using the value.
        if (!world || !world->scene)
            return false;
        *on = V3D_GetSceneShadowMaps(world->scene) != 0;
        return true;
    };
    l.prepareRelaunch = PrepareRelaunch;
    l.submitLeave = SubmitLeave;
    // Fills the entries of the same table that are not set above, and the settings hooks too,
    // among them the setWorldViewDistances that setActorDistance calls.
    RegisterOptionsEffects();
}

void AddOptionsActionHandlers(ActionHandlers& handlers) {
    handlers.ActionToggleOptionsWnd = ToggleOptionsWindow;
}
