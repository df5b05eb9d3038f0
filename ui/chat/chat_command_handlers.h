// The handlers of the built-in slash commands, one entry per command name, and the few lookups the dispatcher needs
// of the application. The chat registers its commands from its own table; each command's behaviour reaches systems
// the chat may not link (the application object, the world, the renderer), so app/commands fills these entries at
// start-up. A command whose entry is still null is registered without a handler: its line goes to the server.
// Main thread only.
#pragma once

#include <cstdint>

class ChatMgr;
class ChatWnd;
struct V3DLIST;

// A command's behaviour: the chat manager, the window the command was typed in (never null), the arguments after
// the command word (never null: empty when none) and the command's user value.
using ChatCommandHandler = void (*)(ChatMgr* mgr, ChatWnd* window, const char* args, intptr_t user);

struct ChatCommandHandlerTable {
    // ---- What the dispatcher reads of the application ---------------------------------------------------------
    // The emote of that name in the application's emote lists: its index, or -1; flag gets the list's flag bit.
    // Null: no emote is known.
    int (*findEmote)(const char* name, int* flag) = nullptr;
    // Every emote name of every emote list, one reply each on the window. Null: none is listed.
    void (*listEmotes)(ChatMgr* mgr, ChatWnd* window) = nullptr;
    // The emote categories of "emotes.inf" in file order: a node per category (name, value: its full-body flag,
    // data: the V3DLIST of its emotes, each named with its number as value). Null or null answer: no emotes.
    V3DLIST* (*emoteCategories)() = nullptr;
    // The actor type's animation file "actors\<type>\anim\<type>_<name>.v3b" exists. Null: none exists.
    bool (*hasActorAnimation)(const char* actorType, const char* animation) = nullptr;
    // The settings file's SPECIAL2 option. Null: off.
    bool (*special2)() = nullptr;
    // The application configuration's "Dueling" setting. Null: off.
    bool (*duelingEnabled)() = nullptr;

