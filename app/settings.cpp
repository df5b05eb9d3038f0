// Settings files: the shared state and helpers, "Settings\Zentrix.ini", the registry tag, "Settings\Sound.ini",
// and the whole-set save and reload.
#include "app/settings.h"

#include <sodium.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/app_object.h"
#include "app/credentials.h"
#include "app/keymap.h"
#include "app/settings_local.h"
#include "core/ini_file.h"
#include "core/link_table.h"
#include "core/log.h"
#include "platform/os/registry.h"
#include "platform/window/main_window.h"

// Keeps the program's settings in shared globals and moves them to and from two INI files, with
// one registry value read besides. Reading loads a file into the IniFile held by the AppObject,
// then checks each value and stores it in the record, the AppObject, the two flag words or the
// globals; writing runs the other way and needs that IniFile to be loaded already. Rows in
// constant tables decide which GAME and sound keys are read or written and under what rule.
// Effects on the running program go through a table of hooks, each tested for null before its
// call. The folder and the hooks have to be set before the first read if that read is to use them.
uint32_t g_settingsWordA = 0;
uint32_t g_settingsWordB = 0;
UserSettings g_userSettings{};
VideoSettings g_videoSettings{};
// Read from CHAR in the login keys as 0 to 255, with 0 for a missing or bad value, and written
// back with the login part.
uint8_t g_charSlot = 0;
// 55 holds until a VOICEVOLUME key is read. Once the key exists, a missing or unusable number in
// it gives 50 instead, so the two defaults differ on purpose of place: no key, or an incomplete
// one.
int16_t g_voiceVolume[2] = {55, 55};
uint8_t g_sameSkinTints = 0;
int32_t g_tracerId = 2181;
uint8_t g_tracerStep = 1;
int32_t g_defaultShirtId = -1;
int32_t g_defaultPantsId = -1;

