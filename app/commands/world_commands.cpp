// The world and character test commands: time of day, teleporting, gear and models of characters, animations and
// effects, local test characters and objects, their removal and triggering world objects.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <boost/program_options.hpp>

#include "app/app_object.h"
#include "app/commands/command_handlers.h"
#include "app/commands/commands_local.h"
#include "app/settings.h"
#include "app/startup.h"
#include "core/log.h"
#include "environment/v3d_sky.h"
#include "environment/v3d_terrain_queries.h"
#include "game/entities/actor.h"
#include "game/entities/character.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/entities/object_model.h"
#include "game/entities/world_commands.h"
#include "game/world/resource.h"
#include "game/world/resource_mgr.h"
#include "models/v3d_model.h"
#include "scene/v3d_queries.h"
#include "scene/v3d_scene.h"
#include "ui/items/color_preview_wnd.h"
#include "ui/known_actions.h"
#include "ui/request_senders.h"
#include "ui/ui_manager.h"
#include "ui/ui_windows.h"
#include "ui/waypoints_wnd.h"

namespace zxcmd {

// ---- Layout of test characters ----------------------------------------------------------------------------------

TestActorGrid LayoutTestActors(int count, const double base[3], float heading) {
    TestActorGrid grid;
    // The count is held between 1 and kMaxTestActors before anything is derived from it, so the
    // divisions below never see zero columns and the position list stays bounded.
    count = std::clamp(count, 1, kMaxTestActors);
    // The columns are the whole part of the square root, which keeps the block close to square.
    // For 7 actors the root is about 2.65, giving 2 columns, and the loop below leaves that alone
    // because 3 * 3 is more than 7.
    grid.columns = std::max(1, int(std::sqrt(double(count))));
    // The integer square root: sqrt of a perfect square may come back a hair below it.
    while ((grid.columns + 1) * (grid.columns + 1) <= count)
        ++grid.columns;
    // Rounded up so that a part-filled last row is counted: 7 actors in 2 columns give (7 + 1) / 2
    // = 4 rows, the last one holding a single actor.
    grid.rows = (count + grid.columns - 1) / grid.columns;
    // The player's forward and side vectors: heading in tenths of a degree, 0 facing along -y after the quarter turn
    // the models are built with.
    const double angle = (double(heading) - 900.0) * 0.1 * M_PI / 180.0;
    // World y runs against the sine here, hence the minus sign, and the two vectors are
    // perpendicular. A heading of 900 gives an angle of 0, so forward is (1, 0) and side is (0,
    // 1).
    const double forward[2] = {std::cos(angle), -std::sin(angle)};
    const double side[2] = {std::sin(angle), std::cos(angle)};
    grid.positions.resize(size_t(count));
    for (int i = 0; i < count; ++i) {
        // Integer division fills the grid row by row. Row 0 is level with the base point and later
        // rows lie further along the forward vector.
        const double row = i / grid.columns;
        // Columns are centred on the forward line: 3 columns give offsets -1, 0 and 1, and 2
        // columns give -0.5 and 0.5. A single actor therefore stands at the base point itself.
        const double column = (i % grid.columns) - (grid.columns - 1) * 0.5;
        double* p = grid.positions[size_t(i)].xyz;
        p[0] = base[0] + forward[0] * kTestActorSpacing * row + side[0] * kTestActorSpacing * column;
        p[1] = base[1] + forward[1] * kTestActorSpacing * row + side[1] * kTestActorSpacing * column;
        // SpawnTestActors keeps this raised height only when there is no world scene; otherwise it
        // passes the raised point to the ground query and puts the result in its place.
        p[2] = base[2] + 10.0;
    }
    // They face the player.
    grid.heading = std::fmod(double(heading) + 1800.0, 3600.0);
    // fmod keeps the sign of its first argument, so a heading below -1800 needs one more turn:
    // -2000 gives -200 here and ends as 3400. The result stays within one turn of 3600 tenths.
    if (grid.heading < 0)
        grid.heading += 3600.0;
    return grid;
}

namespace {

// A particle effect at a node of the actor's model; false when the model has no such node.
bool AttachEffectToNode(Actor* actor, const char* nodeName, const char* effect) {
    // Both the actor's model object and the engine model inside it may be null, and either case
    // ends in the false return, the same as a missing node.
    V3DMODEL* model = actor->model ? actor->model->model : nullptr;
    V3DNODE* node = model ? V3D_FindNode(nodeName, model) : nullptr;
    if (!node)
        return false;
    actor->AddParticleEffect(effect, node);
    return true;
}

// ---- Time --------------------------------------------------------------------------------------------------------

void GameTime(ChatMgr*, ChatWnd* w, const char* args, intptr_t) {
    // Minutes are optional: with the hour alone, the second entry keeps its 0. Without a readable
    // hour the command changes nothing and gives no reply.
    int32_t values[2] = {0, 0};
    if (ReadInts(args, values, 2) < 1)
        return;
    // Values out of range are replaced by fixed ones and not clamped to the nearest limit: an hour
    // outside 0-23 becomes 10 and a minute outside 0-59 becomes 0, so "25 70" sets 10:00.
    int hours = values[0], minutes = values[1];
    if (hours > 23 || hours < 0)
        hours = 10;
    if (minutes >= 60 || minutes < 0)
        minutes = 0;
    if (AppObject* app = GetAppObject())
        app->timeOfDayRate = 0;  // the automatic time of day stops
    if (g_CurrentSky)
        V3D_SetSkyTime(g_CurrentSky, hours, minutes, 0);
    // The reply shows the corrected values, and it is sent even when there is no current sky to
    // set.
    Reply(w, "Local Time set to %02d:%02d", hours, minutes);
}

// Writes the same rate that GameTime sets to 0, so a nonzero number here sets the clock moving
// again after a gametime command.
void AutoTime(ChatMgr*, ChatWnd*, const char* args, intptr_t) {
    if (AppObject* app = GetAppObject())
        app->timeOfDayRate = IntArgument(args, 0);
}

// ---- Moving and changing characters ----------------------------------------------------------------------------

void Goto(ChatMgr*, ChatWnd*, const char* args, intptr_t) {
    // Both coordinates are required; with fewer than two numbers the player stays put.
    float xy[2] = {0, 0};
    if (ReadFloats(args, xy, 2) < 2)
        return;
    // The height starts at 0 and is replaced by the main terrain's height at that spot. Without a
    // main terrain the player ends up at 0 + 50 = 50.
    double position[3] = {xy[0], xy[1], 0.0};
    if (V3DTERRAIN* terrain = V3D_GetSceneMainTerrain(WorldScene()))
        position[2] = V3D_GetDisplacementHeight(terrain, position[0], position[1]);
    // The lift puts the player above the surface that was just looked up and not exactly on it.
    position[2] += 50.0;
    TeleportPlayer(position);
}

// Takes an equipment entry and the value to put there, and needs both numbers. It acts on the
// target if there is one, otherwise on the player.
void Gear(ChatMgr*, ChatWnd*, const char* args, intptr_t) {
    int32_t values[2] = {0, 0};
    if (ReadInts(args, values, 2) < 2)
        return;
    // Equipment entries 0-31 only: another slot would index past the character's equipment.
    if (values[0] < 0 || values[0] > 31)
        return;
    if (Actor* actor = TargetOrPlayer())
        actor->SetBolton(values[0], values[1]);
}

void Model(ChatMgr*, ChatWnd*, const char* args, intptr_t) {
    if (Actor* actor = TargetOrPlayer())
        actor->SetModel(IntArgument(args, 0));
}

// Unlike Model and Gear this changes the local player only, whatever is targeted. The number is
// clamped before it is narrowed to a byte, so 300 becomes 255 and does not wrap round to 44.
void MatFx(ChatMgr*, ChatWnd*, const char* args, intptr_t) {
    // Material sets are numbered 0-255 ("matfx%02d").
    if (Actor* player = LocalPlayer())
        player->SetMaterialFx(uint8_t(std::clamp(IntArgument(args, 0), 0, 255)));
}

// The whole argument text is one animation name. It is tried first as a secondary animation, and
// only when that fails to load is it looked up as an emote.
void Play(ChatMgr*, ChatWnd*, const char* args, intptr_t) {
    Actor* actor = TargetOrPlayer();
    if (!actor || !args || !*args)
        return;
    if (actor->LoadSecondaryAnimation(args, true, true))
        return;
    // Not an upper-body clip: an emote of that name.
    int flag = 0;
    // A negative result means there is no such emote, and the command then ends silently. The flag
    // only fills the lookup's output parameter; its value is not used here.
    const int emote = FindEmote(args, &flag);
    if (emote >= 0)
        PlayEmote(actor, emote, true, actor == LocalPlayer(), false);
}

// The flags are set only after the primary animation has loaded, so a name that fails to load
// leaves the actor's flags as they were.
void Play1(ChatMgr*, ChatWnd*, const char* args, intptr_t) {
    Actor* actor = TargetOrPlayer();
    if (actor && args && *args && actor->LoadPrimaryAnimation(args, 127))
        actor->SetAnimationFlags(0x10001);
}

// Expects a node name and then an effect name. The widths 63 and 127 in the scan are one less than
// the buffers, which leaves room for the closing NUL; a longer word is split there and its rest is
// read as the next word.
void Particle(ChatMgr*, ChatWnd*, const char* args, intptr_t) {
    char node[64] = {}, effect[128] = {};
    if (!args || std::sscanf(args, "%63s %127s", node, effect) < 2)
        return;
    Actor* actor = TargetOrPlayer();
    if (!actor)
        return;
    // The actor's own model is tried first, and the mount is considered only when the node is not
    // found there.
    if (AttachEffectToNode(actor, node, effect))
        return;
    // A rider's node may be on its mount's model.
    if (Actor* mount = actor->GetMount(); mount && (actor->GetMountId() == 27 || actor->GetMountId() == 28))
        AttachEffectToNode(mount, node, effect);
}

void StopFx(ChatMgr*, ChatWnd*, const char*, intptr_t) {
    if (Actor* actor = TargetOrPlayer())
        actor->ResetEffects();
}

void Npc(ChatMgr*, ChatWnd*, const char* args, intptr_t) {
    Actor::SetDisplaySwitch(args);
}

// Object labels are shown for a number above 0; zero and negative numbers switch them off.
void Pick(ChatMgr*, ChatWnd*, const char* args, intptr_t) {
    if (GameWorld* world = World())
        world->objectLabels = IntArgument(args, 1) > 0;
}

void Remove(ChatMgr*, ChatWnd*, const char*, intptr_t) {
    GameWorld* world = World();
    if (!world || !world->target)
        return;
    // The kind has to be tested as well as the low word, because AddObject also gives its objects
    // a uid with low word 0.
    SceneInstance* target = world->target;
    // Only the local test characters (low word 0) belong to this client; a server character stays.
    if (target->uid.low != 0 || (target->kind != kEntityCharacter && target->kind != kEntityVehicle))
        return;
    // The world's target is cleared before the character is removed, so the world is not left
    // pointing at an entity that is gone.
    world->target = nullptr;
    ResourceMgr::Instance()->RemoveCharacter(target->uid);
}

// The first number is the object's low uid word; the second is optional and goes out as -1 when it
// is not typed. So "5" sends object 5 with -1, and "5 2" sends object 5 with 2.
void Trigger(ChatMgr*, ChatWnd*, const char* args, intptr_t) {
    int32_t values[2] = {0, -1};
    const int read = ReadInts(args, values, 2);
    if (read < 1)
        return;
    UID uid;
    uid.low = uint32_t(values[0]);
    SendTriggerObject(uid, read == 1 ? -1 : values[1]);
}

// ---- Colours of gear and mounts ----------------------------------------------------------------------------------

// The gear colour of the target (or the player) as the three numbers over the typed divisor, each quotient
// truncated and held to the int range; a divisor of 0 gives black.
void GearColour(const char* args, const int32_t (&numerators)[3]) {
    float divisor = 0;
    LeadingFloat(args, &divisor);
    // The cast gives null both when there is no actor at all and when the actor is not a
    // Character, so one test covers the two cases.
    auto* character = dynamic_cast<Character*>(TargetOrPlayer());
    if (!character)
        return;
    // Starting from black is what makes a divisor of 0 work: the loop is skipped and the zeros go
    // through. The clamp matters for tiny divisors, since 98 / 0.000000001 is far outside the int
    // range.
    int32_t rgb[3] = {0, 0, 0};
    if (divisor != 0.0f)
        for (int i = 0; i < 3; ++i)
            rgb[i] = ClampToInt(std::trunc(double(numerators[i]) / double(divisor)), INT32_MIN, INT32_MAX);
    character->SetGearColor(rgb[0], rgb[1], rgb[2]);
}

// A divisor of 1 gives 98, 28, 22, and larger divisors darken it: 2 gives 49, 14, 11 and 3 gives
// 32, 9, 7 after truncation.
void RedGear(ChatMgr*, ChatWnd*, const char* args, intptr_t) {
    GearColour(args, {98, 28, 22});
}

// The same scaling as RedGear from other base numbers: a divisor of 2 gives 7, 21, 39.
void BlueGear(ChatMgr*, ChatWnd*, const char* args, intptr_t) {
    GearColour(args, {15, 43, 78});
}

void MountColour(ChatMgr*, ChatWnd*, const char* args, intptr_t) {
    // The first three numbers are the colour's parts and the last three are the kits for a dye
    // request. The count read is not checked, so numbers left out stay 0.
    int32_t values[6] = {0, 0, 0, 0, 0, 0};
    ReadInts(args, values, 6);
    Actor* player = LocalPlayer();
    Actor* mount = player ? player->GetMount() : nullptr;
    if (!mount)
        return;
    // The first number lands in the lowest byte, the second above it and the third above that: 255
    // 128 0 packs to 0x0080FF. Masking keeps just the low 8 bits of each, so 256 counts as 0 and
    // cannot spill into its neighbour.
    const uint32_t colour =
        (uint32_t(values[0]) & 0xFF) | (uint32_t(values[1]) & 0xFF) << 8 | (uint32_t(values[2]) & 0xFF) << 16;
    // A mount of this client's own numbering takes the colour at once; a server's mount is dyed by request.
    if (mount->uid.high < kServerMountUid) {
        mount->SetAttribute(kMountColourAttribute, colour, 0, nullptr);
        return;
    }
    // The request takes the three kit numbers first and the packed colour last. They play no part
    // in the local branch above.
    const uint32_t kits[4] = {uint32_t(values[3]), uint32_t(values[4]), uint32_t(values[5]), colour};
    UseColorAction(TheUIMgr(), 1, mount->uid, kits);
}

void ColourPreview(ChatMgr*, ChatWnd*, const char*, intptr_t) {
    // The link is an optional function entry, so it is tested before it is called; an unset entry
    // counts as having no mount.
    Actor* mount = PlayerLink().activeMount ? PlayerLink().activeMount() : nullptr;
    UIMgr* ui = TheUIMgr();
    if (!mount || !ui)
        return;
    ColorPreviewWnd::OpenForActor(dynamic_cast<ColorPreviewWnd*>(ui->Window(UiWin::kColourPreview)), mount);
}

// ---- Waypoint and profiler ------------------------------------------------------------------------------------

void Waypoint(ChatMgr*, ChatWnd*, const char* args, intptr_t) {
    // Two numbers place the waypoint there with height 0. Anything less, a single number included,
    // places it at the player's position, and without a player it stays where it was.
    int32_t xy[2] = {0, 0};
    ActiveWaypointPosition& waypoint = ActiveWaypoint();
    if (ReadInts(args, xy, 2) == 2) {
        waypoint = {double(xy[0]), double(xy[1]), 0.0};
    } else if (const Actor* player = LocalPlayer()) {
        waypoint = {player->Pos.x, player->Pos.y, player->Pos.z};
    }
}

void ProfilerPause(ChatMgr*, ChatWnd*, const char*, intptr_t) {
    Frame().profilerPause = Frame().profilerPause ? 0 : 1;
}

// ---- Test objects and characters -------------------------------------------------------------------------------

void AddObject(ChatMgr*, ChatWnd* w, const char* args, intptr_t) {
    // Adds a local object just in front of the player, with the player's own heading. Only numeric
    // model ids get past the letter check.
    Actor* player = LocalPlayer();
    if (!player || !args)
        return;
    if ((args[0] >= 'a' && args[0] <= 'z') || (args[0] >= 'A' && args[0] <= 'Z')) {
        // A model by name needs the asset cache's named model loading, which this client does not have: say so.
        Reply(w, "Failed to load model.");
        return;
    }
    const int32_t modelId = IntArgument(args, 0);
    // The counter lives for the whole run and is raised before use, so the first object gets 1 and
    // successive objects do not share a uid.
    static uint32_t nextObjectId = 0;
    ObjectAddRequest request;
    request.modelId = modelId;
    // The same heading conversion as in LayoutTestActors. At a heading of 900 the angle is 0, and
    // the object appears 100 units along +x and 5 units up.
    const double angle = (double(player->GetHeading()) - 900.0) * 0.1 * M_PI / 180.0;
    request.position[0] = player->Pos.x + 100.0 * std::cos(angle);
    request.position[1] = player->Pos.y - 100.0 * std::sin(angle);
    request.position[2] = player->Pos.z + 5.0;
    request.orientation[0] = player->GetHeading();
    UID uid;
    uid.high = ++nextObjectId;  // low word 0: a local object
    ResourceMgr::Instance()->AddObject(uid, request);
}

void AddActor(ChatMgr*, ChatWnd* w, const char* args, intptr_t) {
    namespace po = boost::program_options;
    // These receive the parsed options. The variables are bound by address in the option list
    // below, so they must outlive the notify call that fills them.
    int32_t modelId = -1, number = 1;
    po::options_description options("addactor <modelid> <number>");
    options.add_options()("help,?", "Show this help message")(
        "modelid,m", po::value<int32_t>(&modelId)->default_value(-1), "The actor's modelid")(
        "number,n", po::value<int32_t>(&number)->default_value(1), "The number of actors to add");
    po::positional_options_description positional;
    // Lets the options be typed without their names: the first bare word is the model id and the
    // second the number. A further bare word is a parse error.
    positional.add("modelid", 1).add("number", 1);
    // The text is split at white space, and words after the sixteenth are ignored.
    std::vector<std::string> words;
    std::istringstream split(args ? args : "");
    for (std::string word; split >> word && words.size() < 16;)
        words.push_back(word);
    po::variables_map values;
    // The library reports unknown options and malformed numbers by throwing. Catching here turns
    // the error into a reply on the window and spawns nothing.
    try {
        po::store(po::command_line_parser(words).options(options).positional(positional).run(), values);
        // Only this step writes the parsed values into modelId and number; storing alone would
        // leave them at -1 and 1.
        po::notify(values);
    } catch (const std::exception& error) {
        Reply(w, "%s", error.what());
        return;
    }
    if (values.count("help")) {
        // The generated help text has several lines, so it is split and sent as one reply a line.
        // Asking for help spawns nothing, even if a model id was typed too.
        std::ostringstream text;
        text << options;
        std::istringstream lines(text.str());
        for (std::string line; std::getline(lines, line);)
            Reply(w, "%s", line.c_str());
        return;
    }
    // The number made is not reported, so an unknown model id, the default -1 for instance, ends
    // without a reply.
    SpawnTestActors(modelId, number);
}

// Each row ties a typed name to its entry in the handler table and to the function that serves it.
// The functions are local to this file, so a new command needs a row here to be reachable.
const NamedCommand kWorldCommands[] = {
    {"gametime", &ChatCommandHandlerTable::gametime, GameTime},
    {"autotime", &ChatCommandHandlerTable::autotime, AutoTime},
    {"goto", &ChatCommandHandlerTable::goto_, Goto},
    {"gear", &ChatCommandHandlerTable::gear, Gear},
    {"model", &ChatCommandHandlerTable::model, Model},
    {"matfx", &ChatCommandHandlerTable::matfx, MatFx},
    {"play", &ChatCommandHandlerTable::play, Play},
    {"play1", &ChatCommandHandlerTable::play1, Play1},
    {"particle", &ChatCommandHandlerTable::particle, Particle},
    {"stopfx", &ChatCommandHandlerTable::stopfx, StopFx},
    {"npc", &ChatCommandHandlerTable::npc, Npc},
    {"pick", &ChatCommandHandlerTable::pick, Pick},
    {"redgear", &ChatCommandHandlerTable::redgear, RedGear},
    {"bluegear", &ChatCommandHandlerTable::bluegear, BlueGear},
    {"mountcolor", &ChatCommandHandlerTable::mountcolor, MountColour},
    {"colorpreview", &ChatCommandHandlerTable::colorpreview, ColourPreview},
    {"waypoint", &ChatCommandHandlerTable::waypoint, Waypoint},
    {"iprof_pause", &ChatCommandHandlerTable::iprof_pause, ProfilerPause},
    {"remove", &ChatCommandHandlerTable::remove, Remove},
    {"trigger", &ChatCommandHandlerTable::trigger, Trigger},
    {"addobject", &ChatCommandHandlerTable::addobject, AddObject},
    {"addactor", &ChatCommandHandlerTable::addactor, AddActor},
};

}  // namespace

// Returns how many characters were really made: 0 without a player or a known model definition,
// and fewer than asked for when some additions fail.
int SpawnTestActors(int32_t modelId, int32_t number) {
    Actor* player = LocalPlayer();
    Resource* resource = Resource::Instance();
    const ActorDef* def = resource ? resource->FindActorDef(modelId) : nullptr;
    if (!player || !def)
        return 0;
    // A typed count cannot exhaust the client.
    number = std::clamp(number, 1, kMaxTestActors);
    // The angle is needed only to move the base point below; LayoutTestActors works out its own
    // from the same heading.
    const double angle = (double(player->GetHeading()) - 900.0) * 0.1 * M_PI / 180.0;
    double base[3] = {player->Pos.x, player->Pos.y, player->Pos.z};
    bool asMounts = false;
    // For a privileged player some models are treated as mounts: the grid's base moves behind the
    // player, by 90 for three model types or 150 for the vehicles category, and extra attributes
    // are set after creation.
    if (PlayerPrivileged()) {
        double back = 0;
        if (!std::strcmp(def->type, "hrs") || !std::strcmp(def->type, "pcm") || !std::strcmp(def->type, "bwm"))
            back = 90.0;
        else if (!std::strcmp(def->category, "vehicles"))
            back = 150.0;
        if (back > 0) {
            // Steps against the forward vector, which is why y takes a plus sign here. At a
            // heading of 900 and a distance of 90, a player at x = 1000 gives a base at x = 910.
            base[0] -= std::cos(angle) * back;
            base[1] += std::sin(angle) * back;
            asMounts = true;
        }
    }
    const TestActorGrid grid = LayoutTestActors(number, base, player->GetHeading());
    // Kept between calls so that ids and numbered names do not repeat. The first character gets id
    // 100001 and the name "Dummy Actor1".
    static int32_t nextId = 100000;
    static std::mt19937 random{std::random_device{}()};
    // Only these two types get an appearance block; others are added with a null one.
    const bool human = !std::strcmp(def->type, "hmm") || !std::strcmp(def->type, "hmf");
    const bool testModel = std::strstr(def->model, kTestModelMarker) != nullptr;
    int made = 0;
    for (const TestActorGrid::Point& point : grid.positions) {
        double position[3] = {point.xyz[0], point.xyz[1], point.xyz[2]};
        if (V3DSCENE* scene = WorldScene())
            position[2] = V3D_GetGroundHeight(scene, position, nullptr, nullptr);
        const int32_t id = ++nextId;
        char name[64];
        std::snprintf(name, sizeof name, "Dummy Actor%d", id - 100000);
        uint8_t appearance[40] = {};
        // A human test model gets a fixed look, 100 in each of the first four bytes, and one
        // shared name in place of the numbered one.
        if (human && testModel) {
            std::memset(appearance, 100, 4);
            std::snprintf(name, sizeof name, "%s", kTestActorName);
        } else if (human) {
            appearance[0] = uint8_t(std::uniform_int_distribution<int>(1, 17)(random));
            // Negative picks are stored as the byte with the same bits, so -5 becomes 251 and
            // reads back as -5 when taken as a signed byte.
            appearance[1] = uint8_t(int8_t(std::uniform_int_distribution<int>(-31, 31)(random)));
            appearance[2] = uint8_t(std::uniform_int_distribution<int>(0, 5)(random));
            appearance[3] = uint8_t(int8_t(std::uniform_int_distribution<int>(-7, 7)(random)));
        }
        CharacterAddRequest request;
        request.name = name;
        request.definitionId = modelId;
        // This points into a buffer that belongs to the current pass of the loop, so the request
        // must be used before the pass ends.
        request.appearance = human ? appearance : nullptr;
        std::memcpy(request.position, position, sizeof position);
        request.orientation[0] = float(grid.heading);
        if (!std::strcmp(def->category, "vehicles"))
            request.flags |= 0x40000000u;
        UID uid;
        uid.high = uint32_t(id);  // low word 0: a local test character
        Actor* actor = ResourceMgr::Instance()->AddCharacter(uid, request);
        // A failed addition is skipped and the rest go on. Its id is used up all the same, which
        // leaves a gap in the numbered names.
        if (!actor)
            continue;
        ++made;
        // Only models that were set back as mounts above get these attributes, and 183 and 184 go
        // to the vehicles category alone.
        if (asMounts) {
            actor->SetAttribute(12, 100, 0, nullptr);
            actor->SetAttribute(192, 28, 0, nullptr);
            if (!std::strcmp(def->category, "vehicles")) {
                actor->SetAttribute(183, 900, 0, nullptr);
                actor->SetAttribute(184, 450, 0, nullptr);
            }
            actor->SetAttribute(16, 1000, 0, nullptr);
        }
    }
    return made;
}

// The table is static, so the returned pointer stays valid for the whole run; the caller must not
// free it.
const NamedCommand* WorldCommandTable(int* count) {
    *count = int(sizeof kWorldCommands / sizeof kWorldCommands[0]);
    return kWorldCommands;
}

}  // namespace zxcmd

// Hands the rows above to the shared installer, which is how these functions get into the command
// handler table.
void InstallWorldCommandHandlers() {
    int count = 0;
    const zxcmd::NamedCommand* rows = zxcmd::WorldCommandTable(&count);
    zxcmd::InstallCommandTable(rows, count);
}
