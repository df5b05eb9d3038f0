// The sound tool link against the loopback tool stand-in (OpenAL Soft's null output): the greeting, listener and
// occlusion mode on connecting with the output silenced, instances that run in the tool, the tool's requests
// (variables, tracked objects by the handles the client issued, occlusion, lists), the tool going away, and starting
// the installed tool.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "core/file_layer.h"
#include "core/list.h"
#include "net/connection.h"
#include "platform/net/socket.h"
#include "platform/os/process_spawn.h"
#include "platform/os/registry.h"
#include "platform/os/temp_dir.h"
#include "platform/os/time_source.h"
#include "platform/window/window.h"
#include "sound/sound.h"
#include "sound/sound_mgr.h"
#include "sound/sound_program.h"
#include "sound/sound_tool_link.h"
#include "sound/theme_player.h"
#include "sound/tests/sound_test_util.h"
#include "tools/sound_program_writer.h"
#include "tools/sound_tool_peer/sound_tool_peer.h"

namespace {

using zxtest::MessageReader;
using zxtest::ReceivedMessage;

// ---- A fake scene: objects that move and disappear, move-callback records on them ------------------------------
struct MovingObject {
    double position[3];
    // A test clears this to make the object vanish. MovedPosition and MovedAxes then return 0,
    // which is how the manager learns that it is gone.
    bool alive = true;
};
// The address of a record doubles as the opaque handle given to the manager, and fn is called with
// that same address. Each registration gets its own record, so one object can carry several.
struct MoveRecord {
    MovingObject* object;
    void (*fn)(void*);
};
// Owns the records through raw pointers: AddMoveCallback allocates, RemoveMoveCallback deletes.
// TearDown expects it to be empty, so a registration that is never taken back fails the test.
std::vector<MoveRecord*> g_moveRecords;

void* AddMoveCallback(void* object, void*, void (*fn)(void*)) {
    if (!object)
        return nullptr;
    g_moveRecords.push_back(new MoveRecord{static_cast<MovingObject*>(object), fn});
    return g_moveRecords.back();
}
// Looks the record up by address before deleting it, so an unknown handle or a second removal
// becomes a test failure and not a double delete.
void RemoveMoveCallback(void* record) {
    for (size_t i = 0; i < g_moveRecords.size(); ++i)
        if (g_moveRecords[i] == record) {
            delete g_moveRecords[i];
            g_moveRecords.erase(g_moveRecords.begin() + long(i));
            return;
        }
    ADD_FAILURE() << "unknown record removed";
}
// Returns 0 for a dead object and leaves out untouched; otherwise writes all three coordinates and
// returns 1.
int MovedPosition(void* record, double* out) {
    const MovingObject* o = static_cast<MoveRecord*>(record)->object;
    if (!o->alive)
        return 0;
    for (int i = 0; i < 3; ++i)
        out[i] = o->position[i];
    return 1;
}
// The objects never turn: the axes are those of the identity. The position is fetched first, so
// for a dead object no output is written at all.
int MovedAxes(void* record, double* position, float* x, float* y, float* z) {
    if (!MovedPosition(record, position))
        return 0;
    const float ax[3] = {1, 0, 0}, ay[3] = {0, 1, 0}, az[3] = {0, 0, 1};
    std::memcpy(x, ax, sizeof ax);
    std::memcpy(y, ay, sizeof ay);
    std::memcpy(z, az, sizeof az);
    return 1;
}
const SoundSceneTable kMovingScene = {AddMoveCallback, RemoveMoveCallback, MovedPosition, MovedAxes, nullptr, nullptr};

// Sets the whole position before any callback runs, so a callback that reads it back through
// MovedPosition sees all three new coordinates.
void Move(MovingObject& o, double x, double y, double z) {
    o.position[0] = x;
    o.position[1] = y;
    o.position[2] = z;
    // Loops over a copy of the list, because a callback that registers a record or removes its own
    // would otherwise invalidate the iterators.
    const std::vector<MoveRecord*> records = g_moveRecords;
    for (MoveRecord* r : records)
        if (r->object == &o)
            r->fn(r);
}

// Reads x alone, and the comparison is strict: 5000 gives 3, while 10 and 1000 itself give 0.
int OcclusionPast1000(const float*, const float* point, int) {
    return point[0] > 1000.0f ? 3 : 0;
}

// A variable provider of the game's provider slots: "speed" is 2.5, "surface" the text "grass".
int SpeedProvider(void*, void* owner, const char* name, intptr_t* value) {
    // The return value tells what value holds: 1 is a text pointer, 2 the bits of a float. A
    // string literal is used because its storage outlives the call. Without an owner "surface"
    // falls through to the number, as does any other name.
    if (std::strcmp(name, "surface") == 0 && owner) {
        *value = reinterpret_cast<intptr_t>("grass");
        return 1;
    }
    const float speed = 2.5f;
    uint32_t bits;
    // The float travels bit for bit in an integer slot and is not converted: 2.5 becomes
    // 0x40200000, where a cast would give 2.
    std::memcpy(&bits, &speed, 4);
    *value = intptr_t(bits);
    return 2;
}

// One text per ended instance, in the order of the calls. Provider 3 with an owner and id 1 would
// give "3 owner 1", and with a null owner "3 none 1". It is global, so SetUp clears it for each
// test.
std::vector<std::string> g_ended;
void OnInstanceEnded(int provider, void* owner, uint32_t id) {
    g_ended.push_back(std::to_string(provider) + (owner ? " owner " : " none ") + std::to_string(id));
}
// Value-initialises the table so that no entry holds garbage. The theme player test builds its own
// table from this one and adds an entry.
SoundWorldTable MakeWorld() {
    SoundWorldTable world{};
    world.onInstanceEnded = OnInstanceEnded;
    return world;
}
const SoundWorldTable kWorld = MakeWorld();

// Socket events arrive as window messages, with the socket in wParam and the event in lParam. The
// link therefore makes progress on incoming data only while a test pumps messages.
intptr_t SocketProc(wnd::WindowHandle, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (message == wnd::WM_SOCKET_NOTIFY)
        NotifyConnection(static_cast<pnet::Socket>(wParam), static_cast<uint32_t>(lParam));
    return 0;
}

// Runs the client's message loop until done() holds, for at most 3 s of real time.
bool PumpUntil(const std::function<bool()>& done) {
    // The condition is tested before each wait, so one that already holds costs no time.
    for (int i = 0; i < 150 && !done(); ++i) {
        wnd::WaitMessage(20);
        wnd::PumpMessages(1000);
    }
    // Tested once more, so that what the last round's pump delivered still counts.
    return done();
}

// Takes the reader by reference and moves it on by n floats, so the caller goes on with the field
// behind them.
std::vector<float> Floats(MessageReader& r, int n) {
    std::vector<float> out;
    for (int i = 0; i < n; ++i)
        out.push_back(r.F32());
    return out;
}

// Every test gets a manager with one program, "engine", and one tone file, and a peer that listens
// but is not yet connected. Tests connect through Connect(), or call ConnectTool themselves when
// they check the greeting.
class SoundToolLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        (void)sound_test::g_nullDriver;
        ASSERT_TRUE(pnet::Startup());
        wnd::WindowDesc desc;
        desc.proc = SocketProc;
        window_ = wnd::CreateWindow(desc);
        ASSERT_TRUE(audio::SelectBackend("openal"));
        Sound_SetPath(nullptr);
        sound_test::ToneFile(dir_, "tone.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 2.0, 0.5);
        dir_.Write("sounds.kxm", "SOUND step {\n FILE tone.wav\n}\n");
        const std::vector<std::string> strings = {"engine"};
        const std::string wait = sound_tools::Code().Op(4).I(100).I(100).Op(0).bytes();
        dir_.Write("sounds/sonmarch._ar",
                   sound_tools::Archive({{"engine", sound_tools::Program({strings, wait, 5000.0f, {}})}}));
        prefix_ = dir_.path() + "/";
        // The pushed text belongs to a member and not to a local, so it stays valid until TearDown
        // pops the path.
        VF_PushPath(prefix_.c_str(), nullptr);
        Sound_SetPath(dir_.path().c_str());
        // The scene and world tables go in before Init, so the manager has them from its start.
        SoundMgr::SetSceneTable(&kMovingScene);
        SoundMgr::SetWorldTable(&kWorld);
        char error[256];
        SoundMgr::Init(error, sizeof error, nullptr);
        SoundMgr::SetOcclusionProvider(OcclusionPast1000);
        SoundMgr::SetOcclusionMode(2);
        ASSERT_TRUE(SoundMgr::IsStarted());
        // Checks that the archive was found and read. Without this, a null program would make
        // later failures look like faults of the link.
        ASSERT_NE(SoundMgr::FindSoundDef("engine"), nullptr);
        ASSERT_TRUE(peer_.Listen());
        // The port is known only once the peer listens, and the client must have it before
        // ConnectTool.
        SoundMgr::SetToolPort(peer_.Port());
        g_ended.clear();
    }
    void TearDown() override {
        // Shutdown comes first, while the scene table is still installed, so the manager can hand
        // its records back through RemoveMoveCallback. The check below would mean nothing if the
        // table were cleared earlier.
        SoundMgr::Shutdown();
        EXPECT_TRUE(g_moveRecords.empty()) << "move-callback records left";
        SoundMgr::SetToolPort(0);
        SoundMgr::SetSceneTable(nullptr);
        SoundMgr::SetWorldTable(nullptr);
        SoundMgr::SetOcclusionProvider(nullptr);
        Sound_SetPath(nullptr);
        VF_PopPath();
        peer_.Close();
        wnd::DestroyWindow(window_);
        // Takes what is still queued, so that socket messages of this test do not reach the next
        // one.
        wnd::PumpMessages(10000);
    }
    // Connects the link and takes the messages of the connect up to the output's silencing.
    void Connect() {
        SoundMgr::ConnectTool(window_, "127.0.0.1");
        ASSERT_TRUE(peer_.Accept());
        ASSERT_EQ(SoundMgr::IsToolConnected(), 1);
        ReceivedMessage m;
        // The interior message closes the fixed part of the greeting. Reports of sounds already
        // playing come behind it and stay unread, which the tracking test relies on.
        ASSERT_TRUE(peer_.ExpectType(SoundMgr::kToolInterior, &m));
    }
    // The next message of the type the client sends after the ones seen so far.
    // The client's loop runs meanwhile, so that it handles what the tool sent.
    bool Next(int type, ReceivedMessage* m) {
        // Messages of other types are dropped on the way, so a test must ask for types in the
        // order they were sent. With nothing arriving, the 150 rounds end in false.
        for (int i = 0; i < 150; ++i) {
            wnd::PumpMessages(1000);
            while (peer_.Expect(m, 20))
                if (m->id == type)
                    return true;
        }
        return false;
    }
    // A frame of the manager; its wait for the tool is taken on a manual clock.
    void Frame() {
        // The clock is a local, so it must be taken out again before this function returns.
        os::ManualTimeSource clock;
        os::SetTimeSource(&clock);
        SoundMgr::Update(1.0f / 30.0f);
        os::SetTimeSource(nullptr);
    }
    // Without a position the start message carries a flag byte of 0 and no floats. A result of 0
    // means that nothing was started.
    uint32_t StartEngine(void* owner = nullptr, intptr_t provider = 0, const float* at = nullptr) {
        return SoundMgr::PlaySound(SoundMgr::FindSoundDef("engine"), at, 0.5f, 255, provider, owner);
    }

