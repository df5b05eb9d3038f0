// Fuzz target of the script bindings: the input is read as a sequence of calls of the Math and Velmora module
// functions with arguments drawn from a pool of values (numbers, strings, nil, foreign and light userdata, bound
// objects, element references and earlier results), with garbage collections in between. Every call runs
// protected; only crashes and sanitizer reports count.
#include <lua.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "script/script_mgr.h"

namespace {

constexpr int kPoolSize = 32;
constexpr size_t kMemoryLimit = 64u << 20;

struct Budget {
    size_t used = 0;
};

// The Lua allocator with a ceiling, so no input can exhaust the process.
void* LimitedAlloc(void* ud, void* ptr, size_t oldSize, size_t newSize) {
    auto* budget = static_cast<Budget*>(ud);
    if (newSize == 0) {
        free(ptr);
        budget->used -= oldSize;
        return nullptr;
    }
    if (newSize > oldSize && budget->used + (newSize - oldSize) > kMemoryLimit)
        return nullptr;
    void* block = realloc(ptr, newSize);
    if (block)
        budget->used = budget->used - oldSize + newSize;
    return block;
}

const char kPoolSetup[] =
    "local M = Math\n"
    "local v4 = M.Vector4f(1, 2, 3, 4)\n"
    "return { nil, 0, 1.5, -1, 3, 16, 1e300, 0 / 0, '2', 'x', {}, newproxy(true),\n"
    "  M.Vector3f(1, 2, 3), M.Vector3d(0.1, 0.2, 0.3), v4, M.Vector4d(1, 0, 0, 1),\n"
    "  M.Matrix3x3f(), M.Matrix3x3d(1, 2, 3, 4, 5, 6, 7, 8, 9), M.Matrix4x4f(), M.Matrix4x4d(),\n"
    "  v4:x(), v4[3], M.Vector3f(1, 2, 3)[2], M.Matrix4x4f():X3(), M.Vector3f_kUnitZ, 2.9, -0.5, 4, 9, true,\n"
    "  M.Vector3d(), M.Matrix3x3f():Y() }\n";

// The module functions, sorted by name so an input always means the same calls.
std::vector<std::string> FunctionNames(lua_State* L, const char* module) {
    std::vector<std::string> names;
    lua_getglobal(L, module);
    lua_pushnil(L);
    while (lua_next(L, -2)) {
        if (lua_isfunction(L, -1) && lua_type(L, -2) == LUA_TSTRING)
            names.emplace_back(lua_tostring(L, -2));
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Budget budget;
    lua_State* L = lua_newstate(LimitedAlloc, &budget);
    if (!L)
        return 0;
    LuaOpenerRegistry::OpenAll(L);
    // Every state opens the same modules: their functions are listed (and sorted) once, from the first. The waits
    // need a host thread; here they only ever fail, as from any foreign state.
    static const std::vector<std::pair<std::string, std::string>> functions = [L] {
        std::vector<std::pair<std::string, std::string>> list;
        for (const char* module : {"Math", "Velmora"}) {
            for (const std::string& name : FunctionNames(L, module)) {
                if (name != "dprintf" && name != "PostCommand" && name != "GetAbsoluteTime" && name != "GetDeltaTime")
                    list.emplace_back(module, name);
            }
        }
        return list;
    }();
    if (luaL_loadstring(L, kPoolSetup) != 0 || lua_pcall(L, 0, 1, 0) != 0 || functions.empty()) {
        lua_close(L);
        return 0;
    }
    lua_pushlightuserdata(L, &budget);
    lua_rawseti(L, -2, kPoolSize);  // a light userdata in the last slot
    const int pool = lua_gettop(L);

    size_t i = 0;
    auto next = [&]() -> uint8_t { return i < size ? data[i++] : 0; };
    while (i < size) {
        const uint8_t op = next();
        if (op == 0xFF) {
            lua_gc(L, LUA_GCCOLLECT, 0);
            continue;
        }
        const auto& [module, name] = functions[(op | (next() << 8)) % functions.size()];
        const int argc = next() % 18;
        lua_getglobal(L, module.c_str());
        lua_getfield(L, -1, name.c_str());
        lua_remove(L, -2);
        for (int a = 0; a < argc; ++a)
            lua_rawgeti(L, pool, 1 + next() % kPoolSize);
        const int target = 1 + next() % (kPoolSize - 1);
        if (lua_pcall(L, argc, 1, 0) == 0 && !lua_isnil(L, -1))
            lua_rawseti(L, pool, target);  // results join the pool, objects and views alike
        else
            lua_pop(L, 1);
    }
    lua_close(L);
    return 0;
}
