// The script host: one Lua state, script files kept by name, script threads (coroutines) resumed once per frame,
// their wait timers, and the events through which scripts talk to the chat.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "core/game_clock.h"
#include "core/singleton.h"

struct lua_State;
class LoadedFile;
struct VFDIR;
class ScriptThread;

// A deadline timer ticked by the game clock. Registered with the clock at most once, from the first Start until
// its handler accepts the expiry (or the timer goes away). Base of the camera's blend timers.
class WaitTimer : public ClockTimer {
public:
    // Called once the deadline is reached; true ends the timer, false asks to be called again next frame.
    using ExpiryHandler = bool (*)(void* context);

    WaitTimer(ExpiryHandler handler, void* context);
    // Leaves the clock's set.
    ~WaitTimer() override;
    WaitTimer(const WaitTimer&) = delete;
    WaitTimer& operator=(const WaitTimer&) = delete;

    // Starts (or restarts) the countdown from the clock's absolute time now.
    void Start(double seconds);
    // Adds the frame time and calls the handler once the deadline is reached.
    virtual void Tick(double dt);

    double GetStart() const { return start_; }
    double GetCurrent() const { return current_; }
    double GetDuration() const { return duration_; }
    double GetDeadline() const { return deadline_; }
    bool IsRegistered() const { return registered_; }

private:
    void Update(double dt) override { Tick(dt); }

    double start_;
    double current_;
    double duration_;
    double deadline_;
    ExpiryHandler handler_;
    void* context_;
    bool registered_ = false;
};

// A message of the script host to its listeners; built, broadcast and destroyed by the poster.
struct ScriptEvent {
    enum Kind : int32_t {
        kError = 0,    // a script error (normally a traceback); source "Lua"
        kPrint = 1,    // text printed by a script; source "Lua"
        kCommand = 2,  // a command line posted by a script; no source
    };
    int32_t kind = kError;
    std::string source;
    std::string text;
};

// Receivers of script events (the chat manager). Construction enters the object into the global listener set,
// destruction removes it. Main thread only.
class ScriptEventListener {
public:
    ScriptEventListener();
    virtual ~ScriptEventListener();
    ScriptEventListener(const ScriptEventListener&) = delete;
    ScriptEventListener& operator=(const ScriptEventListener&) = delete;

    // True when the event is consumed: no later listener sees it.
    virtual bool OnScriptEvent(const ScriptEvent& event) = 0;

    // Hands the event to the listeners in the order they were registered until one consumes it.
    static void Broadcast(const ScriptEvent& event);
    // Builds an event of the kind with the source "Lua" (none for commands) and broadcasts it.
    static void Post(int32_t kind, const char* text);
};

// A Lua thread of the host: the main thread owns the Lua state, every script thread is a coroutine of it.
class ScriptThread {
public:
    enum Status : int32_t { kReady = 0, kWaiting = 1, kFinished = 3, kFailedToStart = 4 };

    // Without a parent a new Lua state is made (null when that failed); with one, a coroutine of the parent's
    // state, anchored in the registry until this object goes away. Sets the globals `this` and `bQuit`.
    ScriptThread(const std::string& name, ScriptThread* parent);
    ~ScriptThread();
    ScriptThread(const ScriptThread&) = delete;
    ScriptThread& operator=(const ScriptThread&) = delete;

    // Pushes the global of that name; true when it is not nil. The value stays pushed either way.
    bool HasGlobal(const char* name);
    // Starts the global function: true when it ran to its first wait, yield or end. Nothing is left on the
    // thread's stack that no resume takes.
    bool StartGlobal(const char* name);
    // First resume; a failure posts the error text. Returns what Resume returns.
    int Call();
    // 1 alive (or waiting), 0 finished, anything else an error code.
    int Resume();
    // Protected call of the function below the n arguments on top, with the traceback handler; pops them.
    bool PCall(int argumentCount);
    // Sets `bQuit` unless the thread has finished; true only when it had.
    bool RequestQuit();
    // Yields the thread's coroutine; once the yield has happened the thread is waiting and its timer runs. Must be
    // returned from the Lua C function that runs on this thread's coroutine; where Lua refuses the yield (a chunk's
    // top level, across a C call) the error is raised and the thread stays as it was.
    int WaitMilliseconds(double milliseconds);
    int WaitSeconds(double seconds);
    // True while the coroutine is suspended in a yield or running: nothing else may be run on it then.
    bool IsBusy() const;
    // Remembers debug.traceback of the state as it is now: error reports use it whatever scripts do to the global.
    void KeepTraceback();
    // Logs and stores a boolean global.
    void SetGlobalVariable(const char* name, bool value);
    // Posts the traceback of a failed resume.
    void ReportError();
    // Posts the string or number on top of the thread's stack as a script error.
    void PostErrorText();