    wnd::WindowHandle window_ = nullptr;
    os::TempDir dir_{"zx_sound_tool"};
    std::string prefix_;
    tools::SoundToolPeer peer_;
};

TEST_F(SoundToolLinkTest, ConnectingGreetsReportsAndSilencesThenInstancesRunInTheTool) {
    const double listener[3] = {100, 200, 300};
    const float forward[3] = {0, 1, 0}, up[3] = {0, 0, 1};
    SoundMgr::SetListener(listener, nullptr, forward, up);
    // Differs from the mode 2 set in SetUp, so the greeting must carry the current mode to pass.
    SoundMgr::SetOcclusionMode(3);
    // Started before connecting, so the greeting has to report it. Its handle is used again below
    // for the stop message.
    const SoundHandle flat = SoundMgr::PlaySoundFile("tone.wav", -1, 1, 200, 0);
    ASSERT_NE(flat, 0u);
    // Shows that the output was audible before, so the zero after connecting is the link's doing.
    ASSERT_GT(Sound_GetMasterVolume(), 0);

    SoundMgr::ConnectTool(window_, "127.0.0.1");
    ASSERT_TRUE(peer_.Accept());
    ReceivedMessage m;
    // Expect takes the very next message, unlike Next, so this part also pins down the order of
    // the greeting.
    ASSERT_TRUE(peer_.Expect(&m));
    EXPECT_EQ(m.id, SoundMgr::kToolHello);
    EXPECT_TRUE(m.payload.empty());
    ASSERT_TRUE(peer_.Expect(&m));
    ASSERT_EQ(m.id, SoundMgr::kToolListener);
    MessageReader listen(m.payload);
    // Nine floats: position, forward and up, three each. The velocity passed to SetListener as
    // null has no place among them.
    EXPECT_EQ(Floats(listen, 9), std::vector<float>({100, 200, 300, 0, 1, 0, 0, 0, 1}));
    ASSERT_TRUE(peer_.Expect(&m));
    ASSERT_EQ(m.id, SoundMgr::kToolOcclusionMode);
    EXPECT_EQ(MessageReader(m.payload).U32(), 3u);
    // No world regions or interiors: no region, no parameter row, the interior all zeros.
    ASSERT_TRUE(peer_.Expect(&m));
    ASSERT_EQ(m.id, SoundMgr::kToolRegion);
    EXPECT_EQ(m.payload, std::vector<uint8_t>{0});
    ASSERT_TRUE(peer_.Expect(&m));
    ASSERT_EQ(m.id, SoundMgr::kToolParameterRow);
    EXPECT_EQ(int32_t(MessageReader(m.payload).U32()), -1);
    ASSERT_TRUE(peer_.Expect(&m));
    ASSERT_EQ(m.id, SoundMgr::kToolInterior);
    EXPECT_EQ(m.payload, std::vector<uint8_t>(24, 0));
    // The sound already playing is reported.
    ASSERT_TRUE(peer_.Expect(&m));
    ASSERT_EQ(m.id, SoundMgr::kToolSoundStarted);
    MessageReader started(m.payload);
    EXPECT_EQ(started.U32(), flat);
    EXPECT_EQ(started.Str(), "tone.wav");
    EXPECT_EQ(started.Str(), "");
    EXPECT_EQ(started.U32(), 200u);
    EXPECT_EQ(started.U8(), 0);  // 2D: no position
    // These fields are read just to reach the ones behind them. A flag byte of 1 would put three
    // position floats before them, as the tracking test shows.
    started.F32();
    started.F32();
    started.U32();
    EXPECT_EQ(started.U32(), 0u);  // no object
    EXPECT_EQ(started.U32(), 0u);  // no node
    EXPECT_EQ(started.U32(), 0x01u);
    // Together the two checks prove that the fields read fill the payload exactly: nothing was
    // read past its end and nothing is left over.
    EXPECT_FALSE(started.Failed());
    EXPECT_EQ(started.Left(), 0u);
    EXPECT_EQ(Sound_GetMasterVolume(), 0);
    EXPECT_EQ(SoundMgr::IsToolConnected(), 1);

    // A program start goes to the tool with the program's hash and nothing runs here.
    const float at[3] = {5, 6, 7};
    const uint32_t id = StartEngine(nullptr, 0, at);
    EXPECT_EQ(id, 1u);
    // The id above was issued, yet no instance exists in this process.
    EXPECT_EQ(SoundMgr::CountInstances(), 0);
    ASSERT_TRUE(Next(SoundMgr::kToolStartInstance, &m));
    MessageReader start(m.payload);
    EXPECT_EQ(start.U32(), 1u);
    EXPECT_EQ(start.U32(), sound_tools::ProgramNameHash("engine"));
    EXPECT_EQ(start.U8(), 1);
    EXPECT_EQ(Floats(start, 3), std::vector<float>({5, 6, 7}));
    EXPECT_EQ(start.U32(), 0u);
    EXPECT_EQ(start.U32(), 0u);
    EXPECT_EQ(start.F32(), 0.5f);
    EXPECT_EQ(start.U32(), 255u);
    // The last two words are the provider and the owner, both zero because StartEngine was given
    // neither.
    EXPECT_EQ(start.U32(), 0u);
    EXPECT_EQ(start.U32(), 0u);
    EXPECT_EQ(start.Left(), 0u);

    const float there[3] = {8, 9, 10};
    SoundMgr::SetInstancePosition(id, there);
    ASSERT_TRUE(Next(SoundMgr::kToolMoveInstance, &m));
    MessageReader move(m.payload);
    EXPECT_EQ(move.U32(), id);
    EXPECT_EQ(Floats(move, 3), std::vector<float>({8, 9, 10}));
    SoundMgr::StopInstance(id);
    ASSERT_TRUE(Next(SoundMgr::kToolStopInstance, &m));
    EXPECT_EQ(MessageReader(m.payload).U32(), id);
    // The client forgets the id as soon as it sends the stop; no reply from the tool is needed.
    EXPECT_FALSE(SoundMgr::IsToolInstance(id));

    // The listener's move goes out with the frame; the sound's stop and the stop of everything too.
    const double moved[3] = {1, 2, 3};
    SoundMgr::SetListener(moved, nullptr, nullptr, nullptr);
    Frame();
    ASSERT_TRUE(Next(SoundMgr::kToolListener, &m));
    MessageReader again(m.payload);
    EXPECT_EQ(Floats(again, 3), std::vector<float>({1, 2, 3}));
    SoundMgr::StopSound(flat);
    ASSERT_TRUE(Next(SoundMgr::kToolSoundStopped, &m));
    EXPECT_EQ(MessageReader(m.payload).U32(), flat);
    SoundMgr::StopAll();
    ASSERT_TRUE(Next(SoundMgr::kToolStopAll, &m));

    // A second "soundmixing" does nothing: no second greeting.
    SoundMgr::ConnectTool(window_, "127.0.0.1");
    // A short wait, since this one is expected to run out.
    EXPECT_FALSE(peer_.Accept(200));
}

