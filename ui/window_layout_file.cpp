// The window layout file: its name rule, its key table, the reader of its lines and the writer of per-window lines.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "core/log.h"
#include "platform/os/path.h"
#include "ui/layout_keys.h"
#include "ui/window_layout.h"

namespace {

// ---- Extras of the window lines -----------------------------------------------------------------------------------

#define ZX_FIELD(member) [](WindowLayout& l) -> void* { return &l.member; }

// These lists hold the fields a line carries beyond the common placement. ReadWindowLine and
// ExtraText walk a list until the empty entry, whose token is null, so a list without that entry
// would be run past its end. The order here is also the order in which the writer puts the fields
// on the line.
const LayoutExtra kStartMenuExtras[] = {{",df", ExtraType::kI32, false, ZX_FIELD(df)}, {}};
const LayoutExtra kGearExtras[] = {{",gv", ExtraType::kU8, false, ZX_FIELD(gv)}, {}};
// The token ",pt" is used here and in kPetExtras for different members. That works because a list
// is applied only to lines with its own row's key.
const LayoutExtra kPackExtras[] = {{",pt", ExtraType::kU8, false, ZX_FIELD(ptPack)},
                                   {",ft", ExtraType::kU8, true, ZX_FIELD(ft)},
                                   {}};
const LayoutExtra kAttributesExtras[] = {{",av", ExtraType::kU32, false, ZX_FIELD(av)},
                                         {",bs", ExtraType::kU32, false, ZX_FIELD(bs)},
                                         {}};
const LayoutExtra kActionsExtras[] = {{",alh", ExtraType::kU8, true, ZX_FIELD(alh)},
                                      {",alx", ExtraType::kU8, true, ZX_FIELD(alx)},
                                      {}};
const LayoutExtra kMissionsExtras[] = {{",ast", ExtraType::kU8, true, ZX_FIELD(ast)},
                                       {",slry", ExtraType::kI32, false, ZX_FIELD(slry)},
                                       {}};
const LayoutExtra kRecipesExtras[] = {{",rflg", ExtraType::kU8, false, ZX_FIELD(rflg)}, {}};
const LayoutExtra kSocialExtras[] = {{",sv", ExtraType::kU8, false, ZX_FIELD(sv)}, {}};
const LayoutExtra kMapExtras[] = {{",mz", ExtraType::kI16, false, ZX_FIELD(mz)},
                                  {",oh", ExtraType::kU8, true, ZX_FIELD(oh)},
                                  {}};
// When a RADAR line lacks ",rz" or ",mf", the values of SetLayoutReadDefaults stand: zoom 2 and
// all filter bits set.
const LayoutExtra kRadarExtras[] = {{",rm", ExtraType::kI16, false, ZX_FIELD(rm)},
                                    {",rz", ExtraType::kI16, false, ZX_FIELD(rz)},
                                    {",mf", ExtraType::kU32, false, ZX_FIELD(mf)},
                                    {}};
const LayoutExtra kMountExtras[] = {{",mt", ExtraType::kU8, false, ZX_FIELD(mt)}, {}};
const LayoutExtra kPetExtras[] = {{",pt", ExtraType::kU8, false, ZX_FIELD(ptPet)}, {}};
// ",csw" must stay a plain number: as a flag, its "none" value 255 would be stored as 1, which is
// a row.
const LayoutExtra kWaypointExtras[] = {{",asw", ExtraType::kU8, true, ZX_FIELD(asw)},
                                       {",csw", ExtraType::kU8, false, ZX_FIELD(csw)},
                                       {}};
const LayoutExtra kTipsExtras[] = {{",tips", ExtraType::kU8, true, ZX_FIELD(tips)}, {}};

#undef ZX_FIELD

using W = UiWin;
using L = LegacyForm;
constexpr LayoutRowKind kWin = LayoutRowKind::kWindow;
// Fills the window column for the rows tied to no single window: CHAT and ACTIONBAR, whose lines
// can occur several times, and HELPTIPS.
constexpr UiWin kNoWin = UiWin::kCount;

}  // namespace

