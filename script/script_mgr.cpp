// The script host: chunk store, script threads and the per-frame resume.
#include "script/script_mgr.h"

#include <lua.hpp>

#include "core/loaded_file.h"
#include "core/log.h"

ScriptMgr::ScriptMgr() {
    // The clock is made first, so that it is the older singleton and outlives the threads' timers at shutdown.
    GameClock::Instance();
    if (!existing_)
        existing_ = this;
    mainThread_ = std::make_unique<ScriptThread>("main", nullptr);
    lua_State* L = mainThread_->GetState();
    if (!L)
        return;
    lua_gc(L, LUA_GCSTOP, 0);
    LuaOpenerRegistry::OpenAll(L);
    mainThread_->KeepTraceback();
    lua_gc(L, LUA_GCRESTART, 0);
}

ScriptMgr::~ScriptMgr() {
    chunks_.clear();
    hasLastInserted_ = false;
    threads_.clear();
    mainThread_.reset();
    if (existing_ == this)
        existing_ = nullptr;
}

lua_State* ScriptMgr::GetState() const {
    return mainThread_ ? mainThread_->GetState() : nullptr;
}

bool ScriptMgr::Load(const std::string& name, const std::string& path) {
    auto found = chunks_.find(name);
    if (found != chunks_.end()) {
        if (!reload_)
            return true;
        // The old bytes go first; a reload that reads nothing leaves the name without a chunk.
        found->second.reset();
        auto chunk = std::make_unique<LoadedFile>(archive_, path);
        if (chunk->Bytes().empty()) {
            if (hasLastInserted_ && lastInserted_ == found)
                hasLastInserted_ = false;
            chunks_.erase(found);
            return false;
        }
        found->second = std::move(chunk);
        return true;
    }
    auto chunk = std::make_unique<LoadedFile>(archive_, path);
    if (chunk->Bytes().empty())
        return false;
    lastInserted_ = chunks_.emplace(name, std::move(chunk)).first;
    hasLastInserted_ = true;
    return true;
}

LoadedFile* ScriptMgr::FindChunk(const std::string& name) {
    if (hasLastInserted_ && lastInserted_->first == name)
        return lastInserted_->second.get();
    auto found = chunks_.find(name);
    return found == chunks_.end() ? nullptr : found->second.get();
}

bool ScriptMgr::RunChunk(LoadedFile* chunk, ScriptThread* thread) {
    if (!thread)
        thread = mainThread_.get();
    if (!chunk || !thread || !thread->GetState())
        return false;
    const std::vector<uint8_t>& bytes = chunk->Bytes();
    // Precompiled chunks are refused: only source text is run.
    if (bytes.empty() || bytes[0] == LUA_SIGNATURE[0])
        return false;
    // A coroutine that waits in a yield or is running takes no other call: the chunk runs in the main state then
    // (the globals are shared), and the thread's own function goes on as it was.
    ScriptThread* runner = thread;
    if (thread->IsBusy()) {
        LogPrintf(1, "Script: thread %s is busy; its chunk runs in the main state", thread->GetName().c_str());
        runner = mainThread_.get();
    }
    lua_State* L = runner->GetState();
    if (luaL_loadbuffer(L, reinterpret_cast<const char*>(bytes.data()), bytes.size(), thread->GetName().c_str()) != 0) {
        lua_pop(L, 1);  // the compile error is dropped unreported
        return false;
    }
    return runner->PCall(0);
}

bool ScriptMgr::RunChunkByName(const std::string& name, ScriptThread* thread) {
    LoadedFile* chunk = FindChunk(name);
    return chunk && RunChunk(chunk, thread);
}

bool ScriptMgr::LoadAndRun(const std::string& name, const std::string& path) {
    return Load(name, path) && RunChunk(FindChunk(name), nullptr);
}

bool ScriptMgr::LoadAndRunInThread(const std::string& name, const std::string& path, const std::string& threadName) {
    if (!Load(name, path) || !GetState())
        return false;
    ScriptThread* thread = GetThread(threadName);
    if (!thread) {
        auto created = std::make_unique<ScriptThread>(threadName, mainThread_.get());
        if (!created->GetState())
            return false;
        thread = created.get();
        threads_.emplace(threadName, std::move(created));
    }
    return RunChunk(FindChunk(name), thread);
}

ScriptThread* ScriptMgr::GetThread(const std::string& threadName) {
    auto found = threads_.find(threadName);
    return found == threads_.end() ? nullptr : found->second.get();
}

bool ScriptMgr::StartFunction(const std::string& threadName, const char* functionName) {
    ScriptThread* thread = GetThread(threadName);
    if (!thread)
        return false;
    const bool started = thread->StartGlobal(functionName);
    if (!started)
        thread->SetStatus(ScriptThread::kFailedToStart);
    return started;
}

bool ScriptMgr::StopThread(const std::string& threadName) {
    ScriptThread* thread = GetThread(threadName);
    if (!thread)
        return false;
    thread->RequestQuit();
    return true;
}

void ScriptMgr::Tick() {
    for (auto it = threads_.begin(); it != threads_.end();) {
        ScriptThread* thread = it->second.get();
        const int result = thread->Resume();
        if (result == 1) {
            ++it;
            continue;
        }
        if (result != 0)
            thread->ReportError();
        it = threads_.erase(it);
    }
}

ScriptThread* ScriptMgr::FindThreadByState(lua_State* state) {
    for (auto& [name, thread] : threads_) {
        if (thread->GetState() == state)
            return thread.get();
    }
    return nullptr;
}