TEST_F(SoundToolLinkTest, EveryVariableRequestGetsExactlyOneAnswer) {
    const int provider = SoundMgr::AddVariableProvider(SpeedProvider);
    ASSERT_LT(provider, 0);
    Connect();
    int owner = 0;
    const uint32_t id = StartEngine(&owner, provider);
    ReceivedMessage m;
    ASSERT_TRUE(Next(SoundMgr::kToolStartInstance, &m));
    MessageReader start(m.payload);
    // Steps over the id, the hash, the position flag (0 here, so no floats follow), two words, the
    // volume and the 255 to reach the provider and the owner.
    start.U32();
    start.U32();
    start.U8();
    start.U32();
    start.U32();
    start.F32();
    start.U32();
    const int32_t sentProvider = int32_t(start.U32());
    const int32_t sentOwner = int32_t(start.U32());
    EXPECT_EQ(sentProvider, provider);
    EXPECT_NE(sentOwner, 0);
    // The owner goes out as a word the client issued, never the owner's address.
    EXPECT_NE(uint32_t(sentOwner), uint32_t(reinterpret_cast<uintptr_t>(&owner)));

    // One request and the kind of answer it must get: 1 is followed by a text, 2 by a float, 3 by
    // no value.
    struct Row {
        const char* name;
        uint32_t id;
        int32_t provider, owner;
        uint32_t kind;
    };
    const std::string longName(200, 'v');
    // SpeedProvider would give 2.5 for "range" and for the rows with a wrong id or owner, so a
    // kind of 3 shows that its value was held back.
    const Row rows[] = {
        {"speed", id, sentProvider, sentOwner, 2},
        {"surface", id, sentProvider, sentOwner, 1},
        {"range", id, sentProvider, sentOwner, 3},          // needs the instance record, which lives in the tool
        {"speed", id + 40, sentProvider, sentOwner, 3},     // an instance the client does not know
        {"speed", id, sentProvider, sentOwner + 1, 3},      // an owner word the client did not send
        {longName.c_str(), id, sentProvider, sentOwner, 2}, // the name is cut to 127 characters
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(peer_.RequestVariable(int32_t(row.id), row.name, row.provider, row.owner));
        ReceivedMessage answer;
        ASSERT_TRUE(Next(SoundMgr::kToolVariableAnswer, &answer));
        MessageReader r(answer.payload);
        EXPECT_EQ(r.U32(), row.id);
        // Shorter names pass through substr unchanged; the 200-character one must come back as its
        // first 127.
        EXPECT_EQ(r.Str(), std::string(row.name).substr(0, 127));
        EXPECT_EQ(r.U32(), row.kind);
        if (row.kind == 2) {
            EXPECT_EQ(r.F32(), 2.5f);
        } else if (row.kind == 1) {
            EXPECT_EQ(r.Str(), "grass");
        }
        // For kind 3 this is the check that no value follows the kind.
        EXPECT_EQ(r.Left(), 0u);
        EXPECT_FALSE(r.Failed());
    }
    peer_.Poll();
    // The count includes messages that Next has already taken. With six rows it must be six, and a
    // second answer to one of them would make it seven.
    EXPECT_EQ(peer_.Count(SoundMgr::kToolVariableAnswer), int(std::size(rows)));
    SoundMgr::RemoveVariableProvider(provider);
}

