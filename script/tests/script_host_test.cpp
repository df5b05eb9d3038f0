// Tests of the script host: commands, script threads on a stepped clock, waits, errors, stacks and the sandbox.
#include <gtest/gtest.h>

#include <string>

#include "core/file_layer.h"
#include "core/game_clock.h"
#include "platform/os/temp_dir.h"
#include "platform/os/time_source.h"
#include "script/script_commands.h"
#include "script/script_mgr.h"
#include "script/script_modules.h"
#include "script/tests/script_test_util.h"

namespace {

using script_test::Number;
using script_test::RecordingListener;
using script_test::RecordingWindow;
using script_test::Text;

// Fixture that gives each test its own temporary script directory, a clock that moves only when
// the test moves it, and a fresh script host. Scripts written with WriteScript are found through
// the file layer, and their effects are read back from Lua globals, from the posted events in
// listener_ and from the lines in window_.
class ScriptHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(tmp_.path().empty());
        VF_Init();
        // The temporary directory is the root for names such as "scripts/r.lua", so the path needs
        // its closing slash.
        VF_PushPath((tmp_.path() + "/").c_str(), nullptr);
        // The clock singleton is fetched here, after the member scope_ has put the manual time
        // source in place, so it runs on stepped time from its first reading.
        clock_ = GameClock::Instance();
        host_ = ScriptMgr::Instance();
        ASSERT_NE(host_->GetState(), nullptr);
    }
    void TearDown() override {
        // The host goes before the clock because its threads may still own registered wait timers,
        // and the clock is what expires those.
        delete host_;
        delete clock_;
        VF_ClearPaths();
    }

    // Writing the same name again replaces the file, which the reload tests depend on.
    void WriteScript(const std::string& name, const std::string& text) { tmp_.Write("scripts/" + name + ".lua", text); }
    // One frame: the clock moves and expires timers, then the host resumes its threads.
    void Frame(uint32_t ms) {
        time_.AdvanceMilliseconds(ms);
        // Timers must expire before the host ticks. A wait that ends in this frame is then resumed
        // in this frame; with the two calls swapped it would be resumed one frame late.
        clock_->Update();
        host_->Tick();
    }
    lua_State* L() { return host_->GetState(); }
    // Filters the recorded events down to the error texts, in the order they were posted. Each
    // call builds a new vector, so a reference to one of its elements must not outlive the
    // expression that made it.
    std::vector<std::string> ErrorTexts() const {
        std::vector<std::string> texts;
        for (const ScriptEvent& e : listener_.events) {
            if (e.kind == ScriptEvent::kError)
                texts.push_back(e.text);
        }
        return texts;
    }

    os::ManualTimeSource time_;
    // Declared after time_ because it refers to it: members are destroyed in reverse order, so the
    // scope ends while the time source still exists.
    os::ScopedTimeSource scope_{time_};
    os::TempDir tmp_{"zx_script"};
    GameClock* clock_ = nullptr;
    ScriptMgr* host_ = nullptr;
    // Collects events for the whole test, so the expected counts are running totals unless a test
    // clears the list.
    RecordingListener listener_;
    RecordingWindow window_;
};

// A missing file and a file that does not compile (the doubled equals sign) post nothing. An error
// while the chunk runs is posted with its traceback.
TEST_F(ScriptHostTest, LuaCommandRunsInTheMainStateAndReportsOnlyRuntimeErrors) {
    ScriptCommands::Lua("absent", &window_);
    WriteScript("broken", "x = = 1");
    ScriptCommands::Lua("broken", &window_);
    EXPECT_TRUE(listener_.events.empty());

    WriteScript("good", "value = 40 + 2");
    ScriptCommands::Lua("good", &window_);
    EXPECT_EQ(Number(L(), "value"), 42);

    WriteScript("fails", "local t = nil\nlocal y = t.field");
    ScriptCommands::Lua("fails", &window_);
    ASSERT_EQ(listener_.events.size(), 1u);
    EXPECT_EQ(listener_.events[0].source, "Lua");
    EXPECT_NE(listener_.events[0].text.find("[string \"main\"]:2: attempt to index"), std::string::npos);
    EXPECT_NE(listener_.events[0].text.find("stack traceback:"), std::string::npos);
    EXPECT_TRUE(window_.lines.empty());
    // Four commands, two of them without a usable chunk and one failing at run time, must each
    // leave the main stack as they found it.
    EXPECT_EQ(lua_gettop(L()), 0);
}

TEST_F(ScriptHostTest, UnsafeScriptNamesRunNothing) {
    // Lies one level above the scripts directory, exactly where "../outside" would lead. If the
    // name were joined to the path unchecked, the global would become true.
    tmp_.Write("outside.lua", "escaped = true");
    for (const char* name : {"../outside", "", "a/b", "..", "sub\\x"}) {
        ScriptCommands::Lua(name, &window_);
        ScriptCommands::Lt(name, &window_);
    }
    EXPECT_EQ(Text(L(), "escaped"), "nil");
    EXPECT_EQ(host_->GetThreadCount(), 0u);
    EXPECT_TRUE(window_.lines.empty());
}