// clang-format off
const LayoutKeyRow kLayoutKeyRows[] = {
    {"STARTMENU",      kWin, W::kStartMenu,        L::kMinAlpha,       kStartMenuExtras,  0, false},
    {"CHAT",           LayoutRowKind::kChat, kNoWin, L::kMinSizeAlpha, nullptr,           0, false},
    {"GEAR",           kWin, W::kGear,             L::kMinAlpha,       kGearExtras,       0xFF80, false},
    {"PACK",           kWin, W::kPack,             L::kMinShownAlpha,  kPackExtras,       0xFF80, false},
    {"ATTRIBUTES",     kWin, W::kAttributes,       L::kMinAlpha,       kAttributesExtras, 0, false},
    {"AUGMENTATION",   kWin, W::kAugmentation,     L::kNone,           nullptr,           0, false},
    {"ACTIONS",        kWin, W::kActions,          L::kMinAlpha,       kActionsExtras,    0, false},
    {"VAULT",          kWin, W::kVault,            L::kMinAlpha,       nullptr,           0, false},
    {"EFFECTS",        kWin, W::kEffects,          L::kMinAlpha,       nullptr,           0, false},
    {"MISSIONS",       kWin, W::kMissions,         L::kMinAlpha,       kMissionsExtras,   0, false},
    {"MERCHANT",       kWin, W::kMerchant,         L::kMinAlpha,       nullptr,           0, false},
    {"RECIPES",        kWin, W::kRecipes,          L::kMinAlpha,       kRecipesExtras,    0, false},
    {"ACTRECIPES",     kWin, W::kRecipeQueue,      L::kMin,            nullptr,           0, false},
    {"ACTIVATION",     kWin, W::kActivation,       L::kMin,            nullptr,           0, false},
    {"SOCIAL",         kWin, W::kSocial,           L::kMinAlpha,       kSocialExtras,     0, false},
    {"OPTIONS",        kWin, W::kOptions,          L::kNone,           nullptr,           0, false},
    {"ACTIONBAR",      LayoutRowKind::kActionBar, kNoWin, L::kIgnored, nullptr,           0, false},
    {"TEAM",           kWin, W::kTeam,             L::kMinAlpha,       nullptr,           0, false},
    {"RAID",           kWin, W::kRaid,             L::kMinAlpha,       nullptr,           0, false},
    {"MAP",            kWin, W::kStrategicMap,     L::kMinSizeAlpha,   kMapExtras,        0xFFFF, false},
    {"RADAR",          kWin, W::kRadar,            L::kMinRadarAlpha,  kRadarExtras,      0, false},
    {"VITALS",         kWin, W::kVitals,           L::kMinAlpha,       nullptr,           0, false},
    {"TARGETWND",      kWin, W::kTarget,           L::kNone,           nullptr,           0, false},
    {"CORPSE",         kWin, W::kCorpse,           L::kNone,           nullptr,           0, false},
    {"EMAILWND",       kWin, W::kMail,             L::kMinAlpha,       nullptr,           0, false},
    {"AUCTIONWND",     kWin, W::kAuction,          L::kMinAlpha,       nullptr,           0, false},
    {"MOUNTVITALSWND", kWin, W::kMountVitals,      L::kMinAlpha,       nullptr,           0, false},
    {"MOUNTWND",       kWin, W::kMount,            L::kMinAlpha,       kMountExtras,      0, false},
    {"PETVITALSWND",   kWin, W::kPetVitals,        L::kNone,           nullptr,           0, false},
    {"PETWND",         kWin, W::kPet,              L::kNone,           kPetExtras,        0, false},
    {"GUILDJOINWND",   kWin, W::kGuildInvitation,  L::kMinAlpha,       nullptr,           0, false},
    {"GUILDRANKWND",   kWin, W::kGuildRanks,       L::kMinAlpha,       nullptr,           0, false},
    {"GUILDCREATEWND", kWin, W::kGuildCreation,    L::kMinAlpha,       nullptr,           0, false},
    {"WEAPONWND",      kWin, W::kWeaponHud,        L::kMinAlpha,       nullptr,           0, false},
    {"MSGSCREEN",      kWin, W::kMessageWindow,    L::kMinAlpha,       nullptr,           0, false},
    {"MISTRACKERMSG",  kWin, W::kMissionTracker,   L::kMinAlpha,       nullptr,           0, false},
    {"INSTMGN",        kWin, W::kInstanceManager,  L::kMinAlpha,       nullptr,           0, false},
    {"FACTIONWND",     kWin, W::kFactions,         L::kMinAlpha,       nullptr,           0, false},
    {"MONITORWND",     kWin, W::kMonitor,          L::kNone,           nullptr,           0, false},
    {"QUESTORWND",     kWin, W::kConversation,     L::kNone,           nullptr,           0, false},
    {"KNOWLEDGEWND",   kWin, W::kKnowledges,       L::kMinAlpha,       nullptr,           0, false},
    {"DUELSTATUSWND",  kWin, W::kDuelStatus,       L::kNone,           nullptr,           0, false},
    {"ACHIEVEMENTWND", kWin, W::kAchievements,     L::kNone,           nullptr,           0, false},
    {"ACHCOMPLETEWND", kWin, W::kAchievementComplete, L::kNone,        nullptr,           0, false},
    {"SCOREWND",       kWin, W::kScore,            L::kNone,           nullptr,           0, false},
    {"EVENTSCOREWND",  kWin, W::kEventScore,       L::kNone,           nullptr,           0, false},
    {"BLOODSPORTSWND", kWin, W::kBloodSports,      L::kNone,           nullptr,           0, false},
    {"GUILDWARWND",    kWin, W::kGuildWar,         L::kNone,           nullptr,           0, true},
    {"COLORPREVWND",   kWin, W::kColourPreview,    L::kNone,           nullptr,           0, false},
    {"WAYPOINTWND",    kWin, W::kWaypoints,        L::kMinAlpha,       kWaypointExtras,   0, false},
    {"HELPTIPS",       LayoutRowKind::kHelpTips, kNoWin, L::kNone,     kTipsExtras,       0, false},
};
// clang-format on
const int kLayoutKeyRowCount = static_cast<int>(sizeof kLayoutKeyRows / sizeof kLayoutKeyRows[0]);

const LayoutKeyRow* FindLayoutKeyRow(const char* key, int length) {
    for (const LayoutKeyRow& row : kLayoutKeyRows) {
        // The key is a view into the file's text without a terminator, hence the length. Comparing
        // lengths first keeps memcmp inside both strings and makes the match exact: "PET" does not
        // find "PETWND". Case counts too.
        if (static_cast<int>(std::strlen(row.key)) == length && std::memcmp(row.key, key, length) == 0)
            return &row;
    }
    return nullptr;
}