TEST_F(SoundToolLinkTest, TrackingTakesOnlyLiveHandlesTheClientIssued) {
    MovingObject car{{10, 20, 30}};
    const SoundHandle engine =
        SoundMgr::PlayFileAttached(nullptr, "tone.wav", -1, 1, &car, nullptr, 255, 10.0f, 1000.0f, 0, 0);
    ASSERT_NE(engine, 0u);
    Connect();
    ReceivedMessage m;
    ASSERT_TRUE(Next(SoundMgr::kToolSoundStarted, &m));
    MessageReader started(m.payload);
    EXPECT_EQ(started.U32(), engine);
    started.Str();
    started.Str();
    started.U32();
    EXPECT_EQ(started.U8(), 1);
    EXPECT_EQ(Floats(started, 3), std::vector<float>({10, 20, 30}));
    started.F32();
    started.F32();
    started.U32();
    const int32_t object = int32_t(started.U32());
    EXPECT_NE(object, 0);
    // Asking for the same object again yields the word already sent, so a handle stays the same
    // while its object lives.
    EXPECT_EQ(object, SoundMgr::ToolObjectHandle(&car, nullptr));
    EXPECT_EQ(started.U32(), 0u);

    auto trackedPositions = [&] { return peer_.Count(SoundMgr::kToolTrackedPosition); };
    // Tracking answers at once with the position, then at every move.
    ASSERT_TRUE(peer_.TrackObject(7, object, 0));
    ASSERT_TRUE(Next(SoundMgr::kToolTrackedPosition, &m));
    MessageReader first(m.payload);
    EXPECT_EQ(first.U32(), 7u);
    EXPECT_EQ(first.U8(), 1);
    EXPECT_EQ(Floats(first, 3), std::vector<float>({10, 20, 30}));
    Move(car, 11, 21, 31);
    ASSERT_TRUE(Next(SoundMgr::kToolTrackedPosition, &m));
    MessageReader second(m.payload);
    EXPECT_EQ(second.U32(), 7u);
    EXPECT_EQ(second.U8(), 1);
    EXPECT_EQ(Floats(second, 3), std::vector<float>({11, 21, 31}));
    EXPECT_EQ(SoundMgr::CountToolTracking(), 1);

    // Words the client never issued and a null object are ignored.
    for (int32_t bogus : {0, object + 1, object ^ 0x10000, 0x7FFFFFFF}) {
        ASSERT_TRUE(peer_.TrackObject(8, bogus, 0));
    }
    // 14 stops the tracking.
    ASSERT_TRUE(peer_.StopTracking(7));
    ASSERT_TRUE(PumpUntil([] { return SoundMgr::CountToolTracking() == 0; }));
    EXPECT_EQ(trackedPositions(), 2);

    // Once the object is gone its handle is stale: a later request with it is ignored.
    car.alive = false;
    // The manager notices the loss during its update, when the scene table returns 0 for the car.
    Frame();
    EXPECT_EQ(SoundMgr::ToolObjectHandle(&car, nullptr), 0);
    // Requests arrive in order on one connection, so once the occlusion answer is here this one
    // has been dealt with.
    ASSERT_TRUE(peer_.TrackObject(9, object, 0));
    ASSERT_TRUE(peer_.QueryOcclusion(1, 0, 0, 0));  // a request behind it that must be answered
    ASSERT_TRUE(Next(SoundMgr::kToolOcclusionAnswer, &m));
    EXPECT_EQ(SoundMgr::CountToolTracking(), 0);
    peer_.Poll();
    EXPECT_EQ(trackedPositions(), 2);
}

