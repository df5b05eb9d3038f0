// Tests of the Velmora module's identifiers, entities, lighting and interface switches through the script host.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "core/file_layer.h"
#include "core/game_clock.h"
#include "platform/os/temp_dir.h"
#include "platform/os/time_source.h"
#include "script/script_mgr.h"
#include "script/script_modules.h"
#include "script/tests/script_test_util.h"

namespace {

using script_test::Number;
using script_test::RunCode;
using script_test::Text;

// A small world: entities by kind and UID, and what the scripts asked of it.
struct FakeEntity {
    // The pose is all an entity has here. The world table hands out a pointer to this struct as
    // the opaque entity, and the pose and setAngle entries cast it back.
    ScriptEntityPose pose;
};
// Both the input and the record of a test: the module reads entities and exists through the
// tables, and the calls it makes are appended to the vectors for the test to compare.
struct FakeWorld {
    bool exists = true;
    // Keyed by entity kind and by the UID packed with Key. Map nodes keep their address on
    // insertion, so a reference from Add stays valid while more entities are added.
    std::map<std::pair<int, uint64_t>, FakeEntity> entities;
    FakeEntity player;
    std::vector<std::vector<double>> moves;
    // Flags are kept as 0 or 1 in call order, so a test can check both the values and how often
    // the entry was called.
    std::vector<int> guiVisible, info;
    struct LightCall {
        int32_t kind;
        double seconds;
        uint32_t colour, colour2;
    };
    std::vector<LightCall> lights;
    // Only the addresses of these two matter: they stand as the opaque light and player, and the
    // lambdas compare against them to see that the module passes back the pointer it was given.
    int lightObject = 0;
    int playerObject = 0;
    // -1 means that DisableInput has not reached the player yet; after a call it is 0 or 1.
    int disabled = -1;
};
// The lambdas in Connect capture nothing, so this pointer is their only way to the running test's
// world. SetUp sets it and TearDown clears it.
FakeWorld* g_world = nullptr;

uint64_t Key(uint32_t low, uint32_t high) {
    // The cast comes before the shift, since shifting a 32-bit value by 32 is undefined. Key(5, 6)
    // gives 0x600000005.
    return (uint64_t(high) << 32) | low;
}

// Each test gets a new clock, script host and world. The tables stay empty until Connect is
// called, so a test can also check what scripts see before any world is there.
class VelmoraModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_world = &world_;
        VF_Init();
        VF_PushPath((tmp_.path() + "/").c_str(), nullptr);
        clock_ = GameClock::Instance();
        host_ = ScriptMgr::Instance();
        // The tests hand L() straight to Lua, so a host without a state has to end the test here.
        ASSERT_NE(host_->GetState(), nullptr);
    }
    void TearDown() override {
        // The host goes before the clock, the reverse of SetUp, because module functions run by
        // the host read the clock.
        delete host_;
        delete clock_;
        VF_ClearPaths();
        // The three tables are static and outlive the fixture. Without this reset the next test
        // would start with lambdas that follow a g_world no longer pointing to their world.
        ScriptWorld() = ScriptWorldTable{};
        ScriptLight() = ScriptLightTable{};
        ScriptPlayer() = ScriptPlayerTable{};
        g_world = nullptr;
    }
    // Fills the tables with the fake world, the player and the light.
    void Connect() {
        ScriptPlayer().instance = []() -> void* { return &g_world->playerObject; };
        ScriptPlayer().disableInput = [](void* player, bool flag) {
            // A call with some other pointer is ignored and leaves disabled unchanged, so the
            // test's check for 1 also proves that the right player was passed.
            if (player == &g_world->playerObject)
                g_world->disabled = flag ? 1 : 0;
        };
        ScriptWorld().worldExists = [] { return g_world->exists; };
        ScriptWorld().find = [](int32_t kind, uint32_t low, uint32_t high) -> void* {
            // The player is found by kind alone. The object from ThePlayer carries a zero UID,
            // which would match nothing in the map.
            if (kind == kScriptPlayer)
                return &g_world->player;
            auto it = g_world->entities.find({kind, Key(low, high)});
            return it == g_world->entities.end() ? nullptr : &it->second;
        };
        ScriptWorld().pose = [](void* entity, ScriptEntityPose* out) { *out = static_cast<FakeEntity*>(entity)->pose; };
        // The flag picks the field: true writes the pitch, false the heading.
        ScriptWorld().setAngle = [](void* entity, bool pitch, float value) {
            (pitch ? static_cast<FakeEntity*>(entity)->pose.pitch : static_cast<FakeEntity*>(entity)->pose.heading) =
                value;
        };
        ScriptWorld().moveTo = [](const double target[3]) {
            g_world->moves.push_back({target[0], target[1], target[2]});
        };
        ScriptWorld().setGuiVisible = [](bool visible) { g_world->guiVisible.push_back(visible); };
        ScriptWorld().showInfo = [](bool show) { g_world->info.push_back(show); };
        ScriptLight().instance = []() -> void* { return &g_world->lightObject; };
        ScriptLight().startLightAction = [](void* light, int32_t kind, double seconds, uint32_t c, uint32_t c2) {
            EXPECT_EQ(light, &g_world->lightObject);
            g_world->lights.push_back({kind, seconds, c, c2});
            // This value lies above the signed 32-bit range, so a result passed on as signed would
            // show up as -2 instead of 4294967294.
            return 0xFFFFFFFEu;
        };
    }
    // Puts an entity in the world, or overwrites the one with the same kind and UID. Angles are in
    // tenths of a degree. The position is x, x + 1, x + 2, so a mixed-up axis gives a different
    // number: x = 10 yields 10, 11, 12.
    FakeEntity& Add(int kind, uint32_t low, uint32_t high, float heading, float pitch, double x = 0) {
        FakeEntity& e = world_.entities[{kind, Key(low, high)}];
        e.pose.low = low;
        e.pose.high = high;
        e.pose.heading = heading;
        e.pose.pitch = pitch;
        e.pose.pos[0] = x;
        e.pose.pos[1] = x + 1;
        e.pose.pos[2] = x + 2;
        return e;
    }
    lua_State* L() { return host_->GetState(); }

    // Declared before scope_, which is built from it; members are destroyed in reverse order, so
    // the scope ends while the time source still exists.
    os::ManualTimeSource time_;
    os::ScopedTimeSource scope_{time_};
    os::TempDir tmp_{"zx_velmora"};
    GameClock* clock_ = nullptr;
    ScriptMgr* host_ = nullptr;
    FakeWorld world_;
};

