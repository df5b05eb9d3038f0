// Argument reading, replies, targets and typed paths of the world, render and diagnostic command handlers.
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/commands/command_parse.h"
#include "app/commands/commands_local.h"
#include "app/login_flow.h"
#include "core/number_cast.h"
#include "game/entities/actor.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "platform/os/path.h"
#include "ui/chat/chat_window.h"

namespace zxcmd {

void Reply(ChatWnd* window, const char* format, ...) {
    if (!window)
        return;
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // The qualifier is needed: a plain Reply here would find this function again and call itself
    // with the finished line as its format.
    commands::Reply(window, line);
}

namespace {

// The scan stops at the terminating zero but does not test for null, so callers check the pointer
// or put "" in its place first.
const char* SkipBlanks(const char* p) {
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
        ++p;
    return p;
}

// One integer at p (strtol rules, C locale digits only); the end in *end; false when none.
bool ParseInt(const char* p, int32_t* value, const char** end) {
    char* stop = nullptr;
    errno = 0;
    // Parsed in 64 bits so that the clamp below can see the overflow: "3000000000" becomes
    // 2147483647. A number too long even for 64 bits comes back from strtoll at its own limit and
    // is clamped the same way.
    const long long parsed = std::strtoll(p, &stop, 10);
    if (stop == p)
        return false;
    *value = parsed > INT32_MAX ? INT32_MAX : parsed < INT32_MIN ? INT32_MIN : int32_t(parsed);
    *end = stop;
    return true;
}

// Infinity and NaN are refused, so "1e999", which overflows a double, fails. "1e39" still fits a
// double and is clamped to 3.4e38 instead. On failure neither output is written.
bool ParseFloat(const char* p, float* value, const char** end) {
    char* stop = nullptr;
    const double parsed = std::strtod(p, &stop);
    if (stop == p || !std::isfinite(parsed))
        return false;
    // Beyond the float range: the largest float of that sign.
    *value = parsed > 3.4e38 ? 3.4e38f : parsed < -3.4e38 ? -3.4e38f : float(parsed);
    *end = stop;
    return true;
}

}  // namespace

// The null test comes first because SkipBlanks reads the text at once. The end position is
// dropped, so "12abc" counts as 12.
bool LeadingInt(const char* text, int32_t* value) {
    const char* end = nullptr;
    return text && ParseInt(SkipBlanks(text), value, &end);
}

bool LeadingFloat(const char* text, float* value) {
    const char* end = nullptr;
    return text && ParseFloat(SkipBlanks(text), value, &end);
}

int32_t IntArgument(const char* text, int32_t fallback) {
    if (!text || !*SkipBlanks(text))
        return fallback;
    // LeadingInt leaves the value alone when it fails, so this zero is the answer for a text such
    // as "abc". Null and blank texts have already returned the fallback.
    int32_t value = 0;
    LeadingInt(text, &value);
    return value;
}

// Each number starts where the last one stopped, so "1 2 x" with a count of 3 returns 2 and leaves
// out[2] untouched. Blanks are skipped but not required: "1-2" reads as 1 and -2.
int ReadInts(const char* text, int32_t* out, int count) {
    int read = 0;
    const char* p = text ? text : "";
    while (read < count) {
        const char* end = nullptr;
        if (!ParseInt(SkipBlanks(p), &out[read], &end))
            break;
        ++read;
        p = end;
    }
    return read;
}

// Works as ReadInts does, and callers must likewise use only the entries below the returned count.
int ReadFloats(const char* text, float* out, int count) {
    int read = 0;
    const char* p = text ? text : "";
    while (read < count) {
        const char* end = nullptr;
        if (!ParseFloat(SkipBlanks(p), &out[read], &end))
            break;
        ++read;
        p = end;
    }
    return read;
}

int32_t ClampToInt(double value, int32_t low, int32_t high) {
    return ClampToInteger<int32_t>(value, low, high, low);
}

GameWorld* World() {
    return TheGameWorld();
}

V3DSCENE* WorldScene() {
    GameWorld* world = TheGameWorld();
    return world ? world->scene : nullptr;
}

Actor* LocalPlayer() {
    // The link's instance function may be unset, so it is tested before it is called.
    return PlayerLink().instance ? PlayerLink().instance() : nullptr;
}

Actor* TargetOrPlayer() {
    if (GameWorld* world = TheGameWorld()) {
        SceneInstance* target = world->target;
        // The cast to Actor rests on this test of the kind. Vehicles pass as well as characters; a
        // target of another kind falls through to the local player, which may be null.
        if (target && (target->kind == kEntityCharacter || target->kind == kEntityVehicle))
            return static_cast<Actor*>(target);
    }
    return LocalPlayer();
}

bool PlayerPrivileged() {
    const Actor* player = LocalPlayer();
    return player && (player->GetStateFlags() & 0x400u);
}

bool WorldStateInGame() {
    return LoginFlow().gameState == kGameInWorld;
}

// Writes only the entries its rows name and leaves the rest of the chat's table as it was. If two
// rows share a slot, the later one wins.
void InstallCommandTable(const NamedCommand* rows, int count) {
    ChatCommandHandlerTable& table = ChatCommandHandlers();
    for (int i = 0; i < count; ++i)
        table.*rows[i].slot = rows[i].handler;
}

CommandHandler FindCommandHandler(const char* name) {
    if (!name)
        return nullptr;
    // The tables are searched in this order and the first exact, case-sensitive match wins. They
    // are read directly, so the result does not depend on InstallCommandTable having run.
    for (const NamedCommand* (*table)(int*) : {WorldCommandTable, RenderCommandTable, DiagnosticCommandTable,
                                                          TuningCommandTable, ScriptCommandTable}) {
        int count = 0;
        const NamedCommand* rows = table(&count);
        for (int i = 0; i < count; ++i)
            if (!std::strcmp(rows[i].name, name))
                return rows[i].handler;
    }
    return nullptr;
}

bool IsSafeRelativePath(const char* path) {
    if (!path || !*path || path[0] == '/' || path[0] == '\\')
        return false;
    if (std::strchr(path, ':'))
        return false;  // drive letters and stream names
    const std::string normal = os::NormalizePath(path);
    size_t start = 0;
    // The bound includes the size itself so that a trailing slash is noticed: for "a/" the second
    // pass starts at 2, finds an empty part and refuses the path. For "a" the next start is 2,
    // past the size of 1, and the loop ends.
    while (start <= normal.size()) {
        size_t stop = normal.find('/', start);
        if (stop == std::string::npos)
            stop = normal.size();
        const std::string part = normal.substr(start, stop - start);
        if (part.empty() || !os::IsSafeFileName(part))
            return false;
        start = stop + 1;
    }
    return true;
}

std::string DiskPath(const char* name) {
    return os::ResolvePath(name);
}

}  // namespace zxcmd