namespace {

// ---- Numbers ------------------------------------------------------------------------------------------------------

// A number as the file's readers take it: optional sign, then base-10 (or base-16) digits, in 64 bits (wrapping);
// no digits read 0. end (optional) gets the first character after it.
uint64_t ParseNumber(std::string_view text, size_t pos, int base, size_t* end = nullptr) {
    bool negative = false;
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+'))
        negative = text[pos++] == '-';
    uint64_t value = 0;
    for (; pos < text.size(); ++pos) {
        const char c = text[pos];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            break;
        // Unsigned arithmetic wraps on overflow instead of being undefined. Callers narrow the
        // result to the width of their field.
        value = value * uint64_t(base) + uint64_t(digit);
    }
    // With neither a sign nor a digit, the end equals the start, which lets callers tell a missing
    // number from a zero. A lone sign still moves it by one.
    if (end)
        *end = pos;
    // Two's complement negation, so that narrowing gives the expected value: "-128" becomes 2^64 -
    // 128, which is 0xFF80 as uint16_t and -128 as int16_t.
    return negative ? ~value + 1 : value;
}

// Finds a comma-prefixed field in the value; false when absent.
bool FindField(std::string_view value, const char* token, uint64_t* out, int base = 10) {
    // This takes the first occurrence and does not check what follows the token. A token must
    // therefore not be the beginning of another one on the same line: ",al" would hit ",alh1" and
    // read 0. A token without digits counts as found, with the number 0.
    const size_t at = value.find(token);
    if (at == std::string_view::npos)
        return false;
    *out = ParseNumber(value, at + std::strlen(token), base);
    return true;
}

// An absent token leaves the field alone, so defaults have to be in place before the call. A flag
// is tested before narrowing: 256 gives 1, where a plain conversion to uint8_t would give 0.
template <typename T>
void ReadField(std::string_view value, const char* token, T* field, bool flag = false) {
    uint64_t number;
    if (FindField(value, token, &number))
        *field = flag ? T(number != 0) : T(number);
}

// The member arrives as a void pointer, and the entry's type alone decides how many bytes are
// written. Type and member must match: a kU32 entry on a uint8_t member would overwrite its
// neighbours.
void StoreExtra(const LayoutExtra& extra, WindowLayout& layout, uint64_t number) {
    if (extra.flag)
        number = number != 0;
    void* field = extra.field(layout);
    switch (extra.type) {
        case ExtraType::kU8: *static_cast<uint8_t*>(field) = uint8_t(number); break;
        case ExtraType::kI16: *static_cast<int16_t*>(field) = int16_t(uint16_t(number)); break;
        case ExtraType::kU32: *static_cast<uint32_t*>(field) = uint32_t(number); break;
        case ExtraType::kI32: *static_cast<int32_t*>(field) = int32_t(uint32_t(number)); break;
    }
}

// Widening to int64_t lets one format print all four types. A filter of 0xFFFFFFFF is written as
// 4294967295 and an unset ",df" as -2147483648, and StoreExtra turns both back into the same bits.
int64_t ExtraValue(const LayoutExtra& extra, WindowLayout& layout) {
    void* field = extra.field(layout);
    switch (extra.type) {
        case ExtraType::kU8: return *static_cast<uint8_t*>(field);
        case ExtraType::kI16: return *static_cast<int16_t*>(field);
        case ExtraType::kU32: return *static_cast<uint32_t*>(field);
        case ExtraType::kI32: return *static_cast<int32_t*>(field);
    }
    return 0;
}

// A float result rounded to the nearest integer and held in int32 (saturating).
int32_t RoundToInt32(float value) {
    // NaN is the one value that differs from itself. It has no integer counterpart and must not
    // reach the cast below.
    if (!(value == value))
        return 0;
    // With the default rounding mode, halves go to the even neighbour: 2.5 becomes 2 and 3.5
    // becomes 4.
    const float rounded = std::nearbyint(value);
    // Casting a float outside the int32 range is undefined, so both ends are caught first. The
    // bound is 2^31 because the largest int32 itself has no exact float.
    if (rounded >= 2147483648.0f)
        return std::numeric_limits<int32_t>::max();
    if (rounded <= -2147483648.0f)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(rounded);
}

// ---- Lines --------------------------------------------------------------------------------------------------------

constexpr size_t kMaxLayoutFileBytes = 1 << 20;
// The two limits act differently: a longer key drops the whole line, while a longer value is cut
// at kMaxValue and a field beyond the cut is not found.
constexpr size_t kMaxWord = 200;
constexpr size_t kMaxValue = 255;

// Copies text into a fixed buffer, cut to fit and terminated.
template <size_t N>
void CopyText(char (&out)[N], std::string_view text) {
    // A NUL inside the text ends it, as it would any C string.
    const size_t n = text.size() < N - 1 ? text.size() : N - 1;
    // An empty view can have a null data pointer, as LayoutLine::rest has when nothing follows the
    // value. memcpy must not get a null pointer even for zero bytes.
    if (n)
        std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// A position field: screen units in the file, pixels in the record. A field the line does not give keeps what the
// record holds, which is already pixels (a read default such as the target window's place).
void ReadPosition(std::string_view value, const char* token, int32_t* field, int32_t screenSize) {
    uint64_t number;
    if (FindField(value, token, &number))
        *field = LayoutUnitsToPixels(int32_t(uint32_t(number)), screenSize);
}

void ReadPlacement(std::string_view value, WindowPlacement* p, const LayoutReadTargets& t) {
    // Each field is searched by its token, so their order on the line does not matter and a
    // missing one leaves its member unchanged. Horizontal positions convert with the screen width
    // and vertical ones with the height; width and height are taken from the file unconverted.
    ReadPosition(value, ",mx", &p->minimisedX, t.screenWidth);
    ReadPosition(value, ",my", &p->minimisedY, t.screenHeight);
    ReadPosition(value, ",fx", &p->x, t.screenWidth);
    ReadPosition(value, ",fy", &p->y, t.screenHeight);
    ReadField(value, ",wd", &p->width);
    ReadField(value, ",ht", &p->height);
    ReadField(value, ",op", &p->alphas);
    ReadField(value, ",sh", &p->visible, true);
    ReadField(value, ",mn", &p->minimised, true);
    ReadField(value, ",tb", &p->tabGroup);
    ReadField(value, ",ws", &p->scale);
}

// The older form: up to count signed 16-bit numbers separated by commas (as many as parse).
int ReadLegacyNumbers(std::string_view value, int16_t* out, int count) {
    // Reading stops at the first thing that is not a number followed by a comma: "10,20,,5" and
    // "10,20x,30" both give two numbers. The cast keeps the low 16 bits, so 40000 is stored as
    // -25536.
    size_t pos = 0;
    int read = 0;
    while (read < count) {
        if (pos >= value.size() || !(value[pos] == '-' || value[pos] == '+' || (value[pos] >= '0' && value[pos] <= '9')))
            break;
        size_t end;
        out[read++] = int16_t(uint16_t(ParseNumber(value, pos, 10, &end)));
        if (end == pos || end >= value.size() || value[end] != ',')
            break;
        pos = end + 1;
    }
    return read;
}

// Legacy numbers go into the low 16 bits of their fields as signed values (sign-extended, so a stored position
// stays a position).
void ReadLegacy(LegacyForm form, std::string_view value, WindowPlacement* p, WindowLayout& layout) {
    // These numbers go into the record as they stand, without the screen unit conversion
    // ReadPosition makes.
    int16_t n[5] = {};
    const int count = ReadLegacyNumbers(value, n, 5);
    // The array is filled with zeros, so the count check matters: without it "GEAR=10" would move
    // y to 0 instead of leaving it as it was.
    auto set = [&](int index, int32_t* field) {
        if (index < count)
            *field = n[index];
    };
    set(0, &p->x);
    set(1, &p->y);
    // In the forms that have alphas they are the last number, at an index that depends on what
    // comes before. -1 stands for the forms without them, such as kMin, which give only a
    // position.
    int alphaIndex = -1;
    switch (form) {
        case LegacyForm::kMinAlpha: alphaIndex = 2; break;
        case LegacyForm::kMinShownAlpha:
            if (count > 2) {
                // One number carries two flags, shown in the low byte and minimised in the high
                // byte: 1 is shown, 256 (0x0100) is hidden and minimised, 257 is both shown and
                // minimised.
                p->visible = uint8_t(uint16_t(n[2]) & 0xFF) != 0;
                p->minimised = uint8_t(uint16_t(n[2]) >> 8) != 0;
            }
            alphaIndex = 3;
            break;
        case LegacyForm::kMinSizeAlpha:
            set(2, &p->width);
            set(3, &p->height);
            alphaIndex = 4;
            break;
        case LegacyForm::kMinRadarAlpha:
            // The radar's third number belongs to the layout's extras, not to its placement; the
            // token form stores the same member through ",rm".
            if (count > 2)
                layout.rm = n[2];
            alphaIndex = 3;
            break;
        default: break;
    }
    if (alphaIndex >= 0 && alphaIndex < count)
        p->alphas = uint16_t(n[alphaIndex]);
}

// One parsed line: the key word, the number after "_" (numbered keys), the value and the free text after it.
struct LayoutLine {
    // The views here point into the text being parsed and own nothing. Whatever has to outlive the
    // parse is copied, as Keep and CopyText do.
    std::string_view raw;  // from the key to the end of the line (CR removed)
    std::string_view key;
    std::string_view value;
    std::string_view rest;
    std::string_view afterEquals;  // everything after "=" (the waypoint line reads past the value)
    int64_t index = -1;
    bool numbered = false;
};

// Splits a line (no line feed, final CR removed); false for a line to skip.
bool SplitLine(std::string_view line, LayoutLine* out) {
    // Example: "TOOLBARITEM_5=100,3 Health Kit" gives key "TOOLBARITEM", index 5, value "100,3",
    // rest "Health Kit" and afterEquals "100,3 Health Kit".
    size_t pos = 0;
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t' || line[pos] == '='))
        ++pos;
    if (pos >= line.size() || line[pos] == ';' || line[pos] == '#')
        return false;
    out->raw = line.substr(pos);
    const size_t keyStart = pos;
    // An underscore ends the key, so a key name that contains one could never be matched by
    // FindLayoutKeyRow or ReadOtherLine.
    while (pos < line.size() && line[pos] != '=' && line[pos] != ' ' && line[pos] != '\t' && line[pos] != '_')
        ++pos;
    if (pos - keyStart > kMaxWord)
        return false;
    out->key = line.substr(keyStart, pos - keyStart);
    if (pos < line.size() && line[pos] == '_') {
        // Numbered key: "_", digits, "=".
        size_t end;
        const size_t digits = pos + 1;
        const uint64_t number = ParseNumber(line, digits, 10, &end);
        // The number has to be plain digits directly followed by "=". The sign is refused here
        // because ParseNumber accepts one. "TOOLBARITEM_=", "TOOLBARITEM_5 =" and
        // "TOOLBARITEM_+5=" are all skipped.
        if (end == digits || end >= line.size() || line[end] != '=' || line[digits] == '-' || line[digits] == '+')
            return false;
        out->numbered = true;
        // A long run of digits could wrap in ParseNumber and land on a small, valid index. Beyond
        // six digits, leading zeros included, the index becomes the maximum, which fails the range
        // checks in ReadOtherLine.
        out->index = end - digits > 6 ? std::numeric_limits<int64_t>::max() : int64_t(number);
        pos = end;
    }
    while (pos < line.size() && (line[pos] == '=' || line[pos] == ' ' || line[pos] == '\t'))
        ++pos;
    out->afterEquals = line.substr(pos);
    size_t valueEnd = pos;
    while (valueEnd < line.size() && line[valueEnd] != ' ' && line[valueEnd] != '\t')
        ++valueEnd;
    const size_t valueLength = valueEnd - pos < kMaxValue ? valueEnd - pos : kMaxValue;
    out->value = line.substr(pos, valueLength);
    // The text starts one character after the uncut end of the value, so the tail of an overlong
    // value does not slip into a name. Further blanks stay part of the text.
    out->rest = valueEnd < line.size() ? line.substr(valueEnd + 1) : std::string_view();
    return true;
}

// Lives for one ParseWindowLayout call. The counter lets ReadChat recognise the first chat line,
// which gets an extra filter bit.
struct ReadState {
    WindowLayout* layout;
    const LayoutReadTargets* targets;
    int chatLines = 0;
};

void ReadChat(ReadState& s, const LayoutLine& line, const LayoutKeyRow& row) {
    ChatWindowSettings chat;
    const std::string_view v = line.value;
    // A leading comma marks the token form the writer produces; anything else is the older list of
    // bare numbers.
    if (!v.empty() && v[0] == ',') {
        ReadPlacement(v, &chat.placement, *s.targets);
        ReadField(v, ",fn", &chat.filterFlags);
        // The two filters are set, not added: the default mask already holds both, and a carry into the bits above
        // would turn on filters the player never chose.
        if (s.chatLines == 0)
            chat.filterFlags |= 0x400000;
        // Bit 0 brings 0x80000 with it. A first chat line with ",fn1" and no ",fl" thus ends with
        // 0x480001.
        if (chat.filterFlags & 1)
            chat.filterFlags |= 0x80000;
        // Read after the additions above because ",fl" holds the complete mask, as
        // FormatWindowLayout writes it. It replaces everything gathered so far, so a saved mask
        // comes back exactly.
        ReadField(v, ",fl", &chat.filterFlags);
        ReadField(v, ",ch", &chat.channel);
        ReadField(v, ",do", &chat.options[0], true);
        ReadField(v, ",fm", &chat.options[1], true);
        ReadField(v, ",tm", &chat.options[2], true);
        ReadField(v, ",cn", &chat.options[3], true);
        ReadField(v, ",fs", &chat.fontSize);
        ReadField(v, ",cf", &chat.channelFlags);
        CopyText(chat.name, line.rest);
    } else {
        ReadLegacy(row.legacy, v, &chat.placement, *s.layout);
    }
    ++s.chatLines;
    // Channel 127 may go unnamed. A line in the older form has no name and keeps channel 0, so it
    // raises the mark as well. The mark is not cleared here, so the caller has to start it at 0.
    if (chat.channel != 127 && chat.name[0] == '\0' && s.targets->chatLayoutInvalid)
        *s.targets->chatLayoutInvalid = 1;
    s.layout->chatWindows.push_back(chat);
}

void ReadActionBar(ReadState& s, const LayoutLine& line) {
    // Reading the first character relies on ParseWindowLayout dropping lines with an empty value.
    // ReadWindowLine relies on it too.
    if (line.value[0] != ',')
        return;  // the older form has no action bars
    ActionBarSetting bar;
    ReadPlacement(line.value, &bar.placement, *s.targets);
    ReadField(line.value, ",ar", &bar.rows);
    ReadField(line.value, ",ac", &bar.columns);
    ReadField(line.value, ",or", &bar.vertical, true);
    // The line carries no number of its own; its position in the vector is its key, so the first
    // line read is the one ActionBar(1) returns.
    ++s.layout->actionBarCount;
    s.layout->actionBars.push_back(bar);
}

void ReadWindowLine(ReadState& s, const LayoutLine& line, const LayoutKeyRow& row) {
    WindowLayout& layout = *s.layout;
    // HELPTIPS has no placement in the record. Its common fields go into this temporary, and only
    // the ",tips" extra reaches the layout.
    WindowPlacement helpTips;
    WindowPlacement* p = row.kind == LayoutRowKind::kHelpTips ? &helpTips : layout.FindPlacement(row.key);
    if (!p)
        return;
    const std::string_view v = line.value;
    // Rows marked kNone have no older form, so their value is searched for tokens in any case, and
    // a bare "10,20" leaves the placement alone. The older form carries no extras, which is why
    // their loop runs only in the other branch.
    const bool legacy = v[0] != ',' && row.legacy != LegacyForm::kNone;
    if (legacy) {
        ReadLegacy(row.legacy, v, p, layout);
    } else {
        ReadPlacement(v, p, *s.targets);
        for (const LayoutExtra* e = row.extras; e && e->token; ++e) {
            uint64_t number;
            if (FindField(v, e->token, &number))
                StoreExtra(*e, layout, number);
        }
    }
    // Done last, so that it covers both forms: a GEAR line that leaves alphas at 0 or 1 ends with
    // 0xFF80. Rows with a fix of 0 keep what was read.
    if (row.alphaFix && p->alphas <= 1)
        p->alphas = row.alphaFix;
}

void Keep(ReadState& s, LayoutLineKind kind, const LayoutLine& line) {
    // Stores a copy that starts at the key and has no line end; AppendOtherLines adds the CR LF
    // again when the line is written back.
    s.layout->Kept(kind).emplace_back(line.raw);
}

// The numbered and list lines whose writers belong to other windows.
bool ReadOtherLine(ReadState& s, const LayoutLine& line) {
    const LayoutReadTargets& t = *s.targets;
    WindowLayout& layout = *s.layout;
    const std::string_view key = line.key;
    const std::string_view v = line.value;
    // The result says whether the key is handled here, not whether the line was used: a toolbar
    // line with a bad index still returns true. "CHATCHANNEL_1" returns false, and
    // ParseWindowLayout then drops it as a numbered key.
    if (key == "CHATCHANNEL" && !line.numbered) {
        ChatChannelSetting channel;
        ReadField(v, ",id", &channel.id);
        ReadField(v, ",jn", &channel.joined, true);
        CopyText(channel.name, line.rest);
        layout.chatChannels.push_back(channel);
        Keep(s, LayoutLineKind::kChatChannel, line);
    } else if (key == "CHATCOLOR" && !line.numbered) {
        ChatColourSetting colour;
        ReadField(v, ",id", &colour.id);
        uint64_t rgb;
        // The colour is hexadecimal without a prefix: ",rgbFF8000" gives 0xFF8000, whereas
        // ",rgb0xFF8000" would stop at the "x" and give 0.
        if (FindField(v, ",rgb", &rgb, 16))
            colour.rgb = uint32_t(rgb);
        layout.chatColours.push_back(colour);
        Keep(s, LayoutLineKind::kChatColour, line);
    } else if (key == "PACKTAB" && !line.numbered) {
        PackTabSetting tab;
        ReadField(v, ",tf", &tab.filter);
        CopyText(tab.name, line.rest);
        layout.packTabs.push_back(tab);
        Keep(s, LayoutLineKind::kPackTab, line);
    } else if (key == "TOOLBARACTION" || key == "TOOLBARITEM" || key == "TOOLBARGEAR") {
        // A line with an index outside the table returns before Keep, so it is also absent when
        // the kept lines are written back.
        if (!line.numbered || line.index < 0 || line.index >= kToolbarSlotCount)
            return true;
        Keep(s, LayoutLineKind::kToolbar, line);
        if (!t.slots)
            return true;
        ToolbarSlot& slot = t.slots->slots[line.index];
        // The slot may hold a name already, for instance from an earlier line with the same index,
        // and the reset below would lose the pointer. In the table the later line wins, while both
        // stay among the kept lines.
        std::free(slot.itemName);
        slot = ToolbarSlot{};
        size_t end;
        slot.id = int32_t(uint32_t(ParseNumber(v, 0, 10, &end)));
        if (key == "TOOLBARACTION") {
            slot.kind = kToolbarAction;
            return true;
        }
        slot.kind = key == "TOOLBARITEM" ? kToolbarItem : kToolbarGear;
        if (end < v.size() && v[end] == ',')
            slot.count = int32_t(uint32_t(ParseNumber(v, end + 1, 10)));
        const std::string_view name = line.rest.substr(0, std::min(line.rest.find('\0'), line.rest.size()));
        if (!name.empty()) {
            // Must come from malloc, since ToolbarSlotTable::Clear releases it with free. If the
            // allocation fails, the slot keeps its id and count with a null name.
            slot.itemName = static_cast<char*>(std::malloc(name.size() + 1));
            if (slot.itemName) {
                std::memcpy(slot.itemName, name.data(), name.size());
                slot.itemName[name.size()] = '\0';
            }
        }
    } else if (key == "WAYPOINT") {
        if (!line.numbered || line.index < 0 || line.index >= kWaypointCount)
            return true;
        Keep(s, LayoutLineKind::kWaypoint, line);
        if (!t.waypoints)
            return true;
        WaypointEntry& entry = t.waypoints->entries[line.index];
        entry = WaypointEntry{};
        // A waypoint name may contain blanks, at which the value would end, so the whole text
        // after "=" is used. "Old Gate,12.5,-3,7" gives the name "Old Gate" and the three
        // coordinates; a comma cannot be part of a name.
        std::string_view text = line.afterEquals;
        size_t comma = text.find(',');
        CopyText(entry.name, text.substr(0, comma));
        double* coords[3] = {&entry.x, &entry.y, &entry.z};
        for (int i = 0; i < 3 && comma != std::string_view::npos; ++i) {
            text = text.substr(comma + 1);
            comma = i < 2 ? text.find(',') : std::string_view::npos;
            const std::string_view field = text.substr(0, comma);
            size_t start = 0;
            while (start < field.size() && (field[start] == ' ' || field[start] == '+'))
                ++start;
            // from_chars accepts neither leading blanks nor a plus sign, hence the skipping above,
            // and it takes a decimal point whatever the locale. When nothing parses it leaves its
            // target alone, so the coordinate stays 0 from the reset.
            std::from_chars(field.data() + start, field.data() + field.size(), *coords[i]);
        }
    } else if (key == "RECIPEFAVE" && !line.numbered) {
        // Counts the kept lines rather than the table, so the limit of 20 holds even when no
        // favourites table was given.
        if (layout.Kept(LayoutLineKind::kRecipeFavourite).size() >= size_t(kRecipeFavouriteMax))
            return true;
        Keep(s, LayoutLineKind::kRecipeFavourite, line);
        // The table has its own count, which the caller may not have started at 0, so it is
        // checked separately before the write.
        if (t.favourites && t.favourites->count < kRecipeFavouriteMax) {
            uint64_t id = 0;
            // The id stands at the very start of the value, as in "id123", without the comma
            // FindField looks for. A value without "id" still takes up an entry, with id 0.
            if (v.substr(0, 2) == "id")
                id = ParseNumber(v, 2, 10);
            t.favourites->ids[t.favourites->count++] = int32_t(uint32_t(id));
        }
    } else if (key == "MISTRACK") {
        if (!line.numbered || line.index < 0 || line.index >= kMissionTrackCount)
            return true;
        // Kept before the table is looked at, so that a read without a mission table still
        // preserves the line for the next save.
        Keep(s, LayoutLineKind::kMissionTrack, line);
        if (t.missionTracks) {
            MissionTrackEntry& entry = t.missionTracks->entries[line.index];
            ReadField(v, ",id", &entry.missionId);
            ReadField(v, ",exp", &entry.expanded);
        }
    } else {
        return false;
    }
    return true;
}

bool IsDevice(std::string_view name) {
    static const char* const kDevices[] = {"con", "prn", "aux", "nul"};
    for (const char* device : kDevices) {
        if (os::EqualNoCase(name, device))
            return true;
    }
    // The whole name has to match: "COM1" is a device, "com0" and "com10" are not. The digit is
    // tested only after the length check has made sure it exists.
    if (name.size() == 4 && (os::EqualNoCase(name.substr(0, 3), "com") || os::EqualNoCase(name.substr(0, 3), "lpt")))
        return name[3] >= '1' && name[3] <= '9';
    return false;
}

}  // namespace

// ---- Public -------------------------------------------------------------------------------------------------------

int32_t LayoutUnitsToPixels(int32_t units, int32_t size) {
    if (units < 1 || size == 0)
        return units;
    // The product is formed in 64 bits because a large number from the file times the screen size
    // can exceed int32.
    return RoundToInt32(float(int64_t(units) * int64_t(size)) / 4000.0f);
}

int32_t PixelsToLayoutUnits(int32_t pixels, int32_t size) {
    if (pixels <= 0 || size == 0)
        return pixels;
    // Pixel 290 on a screen 1920 wide becomes 604 (from 604.17), and LayoutUnitsToPixels turns 604
    // into 289.92 and so back into 290. On screens wider than 4000 pixels one unit spans more than
    // a pixel, and a position can shift slightly.
    return RoundToInt32(float(pixels) * 4000.0f / float(size));
}

bool WindowLayoutFileName(const char* character, char* out, size_t size) {
    if (out && size)
        out[0] = '\0';
    if (!character || !out)
        return false;
    std::string name(character, std::strcspn(character, "@"));
    if (name.empty())
        return false;
    // Appending a digit moves the name off the reserved one: "con" gives "con1" and the file
    // "con1.ini".
    if (IsDevice(name))
        name += '1';
    // Decided once, before the loop changes anything; tested inside it, the first replacement
    // would hide the pair from the second dot. "a..b.c" becomes "a__b_c", while "a.b" keeps its
    // dot.
    const bool dots = name.find("..") != std::string::npos;
    for (char& c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || c == ':' || u < 0x20 || u == 0x7F || (dots && c == '.'))
            c = '_';
    }
    const int n = std::snprintf(out, size, "Settings\\User\\%s.ini", name.c_str());
    if (n < 0 || size_t(n) >= size) {
        out[0] = '\0';
        return false;
    }
    return true;
}

