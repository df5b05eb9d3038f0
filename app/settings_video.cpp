// "Settings\video.ini" and the video presets: reading with the antialiasing, anisotropy and distance rules,
// and the write-back.
#include <cstdio>
#include <string>

#include "app/app_object.h"
#include "app/settings.h"
#include "app/settings_local.h"
#include "core/ini_file.h"
#include "core/log.h"
#include "platform/os/path.h"
#include "platform/window/window.h"

namespace {

using namespace settings_detail;

// Reads video settings from the main file or a named preset into a record, and writes the record
// back to the main file. Most helpers leave a field alone when its key is absent or unusable, so a
// read lays the file's values over what the record already holds. Shadows, glare, fog and v-sync
// live in the global settings word and LOD in the application object, not in the record. A read
// with a null file name loads the table that WriteVideoSettings later updates and saves, so it has
// to come first.
constexpr const char* kVideoFile = "Settings\\video.ini";
constexpr int kLodOption = 0;  // the application object's further option byte that holds LOD
// The floor for every distance that is read; smaller and negative values are raised to it.
constexpr int kMinDistance = 25;
constexpr int kMissingDistance = 100;

// The quality names, compared without regard to case when read.
struct QualityNameRow {
    const char* name;
    uint8_t value;
};
constexpr QualityNameRow kQualityNames[] = {
    {"LOW", kQualityLow},           {"MEDIUM", kQualityMedium}, {"HIGH", kQualityHigh},
    {"VERYHIGH", kQualityVeryHigh}, {"CUSTOM", kQualityCustom},
};

// The value of a quality name; -1 for any other text. CUSTOM only where allowCustom.
int QualityFromName(const char* name, bool allowCustom) {
    // A CUSTOM that is not allowed gives -1, just like an unknown name, so the caller keeps its
    // old value.
    for (const QualityNameRow& row : kQualityNames) {
        if (os::EqualNoCase(name, row.name))
            return (row.value == kQualityCustom && !allowCustom) ? -1 : row.value;
    }
    return -1;
}

// The name of a value; fallback for any value without one (CUSTOM only where allowCustom).
const char* QualityName(int value, bool allowCustom, const char* fallback) {
    // Reverse of QualityFromName. A disallowed CUSTOM runs through to the fallback, so the file
    // never gets a name that the reader would refuse for that key.
    for (const QualityNameRow& row : kQualityNames) {
        if (row.value == value && (row.value != kQualityCustom || allowCustom))
            return row.name;
    }
    return fallback;
}

void ReadQuality(IniFile& file, const char* key, const char* section, bool allowCustom, uint8_t* out) {
    const char* text = file.GetString(key, section);
    if (!text)
        return;
    int value = QualityFromName(text, allowCustom);
    if (value >= 0)
        *out = static_cast<uint8_t>(value);  // any other name leaves the value
}

// False leaves the output untouched, so callers can preset a default. A value of 256 is refused,
// not wrapped to 0.
bool ReadByte(IniFile& file, const char* key, const char* section, uint8_t* out) {
    int64_t value = 0;
    if (!ReadIntKey(file, key, section, 0, 255, &value, kVideoFile))
        return false;
    *out = static_cast<uint8_t>(value);
    return true;
}

// A switch with its level: on raises the level to at least 2, off lowers it to at most 2; the level is 2 when its
// key is absent. Applied only when the switch key is present.
void ReadSwitchWithLevel(IniFile& file, const char* section, const char* switchKey, const char* levelKey, uint8_t* flag,
                         uint8_t* level) {
    bool on = false;
    // Without the switch key both fields stay as they are, even when the level key is present.
    if (!ReadBoolKey(file, switchKey, section, &on))
        return;
    // An absent level starts from 2, not from the level already in the record. On with 0 becomes 2
    // and on with 8 stays 8; off with 8 becomes 2 and off with 1 stays 1.
    uint8_t value = 2;
    ReadByte(file, levelKey, section, &value);
    *flag = on;
    if (on && value < 2)
        value = 2;
    if (!on && value > 2)
        value = 2;
    *level = value;
}

// "%dx%d" into two fields within min..max; fields read before the first missing one are applied.
template <typename T>
void ReadPairX(IniFile& file, const char* key, const char* section, int64_t min, int64_t max, T* first, T* second) {
    const char* text = file.GetString(key, section);
    if (!text)
        return;
    int64_t values[2];
    // "1024x768" yields two values; "1024" yields one, and the second field is then left alone.
    int count = ScanIntegers(text, 'x', values, 2);
    T* slots[2] = {first, second};
    for (int i = 0; i < count; ++i) {
        // Checked before the cast, which would otherwise wrap. Each field stands alone: for a
        // 16-bit resolution, "70000x768" keeps the old width and still sets the height to 768.
        if (values[i] < min || values[i] > max) {
            LogPrintf(1, "%s: %s value %lld out of range, ignored\n", kVideoFile, key,
                      static_cast<long long>(values[i]));
            continue;
        }
        *slots[i] = static_cast<T>(values[i]);
    }
}

void ReadDistances(IniFile& file, const char* section, VideoSettings* record) {
    // An absent key keeps all five distances, whereas a present but short list fills the rest with
    // the default.
    const char* text = file.GetString("DISTANCE", section);
    if (!text)
        return;
    int64_t values[5];
    int count = ScanIntegers(text, ',', values, 5);
    // Runs over all five slots, not just those read: "200,10,300" gives 200, 25, 100, 100, 100.
    for (int i = 0; i < 5; ++i) {
        int64_t value = kMissingDistance;
        if (i < count) {
            // A distance must fit its byte; a larger one counts as missing rather than wrapping to a short view.
            if (values[i] <= 255) {
                value = values[i];
            } else {
                LogPrintf(1, "%s: DISTANCE value %lld out of range, %d used\n", kVideoFile,
                          static_cast<long long>(values[i]), kMissingDistance);
            }
        }
        if (value < kMinDistance)
            value = kMinDistance;
        record->distance[i] = static_cast<uint8_t>(value);
    }
}

}  // namespace