// The missing Main shows up in two stages. The command writes its line to the window at once, but
// the thread stays in the host and the Lua error is not posted until the next tick, which also
// drops the thread.
TEST_F(ScriptHostTest, LtWithoutMainWritesTheLineThenTheNilCallErrorAndTheThreadGoes) {
    WriteScript("nomain", "x = 1");
    ScriptCommands::Lt("nomain", &window_);
    ASSERT_EQ(window_.lines.size(), 1u);
    EXPECT_EQ(window_.lines[0].sender, "Lua Test");
    EXPECT_EQ(window_.lines[0].text, "Error running script function Main()");
    EXPECT_EQ(window_.lines[0].kind, 10);
    EXPECT_EQ(window_.lines[0].colour, 48);
    EXPECT_TRUE(listener_.events.empty());
    ASSERT_NE(host_->GetThread("nomain"), nullptr);

    Frame(16);
    ASSERT_EQ(ErrorTexts().size(), 1u);
    EXPECT_NE(ErrorTexts()[0].find("attempt to call a nil value"), std::string::npos);
    EXPECT_EQ(host_->GetThread("nomain"), nullptr);
}

// Main runs up to its first wait inside the lt command, hence count is 1 before any frame.
TEST_F(ScriptHostTest, WaitingThreadIsResumedOnlyWhenItsTimeHasPassed) {
    WriteScript("loop",
                "count = 0\n"
                "function Main()\n"
                "  while not bQuit do\n"
                "    count = count + 1\n"
                "    Velmora.WaitSeconds(2)\n"
                "  end\n"
                "  done = true\n"
                "end\n");
    ScriptCommands::Lt("loop", &window_);
    EXPECT_TRUE(window_.lines.empty());
    EXPECT_EQ(Number(L(), "count"), 1);
    ASSERT_NE(host_->GetThread("loop"), nullptr);
    EXPECT_EQ(host_->GetThread("loop")->GetStatus(), ScriptThread::kWaiting);

    // 300 ms frames: the deadline falls between the sixth and the seventh frame after each wait.
    for (int round = 1; round <= 3; ++round) {
        // Six frames make 1800 ms, short of the 2 s wait, and the seventh makes 2100 ms. The next
        // wait counts from that resume, not from the missed deadline, so the rounds end at 2.1,
        // 4.2 and 6.3 s. With fixed deadlines at 2, 4 and 6 s, the third would already be reached
        // by the 20th frame, at 6000 ms, and this check would fail.
        for (int i = 0; i < 6; ++i) {
            Frame(300);
            EXPECT_EQ(Number(L(), "count"), round) << "round " << round << " frame " << i;
        }
        Frame(300);
        EXPECT_EQ(Number(L(), "count"), round + 1);
    }

    // kt sets the flag and does not end the thread. The script reads it when its current wait is
    // over, so another seven frames are needed before Main leaves its loop and returns.
    ScriptCommands::Kt("loop", &window_);
    EXPECT_EQ(Text(L(), "bQuit"), "true");
    for (int i = 0; i < 7; ++i)
        Frame(300);
    EXPECT_EQ(Text(L(), "done"), "true");
    EXPECT_EQ(host_->GetThread("loop"), nullptr);
    EXPECT_TRUE(listener_.events.empty());
}

TEST_F(ScriptHostTest, WaitMillisecondsPausesForThatManyMilliseconds) {
    WriteScript("ms", "n = 0\nfunction Main() while true do n = n + 1; Velmora.WaitMilliseconds(500) end end");
    ScriptCommands::Lt("ms", &window_);
    // 250 ms is half the wait, and the next frame brings the total to 550 ms, just past the 500 ms
    // asked for.
    Frame(250);
    EXPECT_EQ(Number(L(), "n"), 1);
    Frame(300);
    EXPECT_EQ(Number(L(), "n"), 2);
}

// bQuit is one global shared by the scripts. Starting a thread sets it back to false, so a script
// that was told to quit but has not yet looked at the flag no longer sees the request once another
// thread has started.
TEST_F(ScriptHostTest, KtSetsBQuitForEveryScriptAndANewThreadResetsIt) {
    WriteScript("a", "function Main() while true do Velmora.WaitSeconds(1) end end");
    WriteScript("b", "function Main() end");
    EXPECT_EQ(Text(L(), "bQuit"), "false");  // set by the main thread
    ScriptCommands::Lt("a", &window_);
    EXPECT_EQ(Text(L(), "bQuit"), "false");
    // A name without a thread leaves the flag alone, so a mistyped kt does not stop other scripts.
    ScriptCommands::Kt("nobody", &window_);
    EXPECT_EQ(Text(L(), "bQuit"), "false");
    ScriptCommands::Kt("a", &window_);
    EXPECT_EQ(Text(L(), "bQuit"), "true");
    // StopThread goes by thread name and its result tells whether there was such a thread. The
    // flag stays true until the next thread starts.
    EXPECT_TRUE(host_->StopThread("a"));
    EXPECT_FALSE(host_->StopThread("nobody"));
    ScriptCommands::Lt("b", &window_);
    EXPECT_EQ(Text(L(), "bQuit"), "false");
}