void SetLayoutReadDefaults(WindowLayout* layout, int32_t screenWidth) {
    struct AlphaDefault {
        const char* key;
        uint16_t alphas;
    };
    static const AlphaDefault kAlphas[] = {
        {"STARTMENU", 0xFF80}, {"PACK", 0xFF80},          {"OPTIONS", 0xFF80},       {"WEAPONWND", 0x8080},
        {"TEAM", 0x8080},      {"EFFECTS", 0x8080},       {"MSGSCREEN", 0x8080},     {"INSTMGN", 0x8080},
        {"TARGETWND", 0x8080}, {"MISTRACKERMSG", 0x3333}, {"DUELSTATUSWND", 0x3333}, {"QUESTORWND", 0x80C0},
    };
    // The result of FindPlacement is used unchecked here and below, so each key has to be
    // "STARTMENU" or stand in kWindowPlacementKeys.
    for (const AlphaDefault& d : kAlphas)
        layout->FindPlacement(d.key)->alphas = d.alphas;
    WindowPlacement* target = layout->FindPlacement("TARGETWND");
    // These places are already pixels. ReadPosition converts only the fields a line gives, so they
    // stand as they are when the line is missing.
    target->x = 290;
    target->y = 0;
    WindowPlacement* monitor = layout->FindPlacement("MONITORWND");
    monitor->x = screenWidth;
    monitor->y = 420;
    monitor->width = 150;
    monitor->height = 100;
    monitor->alphas = 0x3300;
    // The zoom differs from the 0 a new record starts with; the other two repeat their initial
    // values, which resets them in a record used before.
    layout->rz = 2;
    layout->mf = 0xFFFFFFFF;
    layout->oh = 1;
}