TEST_F(SoundToolLinkTest, OcclusionQueriesAndListsAreAnswered) {
    Connect();
    // The x values lie on either side of the 1000 in OcclusionPast1000. The ids 41 and 42 come
    // back with the results and tie each answer to its query.
    ASSERT_TRUE(peer_.QueryOcclusion(41, 5000, 0, 0));
    ASSERT_TRUE(peer_.QueryOcclusion(42, 10, 0, 0));
    ReceivedMessage m;
    ASSERT_TRUE(Next(SoundMgr::kToolOcclusionAnswer, &m));
    MessageReader a(m.payload);
    EXPECT_EQ(a.U32(), 41u);
    EXPECT_EQ(a.U32(), 3u);
    ASSERT_TRUE(Next(SoundMgr::kToolOcclusionAnswer, &m));
    MessageReader b(m.payload);
    EXPECT_EQ(b.U32(), 42u);
    EXPECT_EQ(b.U32(), 0u);

    // Static because the handler is a plain function without captures. The assignment below is
    // needed as well, since a static is initialised only once per process.
    static int notified = 0;
    notified = 0;
    // The 77 is handed back to the handler as its argument, so seeing it proves both the call and
    // the value.
    SoundMgr::SetToolListHandler([](intptr_t value) { notified = int(value); }, 77);
    ASSERT_TRUE(peer_.ListBegins());
    ASSERT_TRUE(peer_.ListItem(3, "rain"));
    ASSERT_TRUE(peer_.ListItem(5, std::string(300, 'w')));
    ASSERT_TRUE(peer_.ListEnds());
    ASSERT_TRUE(PumpUntil([] { return notified == 77; }));
    // The caller owns this list: CopyToolList fills it and the test destroys it. A null target is
    // refused with 0.
    V3DLIST* copy = V3D_ListCreate();
    EXPECT_EQ(SoundMgr::CopyToolList(nullptr), 0);
    EXPECT_EQ(SoundMgr::CopyToolList(copy), 1);
    ASSERT_EQ(copy->count, 2);
    EXPECT_STREQ(copy->head->name, "rain");
    EXPECT_EQ(copy->head->value, 3);
    // Items keep the order in which they arrived, and an item's text is cut to 127 characters like
    // a variable's name.
    EXPECT_EQ(std::string(copy->head->next->name), std::string(127, 'w'));
    V3D_ListDestroy(copy);
    // A new list replaces the old one.
    notified = 0;
    ASSERT_TRUE(peer_.ListBegins());
    ASSERT_TRUE(peer_.ListEnds());
    ASSERT_TRUE(PumpUntil([] { return notified == 77; }));
    copy = V3D_ListCreate();
    SoundMgr::CopyToolList(copy);
    EXPECT_EQ(copy->count, 0);
    V3D_ListDestroy(copy);
}

