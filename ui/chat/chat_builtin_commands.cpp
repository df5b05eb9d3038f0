// The client's built-in slash commands: the one registration sequence, as data, and the chat's own handlers (help,
// new chat tab, font size, clearing a window).
#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gui/windows/game_window.h"
#include "ui/chat/chat_channel.h"
#include "ui/chat/chat_commands.h"
#include "ui/chat/chat_manager.h"
#include "ui/chat/chat_services.h"
#include "ui/chat/chat_window.h"

namespace {

// Turns a fixed table of rows into the chat's slash commands and supplies the few handlers the
// chat runs itself. ChatMgr::RegisterBuiltinCommands walks the rows, resolves a row's availability
// to a predicate and its handler to a function here or an entry of the shared handler table, and
// passes both to RegisterCommand. That entry is read during the walk, so the shared table has to
// be filled beforehand. Opening a tab takes the longest path: the handler calls
// ChatMgr::OpenChatTab, which creates the tab, gives it a filter or a named channel and merges it
// into the group of the window it was given.
enum Availability : uint8_t { kEveryone, kDeveloper, kPrivileged, kAuction, kNever, kCar };
// Indexed by Availability, so the entries keep the enumerators' order: kEveryone is 0 and gives
// the null predicate, kCar is 5 and gives IsCarCommandAvailable. A new enumerator needs its
// predicate at the same position, or the rows using it would read a wrong entry or run past the
// end of the array.
constexpr CommandAvailability kPredicates[] = {
    nullptr, IsDeveloperOrSpecial2, IsPrivilegedPlayer, IsAuctionWindowAllowed, NeverAvailable, IsCarCommandAvailable};

// Bits of BuiltinRow::flags, each tested on its own with &, so a row may combine them. A further
// flag takes the next free power of two, 8; the uint8_t has room up to 128.
enum RowFlags : uint8_t {
    kUnlisted = 1,         // kept out of its category's help listing
    kDuelingOnly = 2,      // registered only when the configuration has "Dueling" on
    // The row's own name is empty and unused in this case. RegisterBuiltinCommands takes the
    // command names from the channels that exist when it runs, so the one row yields between zero
    // and eight commands.
    kChannelCommands = 4,  // stands for one command per channel of kinds 0-6 and the officer channel (kind 12)
};

// One line of the command table. The rows are positional initializers, so the field order here is
// part of the table's format: swapping two fields of the same type, such as shortHelp and
// longHelp, would still compile and mix up the texts. The strings are literals, so the pointers
// stay valid for the whole run.
struct BuiltinRow {
    // Handed to RegisterCommand as written, capitals included, as in BuildGraph. It is kept apart
    // from the handler field's name because a command word need not be a C++ identifier: exit! is
    // served by exit_bang, and friend and goto are keywords, so their fields are friend_ and
    // goto_.
    const char* name;
    const char* category;
    // A pointer to a member rather than to a function: the constant row fixes only which entry of
    // the handler table to read, and the function stored there is fetched during registration.
    ChatCommandHandler ChatCommandHandlerTable::*slot;  // null: the chat's own handler, or none (the line goes out)
    // Set for the five commands handled in this file: help, chat, fontsize, chatclear and
    // chatsave. Those rows leave slot null; if a row ever set both, this one would win.
    ChatCommandHandler own;
    // Passed on to RegisterCommand without being acted on here, and true for commands such as
    // tell, friend and fontsize. The channel row's value is not read, as its commands are
    // registered with a literal false.
    bool needsArguments;
    // An index into kPredicates, not a predicate itself. A category may carry a predicate of its
    // own besides: the car rows are kCar and the car category gets IsCarCommandAvailable as well,
    // so a change to who may use such commands has to be made in both places.
    Availability availability;
    // Null for a command without the text, as with gear or fog, and the null reaches
    // RegisterCommand as it is. The two texts are independent of each other: soundocclusion has a
    // long one and no short one.
    const char* shortHelp;
    const char* longHelp;
    uint8_t flags;
};

// The help row does not require arguments, so a bare help command comes this way too, and telling
// it from help on a given topic is left to ChatMgr::ShowHelp.
void ShowHelpCommand(ChatMgr* mgr, ChatWnd* window, const char* args, intptr_t) {
    mgr->ShowHelp(window, args);
}

// Since strtol skips leading blanks and stops at the first character that does not belong to the
// number, "12pt" gives 12 and a plain word gives 0, which goes on to the window like any other
// number. It needs a real string to read; the fontsize row is marked needsArguments.
void FontSizeCommand(ChatMgr*, ChatWnd* window, const char* args, intptr_t) {
    // The window clamps the size to its range; the typed number is bounded first so no overflow reaches it.
    const long points = std::strtol(args, nullptr, 10);
    // The bound has to come before the cast. Where long has 64 bits, 4294967308 would narrow to 12
    // and pass for an ordinary size, while here it becomes 1000. In the same way -5000 becomes
    // -1000, and 12 stays 12. A number too big even for long comes back from strtol as the largest
    // or smallest long, which the same bound catches.
    window->SetFontSize(int32_t(points < -1000 ? -1000 : points > 1000 ? 1000 : points), true);
}

// The manager and the text typed after the command are ignored. ClearView is called on the one
// window passed in and on no other tab.
void ClearChatCommand(ChatMgr*, ChatWnd* window, const char*, intptr_t) {
    window->ClearView();
}

// Like ClearChatCommand, this acts on the single window passed in. A file name typed after
// chatsave has no effect, because the argument text is not read and SaveLog is given none.
void SaveChatCommand(ChatMgr*, ChatWnd* window, const char*, intptr_t) {
    window->SaveLog();
}

// The chat row allows the command without arguments, so OpenChatTab has to tell three cases apart:
// no text, a text that picks a filter, and a text that becomes a channel name.
void OpenChatCommand(ChatMgr* mgr, ChatWnd* window, const char* args, intptr_t) {
    mgr->OpenChatTab(window, args);
}

// clang-format off
const BuiltinRow kBuiltinCommands[] = {
    // general
    {"dumpobjlist", "general", &ChatCommandHandlerTable::dumpobjlist, nullptr, false, kNever, nullptr, nullptr, 0},
    {"dumpcharmodels", "general", &ChatCommandHandlerTable::dumpcharmodels, nullptr, false, kNever, nullptr, nullptr, 0},
    {"keymap_load", "general", &ChatCommandHandlerTable::keymap_load, nullptr, false, kDeveloper, "Load keymap.", "Load the default and user keymaps.", 0},
    {"keymap_save", "general", &ChatCommandHandlerTable::keymap_save, nullptr, false, kDeveloper, "Save keymap.", "Save the user keymap file.", 0},
    {"timewaster", "general", &ChatCommandHandlerTable::timewaster, nullptr, true, kDeveloper, "Time wasting value in ms.", "Waste n number of milliseconds per frame", 0},
    {"timescale", "general", &ChatCommandHandlerTable::timescale, nullptr, true, kDeveloper, "Time scale [0.0-1.0].", "Make game time run as a percentage of actual time.", 0},
    {"iprof_pause", "general", &ChatCommandHandlerTable::iprof_pause, nullptr, false, kDeveloper, "Toggle IProf pause", "This is a toggle for the IProf update(always you to pause the update)", 0},
    {"lang", "general", &ChatCommandHandlerTable::lang, nullptr, false, kDeveloper, "Change UI Language", nullptr, 0},
    {"addactor", "general", &ChatCommandHandlerTable::addactor, nullptr, true, kDeveloper, nullptr, nullptr, 0},
    {"addobject", "general", &ChatCommandHandlerTable::addobject, nullptr, true, kDeveloper, nullptr, nullptr, 0},
    {"auc_window", "general", &ChatCommandHandlerTable::auc_window, nullptr, false, kAuction, "Shows the aucion window", nullptr, 0},
    {"hardwarecursor", "general", &ChatCommandHandlerTable::hardwarecursor, nullptr, false, kEveryone, "0 - disable hardware cursor, 1 - default", nullptr, 0},
    {"achieve", "general", &ChatCommandHandlerTable::achieve, nullptr, false, kDeveloper, "Shows the achievement window", nullptr, 0},
    {"achcomplete", "general", &ChatCommandHandlerTable::achcomplete, nullptr, true, kDeveloper, "Completes the achievement specified", nullptr, 0},
    {"autotime", "general", &ChatCommandHandlerTable::autotime, nullptr, true, kDeveloper, nullptr, nullptr, 0},
    {"challenge", "general", &ChatCommandHandlerTable::challenge, nullptr, false, kEveryone, "Challenge another player to a duel", "Challenges your target to a duel (or you may enter a name)", kDuelingOnly},
    {"duel", "general", &ChatCommandHandlerTable::duel, nullptr, false, kEveryone, "Challenge another player to a duel", "Challenges your target to a duel (or you may enter a name)", kDuelingOnly},
    {"feduels", "general", &ChatCommandHandlerTable::feduels, nullptr, false, kDeveloper, nullptr, nullptr, kDuelingOnly},
    {"changename", "general", &ChatCommandHandlerTable::changename, nullptr, false, kDeveloper, nullptr, nullptr, 0},
    {"colorpreview", "general", &ChatCommandHandlerTable::colorpreview, nullptr, false, kDeveloper, nullptr, nullptr, 0},
    {"flash", "general", &ChatCommandHandlerTable::flash, nullptr, true, kDeveloper, nullptr, nullptr, 0},
    {"friend", "general", &ChatCommandHandlerTable::friend_, nullptr, true, kEveryone, "Manages your friends list", "Allows you to manage your friends list with sub-commands:\n/friend add <name>\n/friend del <name>\n/friend list\n/friend clear", 0},
    {"ignore", "general", &ChatCommandHandlerTable::ignore, nullptr, true, kEveryone, "Manages your ignore list", "Allows you to manage your ignore list with sub-commands:\n/ignore add <name>\n/ignore del <name>\n/ignore list\n/ignore clear", 0},
    {"gametime", "general", &ChatCommandHandlerTable::gametime, nullptr, true, kDeveloper, nullptr, nullptr, 0},
    {"gear", "general", &ChatCommandHandlerTable::gear, nullptr, true, kDeveloper, nullptr, nullptr, 0},
    {"goto", "general", &ChatCommandHandlerTable::goto_, nullptr, true, kDeveloper, nullptr, nullptr, 0},
    {"help", "general", nullptr, ShowHelpCommand, false, kEveryone, "Displays help for chat commands", nullptr, 0},
    {"icon", "general", &ChatCommandHandlerTable::icon, nullptr, true, kDeveloper, nullptr, nullptr, 0},
    {"model", "general", &ChatCommandHandlerTable::model, nullptr, true, kDeveloper, nullptr, nullptr, 0},
    {"npc", "general", &ChatCommandHandlerTable::npc, nullptr, false, kDeveloper, nullptr, nullptr, 0},
    {"pick", "general", &ChatCommandHandlerTable::pick, nullptr, false, kDeveloper, nullptr, nullptr, 0},
    {"print_obj", "general", &ChatCommandHandlerTable::print_obj, nullptr, false, kDeveloper, nullptr, nullptr, 0},
    {"remove", "general", &ChatCommandHandlerTable::remove, nullptr, false, kDeveloper, nullptr, nullptr, 0},
    {"sacksize", "general", &ChatCommandHandlerTable::sacksize, nullptr, true, kDeveloper, nullptr, nullptr, 0},
    {"trade", "general", &ChatCommandHandlerTable::trade, nullptr, false, kDeveloper, nullptr, nullptr, 0},
    {"theme", "general", &ChatCommandHandlerTable::theme, nullptr, true, kDeveloper, nullptr, nullptr, 0},
    {"vaultsize", "general", &ChatCommandHandlerTable::vaultsize, nullptr, true, kDeveloper, nullptr, nullptr, 0},
    {"tip", "general", &ChatCommandHandlerTable::tip, nullptr, true, kDeveloper, nullptr, nullptr, 0},
    {"trigger", "general", &ChatCommandHandlerTable::trigger, nullptr, true, kDeveloper, nullptr, nullptr, 0},
    {"bug", "general", &ChatCommandHandlerTable::bug, nullptr, false, kEveryone, "Opens the bug submission page", nullptr, 0},
    {"support", "general", &ChatCommandHandlerTable::support, nullptr, false, kEveryone, "Opens the support page", nullptr, 0},
    {"time", "general", &ChatCommandHandlerTable::time, nullptr, false, kEveryone, "Displays the current game time", nullptr, 0},
    {"version", "general", &ChatCommandHandlerTable::version, nullptr, false, kEveryone, "Displays the client and server version", nullptr, 0},
    {"timesync", "general", &ChatCommandHandlerTable::timesync, nullptr, false, kEveryone, "Syncs game time with the server", nullptr, 0},
    {"phone", "general", &ChatCommandHandlerTable::phone, nullptr, false, kEveryone, nullptr, nullptr, kUnlisted},
    {"shadowmin", "general", &ChatCommandHandlerTable::shadowmin, nullptr, true, kDeveloper, nullptr, nullptr, 0},
    {"shadowrange", "general", &ChatCommandHandlerTable::shadowrange, nullptr, true, kDeveloper, nullptr, nullptr, 0},
    {"restore", "general", nullptr, nullptr, false, kDeveloper, "Sends you to your regen chamber", nullptr, 0},
    {"share", "general", nullptr, nullptr, false, kDeveloper, "Share missions with teammates", nullptr, 0},
    {"who", "general", nullptr, nullptr, false, kEveryone, "Shows Playerlist", nullptr, 0},
    {"tinvite", "general", &ChatCommandHandlerTable::tinvite, nullptr, true, kEveryone, "Invites a player to your team", "Usage: /tinvite <name>", 0},
    {"BuildGraph", "general", &ChatCommandHandlerTable::BuildGraph, nullptr, false, kDeveloper, nullptr, nullptr, 0},
    {"waypoint", "general", &ChatCommandHandlerTable::waypoint, nullptr, false, kEveryone, "Save Position as current user waypoint", nullptr, 0},
    {"bloodsports", "general", &ChatCommandHandlerTable::bloodsports, nullptr, false, kDeveloper, nullptr, nullptr, 0},
    {"blood2", "general", &ChatCommandHandlerTable::blood2, nullptr, true, kDeveloper, nullptr, nullptr, 0},
    {"miniui", "general", &ChatCommandHandlerTable::miniui, nullptr, true, kDeveloper, nullptr, nullptr, 0},
    {"redgear", "general", &ChatCommandHandlerTable::redgear, nullptr, true, kDeveloper, nullptr, nullptr, 0},
    {"bluegear", "general", &ChatCommandHandlerTable::bluegear, nullptr, true, kDeveloper, nullptr, nullptr, 0},
    {"mountcolor", "general", &ChatCommandHandlerTable::mountcolor, nullptr, true, kDeveloper, nullptr, nullptr, 0},
    {"achexport", "general", &ChatCommandHandlerTable::achexport, nullptr, false, kDeveloper, nullptr, nullptr, 0},
    {"xmldocument", "general", &ChatCommandHandlerTable::xmldocument, nullptr, false, kDeveloper, nullptr, nullptr, 0},
    // chat
    {"chat", "chat", nullptr, OpenChatCommand, false, kEveryone, "Opens new chat window", nullptr, 0},
    {"", "chat", nullptr, nullptr, false, kEveryone, "Changes the current channel", nullptr, kChannelCommands},
    {"tell", "chat", nullptr, nullptr, true, kEveryone, "Sends a private message", nullptr, 0},
    {"whisper", "chat", nullptr, nullptr, true, kEveryone, "Sends a private message", nullptr, 0},
    {"fontsize", "chat", nullptr, FontSizeCommand, true, kEveryone, "Sets the chat window font size", "Enter size (8 to 36)", 0},
    {"chatclear", "chat", nullptr, ClearChatCommand, false, kEveryone, "Clears the chat display", nullptr, 0},
    {"chatsave", "chat", nullptr, SaveChatCommand, false, kEveryone, "Save the chat to a file", nullptr, 0},
    {"chatglobal", "chat", &ChatCommandHandlerTable::chatglobal, nullptr, true, kDeveloper, "(Dis)allows the global chat filter", "0 off 1 on", 0},
    {"chatglobal1", "chat", &ChatCommandHandlerTable::chatglobal1, nullptr, true, kDeveloper, "(Dis)allows the global1 chat filter", "0 off 1 on", 0},
    {"chatglobal2", "chat", &ChatCommandHandlerTable::chatglobal2, nullptr, true, kDeveloper, "(Dis)allows the global2 chat filter", "0 off 1 on", 0},
    {"chatsector", "chat", &ChatCommandHandlerTable::chatsector, nullptr, true, kDeveloper, "(Dis)allows the sector chat filter", "0 off 1 on", 0},
    {"chatcolors", "chat", &ChatCommandHandlerTable::chatcolors, nullptr, false, kEveryone, "Allows you to edit chat channel colors", nullptr, 0},
    // system
    {"dbgcamera", "system", &ChatCommandHandlerTable::dbgcamera, nullptr, true, kDeveloper, nullptr, nullptr, 0},
    {"classes", "system", &ChatCommandHandlerTable::classes, nullptr, false, kDeveloper, nullptr, nullptr, 0},
    {"debug", "system", &ChatCommandHandlerTable::debug, nullptr, false, kDeveloper, nullptr, nullptr, 0},
    {"exit", "system", &ChatCommandHandlerTable::exit, nullptr, false, kEveryone, "Returns to Character Select Screen", nullptr, 0},
    {"exit!", "system", &ChatCommandHandlerTable::exit_bang, nullptr, false, kEveryone, "Returns to Character Select Screen", "The exit! command will return to the character select screen even if the server is not responding to the exit command", 0},
    {"exit!!", "system", &ChatCommandHandlerTable::exit_bangbang, nullptr, false, kEveryone, "Exits Application", nullptr, 0},
    {"fps", "system", &ChatCommandHandlerTable::fps, nullptr, true, kPrivileged, nullptr, nullptr, 0},
    {"heapchk", "system", &ChatCommandHandlerTable::heapchk, nullptr, false, kPrivileged, nullptr, nullptr, 0},
    {"loc", "system", &ChatCommandHandlerTable::loc, nullptr, false, kEveryone, "Display your location", nullptr, 0},
    {"loglevel", "system", &ChatCommandHandlerTable::loglevel, nullptr, true, kEveryone, "Sets the loglevel", nullptr, 0},
    {"lua", "system", &ChatCommandHandlerTable::lua, nullptr, true, kDeveloper, "syntax: lua <script_name> script_name should be the name a a scipt file in the scripts folder.", nullptr, 0},
    {"lt", "system", &ChatCommandHandlerTable::lt, nullptr, true, kDeveloper, "syntax: lt <script_name> script_name should be the name a a scipt file in the scripts folder.", nullptr, 0},
    {"kt", "system", &ChatCommandHandlerTable::kt, nullptr, true, kDeveloper, "syntax: kt <script_name> if the script of this name is running it will set the global bQuit flag", nullptr, 0},
    {"lp", "system", &ChatCommandHandlerTable::lp, nullptr, true, kDeveloper, "syntax: lp <script_id>", nullptr, 0},
    // graphics
    {"alight", "graphics", &ChatCommandHandlerTable::alight, nullptr, true, kDeveloper, nullptr, nullptr, 0},
    {"cloth", "graphics", &ChatCommandHandlerTable::cloth, nullptr, false, kDeveloper, nullptr, nullptr, 0},
    {"cloud", "graphics", &ChatCommandHandlerTable::cloud, nullptr, true, kDeveloper, nullptr, nullptr, 0},
    {"cloudlight", "graphics", &ChatCommandHandlerTable::cloudlight, nullptr, true, kDeveloper, nullptr, nullptr, 0},
    {"cloudshadow", "graphics", &ChatCommandHandlerTable::cloudshadow, nullptr, true, kDeveloper, nullptr, nullptr, 0},
    {"cull", "graphics", &ChatCommandHandlerTable::cull, nullptr, false, kDeveloper, nullptr, nullptr, 0},
    {"cutter", "graphics", &ChatCommandHandlerTable::cutter, nullptr, false, kDeveloper, nullptr, nullptr, 0},
    {"dynbump", "graphics", &ChatCommandHandlerTable::dynbump, nullptr, false, kDeveloper, nullptr, nullptr, 0},
    {"treeshadow_disp", "graphics", &ChatCommandHandlerTable::treeshadow_disp, nullptr, false, kDeveloper, nullptr, nullptr, 0},
    {"rendertreebillboards", "graphics", &ChatCommandHandlerTable::rendertreebillboards, nullptr, false, kDeveloper, nullptr, nullptr, 0},
    {"enable", "graphics", &ChatCommandHandlerTable::enable, nullptr, false, kDeveloper, nullptr, nullptr, 0},
    {"finger", "graphics", &ChatCommandHandlerTable::finger, nullptr, true, kDeveloper, nullptr, nullptr, 0},
    {"fog", "graphics", &ChatCommandHandlerTable::fog, nullptr, true, kDeveloper, nullptr, nullptr, 0},
    {"fogdensity", "graphics", &ChatCommandHandlerTable::fogdensity, nullptr, true, kDeveloper, nullptr, nullptr, 0},
    {"forced", "graphics", &ChatCommandHandlerTable::forced, nullptr, false, kDeveloper, nullptr, nullptr, 0},
    {"fx", "graphics", &ChatCommandHandlerTable::fx, nullptr, false, kDeveloper, nullptr, nullptr, 0},
    {"genmap", "graphics", &ChatCommandHandlerTable::genmap, nullptr, true, kDeveloper, nullptr, nullptr, 0},
    {"ipc", "graphics", &ChatCommandHandlerTable::ipc, nullptr, false, kDeveloper, nullptr, nullptr, 0},
    {"ssao", "graphics", &ChatCommandHandlerTable::ssao, nullptr, false, kDeveloper, nullptr, nullptr, 0},
    {"ssaowidth", "graphics", &ChatCommandHandlerTable::ssaowidth, nullptr, false, kDeveloper, nullptr, nullptr, 0},
    {"dof", "graphics", &ChatCommandHandlerTable::dof, nullptr, false, kDeveloper, nullptr, nullptr, 0},
    {"vumeter", "graphics", &ChatCommandHandlerTable::vumeter, nullptr, false, kDeveloper, nullptr, nullptr, 0},
    {"loadwater", "graphics", &ChatCommandHandlerTable::loadwater, nullptr, false, kDeveloper, nullptr, nullptr, 0},
    {"savewater", "graphics", &ChatCommandHandlerTable::savewater, nullptr, false, kDeveloper, nullptr, nullptr, 0},
    {"glare", "graphics", &ChatCommandHandlerTable::glare, nullptr, false, kDeveloper, nullptr, nullptr, 0},
    {"glarethreshold", "graphics", &ChatCommandHandlerTable::glarethreshold, nullptr, true, kDeveloper, nullptr, nullptr, 0},
    {"gpuskin", "graphics", &ChatCommandHandlerTable::gpuskin, nullptr, false, kDeveloper, nullptr, nullptr, 0},
    {"terrmod", "graphics", &ChatCommandHandlerTable::terrmod, nullptr, false, kDeveloper, nullptr, nullptr, 0},
    {"leaf", "graphics", &ChatCommandHandlerTable::leaf, nullptr, true, kDeveloper, nullptr, nullptr, 0},
    {"letterbox", "graphics", &ChatCommandHandlerTable::letterbox, nullptr, true, kEveryone, "Sets up letterbox display", "Enter height of edge", 0},
    {"lightvol", "graphics", &ChatCommandHandlerTable::lightvol, nullptr, true, kDeveloper, nullptr, nullptr, 0},
    {"lightvoldir", "graphics", &ChatCommandHandlerTable::lightvoldir, nullptr, true, kDeveloper, nullptr, nullptr, 0},
    {"objlod", "graphics", &ChatCommandHandlerTable::objlod, nullptr, false, kDeveloper, nullptr, nullptr, 0},
    {"margin", "graphics", &ChatCommandHandlerTable::margin, nullptr, true, kEveryone, "Adds margins to the display", "Enter width of edge", 0},
    {"matfx", "graphics", &ChatCommandHandlerTable::matfx, nullptr, true, kDeveloper, nullptr, nullptr, 0},
    {"occluder", "graphics", &ChatCommandHandlerTable::occluder, nullptr, false, kDeveloper, nullptr, nullptr, 0},
    {"occtest", "graphics", &ChatCommandHandlerTable::occtest, nullptr, false, kDeveloper, nullptr, nullptr, 0},
    {"occvis", "graphics", &ChatCommandHandlerTable::occvis, nullptr, false, kDeveloper, nullptr, nullptr, 0},
    {"occdump", "graphics", &ChatCommandHandlerTable::occdump, nullptr, false, kDeveloper, nullptr, nullptr, 0},
    {"particle", "graphics", &ChatCommandHandlerTable::particle, nullptr, true, kDeveloper, nullptr, nullptr, 0},
    {"lnormal", "graphics", &ChatCommandHandlerTable::lnormal, nullptr, false, kDeveloper, nullptr, nullptr, 0},
    {"play", "graphics", &ChatCommandHandlerTable::play, nullptr, true, kDeveloper, nullptr, nullptr, 0},
    {"play1", "graphics", &ChatCommandHandlerTable::play1, nullptr, true, kDeveloper, nullptr, nullptr, 0},
    {"scache", "graphics", &ChatCommandHandlerTable::scache, nullptr, true, kDeveloper, nullptr, nullptr, 0},
    {"screenshot", "graphics", &ChatCommandHandlerTable::screenshot, nullptr, false, kDeveloper, nullptr, nullptr, 0},
    {"season", "graphics", &ChatCommandHandlerTable::season, nullptr, true, kDeveloper, nullptr, nullptr, 0},
    {"shader", "graphics", &ChatCommandHandlerTable::shader, nullptr, false, kDeveloper, nullptr, nullptr, 0},
    {"shadowcull", "graphics", &ChatCommandHandlerTable::shadowcull, nullptr, false, kDeveloper, nullptr, nullptr, 0},
    {"sunshaft", "graphics", &ChatCommandHandlerTable::sunshaft, nullptr, false, kDeveloper, nullptr, nullptr, 0},
    {"shadowmap", "graphics", &ChatCommandHandlerTable::shadowmap, nullptr, false, kDeveloper, nullptr, nullptr, 0},
    {"shadow2", "graphics", &ChatCommandHandlerTable::shadow2, nullptr, false, kDeveloper, nullptr, nullptr, 0},
    {"stopfx", "graphics", &ChatCommandHandlerTable::stopfx, nullptr, false, kEveryone, nullptr, nullptr, 0},
    {"terrdepth", "graphics", &ChatCommandHandlerTable::terrdepth, nullptr, true, kDeveloper, nullptr, nullptr, 0},
    {"terrdetail", "graphics", &ChatCommandHandlerTable::terrdetail, nullptr, true, kDeveloper, nullptr, nullptr, 0},
    {"terrain", "graphics", &ChatCommandHandlerTable::terrain, nullptr, true, kDeveloper, nullptr, nullptr, 0},
    {"objects", "graphics", &ChatCommandHandlerTable::objects, nullptr, true, kDeveloper, nullptr, nullptr, 0},
    {"texcache", "graphics", &ChatCommandHandlerTable::texcache, nullptr, false, kDeveloper, nullptr, nullptr, 0},
    {"texrange", "graphics", &ChatCommandHandlerTable::texrange, nullptr, false, kDeveloper, nullptr, nullptr, 0},
    {"texdump", "graphics", &ChatCommandHandlerTable::texdump, nullptr, false, kDeveloper, nullptr, nullptr, 0},
    {"toon", "graphics", &ChatCommandHandlerTable::toon, nullptr, false, kDeveloper, nullptr, nullptr, 0},
    {"vcolor", "graphics", &ChatCommandHandlerTable::vcolor, nullptr, false, kDeveloper, nullptr, nullptr, 0},
    {"wind", "graphics", &ChatCommandHandlerTable::wind, nullptr, true, kDeveloper, nullptr, nullptr, 0},
    {"bone", "graphics", &ChatCommandHandlerTable::bone, nullptr, true, kDeveloper, nullptr, nullptr, 0},
    {"fov", "graphics", &ChatCommandHandlerTable::fov, nullptr, true, kPrivileged, nullptr, nullptr, 0},
    {"sbias", "graphics", &ChatCommandHandlerTable::sbias, nullptr, true, kDeveloper, nullptr, nullptr, 0},
    {"srange", "graphics", &ChatCommandHandlerTable::srange, nullptr, true, kDeveloper, nullptr, nullptr, 0},
    {"skyreload", "graphics", &ChatCommandHandlerTable::skyreload, nullptr, false, kDeveloper, nullptr, nullptr, 0},
    {"storm", "graphics", &ChatCommandHandlerTable::storm, nullptr, false, kDeveloper, nullptr, nullptr, 0},
    {"loadlight", "graphics", &ChatCommandHandlerTable::loadlight, nullptr, false, kDeveloper, nullptr, nullptr, 0},
    {"loadcolor", "graphics", &ChatCommandHandlerTable::loadcolor, nullptr, false, kDeveloper, nullptr, nullptr, 0},
    {"lightstate", "graphics", &ChatCommandHandlerTable::lightstate, nullptr, false, kDeveloper, nullptr, nullptr, 0},
    {"recoilvalues", "graphics", &ChatCommandHandlerTable::recoilvalues, nullptr, false, kDeveloper, nullptr, nullptr, 0},
    {"tracerspeed", "graphics", &ChatCommandHandlerTable::tracerspeed, nullptr, false, kPrivileged, nullptr, nullptr, 0},
    {"texdump", "graphics", &ChatCommandHandlerTable::texdump, nullptr, false, kDeveloper, nullptr, nullptr, 0},
    {"softpart", "graphics", &ChatCommandHandlerTable::softpart, nullptr, false, kDeveloper, nullptr, nullptr, 0},
    // stances
    {"fly", "stances", &ChatCommandHandlerTable::fly, nullptr, false, kPrivileged, nullptr, nullptr, 0},
    {"lounge", "stances", &ChatCommandHandlerTable::lounge, nullptr, false, kEveryone, "Switches to this stance", nullptr, 0},
    {"sit", "stances", &ChatCommandHandlerTable::sit, nullptr, false, kEveryone, "Switches to this stance", nullptr, 0},
    {"sitchair", "stances", &ChatCommandHandlerTable::sitchair, nullptr, false, kEveryone, "Switches to this stance", nullptr, 0},
    {"sleep", "stances", &ChatCommandHandlerTable::sleep, nullptr, false, kEveryone, "Switches to this stance", nullptr, 0},
    {"squat", "stances", &ChatCommandHandlerTable::squat, nullptr, false, kEveryone, "Switches to this stance", nullptr, 0},
    {"stand", "stances", &ChatCommandHandlerTable::stand, nullptr, false, kEveryone, "Switches to the upright stance", nullptr, 0},
    // status
    {"afk", "status", &ChatCommandHandlerTable::afk, nullptr, false, kEveryone, "Toggles Away From Keyboard", nullptr, 0},
    {"lft", "status", &ChatCommandHandlerTable::lft, nullptr, false, kEveryone, "Toggles Looking For Team", nullptr, 0},
    {"pvp", "status", &ChatCommandHandlerTable::pvp, nullptr, false, kEveryone, "Toggles PvP flag", nullptr, 0},
    // camera
{"aim_lr", "camera", &ChatCommandHandlerTable::aim_lr, nullptr, false, kDeveloper, "Set the player's aiming l/r %", "Set the player's aiming percentage left/right [0,1] 0 = full left 1 = full right", 0},
    {"aim_ud", "camera", &ChatCommandHandlerTable::aim_ud, nullptr, false, kDeveloper, "Set the player's aiming u/d %", "Set the player's aiming percentage up/down [0,1] 0 = full up 1 = full down", 0},
    {"gow_off_up", "camera", &ChatCommandHandlerTable::gow_off_up, nullptr, false, kDeveloper, "Set GOW camera offset Up/Down", "Set the GOW style camera's offset from the eyepoint in the z-axis(vertical)", 0},
    {"gow_off_rt", "camera", &ChatCommandHandlerTable::gow_off_rt, nullptr, false, kDeveloper, "Set GOW camera offset Right/Left", "Set the GOW style camera's offset from the eyepoint horizontally.", 0},
    {"gow_shoulder_off_up", "camera", &ChatCommandHandlerTable::gow_shoulder_off_up, nullptr, false, kDeveloper, "Set GOW shoulder offset Up/Down", "Set the GOW style camera's offset to the shoulder from the eyepoint in the z-axis(vertical)", 0},
    {"gow_shoulder_off_rt", "camera", &ChatCommandHandlerTable::gow_shoulder_off_rt, nullptr, false, kDeveloper, "Set GOW shoulder offset Right/Left", "Set the GOW style camera's offset to the shoulder from the eyepoint horizontally.", 0},
    {"gow_angle_percent", "camera", &ChatCommandHandlerTable::gow_angle_percent, nullptr, false, kDeveloper, "Set the GOW camera angle percentage", "Set the GOW style camera's angle as a percentage between straight back and parallel w/the left edge of the frustum.", 0},
    // car
    {"cardamper", "car", &ChatCommandHandlerTable::cardamper, nullptr, true, kCar, nullptr, nullptr, 0},
    {"cargravity", "car", &ChatCommandHandlerTable::cargravity, nullptr, true, kCar, nullptr, nullptr, 0},
    {"carmasscenter", "car", &ChatCommandHandlerTable::carmasscenter, nullptr, true, kCar, nullptr, nullptr, 0},
    {"carmaxspeed", "car", &ChatCommandHandlerTable::carmaxspeed, nullptr, true, kCar, nullptr, nullptr, 0},
    {"carparticles", "car", &ChatCommandHandlerTable::carparticles, nullptr, false, kCar, nullptr, nullptr, 0},
    {"carspring", "car", &ChatCommandHandlerTable::carspring, nullptr, true, kCar, nullptr, nullptr, 0},
    {"carsteering", "car", &ChatCommandHandlerTable::carsteering, nullptr, true, kCar, nullptr, nullptr, 0},
    {"carshowpredictor", "car", &ChatCommandHandlerTable::carshowpredictor, nullptr, true, kCar, nullptr, nullptr, 0},
    {"carmousesteer", "car", &ChatCommandHandlerTable::carmousesteer, nullptr, false, kCar, "Sets mouse steering values threshold slowX fastX", nullptr, 0},
    // physics
    {"physics", "physics", &ChatCommandHandlerTable::physics, nullptr, false, kDeveloper, nullptr, nullptr, 0},
    {"bulletforce", "physics", &ChatCommandHandlerTable::bulletforce, nullptr, true, kDeveloper, nullptr, nullptr, 0},
    {"togglerendermethod", "physics", &ChatCommandHandlerTable::togglerendermethod, nullptr, false, kDeveloper, nullptr, nullptr, 0},
    {"dbgragdoll", "physics", &ChatCommandHandlerTable::dbgragdoll, nullptr, false, kDeveloper, nullptr, nullptr, 0},
    {"physicstimescale", "physics", &ChatCommandHandlerTable::physicstimescale, nullptr, true, kDeveloper, nullptr, nullptr, 0},
    {"vrd", "physics", &ChatCommandHandlerTable::vrd, nullptr, false, kDeveloper, nullptr, nullptr, 0},
    {"tracefilter", "physics", &ChatCommandHandlerTable::tracefilter, nullptr, false, kDeveloper, nullptr, nullptr, 0},
    // predictor
    {"showpredictor", "predictor", &ChatCommandHandlerTable::showpredictor, nullptr, true, kDeveloper, "Shows predictor state", "0 off 1 on", 0},
    {"newpredictor", "predictor", &ChatCommandHandlerTable::newpredictor, nullptr, true, kDeveloper, "Turns on/off new prediction routines", "0 off 1 on", 0},
    {"precord", "predictor", &ChatCommandHandlerTable::precord, nullptr, true, kDeveloper, "Handles recording/playback/stop of predictor packets", "0 off 1 on", 0},
    // sound
    {"occlusionlevel", "sound", &ChatCommandHandlerTable::occlusionlevel, nullptr, true, kDeveloper, nullptr, nullptr, 0},
    {"soundhw", "sound", &ChatCommandHandlerTable::soundhw, nullptr, false, kDeveloper, nullptr, nullptr, 0},
    {"soundlist", "sound", &ChatCommandHandlerTable::soundlist, nullptr, false, kDeveloper, nullptr, nullptr, 0},
    {"playsound", "sound", &ChatCommandHandlerTable::playsound, nullptr, false, kDeveloper, nullptr, nullptr, 0},
    {"setcache", "sound", &ChatCommandHandlerTable::setcache, nullptr, false, kDeveloper, "Enable Ambient Cache", nullptr, 0},
    {"cachetime", "sound", &ChatCommandHandlerTable::cachetime, nullptr, false, kDeveloper, "Set Cache Time (in seconds)", nullptr, 0},
    {"setcacheall", "sound", &ChatCommandHandlerTable::setcacheall, nullptr, false, kDeveloper, "Enable All non-preloaded as cached", nullptr, 0},
    {"gearpitch", "sound", &ChatCommandHandlerTable::gearpitch, nullptr, false, kDeveloper, "Toggle On/Off Gear Pitch", nullptr, 0},
    {"soundmixing", "sound", &ChatCommandHandlerTable::soundmixing, nullptr, false, kDeveloper, nullptr, nullptr, 0},
    {"soundocclusion", "sound", &ChatCommandHandlerTable::soundocclusion, nullptr, true, kDeveloper, nullptr, "0 - none, 1 - minimal, 2 - default, 3 - full", 0},
    {"speech", "sound", &ChatCommandHandlerTable::speech, nullptr, true, kDeveloper, nullptr, nullptr, 0},
    {"stopsound", "sound", &ChatCommandHandlerTable::stopsound, nullptr, false, kDeveloper, nullptr, nullptr, 0},
    {"talk", "sound", &ChatCommandHandlerTable::talk, nullptr, true, kDeveloper, nullptr, nullptr, 0},
    {"stream", "sound", &ChatCommandHandlerTable::stream, nullptr, true, kDeveloper, "Streams a movie full screen", "Streams a movie from the movies folder.", 0},
};
// clang-format on

}  // namespace