TEST_F(ScriptHostTest, RunScriptMessageStartsMainAtOnceAndThreadsResumeInByteOrder) {
    // Both scripts share the globals, so the second load overwrites NAME and Main. Main therefore
    // copies NAME into a local before it yields, and the table is created only if absent so that
    // the second load keeps the first one's entries.
    const char* body =
        "order = order or {}\n"
        "function Main()\n"
        "  local me = NAME\n"
        "  started[#started + 1] = me\n"
        "  coroutine.yield()\n"
        "  order[#order + 1] = me\n"
        "end\n";
    // Created before either script loads, so that both append to the same table.
    ASSERT_EQ(script_test::RunCode(L(), "started = {}"), "");
    WriteScript("script_7", std::string("NAME = 'script_7'\n") + body);
    WriteScript("script_10", std::string("NAME = 'script_10'\n") + body);
    // The first number picks the script by name, 7 giving "script_7". Main runs up to its yield
    // within this call, without a tick.
    OnRunScriptMessage(7, 12345);
    EXPECT_EQ(Text(L(), "started[1]"), "script_7");
    OnRunScriptMessage(10, 0);
    EXPECT_EQ(Text(L(), "started[2]"), "script_10");
    ASSERT_NE(host_->GetThread("script_7"), nullptr);

    // Names are compared byte by byte and not as numbers: '1' sorts before '7', so script_10 is
    // resumed first although it was started second.
    Frame(16);
    EXPECT_EQ(Text(L(), "order[1]"), "script_10");
    EXPECT_EQ(Text(L(), "order[2]"), "script_7");
    EXPECT_EQ(host_->GetThreadCount(), 0u);
}

// The chunk body is run through a C call, and Lua 5.1 cannot yield across one. A script can
// therefore wait inside Main, which is resumed as a coroutine, but not in its top-level code.
TEST_F(ScriptHostTest, WaitAtTheTopLevelOfAChunkIsAYieldError) {
    WriteScript("top", "Velmora.WaitSeconds(1)\nfunction Main() end");
    ScriptCommands::Lt("top", &window_);
    ASSERT_EQ(ErrorTexts().size(), 1u);
    // rfind with position 0 tests for a prefix: the text must begin with this message.
    EXPECT_EQ(ErrorTexts()[0].rfind("attempt to yield across metamethod/C-call boundary", 0), 0u);
    EXPECT_TRUE(window_.lines.empty());  // the chunk failed: Main is not started

    // From the main state no thread is touched either.
    WriteScript("maintop", "Velmora.WaitSeconds(1)");
    ScriptCommands::Lua("maintop", &window_);
    ASSERT_EQ(ErrorTexts().size(), 2u);
    EXPECT_NE(ErrorTexts()[1].find("attempt to yield across metamethod/C-call boundary"), std::string::npos);
}

// Each load reads the file anew instead of reusing the chunk kept under the name.
TEST_F(ScriptHostTest, ReloadReadsTheFileAgainAndAFailedReloadForgetsTheName) {
    WriteScript("r", "v = 1");
    ASSERT_TRUE(host_->LoadAndRun("r", "scripts/r.lua"));
    EXPECT_EQ(Number(L(), "v"), 1);
    WriteScript("r", "v = 2");
    ASSERT_TRUE(host_->LoadAndRun("r", "scripts/r.lua"));
    EXPECT_EQ(Number(L(), "v"), 2);
    // A failed load also removes the earlier chunk, so a later run by name fails instead of
    // silently running the old code.
    EXPECT_FALSE(host_->Load("r", "scripts/missing.lua"));
    EXPECT_EQ(host_->FindChunk("r"), nullptr);
    EXPECT_FALSE(host_->RunChunkByName("r", nullptr));
}

// An error value may be any Lua value. A table has no text to post, so no event appears, yet the
// thread still counts as failed and the next tick removes it.
TEST_F(ScriptHostTest, ErrorValuesThatAreNoTextPostNothing) {
    WriteScript("tbl", "error({})");
    ScriptCommands::Lua("tbl", &window_);
    WriteScript("tblmain", "function Main() error({}) end");
    ScriptCommands::Lt("tblmain", &window_);
    EXPECT_TRUE(listener_.events.empty());
    EXPECT_EQ(window_.lines.size(), 1u);  // the first resume failed
    Frame(16);
    EXPECT_TRUE(listener_.events.empty());
    EXPECT_EQ(host_->GetThreadCount(), 0u);
}

TEST_F(ScriptHostTest, FailingResumeInATickPostsTheCoroutinesTraceback) {
    WriteScript("later", "function Main()\n  coroutine.yield()\n  local t = nil\n  return t.x\nend");
    ScriptCommands::Lt("later", &window_);
    EXPECT_TRUE(window_.lines.empty());
    Frame(16);
    ASSERT_EQ(ErrorTexts().size(), 1u);
    EXPECT_NE(ErrorTexts()[0].find("[string \"later\"]:4: attempt to index"), std::string::npos);
    EXPECT_NE(ErrorTexts()[0].find("stack traceback:"), std::string::npos);
    EXPECT_EQ(host_->GetThread("later"), nullptr);
}