// A null file name means the main settings file, which needs the application object. A name means
// a preset, for which that object may be null.
bool ReadVideoSettings(const char* file, AppObject* app, VideoSettings* record, const char* section) {
    if (!record)
        return false;
    IniFile preset;
    IniFile* ini = &preset;
    if (!file) {
        if (!app)
            return false;
        ini = &app->videoSettings;
        // An unreadable main file is no error: the table is reset and the call goes on to return
        // true.
        if (!ini->Load(SettingsPath(kVideoFile).c_str()))
            ini->Reset();
    } else if (!preset.Load(SettingsPath(file).c_str())) {
        LogPrintf(1, "Could not read video presets %s\n", file);
        // Returns before the record or the global bits are touched, so a failed preset changes
        // nothing.
        return false;
    }
    // Found once and passed to every read below, so they all use the same section.
    const char* s = LookupSection(*ini, section);

    ReadByte(*ini, "VIDEOCARD", s, &record->adapter);
    ReadByte(*ini, "MODEFORMAT", s, &record->modeFormat);
    int64_t number = 0;
    if (ReadIntKey(*ini, "REFRESH", s, 0, UINT16_MAX, &number, kVideoFile))
        record->refresh = static_cast<uint16_t>(number);
    // Reused by all the switches below; each one uses it only after its own read succeeded.
    bool on = false;
    // Has to be read before VSYNC, which is combined with the resulting full-screen state.
    if (ReadBoolKey(*ini, "FULLSCREEN", s, &on))
        record->fullScreen = on;
    double gamma = 0.0;
    if (ReadFloatKey(*ini, "GAMMA", s, &gamma, kVideoFile))
        record->gamma = static_cast<float>(gamma);

    ReadSwitchWithLevel(*ini, s, "ANTIALIAS", "ANTIALIASLEVEL", &record->antialias, &record->antialiasLevel);
    ReadSwitchWithLevel(*ini, s, "ANISOTROPICFILTERING", "ANISOTROPY", &record->anisotropicFiltering,
                        &record->anisotropy);

    ReadPairX<uint16_t>(*ini, "RESOLUTION", s, 0, UINT16_MAX, &record->width, &record->height);
    // Signed, unlike the resolution, because a window may sit left of or above the origin.
    ReadPairX<int16_t>(*ini, "POSITION", s, INT16_MIN, INT16_MAX, &record->windowX, &record->windowY);

    ReadQuality(*ini, "OVERALLSETTING", s, true, &record->overallSetting);
    ReadQuality(*ini, "TEXTUREQUALITY", s, false, &record->textureQuality);
    ReadQuality(*ini, "TEXTURERANGE", s, false, &record->textureRange);
    ReadQuality(*ini, "TERRAIN", s, false, &record->terrain);

    // These switches change the global word at once, even when a preset is read into a record of
    // the caller's own.
    if (ReadBoolKey(*ini, "SHADOWS", s, &on))
        SetBits(&g_settingsWordA, kWordA_Shadows, on);
    if (ReadBoolKey(*ini, "GLARE", s, &on))
        SetBits(&g_settingsWordA, kWordA_Glare, on);
    if (ReadBoolKey(*ini, "FOG", s, &on))
        SetBits(&g_settingsWordA, kWordA_Fog, on);
    // Takes the key out of the loaded table, so that a later save of that table does not write it
    // back.
    if (ini->GetEntry("SSAO", s))
        ini->RemoveKey("SSAO", s);
    // V-sync only ever applies in full screen.
    if (ReadBoolKey(*ini, "VSYNC", s, &on))
        SetBits(&g_settingsWordA, kWordA_VSync, on && record->fullScreen);
    // LOD is stored in the application object, so a preset read without one ignores the key.
    if (ReadBoolKey(*ini, "LOD", s, &on) && app)
        app->furtherOptions[kLodOption] = on;
    ReadDistances(*ini, s, record);
    ReadByte(*ini, "DYNAMICLIGHTS", s, &record->dynamicLights);
    return true;
}