// Each row is one expression and its text. The rows cover the constructor's argument counts, the
// cut to 32 bits (-2.9 becomes -2, then 4294967294), the order by high half first, and the text
// form, which prints high before low.
TEST_F(VelmoraModuleTest, UidValuesTextsAndOrder) {
    struct Row {
        const char* expression;
        const char* text;
    } rows[] = {
        {"tostring(Velmora.new_UID(42, 1))", "UID[0x10x2a]"},
        {"tostring(Velmora.UID())", "UID[0x00x0]"},
        {"Velmora.UID():IsNull()", "true"},
        {"Velmora.UID(7):IsNull()", "false"},
        {"Velmora.UID(-1):GetLowID()", "4294967295"},
        {"Velmora.UID(4294967295):GetLowID() == Velmora.UID(-1):GetLowID()", "true"},
        {"Velmora.UID(1, 4294967295):GetHighID()", "4294967295"},
        {"Velmora.UID(2.9, -2.9):GetLowID()", "2"},
        {"Velmora.UID(2.9, -2.9):GetHighID()", "4294967294"},
        {"Velmora.UID(5, 1) < Velmora.UID(4, 2)", "true"},
        {"Velmora.UID(3, 1) < Velmora.UID(4, 1)", "true"},
        {"Velmora.UID(4, 1) < Velmora.UID(4, 1)", "false"},
        {"Velmora.UID(4, 1) == Velmora.UID(4, 1)", "true"},
        {"Velmora.UID(4, 1) == Velmora.UID(4, 2)", "false"},
        {"Velmora.UID___lt(Velmora.UID(1, 0), Velmora.UID(-1, 0))", "true"},  // unsigned halves
        {"(function() local u = Velmora.UID() u:Set(9, 8) return tostring(u) end)()", "UID[0x80x9]"},
        {"Velmora.new_UID(1, 2, 3)", "error: No matching function for overloaded 'new_UID'"},
        {"Velmora.new_UID('x')", "error: No matching function for overloaded 'new_UID'"},
        {"Velmora.UID_OBJECT .. Velmora.UID_CHARACTER .. Velmora.NUM_UIDTYPES", "012"},
        {"Velmora.Off .. Velmora.Pulse .. Velmora.Morph .. Velmora.Constant", "0123"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expression);
        EXPECT_EQ(Text(L(), row.expression), row.text);
    }
}