// A wait has to find its thread from the calling Lua state. The global `this` would be wrong here,
// as it still names the newest thread while the older one runs.
TEST_F(ScriptHostTest, AWaitActsOnTheCallingThreadNotOnTheNewestOne) {
    WriteScript("older", "a = 0\nfunction Main() while true do a = a + 1; Velmora.WaitSeconds(1) end end");
    WriteScript("newer", "b = 0\nfunction Main() while true do b = b + 1; Velmora.WaitSeconds(5) end end");
    ScriptCommands::Lt("older", &window_);
    ScriptCommands::Lt("newer", &window_);
    ScriptThread* newer = host_->GetThread("newer");
    ASSERT_NE(newer, nullptr);
    // `this` names the newest thread.
    lua_getglobal(L(), "this");
    EXPECT_EQ(lua_touserdata(L(), -1), newer);
    lua_pop(L(), 1);

    // After 1.25 s the older script has passed its 1 s wait once, so a is 2, while b stays at 1.
    // Had the older script's second wait gone to the newest thread, that timer would now last 1 s
    // instead of 5.
    for (int i = 0; i < 5; ++i)
        Frame(250);  // 1.25 s
    EXPECT_EQ(Number(L(), "a"), 2);
    EXPECT_EQ(Number(L(), "b"), 1);
    EXPECT_EQ(newer->GetStatus(), ScriptThread::kWaiting);
    EXPECT_DOUBLE_EQ(newer->GetWaitTimer().GetDuration(), 5.0);
}

// Repeats each operation fifty times on a waiting coroutine. Lua promises 20 free stack slots by
// default, so even one value left behind per call would soon use them up.
TEST_F(ScriptHostTest, StacksDoNotGrowWhenChunksRunAgainOrMainIsMissing) {
    WriteScript("w", "function Main() while true do Velmora.WaitSeconds(1) end end");
    ScriptCommands::Lt("w", &window_);
    ScriptThread* thread = host_->GetThread("w");
    ASSERT_NE(thread, nullptr);
    lua_State* co = thread->GetState();
    ASSERT_TRUE(host_->RunChunkByName("w", thread));
    // Measured after one run: the yielded frame's base is back in place by then.
    const int waitingTop = lua_gettop(co);
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(host_->RunChunkByName("w", thread));  // again in the waiting thread
    EXPECT_EQ(lua_gettop(co), waitingTop);
    for (int i = 0; i < 50; ++i)
        EXPECT_TRUE(thread->StartGlobal("Main"));  // a waiting thread's resume takes nothing
    EXPECT_EQ(lua_gettop(co), waitingTop);
    for (int i = 0; i < 50; ++i)
        EXPECT_FALSE(thread->StartGlobal("NoSuchFunction"));
    EXPECT_EQ(lua_gettop(co), waitingTop);
    EXPECT_EQ(lua_gettop(L()), 0);

    // Still a working thread afterwards.
    Frame(1100);
    EXPECT_EQ(thread->GetStatus(), ScriptThread::kWaiting);
    EXPECT_TRUE(listener_.events.empty());
}

// Finished threads remain in the host until the next tick, so a repeated lt meets the old thread
// and not a new one.
TEST_F(ScriptHostTest, LtAgainBeforeTheTickOnAFailedOrFinishedThread) {
    WriteScript("fail", "function Main() error('first') end");
    WriteScript("quick", "function Main() return 1, 2, 3 end");
    for (int i = 0; i < 3; ++i) {
        ScriptCommands::Lt("fail", &window_);
        ScriptCommands::Lt("quick", &window_);
    }
    // The first start of "fail" failed; later starts find its thread finished and start nothing.
    EXPECT_EQ(window_.lines.size(), 1u);
    ASSERT_EQ(ErrorTexts().size(), 1u);
    EXPECT_NE(ErrorTexts()[0].find("first"), std::string::npos);
    // Main returns three values. They must be taken off the thread's stack, or they would remain
    // there for as long as the finished thread is kept.
    EXPECT_LE(lua_gettop(host_->GetThread("quick")->GetState()), 1);
    Frame(16);
    EXPECT_EQ(host_->GetThreadCount(), 0u);
    EXPECT_EQ(ErrorTexts().size(), 1u);
}

// A missing function marks the existing thread as failed to start, and the tick then removes it
// like a finished one. Without a thread of that name the call just returns false.
TEST_F(ScriptHostTest, StartFunctionOfAMissingFunctionFailsTheThread) {
    WriteScript("s", "function Main() coroutine.yield() end");
    ASSERT_TRUE(host_->LoadAndRunInThread("s", "scripts/s.lua", "s"));
    EXPECT_FALSE(host_->StartFunction("s", "Missing"));
    EXPECT_EQ(host_->GetThread("s")->GetStatus(), ScriptThread::kFailedToStart);
    EXPECT_FALSE(host_->StartFunction("nothread", "Main"));
    Frame(16);
    EXPECT_EQ(host_->GetThread("s"), nullptr);
}

