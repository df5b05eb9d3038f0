// Script threads: the main Lua state and its coroutines, their resumes, waits and error reports.
#include <lua.hpp>

#include "core/log.h"
#include "script/script_mgr.h"

namespace {

// Pushes debug.traceback; true when it is a function (else nothing stays pushed).
bool PushTraceback(lua_State* L) {
    lua_getfield(L, LUA_GLOBALSINDEX, "debug");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    lua_getfield(L, -1, "traceback");
    lua_remove(L, -2);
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
        state_ = luaL_newstate();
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
    lua_getfield(state_, LUA_GLOBALSINDEX, name);
    return !lua_isnil(state_, -1);
}

bool ScriptThread::StartGlobal(const char* name) {
    argumentCount_ = 0;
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

int ScriptThread::Resume() {
    if (!parent_)
        return 1;  // the main thread is never resumed
    switch (status_) {
        case kReady: {
            const int result = lua_resume(state_, argumentCount_);
            if (result == LUA_YIELD) {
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
    const int result = lua_pcall(L, argumentCount, 0, base);
    lua_remove(L, base);
    if (result != 0) {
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
    status_ = kWaiting;
    waitTimer_.Start(seconds);
    return lua_yield(state_, 0);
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
