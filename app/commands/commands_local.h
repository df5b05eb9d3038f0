// Helpers the world, render and diagnostic command handlers share: argument reading, replies into the issuing chat
// window, the command's target and the paths typed names may reach.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

#include "ui/chat/chat_command_handlers.h"

class Actor;
class ChatMgr;
class ChatWnd;
class GameWorld;
struct V3DSCENE;

namespace zxcmd {

// A reply line in the issuing window (empty sender, kind 13, colour 49); nothing without a window. At most 511
// characters of the formatted text.
void Reply(ChatWnd* window, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The leading integer of the text, in the C locale: false (and *value untouched) when there is none. Values
// past the int32 range are clamped to it.
bool LeadingInt(const char* text, int32_t* value);
// The leading number of the text: false (and *value untouched) when there is none or it is not finite.
bool LeadingFloat(const char* text, float* value);
// The integer "int" argument of a command: the leading integer, fallback for an empty text, 0 for text without one.
int32_t IntArgument(const char* text, int32_t fallback);
// Reads up to count whitespace-separated integers (clamped into int32) or numbers (finite only); the count read
// before the first word that is not one.
int ReadInts(const char* text, int32_t* out, int count);
int ReadFloats(const char* text, float* out, int count);
// A float turned into an integer of [low, high]: NaN gives low; out-of-range values the nearer bound.
int32_t ClampToInt(double value, int32_t low, int32_t high);

// The game world, its scene and the local player (null when absent; the player is never created here).
GameWorld* World();
V3DSCENE* WorldScene();
Actor* LocalPlayer();
// The world's current target when it is a character, else the local player.
Actor* TargetOrPlayer();
// The local player carries the server's privileged flag.
bool PlayerPrivileged();

// The player is in the world (the application's game state 11).
bool WorldStateInGame();

// The shadow cascades' near distance and blend of the "srange" command.
constexpr float kShadowSplitNear = 10.0f;
constexpr float kShadowSplitBlend = 0.5f;
// The "shadowrange" distances are held to this many metres.
constexpr float kMaxShadowRangeMetres = 1.0e6f;
// Mounts numbered by the server have UID high words from here on; "mountcolor" dyes them by request.
constexpr uint32_t kServerMountUid = 0xB0000000u;
// The mount's paint colour attribute.
constexpr int kMountColourAttribute = 191;
// The world's seasons are 0..kLastSeason.
constexpr int kLastSeason = 7;

// A relative path typed by the player: not empty, no "..", no absolute or drive prefix, no control characters.
bool IsSafeRelativePath(const char* path);
// The path on disk of a client-relative name written the Windows way ("Logs\\tex.txt").
std::string DiskPath(const char* name);

// The dump files, relative to the client's folder.
constexpr const char* kPrintObjFile = "Logs\\print_obj.txt";
constexpr const char* kTextureListFile = "Logs\\tex.txt";
constexpr const char* kTextureDumpFile = "texdump.txt";
constexpr const char* kOccluderDumpFile = "occdump.bin";
constexpr const char* kWidgetClassFile = "Logs\\classes.txt";

// ---- Handler tables -------------------------------------------------------------------------------------------------
using CommandHandler = ChatCommandHandler;
// A command's name, its entry in the chat's handler table and its handler.
struct NamedCommand {
    const char* name;
    CommandHandler ChatCommandHandlerTable::*slot;
    CommandHandler handler;
};
// Each file's handlers by command name.
const NamedCommand* WorldCommandTable(int* count);
const NamedCommand* RenderCommandTable(int* count);
const NamedCommand* DiagnosticCommandTable(int* count);
const NamedCommand* TuningCommandTable(int* count);
const NamedCommand* ScriptCommandTable(int* count);
// Fills the chat's entries of one of the tables above.
void InstallCommandTable(const NamedCommand* rows, int count);
// The handler of a name in the tables above (null when none).
CommandHandler FindCommandHandler(const char* name);

// ---- Test characters ("addactor") -----------------------------------------------------------------------------------
constexpr int kMaxTestActors = 1000;
constexpr double kTestActorSpacing = 100.0;
// A model whose name holds this marker makes a character with fixed looks and this name.
constexpr const char* kTestModelMarker = "_test";
constexpr const char* kTestActorName = "Test Actor";
struct TestActorGrid {
    int columns = 0, rows = 0;
    double heading = 0;  // tenths of a degree, facing back to the base
    struct Point {
        double xyz[3];
    };
    std::vector<Point> positions;  // before dropping onto the ground
};
// count (clamped to 1..kMaxTestActors) characters in a grid of isqrt(count) columns in front of the base, rows
// along the heading's forward vector, 10 units raised.
TestActorGrid LayoutTestActors(int count, const double base[3], float heading);
// Makes the test characters of an actor definition around the player; the number made.
int SpawnTestActors(int32_t modelId, int32_t number);

}  // namespace zxcmd