    lua_State* GetState() const { return state_; }
    ScriptThread* GetParent() const { return parent_; }
    const std::string& GetName() const { return name_; }
    int32_t GetStatus() const { return status_; }
    void SetStatus(int32_t status) { status_ = status; }
    int32_t GetArgumentCount() const { return argumentCount_; }
    const WaitTimer& GetWaitTimer() const { return waitTimer_; }

    // Bytes a Lua state may hold, and instructions one resume or protected call may run; past them the script
    // fails with "not enough memory" or a budget error, which is reported like any other.
    static constexpr size_t kMemoryLimit = size_t(64) << 20;
    static constexpr long kInstructionBudget = 20000000;

private:
    static bool OnWaitOver(void* self);
    // The allocator of the main thread's state, with its byte count.
    struct Memory {
        size_t used = 0;
        size_t limit = kMemoryLimit;
    };
    static void* Allocate(void* memory, void* block, size_t oldSize, size_t newSize);
    // Runs fn (a resume or protected call of this thread's state) with the instruction budget of one entry from the
    // host; nested entries share the outer one.
    template <typename Fn>
    int Entered(Fn&& fn);

    lua_State* state_ = nullptr;
    Memory memory_;
    bool running_ = false;  // inside this coroutine's lua_resume
    ScriptThread* parent_;
    std::string name_;
    int32_t argumentCount_ = 0;
    int32_t status_ = kReady;
    WaitTimer waitTimer_;
    int registryRef_ = -1;  // the coroutine's anchor in the registry
};

// The script host. Created on first use; lives until the singletons are deleted at shutdown.
class ScriptMgr : public velmora::Singleton<ScriptMgr> {
public:
    ScriptMgr();
    ~ScriptMgr() override;

    // The dir scripts are read from (the data archive; null: loose files and the search paths only).
    void SetArchive(VFDIR* dir) { archive_ = dir; }
    VFDIR* GetArchive() const { return archive_; }
    // Reads the file (through the file layer) into the chunk store under the name. False for a missing,
    // unreadable or empty file; a name whose reload fails maps to nothing afterwards.
    bool Load(const std::string& name, const std::string& path);
    LoadedFile* FindChunk(const std::string& name);
    // Compiles and runs the chunk in the thread (null: the main thread). False for a compile error (not
    // reported), a precompiled chunk, or a runtime error (reported by the traceback handler).
    bool RunChunk(LoadedFile* chunk, ScriptThread* thread = nullptr);
    bool RunChunkByName(const std::string& name, ScriptThread* thread = nullptr);
    bool LoadAndRun(const std::string& name, const std::string& path);
    // Loads, then runs the chunk in the script thread of that name, created when missing (an existing thread is
    // reused as it stands).
    bool LoadAndRunInThread(const std::string& name, const std::string& path, const std::string& threadName);
    ScriptThread* GetThread(const std::string& threadName);
    ScriptThread* GetMainThread() { return mainThread_.get(); }
    // Starts a global function in a named thread; a missing function or failed start marks it failed to start.
    bool StartFunction(const std::string& threadName, const char* functionName);
    // Asks the thread to quit; false when there is none.
    bool StopThread(const std::string& threadName);
    // Resumes every script thread once, in byte order of their names; finished and failed threads go.
    void Tick();

    // The host when one exists; never creates it.
    static ScriptMgr* Existing() { return existing_; }
    // The script thread whose coroutine is the state, or null (the main state and foreign coroutines).
    ScriptThread* FindThreadByState(lua_State* state);
    lua_State* GetState() const;
    size_t GetThreadCount() const { return threads_.size(); }

private:
    using ChunkMap = std::map<std::string, std::unique_ptr<LoadedFile>>;
    ChunkMap chunks_;
    std::map<std::string, std::unique_ptr<ScriptThread>> threads_;
    ChunkMap::iterator lastInserted_;
    bool hasLastInserted_ = false;
    std::unique_ptr<ScriptThread> mainThread_;
    bool reload_ = true;
    VFDIR* archive_ = nullptr;
    static inline ScriptMgr* existing_ = nullptr;
};

// The library and module openers of the host, a constant table run in order on every new state.
struct LuaOpenerRegistry {
    using Opener = int (*)(lua_State* state);
    // Opens the standard libraries and the script modules, then closes what reaches outside the client.
    static void OpenAll(lua_State* state);
    // Fills a module row that this library leaves empty because its module lives above it (the camera's "Camera"),
    // for every state made from then on; null empties it again. False (nothing changes) for a name that is not
    // such a row.
    static bool SetModuleOpener(const char* name, Opener opener);
};