namespace {

using namespace settings_detail;

// Entries may be null at any time, so each call here tests its entry first and does without the
// effect when it is not filled.
SettingsHooks g_hooks;
// Empty means that the relative paths are used as they stand, against the current directory.
std::string g_folder;
// A borrowed pointer: ResetSettingsState drops it without closing anything, so its owner has to
// outlive its use here.
VFDIR* g_dataDir = nullptr;

// The constant serves both as the path below the settings folder and as the file name in log
// lines.
constexpr const char* kUserFile = "Settings\\Zentrix.ini";
constexpr const char* kSoundFile = "Settings\\Sound.ini";
constexpr const char* kRegistryKey = "Software\\Trellon\\Quorvane\\";
constexpr size_t kRegistryTagBytes = 32;  // the terminator included

// The limits are held as 64-bit values so that a parsed number is compared before it is narrowed
// to its field.
constexpr int64_t kInt16Min = INT16_MIN;
constexpr int64_t kInt16Max = INT16_MAX;
constexpr int64_t kInt32Min = INT32_MIN;
constexpr int64_t kInt32Max = INT32_MAX;
// Held there by ParseInteger: far beyond every field, so a held value is always out of range.
constexpr int64_t kParseLimit = 1000000000000000LL;

// The same six characters as isspace in the "C" locale, but independent of the current locale and
// well defined for negative char values.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// ---- "Settings\Zentrix.ini", section GAME: one table for the reading order, one for the writing order ----------
enum GameField : uint8_t {
    // Shared by every flag row: the row's word and bit pick the flag. The other values each need
    // their own case in ReadGameRow if they are read and in GameFieldValue if they are written.
    kFieldBit,
    kFieldSkin,
    kFieldCamMode,
    kFieldCamHeading,
    kFieldCamPitch,
    kFieldCamZoom,
    kFieldToolDelay,
    kFieldDoubleClick,
    kFieldLogLevel,
    kFieldLetterbox,
    kFieldSensitivity,
    kFieldVoiceVolume,
    kFieldConvFontSize,
    kFieldDuelEmote,
    kFieldWarningCount,
};

// kNoWord belongs to rows whose field is not a flag. Word and DefaultWord do not test for it and
// would answer with word B, so they are called for kFieldBit rows alone.
enum WordId : uint8_t { kNoWord, kWordA, kWordB };

// ReadGameRow looks at the always mark just for kFieldBit. CAMHEADING, CAMPITCH and LOGLEVEL carry
// it too, but their cases set 0 by themselves, so changing the mark in those rows changes nothing.
struct GameReadRow {
    const char* key;
    GameField field;
    WordId word;
    uint32_t bit;
    bool always;   // absence counts as false / 0
    bool dueling;  // read only while the configuration's Dueling option is on
};

// clang-format off
constexpr GameReadRow kGameReadRows[] = {
    {"GLOW", kFieldBit, kWordB, kWordB_Glow, false, false},
    {"SKIN", kFieldSkin, kNoWord, 0, false, false},
    {"CAMMODE", kFieldCamMode, kNoWord, 0, false, false},
    {"CAMHEADING", kFieldCamHeading, kNoWord, 0, true, false},
    {"CAMPITCH", kFieldCamPitch, kNoWord, 0, true, false},
    {"CAMZOOM", kFieldCamZoom, kNoWord, 0, false, false},
    {"TOOLDELAY", kFieldToolDelay, kNoWord, 0, false, false},
    {"DOUBLECLICKTIME", kFieldDoubleClick, kNoWord, 0, false, false},
    {"LOGLEVEL", kFieldLogLevel, kNoWord, 0, true, false},
    {"LETTERBOX", kFieldLetterbox, kNoWord, 0, false, false},
    {"SENSITIVITY", kFieldSensitivity, kNoWord, 0, false, false},
    {"VOICEVOLUME", kFieldVoiceVolume, kNoWord, 0, false, false},
    {"YFSOVERWRITE", kFieldBit, kWordA, kWordA_YfsOverwrite, true, false},
    {"CONVFONTSIZE", kFieldConvFontSize, kNoWord, 0, false, false},
    {"MATPACK", kFieldBit, kWordA, kWordA_MatPack, false, false},
    {"TEXTURES", kFieldBit, kWordA, kWordA_Textures, false, false},
    {"MARKER", kFieldBit, kWordA, kWordA_Marker, false, false},
    {"PLAYERNAMES", kFieldBit, kWordB, kWordB_PlayerNames, false, false},
    {"NPCNAMES", kFieldBit, kWordB, kWordB_NpcNames, false, false},
    {"RADAR", kFieldBit, kWordB, kWordB_Radar, false, false},
    {"TRACKER", kFieldBit, kWordB, kWordB_Tracker, false, false},
    {"ACTIONBAR", kFieldBit, kWordB, kWordB_ActionBar, false, false},
    {"AUTOJOIN", kFieldBit, kWordA, kWordA_AutoJoin, true, false},
    {"VOICE", kFieldBit, kWordA, kWordA_Voice, false, false},
    {"PUSHTOTALK", kFieldBit, kWordA, kWordA_PushToTalk, false, false},
    {"TYPETOCHAT", kFieldBit, kWordB, kWordB_TypeToChat, false, false},
    {"INVERTY", kFieldBit, kWordB, kWordB_InvertY, true, false},
    {"HIGHQUALITYSS", kFieldBit, kWordA, kWordA_HighQualitySS, false, false},
    {"PROFANITYFILTER", kFieldBit, kWordA, kWordA_ProfanityFilter, false, false},
    {"MINIMIZEPOS", kFieldBit, kWordB, kWordB_MinimizePos, false, false},
    {"NEWTABFORPM", kFieldBit, kWordB, kWordB_NewTabForPm, false, false},
    {"CHATONENTER", kFieldBit, kWordB, kWordB_ChatOnEnter, false, false},
    {"REJECTTEAMINV", kFieldBit, kWordA, kWordA_RejectTeamInv, false, false},
    {"REJECTGUILDINV", kFieldBit, kWordA, kWordA_RejectGuildInv, false, false},
    {"DUELEMOTE", kFieldDuelEmote, kNoWord, 0, false, true},
    {"REJECTDUELINV", kFieldBit, kWordA, kWordA_RejectDuelInv, false, true},
    {"AUTOFP", kFieldBit, kWordA, kWordA_AutoFP, false, false},
    {"NPCCHAT", kFieldBit, kWordB, kWordB_NpcChat, false, false},
    {"NPCCHATBUBBLE", kFieldBit, kWordB, kWordB_NpcChatBubble, false, false},
    {"SHOWFPS", kFieldBit, kWordB, kWordB_ShowFps, false, false},
    {"SHOWBANDWIDTH", kFieldBit, kWordB, kWordB_ShowBandwidth, false, false},
    {"SHOWCOMBATPOPS", kFieldBit, kWordA, kWordA_ShowCombatPops, false, false},
    {"PRERENDEREDWARNINGCOUNT", kFieldWarningCount, kNoWord, 0, false, false},
    {"VEHICDEBRISCPU", kFieldBit, kWordA, kWordA_VehicDebrisCpu, false, false},
    {"MOUNTHOLSTER", kFieldBit, kWordA, kWordA_MountHolster, false, false},
    {"GUILDNOTIFY", kFieldBit, kWordA, kWordA_GuildNotify, false, false},
    {"LIGHTFX", kFieldBit, kWordB, kWordB_LightFx, false, false},
    {"HIDECROSSHAIR", kFieldBit, kWordB, kWordB_HideCrosshair, false, false},
    {"SHOWACHIEVMENT", kFieldBit, kWordB, kWordB_ShowAchievement, false, false},
    {"ABKEYBINDINGS", kFieldBit, kWordB, kWordB_AbKeyBindings, false, false},
    {"LOCKACTIONS", kFieldBit, kWordB, kWordB_LockActions, false, false},
    {"INWORLDMENUS", kFieldBit, kWordA, kWordA_InWorldMenus, false, false},
    {"SPECIAL2", kFieldBit, kWordA, kWordA_Special2, false, false},
};
// clang-format on

enum WriteRule : uint8_t {
    // Written on each GAME save, whatever the value or the file's contents.
    kWriteAlways,
    kWriteChanged,   // differs from its default, or already in the file
    kWritePositive,  // only a value above 0
    // False is written even when the file has no such key; true is written just to update a key
    // that is already there.
    kWriteFalseOrPresent,
};

// This table is independent of the reading table, and a key may stand in one of them alone, as
// DEBUG does here and SPECIAL2 there. A setting that has to come back after a restart needs a row
// in both, with the same key, word and bit.
struct GameWriteRow {
    const char* key;
    GameField field;
    WordId word;
    uint32_t bit;
    WriteRule rule;
    bool dueling;
};

// clang-format off
constexpr GameWriteRow kGameWriteRows[] = {
    {"GLOW", kFieldBit, kWordB, kWordB_Glow, kWriteAlways, false},
    {"SKIN", kFieldSkin, kNoWord, 0, kWriteAlways, false},
    {"CAMMODE", kFieldCamMode, kNoWord, 0, kWriteAlways, false},
    {"CAMHEADING", kFieldCamHeading, kNoWord, 0, kWriteAlways, false},
    {"CAMPITCH", kFieldCamPitch, kNoWord, 0, kWriteAlways, false},
    {"CAMZOOM", kFieldCamZoom, kNoWord, 0, kWriteAlways, false},
    {"LETTERBOX", kFieldLetterbox, kNoWord, 0, kWriteAlways, false},
    {"SENSITIVITY", kFieldSensitivity, kNoWord, 0, kWriteAlways, false},
    {"VOICEVOLUME", kFieldVoiceVolume, kNoWord, 0, kWriteAlways, false},
    {"TOOLDELAY", kFieldToolDelay, kNoWord, 0, kWriteAlways, false},
    {"DOUBLECLICKTIME", kFieldDoubleClick, kNoWord, 0, kWritePositive, false},
    {"LOGLEVEL", kFieldLogLevel, kNoWord, 0, kWriteChanged, false},
    {"YFSOVERWRITE", kFieldBit, kWordA, kWordA_YfsOverwrite, kWriteChanged, false},
    {"MATPACK", kFieldBit, kWordA, kWordA_MatPack, kWriteChanged, false},
    {"TEXTURES", kFieldBit, kWordA, kWordA_Textures, kWriteChanged, false},
    {"MARKER", kFieldBit, kWordA, kWordA_Marker, kWriteChanged, false},
    {"PLAYERNAMES", kFieldBit, kWordB, kWordB_PlayerNames, kWriteChanged, false},
    {"NPCNAMES", kFieldBit, kWordB, kWordB_NpcNames, kWriteChanged, false},
    {"RADAR", kFieldBit, kWordB, kWordB_Radar, kWriteChanged, false},
    {"TRACKER", kFieldBit, kWordB, kWordB_Tracker, kWriteChanged, false},
    {"ACTIONBAR", kFieldBit, kWordB, kWordB_ActionBar, kWriteChanged, false},
    {"VOICE", kFieldBit, kWordA, kWordA_Voice, kWriteChanged, false},
    {"PUSHTOTALK", kFieldBit, kWordA, kWordA_PushToTalk, kWriteChanged, false},
    {"DEBUG", kFieldBit, kWordA, kWordA_Debug, kWriteChanged, false},
    {"INVERTY", kFieldBit, kWordB, kWordB_InvertY, kWriteChanged, false},
    {"HIGHQUALITYSS", kFieldBit, kWordA, kWordA_HighQualitySS, kWriteChanged, false},
    {"PROFANITYFILTER", kFieldBit, kWordA, kWordA_ProfanityFilter, kWriteChanged, false},
    {"MINIMIZEPOS", kFieldBit, kWordB, kWordB_MinimizePos, kWriteChanged, false},
    {"NEWTABFORPM", kFieldBit, kWordB, kWordB_NewTabForPm, kWriteChanged, false},
    {"NPCCHAT", kFieldBit, kWordB, kWordB_NpcChat, kWriteChanged, false},
    {"NPCCHATBUBBLE", kFieldBit, kWordB, kWordB_NpcChatBubble, kWriteChanged, false},
    {"CHATONENTER", kFieldBit, kWordB, kWordB_ChatOnEnter, kWriteChanged, false},
    {"REJECTTEAMINV", kFieldBit, kWordA, kWordA_RejectTeamInv, kWriteChanged, false},
    {"REJECTGUILDINV", kFieldBit, kWordA, kWordA_RejectGuildInv, kWriteChanged, false},
    {"DUELEMOTE", kFieldDuelEmote, kNoWord, 0, kWriteChanged, true},
    {"REJECTDUELINV", kFieldBit, kWordA, kWordA_RejectDuelInv, kWriteChanged, true},
    {"AUTOFP", kFieldBit, kWordA, kWordA_AutoFP, kWriteChanged, false},
    {"SHOWFPS", kFieldBit, kWordB, kWordB_ShowFps, kWriteChanged, false},
    {"SHOWBANDWIDTH", kFieldBit, kWordB, kWordB_ShowBandwidth, kWriteChanged, false},
    {"SHOWCOMBATPOPS", kFieldBit, kWordA, kWordA_ShowCombatPops, kWriteChanged, false},
    {"PRERENDEREDWARNINGCOUNT", kFieldWarningCount, kNoWord, 0, kWriteChanged, false},
    // Written when false although false is its default: the one key whose rule runs the other way.
    {"VEHICDEBRISCPU", kFieldBit, kWordA, kWordA_VehicDebrisCpu, kWriteFalseOrPresent, false},
    {"CONVFONTSIZE", kFieldConvFontSize, kNoWord, 0, kWriteChanged, false},
    {"MOUNTHOLSTER", kFieldBit, kWordA, kWordA_MountHolster, kWriteChanged, false},
    {"GUILDNOTIFY", kFieldBit, kWordA, kWordA_GuildNotify, kWriteChanged, false},
    {"LIGHTFX", kFieldBit, kWordB, kWordB_LightFx, kWriteChanged, false},
    {"HIDECROSSHAIR", kFieldBit, kWordB, kWordB_HideCrosshair, kWriteChanged, false},
    {"SHOWACHIEVMENT", kFieldBit, kWordB, kWordB_ShowAchievement, kWriteChanged, false},
    {"ABKEYBINDINGS", kFieldBit, kWordB, kWordB_AbKeyBindings, kWriteChanged, false},
    {"LOCKACTIONS", kFieldBit, kWordB, kWordB_LockActions, kWriteChanged, false},
    {"INWORLDMENUS", kFieldBit, kWordA, kWordA_InWorldMenus, kWriteChanged, false},
    {"TYPETOCHAT", kFieldBit, kWordB, kWordB_TypeToChat, kWriteAlways, false},
};
// clang-format on

// "Settings\Sound.ini": the switches and the levels, outside any section.
struct SoundSwitchRow {
    // Looked up with a null section, so the key has to stand outside any section of the file.
    const char* key;
    uint32_t bit;
};
// ReadSoundSettings and WriteSoundSettings both walk this table, so one new row adds a switch to
// reading and writing together.
constexpr SoundSwitchRow kSoundSwitches[] = {
    {"MUSIC", kWordA_Music},   {"SOUND", kWordA_Sound},       {"AMBIANCE", kWordA_Ambiance},
    {"SPEECH", kWordA_Speech}, {"UISOUNDS", kWordA_UISounds},
};
struct SoundLevelRow {
    const char* key;
    // A pointer to member lets one loop reach each level in whatever record is passed in. The type
    // ties the table to byte fields, which is enough for 0 to 100.
    uint8_t UserSettings::*level;
};
constexpr SoundLevelRow kSoundLevels[] = {
    {"MUSICLEVEL", &UserSettings::musicLevel},
    {"SOUNDLEVEL", &UserSettings::soundLevel},
    {"AMBIANCELEVEL", &UserSettings::ambienceLevel},
    {"SPEECHLEVEL", &UserSettings::speechLevel},
    {"UILEVEL", &UserSettings::uiLevel},
};

// The pointer goes to the live global, so SetBits on it takes effect at once.
uint32_t* Word(WordId word) {
    return word == kWordA ? &g_settingsWordA : &g_settingsWordB;
}

// The defaults serve the writing side, to tell whether a flag is worth a line. The reader does not
// apply them: a missing key without the always mark leaves the flag as it was.
uint32_t DefaultWord(WordId word) {
    return word == kWordA ? kWordADefaults : kWordBDefaults;
}

// Reads through app without a test; ReadUserSettings and WriteUserSettings have turned a null away
// before this is reached.
bool Dueling(const AppObject* app) {
    return app->options[kOptionDueling] != 0;
}

// Two or more "%hd"-style numbers into the slots; a slot whose number is missing or does not fit gets fallback
// (a negative fallback keeps the slot). Returns false when something was out of range.
bool ScanPair(const char* text, int64_t min, int64_t max, int64_t fallback, int64_t out[2]) {
    int64_t values[2];
    // Scanning stops at the first piece that is no number, so "x,5" yields a count of 0 and both
    // slots count as missing.
    int count = ScanIntegers(text, ',', values, 2);
    bool inRange = true;
    for (int i = 0; i < 2; ++i) {
        if (i < count && values[i] >= min && values[i] <= max) {
            out[i] = values[i];
            continue;
        }
        // Too few numbers is not an error, a number that does not fit is. With 16-bit limits and
        // fallback 50, "10" gives 10 and 50 and returns true, while "10,70000" gives the same pair
        // and returns false.
        if (i < count)
            inRange = false;
        if (fallback >= 0)
            out[i] = fallback;
    }
    return inRange;
}

// Handles one row of the reading table. A null section means the keys outside any section. number
// and real hold something useful just after their read function returned true, so each case stores
// them behind that test.
void ReadGameRow(const GameReadRow& row, IniFile& file, const char* section, AppObject* app, UserSettings* record) {
    int64_t number = 0;
    double real = 0.0;
    switch (row.field) {
        case kFieldBit: {
            bool on = false;
            // ReadBoolKey leaves on at false when the key is absent. So a missing AUTOJOIN, which
            // has the always mark, clears its bit, while a missing RADAR leaves its bit alone.
            if (ReadBoolKey(file, row.key, section, &on) || row.always)
                SetBits(Word(row.word), row.bit, on);
            return;
        }
        case kFieldSkin:
            // CopyText cuts a name that is too long for the record's array and ends it with a
            // null.
            if (const char* skin = file.GetString(row.key, section))
                CopyText(record->skinName, sizeof record->skinName, skin);
            return;
        case kFieldCamMode:
            // The limits 0 to 255 are checked inside ReadIntKey, so the cast to a byte loses
            // nothing.
            if (ReadIntKey(file, row.key, section, 0, 255, &number, kUserFile))
                record->cameraMode = static_cast<uint8_t>(number);
            return;
        case kFieldCamHeading:
        case kFieldCamPitch: {
            // Read always: 0 when missing.
            int16_t value = 0;
            // A bad value ends as 0 as well, not as the old one: 40000 does not fit 16 bits, is
            // logged and leaves value at 0.
            if (ReadIntKey(file, row.key, section, kInt16Min, kInt16Max, &number, kUserFile))
                value = static_cast<int16_t>(number);
            (row.field == kFieldCamHeading ? record->cameraHeading : record->cameraPitch) = value;
            return;
        }
        // Unlike heading and pitch, the zoom keeps its present value when the key is missing, out
        // of range or not a number.
        case kFieldCamZoom:
            if (ReadIntKey(file, row.key, section, kInt16Min, kInt16Max, &number, kUserFile))
                record->cameraZoom = static_cast<int16_t>(number);
            return;
        case kFieldToolDelay:
            if (ReadFloatKey(file, row.key, section, &real, kUserFile)) {
                record->tooltipDelay = static_cast<float>(real);
                // The hook hands the new delay to the running program. It is called just when the
                // key held a usable number, so otherwise the program keeps the delay it has.
                if (g_hooks.setTooltipDelay)
                    g_hooks.setTooltipDelay(record->tooltipDelay);
            }
            return;
        case kFieldDoubleClick:
            if (ReadFloatKey(file, row.key, section, &real, kUserFile)) {
                record->doubleClickTime = static_cast<float>(real);
                // Called after the record is updated and, as with the tooltip delay, not at all
                // when the key gave no number.
                if (g_hooks.setDoubleClickSeconds)
                    g_hooks.setDoubleClickSeconds(record->doubleClickTime);
            }
            return;
        case kFieldLogLevel:
            record->logLevel = 0;  // read always
            if (ReadIntKey(file, row.key, section, 0, 255, &number, kUserFile))
                record->logLevel = static_cast<uint8_t>(number);
            return;
        case kFieldLetterbox:
            if (const char* text = file.GetString(row.key, section)) {
                // The slots start with the present margins and the fallback of -1 tells ScanPair
                // to leave unfilled slots alone. "12" therefore sets the horizontal margin to 12
                // and keeps the vertical one.
                int64_t margins[2] = {record->viewMarginX, record->viewMarginY};
                if (!ScanPair(text, kInt16Min, kInt16Max, -1, margins))
                    LogPrintf(1, "%s: LETTERBOX value out of range, kept as it was\n", kUserFile);
                record->viewMarginX = static_cast<int16_t>(margins[0]);
                record->viewMarginY = static_cast<int16_t>(margins[1]);
            }
            return;
        case kFieldSensitivity:
            if (const char* text = file.GetString(row.key, section)) {
                // Each value below 1, missing, or too large for its byte becomes 6.
                int64_t values[2];
                int count = ScanIntegers(text, ',', values, 2);
                // These two values live in the AppObject, not in the record, so a reload changes
                // them there directly.
                uint8_t* slots[2] = {&app->sensitivityX, &app->sensitivityY};
                for (int i = 0; i < 2; ++i) {
                    // Each slot is judged by itself: "9" gives 9 and 6, and "0,300" gives 6 and 6.
                    // Of these just the 300 is logged; a value below 1 or a missing one is
                    // replaced silently.
                    bool usable = i < count && values[i] >= 1 && values[i] <= 255;
                    if (i < count && values[i] > 255)
                        LogPrintf(1, "%s: SENSITIVITY value %lld out of range, 6 used\n", kUserFile,
                                  static_cast<long long>(values[i]));
                    *slots[i] = usable ? static_cast<uint8_t>(values[i]) : 6;
                }
            }
            return;
        case kFieldVoiceVolume:
            if (const char* text = file.GetString(row.key, section)) {
                int64_t volumes[2] = {50, 50};
                // With a fallback of 50 each slot is filled in any case: "80" gives 80 and 50.
                // Without the key this code is not reached and both volumes stay as they were.
                if (!ScanPair(text, kInt16Min, kInt16Max, 50, volumes))
                    LogPrintf(1, "%s: VOICEVOLUME value out of range, 50 used\n", kUserFile);
                g_voiceVolume[0] = static_cast<int16_t>(volumes[0]);
                g_voiceVolume[1] = static_cast<int16_t>(volumes[1]);
            }
            return;
        case kFieldConvFontSize:
            if (ReadIntKey(file, row.key, section, 0, 255, &number, kUserFile)) {
                // The old size has to be taken before the record is overwritten, because the hook
                // gets both sizes. It is called even when the two are equal.
                int old = record->chatFontSize;
                record->chatFontSize = static_cast<uint8_t>(number);
                if (g_hooks.remapChatFontSize)
                    g_hooks.remapChatFontSize(old, record->chatFontSize);
            }
            return;
        case kFieldDuelEmote:
            if (ReadIntKey(file, row.key, section, kInt16Min, kInt16Max, &number, kUserFile))
                record->duelEmote = static_cast<int16_t>(number);
            return;
        case kFieldWarningCount:
            if (ReadIntKey(file, row.key, section, kInt16Min, kInt16Max, &number, kUserFile))
                record->preRenderedWarningCount = static_cast<int16_t>(number);
            return;
    }
}

// The text a field is written as, and whether it holds its default (for kWriteChanged).
struct FieldValue {
    std::string text;
    // Set for flags and for the four number fields whose rows use kWriteChanged. For the other
    // fields it stays false, so giving such a row that rule would make it be written each time
    // until a default is added in GameFieldValue.
    bool isDefault = false;
    // Tells a set flag or a double-click time above 0; the rules kWritePositive and
    // kWriteFalseOrPresent decide by it.
    bool positive = false;
};

// The format has to take exactly two ints. The longest "%d,%d" text is 23 characters, well inside
// the buffer.
std::string Format(const char* format, int a, int b) {
    char text[64];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

std::string FormatFloat(float value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(value));
    return text;
}

// Builds the text and the marks for the write rules without touching the file. The text has to be
// in a form that ReadGameRow accepts for the same field.
FieldValue GameFieldValue(const GameWriteRow& row, const AppObject* app, const UserSettings* record) {
    FieldValue v;
    switch (row.field) {
        case kFieldBit: {
            bool on = (*Word(row.word) & row.bit) != 0;
            v.text = on ? "TRUE" : "FALSE";
            // Compares the flag with its bit in the default word: a flag that is off by default
            // and off now counts as default, and so does one that is on in both.
            v.isDefault = on == ((DefaultWord(row.word) & row.bit) != 0);
            v.positive = on;
            break;
        }
        case kFieldSkin:
            // strnlen stops at the end of the array, so a name that fills it without a terminator
            // is not read past its end.
            v.text = std::string(record->skinName, strnlen(record->skinName, sizeof record->skinName));
            break;
        case kFieldCamMode:
            v.text = std::to_string(record->cameraMode);
            break;
        case kFieldCamHeading:
            v.text = std::to_string(record->cameraHeading);
            break;
        case kFieldCamPitch:
            v.text = std::to_string(record->cameraPitch);
            break;
        case kFieldCamZoom:
            v.text = std::to_string(record->cameraZoom);
            break;
        case kFieldToolDelay:
            v.text = FormatFloat(record->tooltipDelay);
            break;
        case kFieldDoubleClick:
            v.text = FormatFloat(record->doubleClickTime);
            v.positive = record->doubleClickTime > 0.0f;
            break;
        case kFieldLogLevel:
            v.text = std::to_string(record->logLevel);
            v.isDefault = record->logLevel == 0;
            break;
        case kFieldLetterbox:
            v.text = Format("%d,%d", record->viewMarginX, record->viewMarginY);
            break;
        case kFieldSensitivity:
            v.text = Format("%d,%d", app->sensitivityX, app->sensitivityY);
            break;
        case kFieldVoiceVolume:
            v.text = Format("%d,%d", g_voiceVolume[0], g_voiceVolume[1]);
            break;
        case kFieldConvFontSize:
            v.text = std::to_string(record->chatFontSize);
            // The default size 2 is known to the writer alone. When it changes, the record's
            // starting value has to change with it, or a missing key would stand for another size
            // than the one left out.
            v.isDefault = record->chatFontSize == 2;
            break;
        case kFieldDuelEmote:
            v.text = std::to_string(record->duelEmote);
            v.isDefault = record->duelEmote == 0;
            break;
        case kFieldWarningCount:
            v.text = std::to_string(record->preRenderedWarningCount);
            v.isDefault = record->preRenderedWarningCount == 0;
            break;
    }
    return v;
}

// Changes the IniFile in memory; WriteUserSettings saves it afterwards. Besides the record it
// takes the selected system from the AppObject and the character slot from the global.
void WriteLogin(AppObject* app, UserSettings* record) {
    IniFile& file = app->userSettings;
    file.SetString("USERNAME", record->accountName, "LOGIN");
    if (record->rememberPassword) {
        // The password goes to the encrypted store; the file keeps no form of it.
        if (!WriteSavedPassword(record->password, file))
            LogPrintf(1, "Saved password: could not store it ([redacted])\n");
    }
    // Written before the move below, so that the entry exists when it is put in its place.
    file.SetBool("REMEMBERPASSWORD", record->rememberPassword != 0, "LOGIN");
    // After PASSWORD when an older scrambled entry is still there (remember clear leaves it), else after USERNAME,
    // where PASSWORD would stand.
    file.MoveLoginKeyAfter("REMEMBERPASSWORD", file.GetEntry("PASSWORD", "LOGIN") ? "PASSWORD" : "USERNAME");
    file.SetString("SERVER", record->serverHost, "LOGIN");
    file.SetInt("PORT", record->port, "LOGIN");
    file.SetInt("SYSTEM", app->selectedSystem, "LOGIN");
    file.SetInt("CHAR", g_charSlot, "LOGIN");
}

void WriteGame(AppObject* app, UserSettings* record) {
    IniFile& file = app->userSettings;
    // Presence is judged where the reader looks, before this write adds section GAME.
    const char* present = LookupSection(file, "GAME");
    // The table's order is the order in which keys are handed to the file.
    for (const GameWriteRow& row : kGameWriteRows) {
        // With the option off the duelling keys are neither read nor written, so lines already in
        // the file keep their values until it is on again.
        if (row.dueling && !Dueling(app))
            continue;
        FieldValue v = GameFieldValue(row, app, record);
        // For a file without section GAME this finds keys outside any section. Such a key counts
        // as present and is copied into GAME even at its default, which matters because the next
        // read looks in GAME alone once that section exists.
        bool inFile = file.GetEntry(row.key, present) != nullptr;
        bool write = false;
        switch (row.rule) {
            case kWriteAlways:
                write = true;
                break;
            case kWriteChanged:
                // A default value still has to replace a line that is there. With LOGLEVEL=3 in
                // the file and the level back at 0, skipping the write would bring the 3 back at
                // the next read.
                write = !v.isDefault || inFile;
                break;
            case kWritePositive:
                // A time of 0 or less writes nothing, and a line already in the file is left as it
                // is.
                write = v.positive;
                break;
            case kWriteFalseOrPresent:
                // The presence test lets true replace an older FALSE; without it the old line
                // would win at the next read.
                write = !v.positive || inFile;
                break;
        }
        if (write)
            file.SetString(row.key, v.text.c_str(), "GAME");
    }
}

// False when the size cannot be had or either side is 0. SaveSettings asks this before it takes
// the window's position.
bool MainWindowHasSize() {
    int width = 0, height = 0;
    return MainWindowSize(&width, &height) && width > 0 && height > 0;
}

// Converting a double that does not fit the target integer is undefined in C++, so the limits are
// applied first: 40000.0 gives 32767. A fraction is cut toward zero, which is why callers round
// beforehand when they want the nearest value.
int16_t ToInt16(double value) {
    // NaN is the one value that is not equal to itself. It would pass both limit tests below, as
    // each comparison with it is false.
    if (!(value == value))
        return 0;  // NaN
    if (value < kInt16Min)
        return INT16_MIN;
    if (value > kInt16Max)
        return INT16_MAX;
    return static_cast<int16_t>(value);
}

}  // namespace

