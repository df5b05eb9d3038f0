// Script threads: the main Lua state and its coroutines, their resumes, waits and error reports.
#include <lua.hpp>

#include <cstdlib>

#include "core/log.h"
#include "script/script_mgr.h"

namespace {

// Registry key of the debug.traceback the host kept before any script ran.
char g_tracebackKey;
// First of the two values a wait yields (the second is the time): scripts cannot make this light userdata.
char g_waitMarker;

// Instructions between two count hooks, and what the current entry from the host has left.
constexpr int kHookEvery = 1000;
long g_budgetLeft = ScriptThread::kInstructionBudget;
int g_entries = 0;

void CountHook(lua_State* L, lua_Debug*) {
    g_budgetLeft -= lua_gethookcount(L);
    if (g_budgetLeft > 0)
        return;
    // Every further instruction fails too, so a script that catches the error cannot go on.
    lua_sethook(L, CountHook, LUA_MASKCOUNT, 1);
    // Lua's own formatting knows %d (an int), not %ld.
    luaL_error(L, "script stopped after %d instructions without giving back control",
               int(ScriptThread::kInstructionBudget));
}

int Panic(lua_State* L) {
    LogPrintf(1, "Script: unprotected error: %s", lua_isstring(L, -1) ? lua_tostring(L, -1) : "(no message)");
    return 0;
}

// Pushes the kept debug.traceback; true when there is one (else nothing stays pushed).
bool PushTraceback(lua_State* L) {
    lua_pushlightuserdata(L, &g_tracebackKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (!lua_isfunction(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    return true;
}

// The message handler of protected calls: turns the error into a traceback and posts it as a script error.
int TracebackHandler(lua_State* L) {
    if (!PushTraceback(L))
        return 1;  // the message as it is
    lua_pushvalue(L, 1);
    lua_pushnumber(L, 2);
    lua_call(L, 2, 1);
    const int type = lua_type(L, -1);
    if (type == LUA_TSTRING || type == LUA_TNUMBER)
        ScriptEventListener::Post(ScriptEvent::kError, lua_tostring(L, -1));
    return 1;
}

}  // namespace

ScriptThread::ScriptThread(const std::string& name, ScriptThread* parent)
    : parent_(parent), name_(name), waitTimer_(&ScriptThread::OnWaitOver, this) {
    if (parent) {
        lua_State* P = parent->state_;
        state_ = lua_newthread(P);
        // The coroutine stays reachable through the registry while this object exists.
        registryRef_ = luaL_ref(P, LUA_REGISTRYINDEX);
    } else {
        state_ = lua_newstate(&ScriptThread::Allocate, &memory_);
        if (state_) {
            lua_atpanic(state_, Panic);
            // Coroutines made later take the hook from here.
            lua_sethook(state_, CountHook, LUA_MASKCOUNT, kHookEvery);
        }
    }
    if (!state_)
        return;
    lua_pushlightuserdata(state_, this);
    lua_setfield(state_, LUA_GLOBALSINDEX, "this");
    SetGlobalVariable("bQuit", false);
}

ScriptThread::~ScriptThread() {
    if (!state_)
        return;
    if (parent_)
        luaL_unref(parent_->state_, LUA_REGISTRYINDEX, registryRef_);
    else
        lua_close(state_);
}

bool ScriptThread::HasGlobal(const char* name) {
    // Raw: a metamethod of the globals would run script code outside any protected call.
    lua_pushstring(state_, name);
    lua_rawget(state_, LUA_GLOBALSINDEX);
    return !lua_isnil(state_, -1);
}

bool ScriptThread::StartGlobal(const char* name) {
    argumentCount_ = 0;
    if (IsBusy()) {
        // Its function is under way (waiting or running): the global is looked up in the main state, and nothing
        // is pushed onto the coroutine.
        lua_State* L = parent_->state_;
        lua_pushstring(L, name);
        lua_rawget(L, LUA_GLOBALSINDEX);
        const bool found = !lua_isnil(L, -1);
        lua_pop(L, 1);
        const int result = found ? Call() : 2;
        return result == 0 || result == 1;
    }
    if (!HasGlobal(name)) {
        // Not left behind: a fresh coroutine's next resume still fails on calling nothing, and a repeated start
        // must not grow the stack.
        lua_pop(state_, 1);
        return false;
    }
    // Only a ready thread's resume takes the function; otherwise it would stay on the stack for good.
    const bool taken = status_ == kReady;
    const int result = Call();
    if (!taken)
        lua_pop(state_, 1);
    return result == 0 || result == 1;
}

int ScriptThread::Call() {
    const int result = Resume();
    if (result > 1)
        PostErrorText();
    return result;
}

bool ScriptThread::IsBusy() const {
    return parent_ && (running_ || lua_status(state_) == LUA_YIELD);
}

template <typename Fn>
int ScriptThread::Entered(Fn&& fn) {
    if (g_entries++ == 0)
        g_budgetLeft = kInstructionBudget;
    lua_sethook(state_, CountHook, LUA_MASKCOUNT, kHookEvery);
    const int result = fn();
    if (--g_entries == 0)
        g_budgetLeft = kInstructionBudget;
    return result;
}

int ScriptThread::Resume() {
    if (!parent_ || running_)
        return 1;  // the main thread is never resumed; a running coroutine is not resumed again
    switch (status_) {
        case kReady: {
            running_ = true;
            const int result = Entered([this] { return lua_resume(state_, argumentCount_); });
            running_ = false;
            if (result == LUA_YIELD) {
                // A wait yields its marker and time: only now, with the yield done, is the thread waiting.
                const int top = lua_gettop(state_);
                if (top >= 2 && lua_touserdata(state_, top - 1) == &g_waitMarker) {
                    const double seconds = lua_tonumber(state_, top);
                    lua_pop(state_, 2);
                    status_ = kWaiting;
                    waitTimer_.Start(seconds);
                }
                argumentCount_ = lua_gettop(state_);
                return 1;
            }
            status_ = kFinished;
            if (result == 0)
                lua_settop(state_, 0);  // the function's results: nobody takes them
            return result;
        }
        case kWaiting:
        case 2:
            return 1;
        case kFinished:
            return 0;
        default:
            return 2;
    }
}

bool ScriptThread::PCall(int argumentCount) {
    lua_State* L = state_;
    const int base = lua_gettop(L) - argumentCount;
    if (base <= 0)
        return false;
    lua_pushcfunction(L, TracebackHandler);
    lua_insert(L, base);
    const int result = Entered([&] { return lua_pcall(L, argumentCount, 0, base); });
    lua_remove(L, base);
    if (result != 0) {
        if (result == LUA_ERRMEM)
            PostErrorText();  // the handler does not run for a failed allocation
        lua_pop(L, 1);  // the error value: the handler has reported it
        lua_gc(L, LUA_GCCOLLECT, 0);
        return false;
    }
    return true;
}

bool ScriptThread::RequestQuit() {
    if (status_ == kFinished)
        return true;
    SetGlobalVariable("bQuit", true);
    return false;
}

int ScriptThread::WaitMilliseconds(double milliseconds) {
    return WaitSeconds(milliseconds * 0.001);
}

int ScriptThread::WaitSeconds(double seconds) {
    // Where Lua refuses the yield it raises its error here and nothing of the thread has changed.
    lua_pushlightuserdata(state_, &g_waitMarker);
    lua_pushnumber(state_, seconds);
    return lua_yield(state_, 2);
}

void ScriptThread::KeepTraceback() {
    lua_State* L = state_;
    lua_pushlightuserdata(L, &g_tracebackKey);
    lua_getfield(L, LUA_GLOBALSINDEX, "debug");
    if (lua_istable(L, -1))
        lua_getfield(L, -1, "traceback");
    else
        lua_pushnil(L);
    lua_remove(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

void* ScriptThread::Allocate(void* memory, void* block, size_t oldSize, size_t newSize) {
    Memory* m = static_cast<Memory*>(memory);
    if (newSize == 0) {
        std::free(block);
        m->used -= oldSize;
        return nullptr;
    }
    // Growth past the limit fails; Lua then raises "not enough memory". Shrinking always succeeds.
    if (newSize > oldSize && newSize - oldSize > m->limit - m->used)
        return nullptr;
    void* moved = std::realloc(block, newSize);
    if (moved)
        m->used = m->used - oldSize + newSize;
    return moved;
}

void ScriptThread::SetGlobalVariable(const char* name, bool value) {
    LogPrintf(0, "SetGlobalVariable[%s : %s]", "bool", name);
    lua_pushboolean(state_, value);
    lua_setfield(state_, LUA_GLOBALSINDEX, name);
}

void ScriptThread::ReportError() {
    lua_State* co = state_;
    const int type = lua_type(co, -1);
    if (!parent_ || (type != LUA_TSTRING && type != LUA_TNUMBER))
        return;
    // The traceback runs on the parent's state with the failed coroutine as its subject: nothing more is run on
    // the dead coroutine itself.
    lua_State* L = parent_->state_;
    const int top = lua_gettop(L);
    if (!PushTraceback(L))
        return;
    lua_rawgeti(L, LUA_REGISTRYINDEX, registryRef_);
    lua_pushvalue(co, -1);
    lua_xmove(co, L, 1);
    lua_pushnumber(L, 2);
    if (lua_pcall(L, 3, 1, 0) == 0) {
        const int resultType = lua_type(L, -1);
        if (resultType == LUA_TSTRING || resultType == LUA_TNUMBER)
            ScriptEventListener::Post(ScriptEvent::kError, lua_tostring(L, -1));
    } else {
        PostErrorText();  // no room for a traceback (the script used up its memory): the message alone
    }
    lua_settop(L, top);
}

void ScriptThread::PostErrorText() {
    const int type = lua_type(state_, -1);
    if (type == LUA_TSTRING || type == LUA_TNUMBER)
        ScriptEventListener::Post(ScriptEvent::kError, lua_tostring(state_, -1));
}

bool ScriptThread::OnWaitOver(void* self) {
    static_cast<ScriptThread*>(self)->status_ = kReady;
    return true;
}