// Chat windows, action bars and kept lines are appended, not replaced, so a second parse into the
// same record would double them. Start from a new WindowLayout, with the caller's tables cleared.
void ParseWindowLayout(std::string_view text, WindowLayout* layout, const LayoutReadTargets& targets) {
    if (!layout)
        return;
    ReadState state{layout, &targets};
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // The last line may lack a line feed; it then runs to the end of the text, and the next
        // start lies past it and ends the loop.
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        LayoutLine parsed;
        // Dropping empty values here is what allows the handlers to look at the first character of
        // the value without a check.
        if (!SplitLine(line, &parsed) || parsed.value.empty())
            continue;
        if (ReadOtherLine(state, parsed))
            continue;
        // None of the keys in the row table takes a number. Without this test "GEAR_2=..." would
        // be read as the GEAR line.
        if (parsed.numbered)
            continue;
        const LayoutKeyRow* row = FindLayoutKeyRow(parsed.key.data(), int(parsed.key.size()));
        if (!row)
            continue;
        switch (row->kind) {
            case LayoutRowKind::kChat: ReadChat(state, parsed, *row); break;
            case LayoutRowKind::kActionBar: ReadActionBar(state, parsed); break;
            default: ReadWindowLine(state, parsed, *row); break;
        }
    }
}