TEST_F(VelmoraModuleTest, DeleteFreesAnOwnedUidOnce) {
    // u is a global on purpose: it has to survive this chunk so that the next ones can use the
    // deleted object.
    EXPECT_EQ(RunCode(L(), "u = Velmora.UID(1, 2) Velmora.delete_UID(u)"), "");
    // The deleted UID is no longer handed to any function, a second delete included.
    EXPECT_EQ(RunCode(L(), "Velmora.delete_UID(u)"), "argument 1 incorrect/missing");
    // The Lua value and its methods are still there after the delete; it is the argument check
    // that refuses it.
    EXPECT_EQ(RunCode(L(), "return u:IsNull()"), "argument 1 incorrect/missing");
    EXPECT_EQ(RunCode(L(), "Velmora.delete_UID(nil)"), "argument 1 incorrect/missing");
    // An entity's identifier is a copy the script owns: deleting it leaves the entity as it was.
    Connect();
    // GetUID must return the entity's own numbers again after its first result was deleted.
    Add(kScriptCharacter, 5, 6, 0, 0);
    EXPECT_EQ(RunCode(L(), "local c = Velmora.GetSceneInstance(0, Velmora.UID(5, 6)) local id = c:GetUID() "
                           "Velmora.delete_UID(id) assert(tostring(c:GetUID()) == 'UID[0x60x5]')"),
              "");
}

TEST_F(VelmoraModuleTest, LookupsFollowTheNumbersAndNeedAWorld) {
    // Before any world: nothing found, the origin as position.
    EXPECT_EQ(Text(L(), "tostring(Velmora.GetSceneInstance(0, Velmora.UID(5, 6)))"), "nil");
    // An unknown UID is no error for this function: it yields a vector at the origin, whereas
    // GetSceneInstance yields nil.
    EXPECT_EQ(Text(L(), "Velmora.GetPositionForUID(0, Velmora.UID(5, 6)):x()"), "0");
    Connect();
    // The two entities differ in kind, UID and position, so a row that searched the wrong kind
    // would give nil or another coordinate. Here y is 11; for the object z is 22.
    Add(kScriptCharacter, 5, 6, 900, 0, 10);
    Add(kScriptObject, 7, 0, 0, 0, 20);
    struct Row {
        const char* expression;
        const char* text;
    } rows[] = {
        {"tostring(Velmora.GetSceneInstance(Velmora.UID_CHARACTER, Velmora.UID(5, 6)))", "nil"},
        {"bound_type(Velmora.GetSceneInstance(0, Velmora.UID(5, 6)))", "_p_SceneInstance"},
        {"bound_type(Velmora.GetSceneInstance(1, Velmora.UID(7)))", "_p_SceneInstance"},
        {"tostring(Velmora.GetSceneInstance(2, Velmora.UID(5, 6)))", "nil"},
        {"tostring(Velmora.GetSceneInstance(0.7, Velmora.UID(5, 6)) ~= nil)", "true"},  // truncated to 0
        {"Velmora.GetPositionForUID(0, Velmora.UID(5, 6)):y()", "11"},
        {"Velmora.GetPositionForUID(1, Velmora.UID(7)):z()", "22"},
        {"Velmora.GetPositionForUID(0, Velmora.UID(7)):x()", "0"},
        {"Velmora.GetSceneInstance(0, nil)", "error: argument 2 incorrect/missing"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expression);
        EXPECT_EQ(Text(L(), row.expression), row.text);
    }
    // The entity is still in the map, so nil now can only come from the check that a world exists.
    world_.exists = false;
    EXPECT_EQ(Text(L(), "tostring(Velmora.GetSceneInstance(0, Velmora.UID(5, 6)))"), "nil");
}

