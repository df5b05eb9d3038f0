// The read-only configuration table "appconfig.ini" with its area environment sections, and the emote list
// "emotes.inf"; both are read through the engine file layer, so they may come from the data archive.
#include <algorithm>
#include <cstring>
#include <string>

#include "app/app_object.h"
#include "app/input_actions.h"
#include "app/settings.h"
#include "app/settings_local.h"
#include "app/win_main.h"
#include "core/file_layer.h"
#include "core/ini_file.h"
#include "core/list.h"
#include "core/log.h"
#include "platform/os/path.h"

namespace {

using namespace settings_detail;

// Loads a read-only table of start-up settings and a two-level emote list, and serves lookups in
// both. ReadAppConfig parses the table into the application object and copies its start-up values
// into options, setting words and globals. The table stays there for GetConfigInt, GetConfigBool
// and ApplyEnvironment, which sends one area's time, colour, fog and storm values to the settings
// hooks. Its test of timeOfDayRate depends on ReadAppConfig having run first. LoadEmotes builds
// categories that each own a list of emotes; the find, flag and visit functions walk it until
// FreeEmotes drops it.
constexpr const char* kConfigFile = "appconfig.ini";
constexpr const char* kEmotesFile = "emotes.inf";
// The table is a small text file; anything larger is not one.
constexpr long kMaxConfigBytes = 1 << 20;
// CopyText gets this as the size of the GetProgramName buffer, so it must not exceed that buffer.
// A longer name is cut to 127 bytes plus the terminator.
constexpr size_t kProgramNameSize = 128;
// Counted without the line end: 63 characters followed by CR LF are accepted, 64 are not.
constexpr size_t kMaxEmoteLine = 63;
// Bytes of one physical line kept for parsing; the rest of a longer line is read and dropped.
constexpr size_t kLineKeep = 256;
constexpr int kLastMinute = 1439;  // 23:59

// Option bytes of the table: a false value clears those that start on, a true value sets those that start off.
struct OptionRow {
    const char* key;
    AppOption option;
    bool setWhenTrue;
};
constexpr OptionRow kOptionRows[] = {
    {"Target", kOptionTarget, false},          {"Weapon", kOptionWeapon, false},
    {"Mission", kOptionMission, false},        {"Shadows", kOptionShadows, false},
    {"Streams", kOptionStreams, false},        {"Web", kOptionWeb, false},
    {"GroundDrops", kOptionGroundDrops, true}, {"Joystick", kOptionJoystick, true},
    {"Dueling", kOptionDueling, true},         {"Recoil", kOptionRecoil, true},
    {"GuildWars", kOptionGuildWars, true},
};

struct GradeRow {
    const char* key;
    ColourGrade grade;
};
constexpr GradeRow kGradeRows[] = {
    {"Hue", kGradeHue},
    {"Saturation", kGradeSaturation},
    {"Brightness", kGradeBrightness},
    {"Contrast", kGradeContrast},
};

// Plain range tests keep the answer independent of the locale; bytes above 127 are never
// alphanumeric here.
bool IsAsciiAlnum(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A "%d" of a storm text: blanks then a number; false when there is none.
bool NextStormNumber(const char** p, int* out) {
    int64_t value = 0;
    // The cursor is both the start and the end argument, so a success moves it past the digits and
    // the next call reads the following number.
    if (!ParseInteger(*p, &value, p))
        return false;
    // The world clamps the intensity; the value only has to fit an int.
    if (value < INT32_MIN)
        value = INT32_MIN;
    // ParseInteger can return values far beyond an int. A text of 3000000000 becomes 2147483647
    // here before the cast.
    if (value > INT32_MAX)
        value = INT32_MAX;
    *out = static_cast<int>(value);
    return true;
}

// Turns a storm text into one precipitation call. The kind is matched by prefix for rain and snow
// but exactly for off; a text that matches none of them changes nothing. A cover of -1 is passed
// where the text has no say over the clouds.
void ApplyStorm(const char* text) {
    SettingsHooks& hooks = SettingsServices();
    if (!hooks.setPrecipitation)
        return;
    if (std::strcmp(text, "off") == 0) {
        hooks.setPrecipitation(kPrecipitationOff, 0, -1);
    } else if (std::strncmp(text, "rain", 4) == 0) {
        const char* p = text + 4;
        // Defaults for numbers left out: "rain" gives 50 and 50, "rain 80" gives 80 and 50, "rain
        // 80 30" gives 80 and 30. The cover is tried only after an intensity was read. "rain 0 70"
        // ends as precipitation off with cover 70.
        int intensity = 50, cover = 50;
        if (NextStormNumber(&p, &intensity))
            NextStormNumber(&p, &cover);
        // No rain without intensity, but the cloud cover still applies.
        hooks.setPrecipitation(intensity > 0 ? kPrecipitationRain : kPrecipitationOff, intensity > 0 ? intensity : 0,
                               cover);
    } else if (std::strncmp(text, "snow", 4) == 0) {
        const char* p = text + 4;
        int intensity = 50;
        // The result can be ignored because a failed read leaves the default of 50 in place.
        NextStormNumber(&p, &intensity);
        hooks.setPrecipitation(kPrecipitationSnow, intensity, -1);
    }
}

// One line of a text file as the emote reader sees it, without its line end. tooLong is set when the line holds
// more than kMaxEmoteLine characters. False at the end of the file.
bool ReadEmoteLine(VFFILE* file, std::string* line, bool* tooLong) {
    line->clear();
    size_t total = 0;
    // Room for 63 characters and the terminator, so a longer line arrives in several chunks that
    // the loop joins.
    char chunk[kMaxEmoteLine + 1];
    bool any = false;
    while (VF_Gets(chunk, sizeof chunk, file)) {
        any = true;
        size_t length = std::strlen(chunk);
        total += length;
        // Past the kept length the loop still reads and counts without storing. Stopping early
        // would make the next call start in the middle of this line and put the caller's line
        // numbers out of step.
        if (line->size() < kLineKeep)
            line->append(chunk, std::min(length, kLineKeep - line->size()));
        if (length > 0 && chunk[length - 1] == '\n')
            break;
    }
    // Tells the end of the file from an empty line, which still yields a chunk holding its
    // newline. A last line without a newline also counts as a line.
    if (!any)
        return false;
    // Line-end characters must leave the count as well as the text, or a line of exactly 63
    // characters would be reported as too long.
    while (!line->empty() && (line->back() == '\n' || line->back() == '\r')) {
        line->pop_back();
        --total;
    }
    *tooLong = total > kMaxEmoteLine;
    return true;
}

// The integer of a key of a loaded table: 0 when the key or its value is missing (or malformed).
int ConfigInt(IniFile& config, const char* key) {
    int64_t value = 0;
    // The key is read outside any section. Since a missing key also gives 0, callers that must
    // tell the two apart call ReadIntKey themselves.
    if (!ReadIntKey(config, key, nullptr, INT32_MIN, INT32_MAX, &value, kConfigFile))
        return 0;
    return static_cast<int>(value);
}

// A category's list, or null.
V3DLIST* CategoryList(V3DLISTNODE* node) {
    return static_cast<V3DLIST*>(node->data);
}

}  // namespace

// ---- "appconfig.ini" ---------------------------------------------------------------------------------------------

void ReadAppConfig(AppObject* app) {
    if (!app)
        return;
    VFFILE* file = VF_Open(SettingsDataDir(), SettingsPath(kConfigFile).c_str(), "rb");
    // A missing file leaves every option and the present table as they were.
    if (!file)
        return;
    // Stays -1 when the seek to the end fails, so the size test below also covers that failure.
    long size = -1;
    if (VF_Seek(file, 0, 2) == 0)
        size = VF_Tell(file);
    if (size < 0 || size > kMaxConfigBytes || VF_Seek(file, 0, 0) != 0) {
        LogPrintf(1, "%s: unreadable or larger than %ld bytes, not used\n", kConfigFile, kMaxConfigBytes);
        VF_Close(file);
        return;
    }
    // The extra byte holds the terminator the text parser needs, and makes an empty file a valid
    // empty string.
    std::string text(static_cast<size_t>(size) + 1, '\0');
    size_t got = VF_Read(text.data(), 1, static_cast<size_t>(size), file);
    VF_Close(file);
    // Terminates at the count really read, which may be less than the size measured.
    text[got] = '\0';
    IniFile& config = app->configuration;
    // A failed parse does not end the function: the reads below still run and apply their rules
    // for absent keys.
    if (!config.LoadFromText(text.data()))
        config.Reset();

    if (const char* name = config.GetString("AppName", nullptr))
        CopyText(GetProgramName(), kProgramNameSize, name);
    // A rate of 0 marks the fixed clock, and ApplyEnvironment tests for it before it takes an
    // area's time. Without a usable "Time" key the fixed time is 0.
    if (config.GetBool("FixedTime", nullptr)) {
        app->timeOfDayRate = 0;
        app->fixedTime = ConfigInt(config, "Time");
    }
    bool on = false;
    // Combat is switched off by an explicit false; an absent key or a true value makes no call.
    if (ReadBoolKey(config, "Combat", nullptr, &on) && !on)
        SetCombatEnabled(false);
    for (const OptionRow& row : kOptionRows) {
        // The variable is shared by all rows and the read above, so an absent key must skip the
        // row rather than act on a leftover value.
        if (!ReadBoolKey(config, row.key, nullptr, &on))
            continue;
        if (row.setWhenTrue && on)
            app->options[row.option] = 1;
        if (!row.setWhenTrue && !on)
            app->options[row.option] = 0;
    }
    // These switches work in one direction: true changes the bit, while false or an absent key
    // leaves it as it was.
    if (config.GetBool("ActionBarOff", nullptr))
        g_settingsWordB &= ~kWordB_ActionBar;
    if (config.GetBool("VoIPOn", nullptr))
        g_settingsWordA |= kWordA_Voice;
    if (config.GetBool("TypeToChat", nullptr))
        g_settingsWordB |= kWordB_TypeToChat;
    // Here an absent key counts as true. An explicit false does not clear the bit, it just leaves
    // it alone.
    if (!ReadBoolKey(config, "OrientToTarget", nullptr, &on) || on)
        g_settingsWordA |= kWordA_OrientToTarget;
    if (config.GetBool("SameSkinTints", nullptr))
        g_sameSkinTints = 1;
    int64_t number = 0;
    if (ReadIntKey(config, "TracerID", nullptr, INT32_MIN, INT32_MAX, &number, kConfigFile))
        g_tracerId = static_cast<int32_t>(number);
    // The range 0 to 255 makes the cast to a byte lossless. A value outside it, like an absent
    // key, keeps the former step.
    if (ReadIntKey(config, "TracerStep", nullptr, 0, 255, &number, kConfigFile))
        g_tracerStep = static_cast<uint8_t>(number);
    // Unlike the tracer values, both clothing ids are always overwritten, with 0 when their key is
    // absent or malformed.
    g_defaultShirtId = ConfigInt(config, "DefaultShirtID");
    g_defaultPantsId = ConfigInt(config, "DefaultPantsID");
}

// Gives -1 when no table is loaded but 0 when the table lacks the key.
int GetConfigInt(const char* key) {
    AppObject* app = GetAppObject();
    if (!app || !app->configuration.IsLoaded())
        return -1;
    return ConfigInt(app->configuration, key);
}

bool GetConfigBool(const char* key) {
    AppObject* app = GetAppObject();
    if (!app || !app->configuration.IsLoaded())
        return false;
    return app->configuration.GetBool(key, nullptr);
}

// A named section must exist, otherwise nothing is changed, not even the colour grading. A null or
// empty name selects the keys outside any section and leaves the time of day alone.
void ApplyEnvironment(const char* section) {
    AppObject* app = GetAppObject();
    if (!app || !app->configuration.IsLoaded())
        return;
    IniFile& config = app->configuration;
    SettingsHooks& hooks = SettingsServices();
    if (section && *section) {
        if (!config.HasSection(section))
            return;
        // Only a fixed clock takes an area's time of day.
        int64_t time = 0;
        if (app->timeOfDayRate == 0 && ReadIntKey(config, "Time", section, INT32_MIN, INT32_MAX, &time, kConfigFile) &&
            time > 0 && hooks.setSkyTime) {
            // Minutes since midnight: 750 becomes 12:30, and 1439 or more is held at 23:59. Zero
            // and negative values never get here.
            if (time >= kLastMinute) {
                hooks.setSkyTime(23, 59);
            } else {
                hooks.setSkyTime(static_cast<int>(time / 60), static_cast<int>(time % 60));
            }
        }
    } else {
        section = nullptr;
    }
    // Must come before the grades are set, since a later reset would undo them.
    if (hooks.resetColourGrading)
        hooks.resetColourGrading();
    int64_t number = 0;
    for (const GradeRow& row : kGradeRows) {
        if (ReadIntKey(config, row.key, section, INT32_MIN, INT32_MAX, &number, kConfigFile) && hooks.setColourGrade)
            hooks.setColourGrade(row.grade, static_cast<int>(number));
    }
    // One value feeds two hooks, as a whole number and as a fraction: 50 is sent as 50 and as 0.5.
    if (ReadIntKey(config, "Sepia", section, INT32_MIN, INT32_MAX, &number, kConfigFile)) {
        if (hooks.setColourGrade)
            hooks.setColourGrade(kGradeSepia, static_cast<int>(number));
        if (hooks.setSepiaStrength)
            hooks.setSepiaStrength(static_cast<float>(number) / 100.0f);
    }
    double density = 0.0;
    if (ReadFloatKey(config, "FogDensity", section, &density, kConfigFile) && hooks.setFogDensity)
        hooks.setFogDensity(static_cast<float>(density));
    if (ReadFloatKey(config, "FogDensityIndoors", section, &density, kConfigFile) && hooks.setFogDensityIndoors)
        hooks.setFogDensityIndoors(static_cast<float>(density));
    if (const char* storm = config.GetString("Storm", section))
        ApplyStorm(storm);
}

// ---- "emotes.inf" --------------------------------------------------------------------------------------------------

void LoadEmotes() {
    AppObject* app = GetAppObject();
    if (!app)
        return;
    // Drops the old list first, so the function can be called again to reload.
    FreeEmotes(app);
    app->emoteCategories = V3D_ListCreate();
    if (!app->emoteCategories)
        return;
    VFFILE* file = VF_Open(SettingsDataDir(), SettingsPath(kEmotesFile).c_str(), "r");
    // The empty category list stays in place, so lookups then simply find nothing.
    if (!file)
        return;
    V3DLIST* current = nullptr;
    std::string line;
    bool tooLong = false;
    int lineNumber = 0;
    while (ReadEmoteLine(file, &line, &tooLong)) {
        ++lineNumber;
        if (tooLong) {
            LogPrintf(1, "%s (line %d): longer than %zu characters, skipped\n", kEmotesFile, lineNumber, kMaxEmoteLine);
            continue;
        }
        // A header line opens a category named by the rest of the line. The space is required:
        // "//Dancing" is no header, and the letter-or-digit test below skips it.
        if (line.compare(0, 3, "// ") == 0) {
            const char* name = line.c_str() + 3;
            int flag = (os::EqualNoCase(name, "Prayers") || os::EqualNoCase(name, "Dancing")) ? 1 : 0;
            current = V3D_ListCreate();
            // A list that could not be attached has no owner, so it is destroyed here. With no
            // current category, emotes are skipped until the next header.
            if (current && !V3D_ListAddTail(app->emoteCategories, name, flag, current)) {
                V3D_ListDestroy(current);
                current = nullptr;
            }
            continue;
        }
        // Skips emotes ahead of the first header, blank lines and lines starting with punctuation.
        // At least one space is required, so a word and number parted by a tab alone are skipped
        // too.
        if (!current || line.empty() || !IsAsciiAlnum(static_cast<unsigned char>(line[0])) ||
            line.find(' ') == std::string::npos)
            continue;
        // "%s %d": one word, blanks, a number.
        size_t wordEnd = 0;
        while (wordEnd < line.size() && !IsBlank(line[wordEnd]))
            ++wordEnd;
        std::string name = line.substr(0, wordEnd);
        int64_t number = 0;
        // For "wave 12" the word ends at index 4 and the parse starts at the blank, giving 12.
        // "wave hello" has no digits and is logged.
        if (!ParseInteger(line.c_str() + wordEnd, &number, nullptr) || number < INT32_MIN || number > INT32_MAX) {
            LogPrintf(1, "%s (line %d): emote %s without a usable number, skipped\n", kEmotesFile, lineNumber,
                      name.c_str());
            continue;
        }
        V3D_ListAddTail(current, name.c_str(), static_cast<int32_t>(number), nullptr);
    }
    VF_Close(file);
}

void FreeEmotes(AppObject* app) {
    if (!app || !app->emoteCategories)
        return;
    // The inner lists are reachable only through the category nodes, so they go before the outer
    // list. Clearing the pointer afterwards makes a second call harmless.
    for (V3DLISTNODE* node = app->emoteCategories->head; node; node = node->next)
        V3D_ListDestroy(CategoryList(node));
    V3D_ListDestroy(app->emoteCategories);
    app->emoteCategories = nullptr;
}

// Names match by exact case and the first match in file order wins. The flag receives the
// category's value, and is left untouched when nothing is found.
int FindEmote(const char* name, int* flag) {
    AppObject* app = GetAppObject();
    if (!app || !app->emoteCategories || !name)
        return -1;
    for (V3DLISTNODE* category = app->emoteCategories->head; category; category = category->next) {
        V3DLIST* emotes = CategoryList(category);
        for (V3DLISTNODE* emote = emotes ? emotes->head : nullptr; emote; emote = emote->next) {
            if (emote->name && std::strcmp(emote->name, name) == 0) {
                if (flag)
                    *flag = category->value;
                return emote->value;
            }
        }
    }
    return -1;
}

// The first category holding the number decides; a later one with the same number is not
// consulted.
bool IsEmoteFlagged(int number) {
    AppObject* app = GetAppObject();
    if (!app || !app->emoteCategories)
        return false;
    for (V3DLISTNODE* category = app->emoteCategories->head; category; category = category->next) {
        V3DLIST* emotes = CategoryList(category);
        for (V3DLISTNODE* emote = emotes ? emotes->head : nullptr; emote; emote = emote->next) {
            if (emote->value == number)
                return category->value != 0;
        }
    }
    return false;
}

// The callback runs in file order and must not free or reload the emotes, because the next node is
// read after it returns.
void VisitEmotes(void (*visit)(void* context, const char* name, int number), void* context) {
    AppObject* app = GetAppObject();
    if (!app || !app->emoteCategories || !visit)
        return;
    for (V3DLISTNODE* category = app->emoteCategories->head; category; category = category->next) {
        V3DLIST* emotes = CategoryList(category);
        for (V3DLISTNODE* emote = emotes ? emotes->head : nullptr; emote; emote = emote->next) {
            if (emote->name)
                visit(context, emote->name, emote->value);
        }
    }
}

void ListEmotes(void* chatContext) {
    if (!SettingsServices().addChatListLine)
        return;
    // The lambda captures nothing so that it converts to a plain function pointer; the chat
    // context travels through the context argument instead.
    VisitEmotes([](void* context, const char* name, int) { SettingsServices().addChatListLine(context, name); },
                chatContext);
}