TEST_F(SoundToolLinkTest, InstanceEndedReachesTheOwnerOnlyWithTheWordsTheClientSent) {
    Connect();
    int emitter = 0;
    const uint32_t id = StartEngine(&emitter, SoundMgr::GetEmitterProviderId());
    ReceivedMessage m;
    ASSERT_TRUE(Next(SoundMgr::kToolStartInstance, &m));
    // Sent ahead of the valid message on purpose: when the valid one has been recorded, this one
    // has been handled too, and g_ended must still hold a single entry.
    ASSERT_TRUE(peer_.InstanceEnded(int32_t(id), SoundMgr::GetEmitterProviderId(), 12345));  // not its owner word
    // The owner word the client issued for this instance is the instance's own id.
    ASSERT_TRUE(peer_.InstanceEnded(int32_t(id), SoundMgr::GetEmitterProviderId(), int32_t(id)));
    ASSERT_TRUE(PumpUntil([] { return !g_ended.empty(); }));
    EXPECT_EQ(g_ended, std::vector<std::string>{std::to_string(SoundMgr::GetEmitterProviderId()) + " owner " +
                                                std::to_string(id)});
    EXPECT_FALSE(SoundMgr::IsToolInstance(id));
    // Stopping it afterwards sends nothing: the client forgot it.
    SoundMgr::StopInstance(id);
    // The query marks the end of the stream: had a stop been sent, it would have reached the peer
    // before this answer.
    ASSERT_TRUE(peer_.QueryOcclusion(1, 0, 0, 0));
    ASSERT_TRUE(Next(SoundMgr::kToolOcclusionAnswer, &m));
    EXPECT_EQ(peer_.Count(SoundMgr::kToolStopInstance), 0);
}