    // ---- One handler per built-in command (in each category's registration order) ------------------------------
    // camera
    ChatCommandHandler aim_lr = nullptr;
    ChatCommandHandler aim_ud = nullptr;
    ChatCommandHandler gow_off_up = nullptr;
    ChatCommandHandler gow_off_rt = nullptr;
    ChatCommandHandler gow_shoulder_off_up = nullptr;
    ChatCommandHandler gow_shoulder_off_rt = nullptr;
    ChatCommandHandler gow_angle_percent = nullptr;
    // car
    ChatCommandHandler cardamper = nullptr;
    ChatCommandHandler cargravity = nullptr;
    ChatCommandHandler carmasscenter = nullptr;
    ChatCommandHandler carmaxspeed = nullptr;
    ChatCommandHandler carparticles = nullptr;
    ChatCommandHandler carspring = nullptr;
    ChatCommandHandler carsteering = nullptr;
    ChatCommandHandler carshowpredictor = nullptr;
    ChatCommandHandler carmousesteer = nullptr;
    // chat
    ChatCommandHandler chatglobal = nullptr;
    ChatCommandHandler chatglobal1 = nullptr;
    ChatCommandHandler chatglobal2 = nullptr;
    ChatCommandHandler chatsector = nullptr;
    ChatCommandHandler chatcolors = nullptr;
    // general
    ChatCommandHandler dumpobjlist = nullptr;
    ChatCommandHandler dumpcharmodels = nullptr;
    ChatCommandHandler keymap_load = nullptr;
    ChatCommandHandler keymap_save = nullptr;
    ChatCommandHandler timewaster = nullptr;
    ChatCommandHandler timescale = nullptr;
    ChatCommandHandler iprof_pause = nullptr;
    ChatCommandHandler lang = nullptr;
    ChatCommandHandler addactor = nullptr;
    ChatCommandHandler addobject = nullptr;
    ChatCommandHandler auc_window = nullptr;
    ChatCommandHandler hardwarecursor = nullptr;
    ChatCommandHandler achieve = nullptr;
    ChatCommandHandler achcomplete = nullptr;
    ChatCommandHandler autotime = nullptr;
    ChatCommandHandler challenge = nullptr;
    ChatCommandHandler duel = nullptr;
    ChatCommandHandler feduels = nullptr;
    ChatCommandHandler changename = nullptr;
    ChatCommandHandler colorpreview = nullptr;
    ChatCommandHandler flash = nullptr;
    ChatCommandHandler friend_ = nullptr;
    ChatCommandHandler ignore = nullptr;
    ChatCommandHandler gametime = nullptr;
    ChatCommandHandler gear = nullptr;
    ChatCommandHandler goto_ = nullptr;
    ChatCommandHandler icon = nullptr;
    ChatCommandHandler model = nullptr;
    ChatCommandHandler npc = nullptr;
    ChatCommandHandler pick = nullptr;
    ChatCommandHandler print_obj = nullptr;
    ChatCommandHandler remove = nullptr;
    ChatCommandHandler sacksize = nullptr;
    ChatCommandHandler trade = nullptr;
    ChatCommandHandler theme = nullptr;
    ChatCommandHandler vaultsize = nullptr;
    ChatCommandHandler tip = nullptr;
    ChatCommandHandler trigger = nullptr;
    ChatCommandHandler bug = nullptr;
    ChatCommandHandler support = nullptr;
    ChatCommandHandler time = nullptr;
    ChatCommandHandler version = nullptr;
    ChatCommandHandler timesync = nullptr;
    ChatCommandHandler phone = nullptr;
    ChatCommandHandler shadowmin = nullptr;
    ChatCommandHandler shadowrange = nullptr;
    ChatCommandHandler tinvite = nullptr;
    ChatCommandHandler BuildGraph = nullptr;
    ChatCommandHandler waypoint = nullptr;
    ChatCommandHandler bloodsports = nullptr;
    ChatCommandHandler blood2 = nullptr;
    ChatCommandHandler miniui = nullptr;
    ChatCommandHandler redgear = nullptr;
    ChatCommandHandler bluegear = nullptr;
    ChatCommandHandler mountcolor = nullptr;
    ChatCommandHandler achexport = nullptr;
    ChatCommandHandler xmldocument = nullptr;
    // graphics
    ChatCommandHandler alight = nullptr;
    ChatCommandHandler cloth = nullptr;
    ChatCommandHandler cloud = nullptr;
    ChatCommandHandler cloudlight = nullptr;
    ChatCommandHandler cloudshadow = nullptr;
    ChatCommandHandler cull = nullptr;
    ChatCommandHandler cutter = nullptr;
    ChatCommandHandler dynbump = nullptr;
    ChatCommandHandler treeshadow_disp = nullptr;
    ChatCommandHandler rendertreebillboards = nullptr;
    ChatCommandHandler enable = nullptr;
    ChatCommandHandler finger = nullptr;
    ChatCommandHandler fog = nullptr;
    ChatCommandHandler fogdensity = nullptr;
    ChatCommandHandler forced = nullptr;
    ChatCommandHandler fx = nullptr;
    ChatCommandHandler genmap = nullptr;
    ChatCommandHandler ipc = nullptr;
    ChatCommandHandler ssao = nullptr;
    ChatCommandHandler ssaowidth = nullptr;
    ChatCommandHandler dof = nullptr;
    ChatCommandHandler vumeter = nullptr;
    ChatCommandHandler loadwater = nullptr;
    ChatCommandHandler savewater = nullptr;
    ChatCommandHandler glare = nullptr;
    ChatCommandHandler glarethreshold = nullptr;
    ChatCommandHandler gpuskin = nullptr;
    ChatCommandHandler terrmod = nullptr;
    ChatCommandHandler leaf = nullptr;
    ChatCommandHandler letterbox = nullptr;
    ChatCommandHandler lightvol = nullptr;
    ChatCommandHandler lightvoldir = nullptr;
    ChatCommandHandler objlod = nullptr;
    ChatCommandHandler margin = nullptr;
    ChatCommandHandler matfx = nullptr;
    ChatCommandHandler occluder = nullptr;
    ChatCommandHandler occtest = nullptr;
    ChatCommandHandler occvis = nullptr;
    ChatCommandHandler occdump = nullptr;
    ChatCommandHandler particle = nullptr;
    ChatCommandHandler lnormal = nullptr;
    ChatCommandHandler play = nullptr;
    ChatCommandHandler play1 = nullptr;
    ChatCommandHandler scache = nullptr;
    ChatCommandHandler screenshot = nullptr;
    ChatCommandHandler season = nullptr;
    ChatCommandHandler shader = nullptr;
    ChatCommandHandler shadowcull = nullptr;
    ChatCommandHandler sunshaft = nullptr;
    ChatCommandHandler shadowmap = nullptr;
    ChatCommandHandler shadow2 = nullptr;
    ChatCommandHandler stopfx = nullptr;
    ChatCommandHandler terrdepth = nullptr;
    ChatCommandHandler terrdetail = nullptr;
    ChatCommandHandler terrain = nullptr;
    ChatCommandHandler objects = nullptr;
    ChatCommandHandler texcache = nullptr;
    ChatCommandHandler texrange = nullptr;
    ChatCommandHandler texdump = nullptr;
    ChatCommandHandler toon = nullptr;
    ChatCommandHandler vcolor = nullptr;
    ChatCommandHandler wind = nullptr;
    ChatCommandHandler bone = nullptr;
    ChatCommandHandler fov = nullptr;
    ChatCommandHandler sbias = nullptr;
    ChatCommandHandler srange = nullptr;
    ChatCommandHandler skyreload = nullptr;
    ChatCommandHandler storm = nullptr;
    ChatCommandHandler loadlight = nullptr;
    ChatCommandHandler loadcolor = nullptr;
    ChatCommandHandler lightstate = nullptr;
    ChatCommandHandler recoilvalues = nullptr;
    ChatCommandHandler tracerspeed = nullptr;
    ChatCommandHandler softpart = nullptr;
    // physics
    ChatCommandHandler physics = nullptr;
    ChatCommandHandler bulletforce = nullptr;
    ChatCommandHandler togglerendermethod = nullptr;
    ChatCommandHandler dbgragdoll = nullptr;
    ChatCommandHandler physicstimescale = nullptr;
    ChatCommandHandler vrd = nullptr;
    ChatCommandHandler tracefilter = nullptr;
    // predictor
    ChatCommandHandler showpredictor = nullptr;
    ChatCommandHandler newpredictor = nullptr;
    ChatCommandHandler precord = nullptr;
    // sound
    ChatCommandHandler occlusionlevel = nullptr;
    ChatCommandHandler soundhw = nullptr;
    ChatCommandHandler soundlist = nullptr;
    ChatCommandHandler playsound = nullptr;
    ChatCommandHandler setcache = nullptr;
    ChatCommandHandler cachetime = nullptr;
    ChatCommandHandler setcacheall = nullptr;
    ChatCommandHandler gearpitch = nullptr;
    ChatCommandHandler soundmixing = nullptr;
    ChatCommandHandler soundocclusion = nullptr;
    ChatCommandHandler speech = nullptr;
    ChatCommandHandler stopsound = nullptr;
    ChatCommandHandler talk = nullptr;
    ChatCommandHandler stream = nullptr;
    // stances
    ChatCommandHandler fly = nullptr;
    ChatCommandHandler lounge = nullptr;
    ChatCommandHandler sit = nullptr;
    ChatCommandHandler sitchair = nullptr;
    ChatCommandHandler sleep = nullptr;
    ChatCommandHandler squat = nullptr;
    ChatCommandHandler stand = nullptr;
    // status
    ChatCommandHandler afk = nullptr;
    ChatCommandHandler lft = nullptr;
    ChatCommandHandler pvp = nullptr;
    // system
    ChatCommandHandler dbgcamera = nullptr;
    ChatCommandHandler classes = nullptr;
    ChatCommandHandler debug = nullptr;
    ChatCommandHandler exit = nullptr;
    ChatCommandHandler exit_bang = nullptr;
    ChatCommandHandler exit_bangbang = nullptr;
    ChatCommandHandler fps = nullptr;
    ChatCommandHandler heapchk = nullptr;
    ChatCommandHandler loc = nullptr;
    ChatCommandHandler loglevel = nullptr;
    ChatCommandHandler lua = nullptr;
    ChatCommandHandler lt = nullptr;
    ChatCommandHandler kt = nullptr;
    ChatCommandHandler lp = nullptr;
};

ChatCommandHandlerTable& ChatCommandHandlers();

// The "ChatCommandHandlers.entry" names of the entries still null, at most capacity of them; the count of all.
int ChatCommandHandlersMissing(const char** names, int capacity);