// Sets up the restricted categories first and the commands second. The rows give their category
// only as a string, so the first loop is the one place here that supplies category predicates.
// What gets registered depends on state read during the call: the dueling setting, the handler
// table and the existing channels. All three have to be ready before it, since a handler, channel
// or setting that arrives afterwards is not picked up by this call.
void ChatMgr::RegisterBuiltinCommands() {
    // The categories that get a predicate of their own. The table's other categories, such as
    // general, chat and graphics, get none here and rely on the predicates of their rows. No row
    // uses special, terrain or voice, but they are passed to GetOrAddCategory all the same.
    static const char* const kPredicateCategories[] = {"camera",  "car",     "physics", "sound",
                                                       "special", "terrain", "voice",   "predictor"};
    // The car category is picked out by an exact, case-sensitive compare and gets the predicate
    // its rows use. The other seven get IsDeveloperOrSpecial2, the same function that kDeveloper
    // selects for the rows.
    for (const char* category : kPredicateCategories)
        GetOrAddCategory(category, std::strcmp(category, "car") == 0 ? IsCarCommandAvailable : IsDeveloperOrSpecial2);
    // The hook is tested before it is called, so without one dueling counts as off and challenge,
    // duel and feduels are left out. Asking once, ahead of the loop, gives these three rows the
    // same answer.
    const bool dueling = ChatCommandHandlers().duelingEnabled && ChatCommandHandlers().duelingEnabled();
    // Commands reach RegisterCommand in table order, so moving a row moves its registration. A row
    // is either skipped, expanded into channel commands, or registered as exactly one command.
    for (const BuiltinRow& row : kBuiltinCommands) {
        // Such a row is left out altogether while dueling is off. That differs from kNever, whose
        // rows dumpobjlist and dumpcharmodels are registered, but with NeverAvailable as their
        // predicate.
        if ((row.flags & kDuelingOnly) && !dueling)
            continue;
        // Null for the kEveryone rows, and handed on as null rather than replaced by a function
        // that answers yes. Availability is an unscoped enum, so it serves as the index without a
        // cast.
        const CommandAvailability predicate = kPredicates[row.availability];
        // This has to be handled before the ordinary registration below: the row has an empty name
        // and no handler, and without the branch and its continue it would be registered as a
        // command with no name.
        if (row.flags & kChannelCommands) {
            // The kinds are listed one by one because 12 stands apart from the run 0 to 6; kinds 7
            // to 11 get no command here. The list's order is also the order of registration.
            for (int32_t kind : {0, 1, 2, 3, 4, 5, 6, 12}) {
                const ChatChannel* channel = ChatChannel::FindByKind(kind);
                // A kind may have no channel, or a channel without a name, and both are passed
                // over because the name becomes the command word. A channel named Trade, say,
                // gives a command Trade with a null handler, no required arguments and a place in
                // the help listing. The help texts come from the row, so the channel commands all
                // share them.
                if (channel && channel->GetName()[0])
                    RegisterCommand(channel->GetName(), nullptr, row.category, false, row.shortHelp, row.longHelp,
                                    predicate, 0, true);
            }
            continue;
        }
        // The chat's own function goes first, then the entry of the shared table, then null. The
        // slot is tested before use because applying a null member pointer is undefined behaviour.
        // The entry's value is copied here, so filling it in after registration leaves the command
        // with the null it was given. The rows tell, whisper, who, share and restore have neither
        // and are registered with a null handler.
        ChatCommandHandler handler = row.own ? row.own : row.slot ? ChatCommandHandlers().*row.slot : nullptr;
        // The last argument is the listing flag turned around, so kUnlisted gives false. The phone
        // row is the one that sets it: the command is registered without any predicate, yet stays
        // out of the help listing.
        RegisterCommand(row.name, handler, row.category, row.needsArguments, row.shortHelp, row.longHelp, predicate, 0,
                        !(row.flags & kUnlisted));
    }
}