TEST_F(SoundToolLinkTest, AfterTheToolClosesStartsYieldNothingAndTheLinkStaysOn) {
    Connect();
    peer_.Close();
    // The connection is dropped, but IsToolConnected still reports 1. Programs therefore do not
    // fall back to running here, and the output stays silent.
    ASSERT_TRUE(PumpUntil([] { return SoundMgr::GetToolConnection() == nullptr; }));
    EXPECT_EQ(SoundMgr::IsToolConnected(), 1);
    EXPECT_EQ(StartEngine(), 0u);
    EXPECT_EQ(SoundMgr::CountInstances(), 0);
    EXPECT_EQ(Sound_GetMasterVolume(), 0);
    // A file still plays (silenced), and nothing is sent.
    EXPECT_NE(SoundMgr::PlaySoundFile("tone.wav", -1, 0, 255, 0), 0u);
}

TEST_F(SoundToolLinkTest, AMessageThatCanNeverFitClosesTheLink) {
    Connect();
    // A header announcing 60,000 bytes: more than the link's receive block.
    ASSERT_TRUE(peer_.SendRaw({24, 0, 0x60, 0xEA, 1, 2, 3}));
    ASSERT_TRUE(PumpUntil([] {
        // Here the connection object stays and is merely no longer open, unlike after the tool
        // closes, when GetToolConnection returns null.
        Connection* c = SoundMgr::GetToolConnection();
        return c && !c->IsOpen();
    }));
    EXPECT_EQ(StartEngine(), 0u);
}

TEST_F(SoundToolLinkTest, FirstByteElevenIsAMessageTypeNotACipherStart) {
    Connect();
    int owner = 0;
    const uint32_t id = StartEngine(&owner, SoundMgr::GetThemeProviderId());
    ReceivedMessage m;
    ASSERT_TRUE(Next(SoundMgr::kToolStartInstance, &m));
    // The tool's very first bytes are a message 11.
    ASSERT_TRUE(peer_.InstanceEnded(int32_t(id), SoundMgr::GetThemeProviderId(), int32_t(id)));
    ASSERT_TRUE(PumpUntil([] { return !g_ended.empty(); }));
    EXPECT_FALSE(SoundMgr::GetToolConnection()->IsCipherOn());
}

// Starting the installed tool, with a manual clock so that the retries take no real time.
class SoundToolStartTest : public SoundToolLinkTest {
protected:
    // Adds a registry in a temporary folder and a list that records process starts, so a test sees
    // which program the client would launch.
    void SetUp() override {
        SoundToolLinkTest::SetUp();
        os::SetRegistryFolder(registry_.path());
        os::RecordProcessSpawns(&spawns_);
    }
    void TearDown() override {
        // Goes first, because a test may leave its local clock installed and the base's shutdown
        // must not read the time through it.
        os::SetTimeSource(nullptr);
        os::RecordProcessSpawns(nullptr);
        os::SetRegistryFolder("");
        SoundToolLinkTest::TearDown();
    }
    void Install(const std::string& folder) {
        const std::string file = os::RegistryKeyFile(SoundMgr::kToolRegistryKey);
        ASSERT_FALSE(file.empty());
        // TempDir writes by relative path, so the folder and its slash are cut off: "/tmp/r/key"
        // under "/tmp/r" becomes "key". The registry folder must already be set, as SetUp does.
        const std::string relative = file.substr(registry_.path().size() + 1);
        registry_.Write(relative, "Location=" + folder + "\n");
    }

    os::TempDir registry_{"zx_sound_tool_registry"};
    std::vector<std::vector<std::string>> spawns_;
};