void ReadWindowLayoutFile(const char* character, WindowLayout* layout, const LayoutReadTargets& targets) {
    if (!character || !layout)
        return;
    // The defaults come before the file name is built, so an empty name, a missing file or one
    // that is too large still leaves a usable record.
    SetLayoutReadDefaults(layout, targets.screenWidth);
    char name[512];
    if (!WindowLayoutFileName(character, name, sizeof name))
        return;
    std::FILE* file = std::fopen(os::ResolvePath(name).c_str(), "rb");
    if (!file)
        return;
    // The layout is a small text file, capped as the other settings files are: a larger one is not read at all
    // (the defaults stay), so a huge or endless file costs neither the memory nor the time.
    std::string text;
    char buffer[16384];
    size_t n;
    // The size is tested before each read, so at most one buffer beyond the limit is held: 1048576
    // + 16384 bytes. A file of exactly the limit is still accepted.
    while (text.size() <= kMaxLayoutFileBytes && (n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, n);
    std::fclose(file);
    if (text.size() > kMaxLayoutFileBytes) {
        LogPrintf(1, "%s: larger than %zu bytes, not used\n", name, kMaxLayoutFileBytes);
        return;
    }
    ParseWindowLayout(text, layout, targets);
}

namespace {

void AppendLine(std::string* out, const char* key, const WindowPlacement& p, const char* extra, int32_t screenWidth,
                int32_t screenHeight) {
    // A longer line would be cut by snprintf and lose its CR LF. The extras FormatWindowLayout
    // passes fit; another caller has to keep its extra text well below this size.
    char line[1024];
    // Sizes are written whole: as 16-bit numbers a width of 65535 would come back as -1 and lose its line.
    std::snprintf(line, sizeof line, "%s=,mx%d,my%d,fx%d,fy%d,wd%d,ht%d,op%hu,sh%hu,mn%hu,tb%d,ws%d%s\r\n", key,
                  PixelsToLayoutUnits(p.minimisedX, screenWidth), PixelsToLayoutUnits(p.minimisedY, screenHeight),
                  PixelsToLayoutUnits(p.x, screenWidth), PixelsToLayoutUnits(p.y, screenHeight), p.width, p.height,
                  p.alphas,
                  static_cast<unsigned short>(p.visible), static_cast<unsigned short>(p.minimised), p.tabGroup,
                  p.scale, extra);
    out->append(line);
}

// Compares the eleven values AppendLine writes. A field added to the line has to be added here as
// well, or FormatWindowLayout could leave out a line that still holds a difference.
bool SamePlacement(const WindowPlacement& a, const WindowPlacement& b) {
    return a.minimisedX == b.minimisedX && a.minimisedY == b.minimisedY && a.x == b.x && a.y == b.y &&
           a.width == b.width && a.height == b.height && a.tabGroup == b.tabGroup && a.scale == b.scale &&
           a.alphas == b.alphas && a.visible == b.visible && a.minimised == b.minimised;
}

}  // namespace

void AppendPlacementLine(std::string* out, const char* key, const WindowPlacement& p, const char* extra,
                         int32_t screenWidth, int32_t screenHeight) {
    if (!out || !key)
        return;
    if (!extra)
        extra = "";
    // Extra text keeps the line of an unsized window, since its values would be lost otherwise.
    // Chat and action-bar lines always have extras and so are always written.
    if (p.width == -1 && extra[0] == '\0')
        return;
    AppendLine(out, key, p, extra, screenWidth, screenHeight);
}

namespace {

// Gives, for example, ",rm0,rz2,mf4294967295" for the radar. The text is empty only for rows
// without a list, so a window row with extras is never left out for lack of a size.
std::string ExtraText(const LayoutKeyRow& row, WindowLayout& layout) {
    std::string text;
    char part[64];
    for (const LayoutExtra* e = row.extras; e && e->token; ++e) {
        const int64_t value = ExtraValue(*e, layout);
        std::snprintf(part, sizeof part, "%s%lld", e->token, static_cast<long long>(value));
        text += part;
    }
    return text;
}

void AppendOtherLines(std::string* out, const WindowLayout& layout, const LayoutWriteOptions& options,
                      LayoutLineKind kind) {
    // A given text replaces all kept lines of its kind, even when it is empty, which removes them
    // from the file. It is appended as it is, so it must bring its own line ends.
    if (const std::string* replacement = options.lines[static_cast<int>(kind)]) {
        out->append(*replacement);
        return;
    }
    for (const std::string& line : layout.Kept(kind)) {
        out->append(line);
        out->append("\r\n");
    }
}

}  // namespace

// The record is taken by non-const reference because the accessors in the extras lists need one;
// nothing in it is changed.
std::string FormatWindowLayout(WindowLayout& layout, const LayoutWriteOptions& options) {
    const int32_t w = options.screenWidth;
    const int32_t h = options.screenHeight;
    std::string out;
    char extra[512];
    WindowLayout unwritten;  // what a read finds for a window without a line
    // Uses the same function as ReadWindowLayoutFile, so a changed default automatically changes
    // which lines may be left out.
    SetLayoutReadDefaults(&unwritten, w);
    // The order of the rows in the table is the order of the lines in the file.
    for (const LayoutKeyRow& row : kLayoutKeyRows) {
        switch (row.kind) {
            case LayoutRowKind::kChat:
                for (const ChatWindowSettings& chat : layout.chatWindows) {
                    // The name has to come last, after "tn" and a blank: the value ends at that
                    // blank and the reader takes the remainder of the line as the name, inner
                    // blanks included. Only ",fl" is written for the filter, not the older ",fn".
                    std::snprintf(extra, sizeof extra, ",fl%u,cf%u,ch%d,do%hu,fm%hu,tm%hu,cn%hu,fs%d,tn %s",
                                  chat.filterFlags, chat.channelFlags, chat.channel,
                                  static_cast<unsigned short>(chat.options[0]),
                                  static_cast<unsigned short>(chat.options[1]),
                                  static_cast<unsigned short>(chat.options[2]),
                                  static_cast<unsigned short>(chat.options[3]), chat.fontSize, chat.name);
                    AppendPlacementLine(&out, row.key, chat.placement, extra, w, h);
                }
                break;
            case LayoutRowKind::kActionBar:
                // A read can bring in more than two bars, but those beyond the second are not
                // written back.
                for (size_t i = 0; i < layout.actionBars.size() && i < 2; ++i) {
                    const ActionBarSetting& bar = layout.actionBars[i];
                    std::snprintf(extra, sizeof extra, ",ar%hu,ac%hu,or%hu", bar.rows, bar.columns,
                                  static_cast<unsigned short>(bar.vertical));
                    AppendPlacementLine(&out, row.key, bar.placement, extra, w, h);
                }
                break;
            case LayoutRowKind::kHelpTips:
                // A default placement serves as filler, since the reader discards everything on
                // this line except ",tips".
                AppendPlacementLine(&out, row.key, WindowPlacement{}, ExtraText(row, layout).c_str(), w, h);
                break;
            case LayoutRowKind::kWindow: {
                // With the option off the line is left out whatever the placement holds, so the
                // next read finds this window at its defaults.
                if (row.guildWarOnly && !options.guildWar)
                    break;
                // Dereferenced unchecked: a new kWindow row needs its key in kWindowPlacementKeys
                // as well.
                const WindowPlacement& p = *layout.FindPlacement(row.key);
                const std::string extraText = ExtraText(row, layout);
                // An unsized window without extras is left out only when the reader brings back the same place
                // without its line: a line read with "wd-1" beside a position, an older line without a size, or a
                // window whose read default differs (the monitor's size) would otherwise lose what the player had.
                if (p.width == -1 && extraText.empty() && !SamePlacement(p, *unwritten.FindPlacement(row.key)))
                    AppendLine(&out, row.key, p, "", w, h);
                else
                    AppendPlacementLine(&out, row.key, p, extraText.c_str(), w, h);
                break;
            }
        }
    }
    // The enumerators' order sets the order of these last blocks, and a kind added before kCount
    // is written without a change here.
    for (int kind = 0; kind < static_cast<int>(LayoutLineKind::kCount); ++kind)
        AppendOtherLines(&out, layout, options, static_cast<LayoutLineKind>(kind));
    return out;
}