TEST_F(VelmoraModuleTest, ForwardVectorsAndTheClassMetatables) {
    Connect();
    Add(kScriptCharacter, 5, 6, 900, 0);
    world_.player.pose.heading = 900;
    // Evaluates the expression once for each axis. The brackets let a whole call be followed by a
    // method, as in (c:GetForwardVector()):x().
    auto vector = [&](const std::string& expression) {
        const std::string v = "(" + expression + ")";
        return std::vector<double>{Number(L(), v + ":x()"), Number(L(), v + ":y()"), Number(L(), v + ":z()")};
    };
    auto expectNear = [](const std::vector<double>& got, std::vector<double> want) {
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(got[i], want[i], 1e-6) << i;
    };
    // The same character: as a character a quarter turn off its heading, as a scene instance along it.
    EXPECT_EQ(RunCode(L(), "c = Velmora.GetSceneInstance(0, Velmora.UID(5, 6))"), "");
    // A heading of 900 is 90 degrees, so the scene instance's vector points along y.
    expectNear(vector("Velmora.SceneInstance_GetForwardVector(c)"), {0, 1, 0});
    expectNear(vector("c:GetForwardVector()"), {0, 1, 0});
    // The player's method is the character's.
    expectNear(vector("Velmora.ThePlayer():GetForwardVector()"), {1, 0, 0});
    // The character's version first takes off 900, which leaves heading 0 and a vector along x.
    expectNear(vector("Velmora.Character_GetForwardVector(Velmora.ThePlayer())"), {1, 0, 0});
    // The flat name picks the base version even for a player object: no quarter turn is taken off,
    // and the result is along y again.
    expectNear(vector("Velmora.SceneInstance_GetForwardVector(Velmora.ThePlayer())"), {0, 1, 0});
    // Pitch and a heading below the quarter turn (wrapped): heading 450, pitch 300 as a character.
    world_.player.pose.heading = 450;
    world_.player.pose.pitch = 300;
    // The expected angles by hand: 450 - 900 = -450, wrapped to 3150 tenths or 315 degrees, and a
    // pitch of 300 tenths or 30 degrees.
    const double p = 30 * 0.017453292, h = 315 * 0.017453292;
    expectNear(vector("Velmora.ThePlayer():GetForwardVector()"),
               {std::cos(p) * std::cos(h), std::cos(p) * std::sin(h), std::sin(p)});
    // A scene instance accepts no character function; the player class has every base method.
    EXPECT_EQ(RunCode(L(), "Velmora.Character_GetForwardVector(c)").rfind("Error in Character_GetForwardVector", 0), 0u);
    // The entity is a character, but the script holds it as a scene instance, and the type of the
    // held object decides which methods it has.
    EXPECT_EQ(Text(L(), "type(c.MoveToLocation)"), "nil");
    // GetBank belongs to SceneInstance, three steps up from Player, so this covers the whole chain
    // of bases.
    EXPECT_EQ(Text(L(), "type(Velmora.ThePlayer().GetBank)"), "function");
    EXPECT_EQ(Text(L(), "bound_type(Velmora.ThePlayer())"), "_p_Player");
}

TEST_F(VelmoraModuleTest, EntityCallsLookTheEntityUpAgain) {
    Connect();
    FakeEntity& e = Add(kScriptCharacter, 5, 6, 100, 20, 3);
    e.pose.bank = 7;
    EXPECT_EQ(RunCode(L(), "c = Velmora.GetSceneInstance(0, Velmora.UID(5, 6)) c:SetHeading(1234.5) c:SetPitch(-15)"),
              "");
    // The angle arrives as given, with no rounding or wrapping; 1234.5 has an exact float value.
    EXPECT_FLOAT_EQ(e.pose.heading, 1234.5f);
    EXPECT_FLOAT_EQ(e.pose.pitch, -15.0f);
    EXPECT_DOUBLE_EQ(Number(L(), "c:GetHeading()"), 1234.5);
    EXPECT_DOUBLE_EQ(Number(L(), "c:GetPitch()"), -15);
    EXPECT_DOUBLE_EQ(Number(L(), "c:GetBank()"), 7);
    EXPECT_DOUBLE_EQ(Number(L(), "c:Pos():x()"), 3);
    EXPECT_EQ(Text(L(), "tostring(c:GetUID())"), "UID[0x60x5]");
    // The entity leaves the world: the script's object raises instead of touching it.
    world_.entities.clear();
    // GetUID fails as well, although the script's object stores a UID, because the answer is read
    // from the live entity's pose.
    for (const char* call : {"c:GetHeading()", "c:SetHeading(1)", "c:Pos()", "c:GetUID()", "c:GetForwardVector()"}) {
        SCOPED_TRACE(call);
        EXPECT_EQ(RunCode(L(), call), "entity no longer exists");
    }
    // Nil is stopped by the argument check before any lookup, hence the different message.
    EXPECT_EQ(RunCode(L(), "Velmora.SceneInstance_GetHeading(nil)"), "argument 1 incorrect/missing");
}