void WriteVideoSettings(AppObject* app, VideoSettings* record) {
    // A table that was never loaded is not saved.
    if (!app || !record || !app->videoSettings.IsLoaded())
        return;
    // Every key is written outside any section. Keys not set below, such as GAMMA and REFRESH,
    // keep what the table holds.
    IniFile& file = app->videoSettings;
    char text[96];
    file.SetBool("ANISOTROPICFILTERING", record->anisotropicFiltering != 0, nullptr);
    file.SetInt("ANISOTROPY", record->anisotropy, nullptr);
    // A value without a permitted name, CUSTOM included, is saved as HIGH. The overall setting
    // falls back to CUSTOM instead.
    file.SetString("TEXTUREQUALITY", QualityName(record->textureQuality, false, "HIGH"), nullptr);
    file.SetString("TEXTURERANGE", QualityName(record->textureRange, false, "HIGH"), nullptr);
    file.SetString("OVERALLSETTING", QualityName(record->overallSetting, true, "CUSTOM"), nullptr);
    // A position only means something for a window smaller than the screen.
    int width = 0, height = 0, screenWidth = 0, screenHeight = 0;
    wnd::GetScreenSize(&screenWidth, &screenHeight);
    // One smaller dimension is enough: 1920x1040 on a 1920x1080 screen stores its position.
    // Otherwise the POSITION already in the table stays.
    if (MainWindowSize(&width, &height) && (width < screenWidth || height < screenHeight)) {
        std::snprintf(text, sizeof text, "%dx%d", record->windowX, record->windowY);
        file.SetString("POSITION", text, nullptr);
    }
    std::snprintf(text, sizeof text, "%dx%d", record->width, record->height);
    file.SetString("RESOLUTION", text, nullptr);
    file.SetBool("FULLSCREEN", record->fullScreen != 0, nullptr);
    file.SetBool("ANTIALIAS", record->antialias != 0, nullptr);
    file.SetInt("ANTIALIASLEVEL", record->antialiasLevel, nullptr);
    std::snprintf(text, sizeof text, "%d,%d,%d,%d,%d", record->distance[0], record->distance[1], record->distance[2],
                  record->distance[3], record->distance[4]);
    file.SetString("DISTANCE", text, nullptr);
    // Taken from the global word, so a change to these switches must be made there before the call
    // to be saved.
    file.SetBool("SHADOWS", (g_settingsWordA & kWordA_Shadows) != 0, nullptr);
    file.SetBool("GLARE", (g_settingsWordA & kWordA_Glare) != 0, nullptr);
    file.SetBool("FOG", (g_settingsWordA & kWordA_Fog) != 0, nullptr);
    file.SetBool("VSYNC", (g_settingsWordA & kWordA_VSync) != 0, nullptr);
    file.SetBool("LOD", app->furtherOptions[kLodOption] != 0, nullptr);
    // A value of 1 is not added to a file that lacks the key. An existing key is always updated,
    // or its old value would return at the next load. DYNAMICLIGHTS follows the same rule with 8.
    if (record->terrain != 1 || file.GetEntry("TERRAIN", nullptr))
        file.SetString("TERRAIN", QualityName(record->terrain, false, "MEDIUM"), nullptr);
    if (record->dynamicLights != 8 || file.GetEntry("DYNAMICLIGHTS", nullptr))
        file.SetInt("DYNAMICLIGHTS", record->dynamicLights, nullptr);
    // A failed save is only logged; the table in memory keeps the new values.
    if (!file.Save())
        LogPrintf(1, "Could not save %s\n", kVideoFile);
}