TEST_F(ScriptHostTest, VelmoraChatAndClockFunctions) {
    // RunCode gives back an empty string on success and the error text otherwise. A number is
    // printed as its text, and a single string goes out unformatted, so its "%d" needs no
    // argument.
    ASSERT_EQ(
        script_test::RunCode(L(), "Velmora.dprintf(12) Velmora.dprintf('%d no format') Velmora.PostCommand('wave')"),
        "");
    ASSERT_EQ(listener_.events.size(), 3u);
    EXPECT_EQ(listener_.events[0].kind, ScriptEvent::kPrint);
    EXPECT_EQ(listener_.events[0].source, "Lua");
    EXPECT_EQ(listener_.events[0].text, "12");
    EXPECT_EQ(listener_.events[1].text, "%d no format");
    EXPECT_EQ(listener_.events[2].kind, ScriptEvent::kCommand);
    EXPECT_EQ(listener_.events[2].source, "");
    EXPECT_EQ(listener_.events[2].text, "wave");

    EXPECT_EQ(script_test::RunCode(L(), "Velmora.dprintf()"), "argument 1 incorrect/missing");
    EXPECT_EQ(script_test::RunCode(L(), "Velmora.PostCommand({})"), "argument 1 incorrect/missing");
    // The argument is checked before the yield is tried: in the main state a valid wait would fail
    // with the yield error instead of this one.
    EXPECT_EQ(script_test::RunCode(L(), "Velmora.WaitSeconds('soon')"), "argument 1 incorrect/missing");

    // Script time is in seconds, so a step of 40 ms reads as 0.040. The clock update alone changes
    // it; no host tick is needed.
    time_.AdvanceMilliseconds(40);
    clock_->Update();
    EXPECT_DOUBLE_EQ(Number(L(), "Velmora.GetDeltaTime()"), 0.040);
    EXPECT_DOUBLE_EQ(Number(L(), "Velmora.GetAbsoluteTime()"), clock_->GetAbsoluteTime());
}