TEST_F(VelmoraModuleTest, PlayerInputMovesAndLighting) {
    Connect();
    EXPECT_EQ(RunCode(L(), "Velmora.ThePlayer():DisableInput(true)"), "");
    EXPECT_EQ(world_.disabled, 1);
    EXPECT_EQ(RunCode(L(), "Velmora.ThePlayer():DisableInput(nil)"), "argument 2 incorrect/missing");
    // Still 1: the refused nil was not taken as false.
    EXPECT_EQ(world_.disabled, 1);
    EXPECT_EQ(RunCode(L(), "Velmora.ThePlayer():MoveToLocation(Math.new_Vector3d(1.5, -2, 3))"), "");
    ASSERT_EQ(world_.moves.size(), 1u);
    EXPECT_EQ(world_.moves[0], (std::vector<double>{1.5, -2, 3}));
    EXPECT_EQ(RunCode(L(), "Velmora.ThePlayer():MoveToLocation(nil)"), "argument 2 incorrect/missing");

    // Three numbers after the light select the shorter overload, so the second colour is 0. The
    // colour 4294967040 is 0xFFFFFF00 and must arrive unsigned.
    EXPECT_DOUBLE_EQ(Number(L(), "Velmora.TheLight():StartLightAction(Velmora.Constant, 1.5, 4294967040)"),
                     4294967294.0);
    // The flat form with four numbers; the colour -1 keeps its low 32 bits and arrives as
    // 0xFFFFFFFF.
    EXPECT_EQ(RunCode(L(), "Velmora.LightFX_StartLightAction(Velmora.TheLight(), 2, 0.25, -1, 255)"), "");
    ASSERT_EQ(world_.lights.size(), 2u);
    EXPECT_EQ(world_.lights[0].kind, 3);
    EXPECT_DOUBLE_EQ(world_.lights[0].seconds, 1.5);
    EXPECT_EQ(world_.lights[0].colour, 0xFFFFFF00u);
    EXPECT_EQ(world_.lights[0].colour2, 0u);
    EXPECT_EQ(world_.lights[1].colour, 0xFFFFFFFFu);
    EXPECT_EQ(world_.lights[1].colour2, 255u);
    // Nil passes the overload test and is refused by the function itself, so the message names the
    // argument.
    EXPECT_EQ(RunCode(L(), "Velmora.LightFX_StartLightAction(nil, 1, 1, 1)"), "argument 1 incorrect/missing");
    // Two numbers after the light fit neither overload, so no function runs at all.
    EXPECT_EQ(RunCode(L(), "Velmora.LightFX_StartLightAction(Velmora.TheLight(), 1, 1)"),
              "No matching function for overloaded 'LightFX_StartLightAction'");
    EXPECT_EQ(world_.lights.size(), 2u);
}

TEST_F(VelmoraModuleTest, InterfaceSwitchesTakeBooleansOnly) {
    Connect();
    EXPECT_EQ(RunCode(L(), "Velmora.SetGUIVisible(false) Velmora.SetGUIVisible(true) Velmora.ShowInfo(true)"), "");
    EXPECT_EQ(world_.guiVisible, (std::vector<int>{0, 1}));
    EXPECT_EQ(world_.info, (std::vector<int>{1}));
    // Nil, the number 0 and a missing argument all fail alike: numbers are not converted to
    // booleans.
    for (const char* call : {"Velmora.SetGUIVisible(nil)", "Velmora.SetGUIVisible(0)", "Velmora.ShowInfo()"}) {
        SCOPED_TRACE(call);
        EXPECT_EQ(RunCode(L(), call), "argument 1 incorrect/missing");
    }
    // The refused calls did not reach the interface.
    EXPECT_EQ(world_.guiVisible.size(), 2u);
}

}  // namespace