TEST_F(SoundToolStartTest, WithoutAnAddressTheInstalledToolIsStartedOnceAndWaitedForABoundedTime) {
    os::TempDir install{"zx_sound_tool_install"};
    install.Write("Sonmarch.exe", "#!/bin/sh\n");
    ASSERT_EQ(chmod((install.path() + "/Sonmarch.exe").c_str(), 0755), 0);
    Install(install.path());
    SoundMgr::SetToolPort(1);  // nothing listens there
    os::ManualTimeSource clock;
    // Installed before connecting, so that the wait for the tool advances this clock instead of
    // blocking the test.
    os::SetTimeSource(&clock);
    const uint32_t before = clock.TickCount();
    SoundMgr::ConnectTool(window_, "");
    EXPECT_EQ(SoundMgr::IsToolConnected(), 0);
    // One start, however often the connection was retried during the wait.
    ASSERT_EQ(spawns_.size(), 1u);
    EXPECT_EQ(spawns_[0], std::vector<std::string>{install.path() + "/Sonmarch.exe"});
    // The unsigned difference stays right even if the tick count wraps between the two readings.
    EXPECT_GE(clock.TickCount() - before, SoundMgr::kToolStartWaitMs);
    EXPECT_LE(clock.TickCount() - before, SoundMgr::kToolStartWaitMs + 1000);

    // With an address the tool is not started.
    SoundMgr::ConnectTool(window_, "127.0.0.1");
    EXPECT_EQ(spawns_.size(), 1u);
}

TEST_F(SoundToolStartTest, ALocationThatIsNotAnExistingAbsoluteFolderStartsNothing) {
    // A relative folder, an absolute one that does not exist, and an empty value. Each round
    // overwrites the registry entry of the one before.
    for (const std::string& location : {std::string("relative/tools"), std::string("/no/such/folder"), std::string()}) {
        SCOPED_TRACE(location);
        Install(location);
        SoundMgr::SetToolPort(1);
        os::ManualTimeSource clock;
        os::SetTimeSource(&clock);
        SoundMgr::ConnectTool(window_, "");
        // The clock ends with this round of the loop, so it is taken out before that.
        os::SetTimeSource(nullptr);
        EXPECT_EQ(SoundMgr::IsToolConnected(), 0);
    }
    EXPECT_TRUE(spawns_.empty());
}

// The music player's theme goes to the tool when the link comes up; from then on its fade-out is message 12 and,
// after ten seconds in the slot, its stop message 9 by id (the tool's id is never read as a record).
TEST_F(SoundToolLinkTest, ThemePlayerRestartsFadesAndAgesInTheTool) {
    SoundWorldTable world = MakeWorld();
    world.restartInTool = SoundMgr::RestartThemesInTool;
    SoundMgr::SetWorldTable(&world);
    SoundLoop& music = SoundMgr::MusicLoop();
    // A crossfade of 0 lets the first tick start the theme, so a local instance is running before
    // the link comes up.
    SoundMgr::SoundLoopOps::SetTheme(music, SoundMgr::FindSoundDef("engine"), 0.0f, 0, 0, 1);
    SoundMgr::SoundLoopOps::Tick(music, 0.1f, true);
    const uint32_t local = music.currentInstance;
    ASSERT_TRUE(SoundMgr::IsInstanceRunning(local));

    SoundMgr::ConnectTool(window_, "127.0.0.1");
    ASSERT_TRUE(peer_.Accept());
    ReceivedMessage m;
    ASSERT_TRUE(Next(SoundMgr::kToolStartInstance, &m));
    const uint32_t id = MessageReader(m.payload).U32();
    // The player now holds the tool's id in place of the local one, and the local instance has
    // stopped, so the theme does not play twice.
    EXPECT_EQ(music.currentInstance, id);
    EXPECT_TRUE(SoundMgr::IsToolInstance(id));
    EXPECT_FALSE(SoundMgr::IsInstanceRunning(local));

    SoundMgr::SoundLoopOps::FadeOut(music, music.currentInstance, music.currentProgram);
    // FadeOut was given the id as an argument, so the test empties the current slot itself. The
    // instance is then held by the fade slot alone.
    music.currentInstance = 0;
    ASSERT_TRUE(Next(SoundMgr::kToolFadeInstance, &m));
    EXPECT_EQ(MessageReader(m.payload).U32(), id);
    // 21 ticks of 0.5 s make 10.5 s; 20 would end exactly on the limit of ten seconds.
    for (int i = 0; i < 21; ++i)  // more than 10 s
        SoundMgr::SoundLoopOps::Tick(music, 0.5f, true);
    EXPECT_EQ(music.fades[0].instance, 0u);
    ASSERT_TRUE(Next(SoundMgr::kToolStopInstance, &m));
    EXPECT_EQ(MessageReader(m.payload).U32(), id);
    // The table above is a local, so the static one is put back before it goes out of scope and
    // TearDown shuts the manager down.
    SoundMgr::SetWorldTable(&kWorld);
}

}  // namespace