TEST_F(ScriptHostTest, ThePlayerAndDisablingItsInput) {
    // Static because the callbacks below capture nothing and can reach only static variables. The
    // start value -1 differs from both results a call can store.
    static int player = 0;
    static int disabled = -1;
    static void* target = nullptr;
    EXPECT_EQ(Text(L(), "tostring(Velmora.ThePlayer())"), "nil");  // no player table yet
    ScriptPlayer().instance = []() -> void* { return &player; };
    ScriptPlayer().disableInput = [](void* p, bool flag) {
        target = p;
        disabled = flag ? 1 : 0;
    };
    struct Row {
        const char* code;
        int disabled;
    } rows[] = {
        {"Velmora.Player_DisableInput(Velmora.ThePlayer(), true)", 1},
        {"Velmora.Player_DisableInput(Velmora.ThePlayer(), false)", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        // Cleared for each row, so that a pointer left by the previous row cannot pass for a new
        // call.
        target = nullptr;
        EXPECT_EQ(script_test::RunCode(L(), row.code), "");
        EXPECT_EQ(disabled, row.disabled);
        EXPECT_EQ(target, &player);
    }
    EXPECT_EQ(Text(L(), "bound_type(Velmora.ThePlayer())"), "_p_Player");
    // The flag must be a boolean: nil or nothing is refused and leaves the player as it was.
    EXPECT_EQ(script_test::RunCode(L(), "Velmora.Player_DisableInput(Velmora.ThePlayer(), nil)"),
              "argument 2 incorrect/missing");
    EXPECT_EQ(script_test::RunCode(L(), "Velmora.Player_DisableInput(Velmora.ThePlayer())"),
              "argument 2 incorrect/missing");
    // Still 0 from the last row: the two refused calls did not reach the callback.
    EXPECT_EQ(disabled, 0);
    EXPECT_EQ(script_test::RunCode(L(), "Velmora.Player_DisableInput(nil, true)"), "argument 1 incorrect/missing");
    EXPECT_EQ(script_test::RunCode(L(), "Velmora.Player_DisableInput(Math.new_Vector3d(), true)").rfind("Error in", 0),
              0u);
    // The player table is shared by the whole process and outlives the fixture, so it is emptied
    // here. Otherwise later tests would find a player whose state belongs to this one.
    ScriptPlayer() = ScriptPlayerTable{};
}

// Evaluates each expression in the main state and compares its text. Removed libraries are looked
// up both as globals and in package.loaded, since an entry left there would hand the same
// functions back.
TEST_F(ScriptHostTest, SandboxKeepsTheClientInside) {
    struct Case {
        const char* expression;
        const char* expected;
    };
    // Precompiled code is tried through both loadstring and load. For load, the reader function
    // returns the whole string once and then nil, which ends the input. The same kind of reader
    // with plain source must still work, so the refusal depends on the content and not on the way
    // it is delivered. Stock Lua 5.1 has four package loaders; here one is left.
    const Case cases[] = {
        {"io", "nil"},
        {"package.loaded.io", "nil"},
        {"dofile", "nil"},
        {"loadfile", "nil"},
        {"os.execute", "nil"},
        {"os.remove", "nil"},
        {"os.getenv", "nil"},
        {"package.loaded.os.execute", "nil"},
        {"type(os.clock)", "function"},
        {"type(os.date)", "function"},
        {"type(os.time)", "function"},
        {"type(os.difftime)", "function"},
        {"package.loadlib", "nil"},
        {"#package.loaders", "1"},
        {"debug.getinfo", "nil"},
        {"debug.sethook", "nil"},
        {"type(debug.traceback)", "function"},
        {"pcall(require, 'io')", "false"},
        {"loadstring(string.dump(function() end))", "nil"},
        {"select(2, loadstring(string.dump(function() end)))", "binary chunks are not accepted"},
        {"load((function() local s = string.dump(function() end) return function() local r = s s = nil return r "
         "end end)())",
         "nil"},
        {"loadstring('return 1 + 1')()", "2"},
        {"load((function() local s = 'return 3' return function() local r = s s = nil return r end end)())()", "3"},
        {"type(coroutine.create)", "function"},
        {"type(string.format)", "function"},
        {"type(math.sin)", "function"},
        {"type(table.insert)", "function"},
        {"type(Math.Vector3f)", "function"},
        {"type(Velmora.WaitSeconds)", "function"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Text(L(), c.expression), c.expected) << c.expression;

    // A precompiled script file is refused too.
    tmp_.Write("scripts/binary.lua", std::string("\x1bLua\x51", 5) + "junk");
    EXPECT_FALSE(host_->LoadAndRun("binary", "scripts/binary.lua"));
    EXPECT_EQ(lua_gettop(L()), 0);
}

// A module opener of a higher library, as the camera's.
int OpenTestModule(lua_State* state) {
    lua_newtable(state);
    lua_pushnumber(state, 7);
    lua_setfield(state, -2, "seven");
    lua_setfield(state, LUA_GLOBALSINDEX, "Camera");
    return 0;
}

// Works on bare Lua states without the fixture, because the registry of openers is static and does
// not belong to a host.
TEST(ScriptOpenerTest, OnlyTheEmptyModuleRowsTakeAnOpenerFromAbove) {
    // Rows this library fills, and names that are no row, are refused.
    EXPECT_FALSE(LuaOpenerRegistry::SetModuleOpener("Math", OpenTestModule));
    EXPECT_FALSE(LuaOpenerRegistry::SetModuleOpener("Nothing", OpenTestModule));
    EXPECT_FALSE(LuaOpenerRegistry::SetModuleOpener(nullptr, OpenTestModule));
    ASSERT_TRUE(LuaOpenerRegistry::SetModuleOpener("Camera", OpenTestModule));
    lua_State* state = luaL_newstate();
    LuaOpenerRegistry::OpenAll(state);
    EXPECT_EQ(Text(state, "Camera.seven"), "7");
    EXPECT_EQ(Text(state, "type(Math.Vector3f)"), "function");  // the other rows as before
    lua_close(state);
    // Emptied again, new states have no such module.
    ASSERT_TRUE(LuaOpenerRegistry::SetModuleOpener("Camera", nullptr));
    state = luaL_newstate();
    LuaOpenerRegistry::OpenAll(state);
    EXPECT_EQ(Text(state, "Camera"), "nil");
    lua_close(state);
}

// Runs the chunk "r" again in its own thread and starts its Main, from inside that thread's resume.
int RerunFromInside(lua_State*) {
    // Existing returns the host without creating one; a script is calling, so there must be one.
    ScriptMgr* host = ScriptMgr::Existing();
    ScriptThread* thread = host->GetThread("r");
    host->RunChunkByName("r", thread);
    // Main is the caller here. Starting it again has to do nothing for a running thread, or each
    // start would call this function again without end.
    thread->StartGlobal("Main");
    return 0;
}

TEST_F(ScriptHostTest, ChunksRunAgainLeaveAWaitingOrRunningThreadAlone) {
    // The same script started twice while its Main waits (a repeated run-script message).
    WriteScript(
        "w",
        "loads = (loads or 0) + 1\nfunction Main() while true do n = (n or 0) + 1; Velmora.WaitSeconds(1) end end");
    ScriptCommands::Lt("w", &window_);
    ScriptCommands::Lt("w", &window_);
    EXPECT_EQ(Number(L(), "loads"), 2);
    // The first start makes n 1, the second leaves the waiting Main alone, and five frames add one
    // each, giving 6. Frame and wait are both exactly one second, so a deadline that is just
    // reached counts as passed.
    for (int i = 0; i < 5; ++i)
        Frame(1000);
    EXPECT_EQ(Number(L(), "n"), 6);
    EXPECT_EQ(host_->GetThread("w")->GetStatus(), ScriptThread::kWaiting);

    // The same from inside the thread while it runs.
    lua_register(L(), "rerun", RerunFromInside);
    WriteScript("r",
                "reloads = (reloads or 0) + 1\nfunction Main() while true do rerun(); Velmora.WaitSeconds(1) end end");
    ScriptCommands::Lt("r", &window_);
    for (int i = 0; i < 3; ++i)
        Frame(1000);
    // One load by lt, one more when Main makes its first pass within that same command, and one in
    // each of the three frames.
    EXPECT_EQ(Number(L(), "reloads"), 5);  // the first load and one per pass of the loop
    ASSERT_NE(host_->GetThread("r"), nullptr);
    EXPECT_EQ(host_->GetThread("r")->GetStatus(), ScriptThread::kWaiting);
    EXPECT_TRUE(ErrorTexts().empty());
    EXPECT_TRUE(window_.lines.empty());
}

// Has to match the host's message exactly, count included, so a change of the instruction budget
// needs a change here.
constexpr const char* kBudgetText = "script stopped after 20000000 instructions without giving back control";

struct RunawayCase {
    // Also becomes the test's name in the suite, so it may hold only characters that are valid
    // there, such as letters and digits.
    const char* name;
    const char* script;
    bool inThread;      // started with lt (its Main), else run with lua
    const char* error;  // a part of the error posted (the budget's message names its count)
};

class ScriptRunawayTest : public ScriptHostTest, public ::testing::WithParamInterface<RunawayCase> {};

// Runs a script that does not stop by itself, on the main state or in a thread, and expects
// exactly one report, no thread left over and a state that is still usable.
TEST_P(ScriptRunawayTest, IsStoppedAndReportedAndTheHostGoesOn) {
    const RunawayCase& c = GetParam();
    WriteScript("runaway", c.script);
    if (c.inThread) {
        ScriptCommands::Lt("runaway", &window_);
        EXPECT_EQ(window_.lines.size(), 1u);  // its first resume failed
    } else {
        ScriptCommands::Lua("runaway", &window_);
    }
    // Lets the tick remove a failed thread. It must not post the same failure a second time.
    Frame(16);
    ASSERT_EQ(ErrorTexts().size(), 1u);
    EXPECT_NE(ErrorTexts()[0].find(c.error), std::string::npos) << ErrorTexts()[0];
    EXPECT_EQ(host_->GetThreadCount(), 0u);
    // The state still runs scripts, with room for them again.
    ASSERT_EQ(script_test::RunCode(L(), "runaway = nil; collectgarbage(); fine = #string.rep('x', 1000000)"), "");
    EXPECT_EQ(Number(L(), "fine"), 1000000);
}

// CatchesItsError puts pcall inside an endless loop, so stopping the inner function once is not
// enough: the error has to come through the outer loop as well. The allocating cases append the
// index to make every string different, since Lua shares equal strings, and they are expected to
// run out of memory before they use up the instruction budget.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptRunawayTest,
    ::testing::Values(
        RunawayCase{"EndlessLoop", "while true do end", false, kBudgetText},
        RunawayCase{"EndlessLoopInMain", "function Main() local i = 0 while true do i = i + 1 end end", true,
                    kBudgetText},
        RunawayCase{"CatchesItsError", "while true do pcall(function() while true do end end) end", false, kBudgetText},
        RunawayCase{"Allocates", "runaway = {} for i = 1, 1e9 do runaway[i] = string.rep('x', 65536) .. i end", false,
                    "not enough memory"},
        RunawayCase{"AllocatesInMain",
                    "function Main() runaway = {} for i = 1, 1e9 do runaway[i] = string.rep('y', 65536) .. i end end",
                    true, "not enough memory"}),
    [](const ::testing::TestParamInfo<RunawayCase>& info) { return std::string(info.param.name); });

// The thread's status and timer may change only once the yield is possible. Otherwise a refused
// wait would leave a thread marked as waiting although it never paused.
TEST_F(ScriptHostTest, FailedWaitLeavesTheThreadAsItWas) {
    WriteScript("top", "Velmora.WaitSeconds(5)\nfunction Main() end");
    ScriptCommands::Lt("top", &window_);
    ScriptThread* thread = host_->GetThread("top");
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(thread->GetStatus(), ScriptThread::kReady);
    EXPECT_FALSE(thread->GetWaitTimer().IsRegistered());
    // A wait that a protected call inside Main refuses changes nothing either; a later plain yield is no wait.
    WriteScript("inner", "function Main() pcall(Velmora.WaitSeconds, 5) coroutine.yield() done = true end");
    ScriptCommands::Lt("inner", &window_);
    // In Lua 5.1 pcall is itself a C call, so the wait inside it is refused and the error
    // swallowed. The plain yield then leaves the thread ready, and one frame of 16 ms resumes it
    // instead of five seconds.
    EXPECT_EQ(host_->GetThread("inner")->GetStatus(), ScriptThread::kReady);
    Frame(16);
    EXPECT_EQ(Text(L(), "done"), "true");
}

// Scripts can replace or remove the debug table, so reports must use a traceback function stored
// beforehand. Both rounds share one Lua state, so the second runs with the first one's replacement
// already made.
TEST_F(ScriptHostTest, ErrorReportsUseTheTracebackTakenBeforeScriptsRan) {
    for (const char* spoil : {"debug.traceback = function() return 'forged' end", "debug = nil"}) {
        // Makes the count of two hold for each round: one error from the lua command and one from
        // the resumed thread, in that order.
        listener_.events.clear();
        WriteScript("spoil", spoil);
        ScriptCommands::Lua("spoil", &window_);
        WriteScript("fails", "error('boom')");
        ScriptCommands::Lua("fails", &window_);
        WriteScript("later", "function Main()\n  coroutine.yield()\n  error('bang')\nend");
        ScriptCommands::Lt("later", &window_);
        Frame(16);
        ASSERT_EQ(ErrorTexts().size(), 2u) << spoil;
        for (const std::string& text : ErrorTexts()) {
            EXPECT_NE(text.find("stack traceback:"), std::string::npos) << spoil << ": " << text;
            EXPECT_EQ(text.find("forged"), std::string::npos) << spoil;
        }
        EXPECT_NE(ErrorTexts()[0].find("boom"), std::string::npos);
        EXPECT_NE(ErrorTexts()[1].find("bang"), std::string::npos);
    }
}

// Does without the fixture, whose TearDown deletes the host and clock itself and would do so a
// second time after DeleteAllSingletons.
TEST(ScriptHostTeardown, SingletonTeardownWithAWaitingThreadIsClean) {
    os::ManualTimeSource time;
    os::ScopedTimeSource scope(time);
    os::TempDir tmp("zx_script");
    VF_Init();
    VF_PushPath((tmp.path() + "/").c_str(), nullptr);
    tmp.Write("scripts/w.lua", "function Main() while true do Velmora.WaitSeconds(10) end end");
    // No host exists yet; the command creates it. The null window is not needed, because a Main
    // that starts properly writes no line.
    ScriptCommands::Lt("w", nullptr);
    ASSERT_NE(ScriptMgr::Existing(), nullptr);
    // Makes sure the case is the intended one: the host is torn down while a timer is still
    // registered.
    ASSERT_TRUE(ScriptMgr::Instance()->GetThread("w")->GetWaitTimer().IsRegistered());
    DeleteAllSingletons();
    EXPECT_EQ(ScriptMgr::Existing(), nullptr);
    EXPECT_EQ(velmora::ISingletonBase::Head(), nullptr);
    VF_ClearPaths();
}

}  // namespace