// ---- Shared helpers ---------------------------------------------------------------------------------------------

namespace settings_detail {

// Joins with a forward slash and leaves the backslashes inside the relative part as they are.
std::string SettingsPath(const char* relative) {
    if (g_folder.empty())
        return relative;
    return g_folder + "/" + relative;
}

// Null until SetSettingsDataDir is called, and again after ResetSettingsState.
VFDIR* SettingsDataDir() {
    return g_dataDir;
}

// A null result is a valid section argument and means the keys outside any section, which is how
// files without section headings are still read. On success the caller's own pointer comes back,
// so it lives as long as the caller's text.
const char* LookupSection(IniFile& file, const char* section) {
    if (section && *section && file.HasSection(section))
        return section;
    return nullptr;
}

// Skips blanks, takes one optional sign, then digits. text must not be null. On false neither
// value nor end is written; on true the text after the digits is left for the caller to judge.
bool ParseInteger(const char* text, int64_t* value, const char** end) {
    const char* p = text;
    while (IsBlank(*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    if (*p < '0' || *p > '9')
        return false;
    int64_t result = 0;
    // Digits past the limit are consumed but no longer added. The last step starts below 10^15, so
    // the result stays below 10^16 and cannot overflow 64 bits.
    for (; *p >= '0' && *p <= '9'; ++p) {
        if (result < kParseLimit)
            result = result * 10 + (*p - '0');
    }
    // Twenty nines in a row end as exactly 10^15, or its negative after a minus sign, and so fail
    // each field's range check instead of wrapping into a valid number.
    if (result > kParseLimit)
        result = kParseLimit;
    *value = negative ? -result : result;
    if (end)
        *end = p;
    return true;
}

// Returns how many numbers were read; entries of values from that index on are not set. Blanks may
// follow a separator but not precede it: "5, 7" gives two numbers, "5 ,7" gives one.
int ScanIntegers(const char* text, char separator, int64_t* values, int count) {
    const char* p = text;
    int read = 0;
    while (read < count) {
        if (read > 0) {
            if (*p != separator)
                break;
            ++p;
        }
        // p is both the input and the place for the end. That works because ParseInteger copies
        // its text pointer first and moves the end just on success.
        if (!ParseInteger(p, &values[read], &p))
            break;
        ++read;
    }
    return read;
}

bool ReadIntKey(IniFile& file, const char* key, const char* section, int64_t min, int64_t max, int64_t* out,
                const char* fileName) {
    // A missing key is silent, while a bad one is logged below. In each failing case out keeps its
    // value, so callers can preset a default.
    const char* text = file.GetString(key, section);
    if (!text)
        return false;
    int64_t value = 0;
    // The end is not asked for, so text after the number is accepted: "12abc" reads as 12.
    if (!ParseInteger(text, &value, nullptr)) {
        LogPrintf(1, "%s: %s is not a number, ignored\n", fileName, key);
        return false;
    }
    if (value < min || value > max) {
        LogPrintf(1, "%s: %s value %lld out of range, ignored\n", fileName, key, static_cast<long long>(value));
        return false;
    }
    *out = value;
    return true;
}

bool ReadFloatKey(IniFile& file, const char* key, const char* section, double* out, const char* fileName) {
    const char* text = file.GetString(key, section);
    if (!text)
        return false;
    // The number must start the value (after blanks), as the C conversion reads it; IniFile parses in "C".
    const char* p = text;
    while (IsBlank(*p))
        ++p;
    // After one sign and one point a digit has to follow, so ".5" and "-.5" pass while "inf",
    // "nan" and an empty value are turned away.
    if (*p == '+' || *p == '-')
        ++p;
    if (*p == '.')
        ++p;
    double value = file.GetFloat(key, section);
    // The finite test catches a number that starts well but is too large for a double, such as
    // 1e999, which the C conversion turns into infinity.
    if (*p < '0' || *p > '9' || !std::isfinite(value)) {
        LogPrintf(1, "%s: %s is not a number, ignored\n", fileName, key);
        return false;
    }
    *out = value;
    return true;
}

// Asks for the entry first, so that an absent key can be told from one that holds false. When it
// is absent, out is not touched.
bool ReadBoolKey(IniFile& file, const char* key, const char* section, bool* out) {
    if (!file.GetEntry(key, section))
        return false;
    *out = file.GetBool(key, section);
    return true;
}

// bits may hold several flags at once; the flags outside it keep their state.
void SetBits(uint32_t* word, uint32_t bits, bool on) {
    if (on) {
        *word |= bits;
    } else {
        *word &= ~bits;
    }
}

// Copies at most size - 1 bytes and then ends the text, so a buffer of 8 takes 7 characters of a
// longer one. A null text gives an empty string. The source must not overlap the buffer, as memcpy
// does not allow it.
void CopyText(char* out, size_t size, const char* text) {
    if (!out || size == 0)
        return;
    size_t length = text ? strnlen(text, size - 1) : 0;
    if (length)
        std::memcpy(out, text, length);
    out[length] = '\0';
}

// The hook, when filled, decides alone, its failure included; the video settings are not tried
// after it. Without a hook, false leaves both outputs untouched.
bool MainWindowSize(int* width, int* height) {
    if (g_hooks.mainWindowSize)
        return g_hooks.mainWindowSize(width, height);
    // The window is made at the video settings' resolution.
    if (!wnd::MainWindow().window)
        return false;
    *width = g_videoSettings.width;
    *height = g_videoSettings.height;
    return true;
}

}  // namespace settings_detail

// Gives out the live table, so callers fill its entries in place. ResetSettingsState empties it,
// after which the entries have to be filled again.
SettingsHooks& SettingsServices() {
    return g_hooks;
}

// The text is copied, so the caller's buffer may go away. Null and an empty string both select the
// plain relative paths.
void SetSettingsFolder(const char* folder) {
    g_folder = folder ? folder : "";
}

void SetSettingsDataDir(VFDIR* dir) {
    g_dataDir = dir;
}

// Repeats the initial values given at the globals' definitions; the two places have to be changed
// together. The IniFiles in the AppObject are not touched.
void ResetSettingsState() {
    g_settingsWordA = 0;
    g_settingsWordB = 0;
    g_userSettings = UserSettings{};
    g_videoSettings = VideoSettings{};
    g_charSlot = 0;
    g_voiceVolume[0] = g_voiceVolume[1] = 55;
    g_sameSkinTints = 0;
    g_tracerId = 2181;
    g_tracerStep = 1;
    g_defaultShirtId = -1;
    g_defaultPantsId = -1;
    g_hooks = SettingsHooks{};
    g_folder.clear();
    g_dataDir = nullptr;
}

// ---- "Settings\Zentrix.ini" ------------------------------------------------------------------------------------

void ReadUserSettings(AppObject* app, UserSettings* record, const char* commandLine) {
    if (!app || !record)
        return;
    IniFile& file = app->userSettings;
    // After a failed load the file object is reset, so that the lookups below do not find keys of
    // an earlier load.
    if (!file.Load(SettingsPath(kUserFile).c_str()))
        file.Reset();
    const bool hasCommandLine = commandLine && *commandLine;

    // Remembered before anything is changed, because it picks both where the login keys are read
    // and whether they are moved afterwards.
    const bool hasLogin = file.HasSection("LOGIN");
    const char* login = hasLogin ? "LOGIN" : nullptr;
    if (const char* user = file.GetString("USERNAME", login))
        CopyText(record->accountName, sizeof record->accountName, user);
    // A missing key leaves the record's choice as it was. The choice has to be settled here, as
    // the password's source below depends on it.
    bool remember = false;
    if (ReadBoolKey(file, "REMEMBERPASSWORD", login, &remember))
        record->rememberPassword = remember;
    file.RemoveKey("REMEMBER", "LOGIN");
    // The stored password comes first: with remember set, a PASSWORD= on the command line is not
    // looked at. The result is copied even when it is empty, which clears the password in the
    // record.
    if (record->rememberPassword) {
        std::string password;
        ReadSavedPassword(file, &password);
        CopyText(record->password, sizeof record->password, password.c_str());
        // Wipes the local copy before the string is freed. A plain memset could be dropped by the
        // compiler because the string is not read again.
        sodium_memzero(password.data(), password.size());
    } else if (hasCommandLine && std::strstr(commandLine, "PASSWORD=")) {
        std::string password(record->password);
        PasswordFromCommandLine(commandLine, &password);
        CopyText(record->password, sizeof record->password, password.c_str());
        if (!password.empty())
            record->passwordFromCommandLine = 1;
        sodium_memzero(password.data(), password.size());
    }
    // A case-sensitive search anywhere in the command line. It can set the mark but not clear it,
    // so a later reload with no command line keeps it.
    if (hasCommandLine && std::strstr(commandLine, "STEAM=TRUE"))
        record->steamLogin = 1;
    // Outside any section first: a SERVER line at the top of the file wins over the one of LOGIN.
    const char* server = file.GetString("SERVER", nullptr);
    if (!server)
        server = file.GetString("SERVER", login);
    if (server)
        CopyText(record->serverHost, sizeof record->serverHost, server);
    int64_t number = 0;
    // Port, system and slot fall back to 0 rather than to their present values, so a reload from a
    // file without these keys resets them.
    record->port =
        ReadIntKey(file, "PORT", login, kInt32Min, kInt32Max, &number, kUserFile) ? static_cast<int32_t>(number) : 0;
    app->selectedSystem =
        ReadIntKey(file, "SYSTEM", login, kInt32Min, kInt32Max, &number, kUserFile) ? static_cast<int32_t>(number) : 0;
    g_charSlot = ReadIntKey(file, "CHAR", login, 0, 255, &number, kUserFile) ? static_cast<uint8_t>(number) : 0;
    // Runs after all the login reads, since those look for the same keys outside any section and
    // WriteUserSettings takes its values from what they stored. The 0 passed on selects the login
    // part, so the game keys are not written here before they have been read.
    if (!hasLogin) {
        // An old file: its login keys move into section LOGIN at once.
        for (const char* key : {"USERNAME", "PASSWORD", "PORT", "SYSTEM", "CHAR", "REMEMBER"})
            file.RemoveKey(key, nullptr);
        WriteUserSettings(app, record, 0);
    }

    const char* game = LookupSection(file, "GAME");
    for (const GameReadRow& row : kGameReadRows) {
        if (row.dueling && !Dueling(app))
            continue;
        ReadGameRow(row, file, game, app, record);
    }
}

void WriteUserSettings(AppObject* app, UserSettings* record, int flag) {
    // A file that is not loaded is not written, which keeps a save from replacing the one on disk
    // with a partial set. Flag 0 updates the login keys, any other value section GAME; either way
    // the whole file is saved, with the other part as it stands in memory.
    if (!app || !record || !app->userSettings.IsLoaded())
        return;
    if (flag == 0) {
        WriteLogin(app, record);
    } else {
        WriteGame(app, record);
    }
    if (!app->userSettings.Save())
        LogPrintf(1, "Could not save %s\n", kUserFile);
}

// A missing key or value leaves the record's tag as it was, without a log line.
void ReadRegistryTag(UserSettings* record) {
    if (!record)
        return;
    os::RegistryKey key;
    if (!key.Open(kRegistryKey))
        return;
    char tag[kRegistryTagBytes];
    // Passed in as the room in the buffer.
    size_t size = sizeof tag;
    if (key.QueryValue("Tag", tag, &size))
        CopyText(record->registryTag, sizeof record->registryTag, tag);
    key.Close();
}

// ---- "Settings\Sound.ini" --------------------------------------------------------------------------------------

void ReadSoundSettings(AppObject* app, UserSettings* record) {
    if (!app || !record)
        return;
    IniFile& file = app->soundSettings;
    if (!file.Load(SettingsPath(kSoundFile).c_str()))
        file.Reset();
    // Speech and interface sounds start switched on at full level, so a file without their keys
    // leaves them audible. Music, sound and ambience have no such preset and keep their present
    // state when their keys are missing. This must precede the loops, or it would overwrite what
    // the file says.
    g_settingsWordA |= kWordA_Speech | kWordA_UISounds;
    record->speechLevel = 100;
    record->uiLevel = 100;
    for (const SoundSwitchRow& row : kSoundSwitches) {
        bool on = false;
        if (ReadBoolKey(file, row.key, nullptr, &on))
            SetBits(&g_settingsWordA, row.bit, on);
    }
    for (const SoundLevelRow& row : kSoundLevels) {
        int64_t level = 0;
        // A level outside 0 to 100 is logged and ignored: 150 leaves the level as it was and is
        // not cut to 100.
        if (ReadIntKey(file, row.key, nullptr, 0, 100, &level, kSoundFile))
            record->*row.level = static_cast<uint8_t>(level);
    }
}

void WriteSoundSettings(AppObject* app, UserSettings* record) {
    // As with the user file, nothing is saved unless the file was loaded. All switches and levels
    // are then written whatever their values, without the default rules of section GAME.
    if (!app || !record || !app->soundSettings.IsLoaded())
        return;
    IniFile& file = app->soundSettings;
    for (const SoundSwitchRow& row : kSoundSwitches)
        file.SetBool(row.key, (g_settingsWordA & row.bit) != 0, nullptr);
    for (const SoundLevelRow& row : kSoundLevels)
        file.SetInt(row.key, record->*row.level, nullptr);
    if (!file.Save())
        LogPrintf(1, "Could not save %s\n", kSoundFile);
}

// ---- Whole set ---------------------------------------------------------------------------------------------------

void ReloadSettings() {
    // The null command line means that a reload takes neither a password nor the Steam mark from
    // it. The view distances are passed on last, after the video settings have been read.
    AppObject* app = GetAppObject();
    ReadUserSettings(app, &g_userSettings, nullptr);
    ReadSoundSettings(app, &g_userSettings);
    ReadVideoSettings(nullptr, app, &g_videoSettings, nullptr);
    if (g_hooks.setWorldViewDistances)
        g_hooks.setWorldViewDistances(g_videoSettings.distance);
}

void SaveSettings(AppObject* app, bool fromWorld) {
    // Without a world, or without the hook that tells of one, nothing at all is saved, the sound
    // and video files and the key bindings included.
    if (!app || !g_hooks.worldExists || !g_hooks.worldExists())
        return;
    UserSettings& user = g_userSettings;
    VideoSettings& video = g_videoSettings;
    // Takes the camera and the margins from the running world first. When fromWorld is false, the
    // values already in the record are written instead.
    if (fromWorld) {
        if (g_hooks.cameraMode) {
            int mode = g_hooks.cameraMode();
            // Modes above 2 are not stored. The live camera is switched to mode 1 and asked again,
            // so the file gets the mode it really took; without the setter the mode is stored as
            // it is.
            if (mode > 2 && g_hooks.setCameraMode) {
                g_hooks.setCameraMode(1);
                mode = g_hooks.cameraMode();
            }
            user.cameraMode = static_cast<uint8_t>(mode);
        }
        // Heading and pitch go to the nearest whole number, the follow distance below is cut: 12.7
        // becomes 13 as a heading but 12 as a zoom.
        if (g_hooks.cameraHeading)
            user.cameraHeading = ToInt16(std::round(g_hooks.cameraHeading()));
        if (g_hooks.cameraPitch)
            user.cameraPitch = ToInt16(std::round(g_hooks.cameraPitch()));
        if (g_hooks.cameraFollowDistance)
            user.cameraZoom = ToInt16(std::trunc(g_hooks.cameraFollowDistance()));
        int horizontal = 0, vertical = 0;
        if (g_hooks.sceneViewMargins && g_hooks.sceneViewMargins(&horizontal, &vertical)) {
            user.viewMarginX = static_cast<int16_t>(horizontal);
            user.viewMarginY = static_cast<int16_t>(vertical);
        } else {
            user.viewMarginX = 0;  // the vertical margin is kept
        }
    }
    // A local array, so that a hook that fails after writing part of it does not disturb the
    // stored distances.
    uint8_t distances[2];
    if (g_hooks.worldViewDistances && g_hooks.worldViewDistances(distances)) {
        video.distance[0] = distances[0];
        video.distance[1] = distances[1];
    }
    // Without a usable window size the position from the last read or save stays and is written
    // again.
    if (MainWindowHasSize())
        wnd::GetMainWindowPosition(&video.windowX, &video.windowY);
    bool shadows = false;
    // Set back to false because a failing hook may have changed it. The flag is then cleared, not
    // kept, when the scene cannot answer.
    if (!g_hooks.sceneViewShadows || !g_hooks.sceneViewShadows(&shadows))
        shadows = false;
    SetBits(&g_settingsWordA, kWordA_Shadows, shadows);
    // Flag 1 selects section GAME, so the login keys are not updated here. The values gathered
    // above have to be in place first, since the three writers take them from the shared state.
    WriteUserSettings(app, &user, 1);
    WriteSoundSettings(app, &user);
    WriteVideoSettings(app, &video);
    // With no key map there are no bindings to save. A failure is logged and does not undo the
    // files written before it.
    if (KeyMap* keys = ExistingKeyMap()) {
        if (!keys->SaveUserKeymap())
            LogPrintf(1, "Could not save the key bindings\n");
    }
}

// ---- The entries' names, for the list of those still null ----------------------------------------------------------

namespace {

// The names are kept apart from the hook table itself, so an entry added to or removed from
// SettingsHooks needs the same change here.
const char* const kSettingsNames[] = {"SettingsServices.setTooltipDelay",
                                      "SettingsServices.setDoubleClickSeconds",
                                      "SettingsServices.remapChatFontSize",
                                      "SettingsServices.setSkyTime",
                                      "SettingsServices.resetColourGrading",
                                      "SettingsServices.setColourGrade",
                                      "SettingsServices.setSepiaStrength",
                                      "SettingsServices.setFogDensity",
                                      "SettingsServices.setFogDensityIndoors",
                                      "SettingsServices.setPrecipitation",
                                      "SettingsServices.addChatListLine",
                                      "SettingsServices.worldExists",
                                      "SettingsServices.cameraMode",
                                      "SettingsServices.setCameraMode",
                                      "SettingsServices.cameraHeading",
                                      "SettingsServices.cameraPitch",
                                      "SettingsServices.cameraFollowDistance",
                                      "SettingsServices.sceneViewMargins",
                                      "SettingsServices.sceneViewShadows",
                                      "SettingsServices.worldViewDistances",
                                      "SettingsServices.setWorldViewDistances",
                                      "SettingsServices.mainWindowSize"};

}  // namespace

// Looks at the live table, so the answer depends on which entries have been filled by the time of
// the call. The count starts at 0 and is passed through linktable::Missing, which gives back the
// result.
int SettingsServicesMissing(const char** names, int capacity) {
    int count = 0;
    count = linktable::Missing(SettingsServices(), kSettingsNames, names, capacity, count);
    return count;
}