// Opens a tab and sets it up from the typed text. Without text it stays as OpenChatWindow made it;
// a text that matches a filter label gives it that filter and possibly a channel; any other text
// names both its channel and the tab. The tab then joins the window's group, and the properties
// dialog follows unless the text named the tab. A null window skips the merge, and args may be
// null or empty.
void ChatMgr::OpenChatTab(ChatWnd* window, const char* args) {
    ChatWnd* tab = OpenChatWindow(window, false);
    // Without a tab there is nothing to set up, so this function leaves the given window's group
    // and its sending flag as they were and shows no properties dialog.
    if (!tab)
        return;
    // Turns true only where the typed text became the tab's name and channel. It stays false for a
    // bare command and for a matched filter, and those two cases go on to the properties dialog at
    // the end.
    bool named = false;
    // The null test has to stand before the dereference. An empty string is treated like null,
    // which also ensures that args[0] below is a real character and that length is at least 1.
    if (args && *args) {
        // Done before the text is looked up, so both outcomes start from cleared filters: a match
        // then sets the filter's mask, while a named channel sets none here. A bare command never
        // gets to this line and keeps the filters the tab was opened with.
        tab->ClearFilters();
        const size_t length = std::strlen(args);
        // Ends up pointing at an element of filters_ itself, because the loop variable is a
        // reference; with a copy it would dangle once the loop is left. It holds only as long as
        // filters_ is not changed.
        const ChatFilter* match = nullptr;
        // Searched from the front, and the first hit ends the search, so when several labels begin
        // with the same letter the order of filters_ decides which one that letter picks.
        for (const ChatFilter& filter : filters_) {
            const char* label = filter.label.c_str();
            // A single letter matches on the first letter alone, while longer text has to equal
            // the whole label, both regardless of case. With the labels Team and Trade in that
            // order, "t" picks Team, "TRADE" picks Trade, and "tr" picks nothing and goes on to
            // become a channel name. An empty label cannot match, as its first character is the
            // terminator. The casts keep char values that are negative from reaching tolower,
            // whose behaviour is undefined for them.
            if (std::tolower((unsigned char)label[0]) == std::tolower((unsigned char)args[0]) &&
                (length == 1 || strcasecmp(label, args) == 0)) {
                match = &filter;
                break;
            }
        }
        if (match) {
            // The constant has bits 0 to 22 set except bit 18, so bit 18 and everything from bit
            // 23 up are dropped: a mask of 0xFFFFFF becomes 0x7BFFFF, and 0x040001 becomes
            // 0x000001. The entry in filters_ keeps its full mask; only the tab gets the reduced
            // one. The combat setting travels as an argument of its own, outside the mask.
            tab->SetFilter(match->mask & 0x7BFFFF, match->combat, true);
            // A negative kind means the filter brings no channel, so the tab gets the filter but
            // keeps the channel it was opened with. Zero is a real kind, one of those given a
            // channel command above, hence the test with >=.
            if (match->channelKind >= 0)
                tab->SetChannel(match->channelKind, nullptr);
        } else {
            // Text that fits no label is taken as a channel name. The normalized form is kept in a
            // local string because the two calls below take pointers into it, and it gives the
            // channel and the tab the same spelling.
            const std::string name = NormalizeChatName(args);
            // Here the name goes along with the kind, whereas the filter branch passes a kind and
            // a null name. Kind 127 is not among those that get a channel command during
            // registration.
            tab->SetChannel(127, name.c_str());
            tab->SetName(name.c_str());
            // The tab now bears the channel's name itself. The flag is switched off in this branch
            // alone, so a tab made from a filter or opened without text keeps the setting it came
            // with.
            tab->showChannelNames = false;
            named = true;
        }
    }
    // Both tests matter: without a window there is no group to join, and if OpenChatWindow handed
    // back the same window, the merge would join it to itself.
    if (window && window != tab) {
        // The merge is given the group's leader, not whichever tab the command was typed in. If
        // the window belongs to a group led by A, this is A; if its leader pointer is null, the
        // window itself takes that part.
        GameWindow* leader = window->leader ? window->leader : window;
        // Comes after the filter, channel and name are set and before the properties dialog, so
        // the dialog opens on a tab that has already been through the merge.
        GameWindow::MergeTabGroup(tab, leader, true, true, -1);
        // Clears the flag on the window passed in, not on the new tab, and only when a merge was
        // made. It belongs inside this block, where the window is known not to be null.
        window->sending = false;
    }
    // The properties window lets the player set the new tab up (its Cancel removes the tab again).
    if (!named && ChatLinks().showTabProperties)
        ChatLinks().showTabProperties(tab, true);
}