namespace {

// A scripted scene end to end: a script from the file layer loops on its waits, computes with Math objects and
// reports through dprintf until kt stops it; another script fails and its traceback reaches the listener.
TEST_F(ScriptHostTest, ScriptedSceneRunsOnTheSteppedClockUntilKt) {
    WriteScript("scene",
                "function Main()\n"
                "  local pos = Math.Vector3d(0, 0, 0)\n"
                "  local step = Math.Vector3d(1, 2, 0)\n"
                "  local turn = Math.Matrix3x3d()\n"
                "  turn:RotateZ(math.pi)\n"
                "  local n = 0\n"
                "  while not bQuit do\n"
                "    pos = pos + step\n"
                "    n = n + 1\n"
                "    Velmora.dprintf(string.format('%d %.1f %.1f', n, pos:x(), pos:Magnitude() ^ 2))\n"
                "    Velmora.WaitSeconds(0.5)\n"
                "  end\n"
                "  local back = turn * pos\n"
                "  Velmora.dprintf(string.format('end %.1f %.1f', back:x(), back:y()))\n"
                "end\n");
    WriteScript("broken",
                "function Helper(v)\n"
                "  return v:Cross(Math.Vector4f())\n"
                "end\n"
                "function Main()\n"
                "  Velmora.WaitSeconds(0.25)\n"
                "  Helper(Math.Vector3f(1, 0, 0))\n"
                "end\n");
    ScriptCommands::Lt("scene", &window_);
    ScriptCommands::Lt("broken", &window_);
    EXPECT_TRUE(window_.lines.empty());

    for (int i = 0; i < 4; ++i)
        Frame(300);  // 1.2 s: the scene printed at 0, 0.6 and 1.2 s; the broken script failed at 0.3 s
    // The scene has just begun its third wait, at 1.2 s. It wakes at 1.8 s, finds bQuit set and
    // leaves the loop without a fourth step, so the final position is (3, 6, 0).
    ScriptCommands::Kt("scene", &window_);
    for (int i = 0; i < 2; ++i)
        Frame(300);
    EXPECT_EQ(host_->GetThreadCount(), 0u);

    std::vector<std::string> printed;
    std::vector<std::string> errors;
    // Only prints and errors are expected here, so whatever is not a print lands among the errors
    // and would upset their count.
    for (const ScriptEvent& e : listener_.events) {
        EXPECT_EQ(e.source, "Lua");
        (e.kind == ScriptEvent::kPrint ? printed : errors).push_back(e.text);
    }
    // pos after n steps is (n, 2n, 0); |pos|^2 = 5 n^2; turned by pi about Z it is (-n, -2n).
    const std::vector<std::string> expected = {"1 1.0 5.0", "2 2.0 20.0", "3 3.0 45.0", "end -3.0 -6.0"};
    EXPECT_EQ(printed, expected);
    ASSERT_EQ(errors.size(), 1u);
    // The argument number includes the object before the colon: v is argument 1 and the Vector4f
    // is argument 2.
    EXPECT_NE(errors[0].find("Error in Vector3f_Cross, expected a velmora::math::TVector3<float > * at argument "
                             "number 2"),
              std::string::npos);
    EXPECT_NE(errors[0].find("stack traceback:"), std::string::npos);
    // The traceback starts at level 2, the caller of the failing helper.
    EXPECT_NE(errors[0].find("[string \"broken\"]:6:"), std::string::npos) << errors[0];
}

}  // namespace
