// The binding layer: opening a module, the class metatables, argument tests and conversion, overload dispatch.
#include "script/binding.h"

#include <lua.hpp>

#include <cstdio>
#include <vector>

namespace script {

namespace {

// Registry keys of this layer.
constexpr char kClassesKey[] = "zentrix.script.classes";  // class name -> class metatable
constexpr char kBareKey[] = "zentrix.script.bare";        // the metatable of objects without a class
// Marks every metatable this layer makes, so foreign userdata are never read as bound objects.
char boundMarker;

// The records shared by all modules of the process, one per mangled name.
std::vector<TypeRecord*>& SharedTypes() {
    static std::vector<TypeRecord*> shared;
    return shared;
}

TypeRecord* ShareType(TypeRecord* own) {
    for (TypeRecord* shared : SharedTypes()) {
        if (std::strcmp(shared->mangled, own->mangled) == 0) {
            if (!shared->cls && own->cls)
                shared->cls = own->cls;
            if (!shared->convertFrom && own->convertFrom)
                shared->convertFrom = own->convertFrom;
            return shared;
        }
    }
    SharedTypes().push_back(own);
    return own;
}

bool Converts(const TypeRecord* requested, const TypeRecord* actual) {
    if (requested == actual)
        return true;
    if (!requested->convertFrom)
        return false;
    for (const char* const* name = requested->convertFrom; *name; ++name) {
        if (std::strcmp(*name, actual->mangled) == 0)
            return true;
    }
    return false;
}

void FormatFlatName(char* out, size_t size, const char* className, const MemberDef& member) {
    switch (member.flat) {
        case FlatName::kMember:
            std::snprintf(out, size, "%s_%s", className, member.name);
            break;
        case FlatName::kGetter:
            std::snprintf(out, size, "%s_%s_get", className, member.name);
            break;
        case FlatName::kNew:
            std::snprintf(out, size, "new_%s", className);
            break;
        case FlatName::kDelete:
            std::snprintf(out, size, "delete_%s", className);
            break;
        case FlatName::kFree:
            std::snprintf(out, size, "%s", member.name);
            break;
    }
}

// Pushes the registry table under the key, creating it when missing.
void PushRegistryTable(lua_State* L, const char* key) {
    lua_getfield(L, LUA_REGISTRYINDEX, key);
    if (lua_istable(L, -1))
        return;
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, key);
}

int BoundGc(lua_State* L) {
    // The owned value lives in the userdata itself; Lua frees it with the object.
    if (BoundObject* bound = ToBound(L, 1)) {
        if (bound->owns) {
            bound->owns = 0;
            bound->ptr = nullptr;
        }
    }
    return 0;
}

void MarkMetatable(lua_State* L) {
    lua_pushlightuserdata(L, &boundMarker);
    lua_pushboolean(L, 1);
    lua_rawset(L, -3);
    lua_pushcfunction(L, BoundGc);
    lua_setfield(L, -2, "__gc");
}

// Pushes the metatable for objects of the type.
void PushMetatableFor(lua_State* L, const TypeRecord* type) {
    if (type->cls) {
        // Besides its place in the table of class metatables, each is kept in the registry under its class
        // record: one raw lookup per new object.
        lua_pushlightuserdata(L, const_cast<ClassRecord*>(type->cls));
        lua_rawget(L, LUA_REGISTRYINDEX);
        if (lua_istable(L, -1))
            return;
        lua_pop(L, 1);
    }
    lua_getfield(L, LUA_REGISTRYINDEX, kBareKey);
    if (lua_istable(L, -1))
        return;
    lua_pop(L, 1);
    lua_newtable(L);
    MarkMetatable(L);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, kBareKey);
}

// Pushes field `name` of the table at index `table` (raw); true when it is of the Lua type.
bool RawField(lua_State* L, int table, const char* name, int type) {
    lua_pushstring(L, name);
    lua_rawget(L, table);
    if (lua_type(L, -1) == type)
        return true;
    lua_pop(L, 1);
    return false;
}

// Object lookup: attribute getter, method, then __getitem with the key; else nil. Upvalues: the class's ".get"
// and ".fn" tables (the same tables as in its metatable).
int ClassIndex(lua_State* L) {
    lua_settop(L, 2);
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    if (lua_isfunction(L, -1)) {
        lua_pushvalue(L, 1);
        lua_call(L, 1, 1);
        return 1;
    }
    lua_pop(L, 1);
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(2));
    if (lua_isfunction(L, -1))
        return 1;
    lua_pop(L, 1);
    if (!lua_getmetatable(L, 1))
        return 0;
    const int mt = lua_gettop(L);
    if (RawField(L, mt, "__getitem", LUA_TFUNCTION)) {
        lua_pushvalue(L, 1);
        lua_pushvalue(L, 2);
        lua_call(L, 2, 1);
        return 1;
    }
    return 0;
}

// Object assignment: attribute setter, then __setitem; else dropped.
int ClassNewIndex(lua_State* L) {
    lua_settop(L, 3);
    if (!lua_getmetatable(L, 1))
        return 0;
    const int mt = lua_gettop(L);
    if (RawField(L, mt, ".set", LUA_TTABLE)) {
        lua_pushvalue(L, 2);
        lua_rawget(L, -2);
        if (lua_isfunction(L, -1)) {
            lua_pushvalue(L, 1);
            lua_pushvalue(L, 3);
            lua_call(L, 2, 0);
            return 0;
        }
        lua_pop(L, 2);
    }
    if (RawField(L, mt, "__setitem", LUA_TFUNCTION)) {
        lua_pushvalue(L, 1);
        lua_pushvalue(L, 2);
        lua_pushvalue(L, 3);
        lua_call(L, 3, 0);
    }
    return 0;
}

// Module lookup of a key the table does not hold: a variable getter, else nil.
int ModuleIndex(lua_State* L) {
    lua_settop(L, 2);
    if (!lua_getmetatable(L, 1))
        return 0;
    if (RawField(L, 3, ".get", LUA_TTABLE)) {
        lua_pushvalue(L, 2);
        lua_rawget(L, -2);
        if (lua_isfunction(L, -1)) {
            lua_call(L, 0, 1);
            return 1;
        }
    }
    return 0;
}

// Module assignment to a key the table does not hold: a variable setter, else dropped.
int ModuleNewIndex(lua_State* L) {
    lua_settop(L, 3);
    if (!lua_getmetatable(L, 1))
        return 0;
    if (RawField(L, 4, ".set", LUA_TTABLE)) {
        lua_pushvalue(L, 2);
        lua_rawget(L, -2);
        if (lua_isfunction(L, -1)) {
            lua_pushvalue(L, 3);
            lua_call(L, 1, 0);
        }
    }
    return 0;
}

// The mangled type name of a bound object; nothing for anything else.
int BoundTypeName(lua_State* L) {
    BoundObject* bound = ToBound(L, 1);
    if (!bound)
        return 0;
    lua_pushstring(L, bound->type->mangled);
    return 1;
}

// Whether two bound objects point at the same native value; nothing unless both are bound objects.
int BoundSamePointer(lua_State* L) {
    BoundObject* a = ToBound(L, 1);
    BoundObject* b = ToBound(L, 2);
    if (!a || !b)
        return 0;
    lua_pushboolean(L, a->ptr == b->ptr);
    return 1;
}

bool KindMatches(lua_State* L, int position, ArgKind kind) {
    switch (kind) {
        case ArgKind::kNumber:
            return lua_isnumber(L, position);
        case ArgKind::kPointer:
        case ArgKind::kOptional:
            return lua_isuserdata(L, position) || lua_isnil(L, position);
        case ArgKind::kReference:
            return lua_isuserdata(L, position);
        case ArgKind::kBoolean:
            return lua_isboolean(L, position);
        case ArgKind::kString:
            return lua_isstring(L, position);
    }
    return false;
}

bool IsObject(ArgKind kind) {
    return kind == ArgKind::kPointer || kind == ArgKind::kReference || kind == ArgKind::kOptional;
}

// The overload test: kinds, then conversions, raising nothing. A nil object passes (it is refused when the
// chosen candidate takes its arguments).
bool Matches(lua_State* L, TypeRecord* const* types, const Signature& sig) {
    for (int i = 0; i < sig.count; ++i) {
        if (!KindMatches(L, i + 1, sig.args[i].kind))
            return false;
    }
    for (int i = 0; i < sig.count; ++i) {
        if (!IsObject(sig.args[i].kind) || lua_isnil(L, i + 1))
            continue;
        const BoundObject* bound = ToBound(L, i + 1);
        if (!bound || !Converts(types[sig.args[i].type], bound->type))
            return false;
    }
    return true;
}

// Tests and converts the arguments of the chosen candidate into the call, raising on the first failure.
void TakeArguments(Call& call, const Signature& sig) {
    lua_State* L = call.L;
    for (int i = 0; i < sig.count; ++i) {
        if (i >= call.count || !KindMatches(L, i + 1, sig.args[i].kind))
            RaiseArgument(L, i + 1);
    }
    for (int i = 0; i < sig.count; ++i) {
        if (!IsObject(sig.args[i].kind))
            continue;
        if (sig.args[i].kind == ArgKind::kOptional && lua_isnil(L, i + 1)) {
            call.obj[i] = nullptr;
            continue;
        }
        // Nil (but for an optional object), light userdata, foreign userdata and deleted objects are never handed
        // to a function.
        BoundObject* bound = ToBound(L, i + 1);
        if (!bound || !bound->ptr)
            RaiseArgument(L, i + 1);
        TypeRecord* requested = call.types[sig.args[i].type];
        if (!Converts(requested, bound->type))
            RaiseConversion(L, call.name, requested, i + 1);
        call.obj[i] = bound->ptr;
    }
    for (int i = 0; i < sig.count; ++i) {
        switch (sig.args[i].kind) {
            case ArgKind::kNumber:
                call.num[i] = lua_tonumber(L, i + 1);
                break;
            case ArgKind::kBoolean:
                call.num[i] = lua_toboolean(L, i + 1) ? 1.0 : 0.0;
                break;
            case ArgKind::kString:
                call.obj[i] = const_cast<char*>(lua_tostring(L, i + 1));
                break;
            default:
                break;
        }
    }
}

// Every module function: upvalues are its member definition, its module and its flat name.
int Thunk(lua_State* L) {
    const auto* member = static_cast<const MemberDef*>(lua_touserdata(L, lua_upvalueindex(1)));
    const auto* module = static_cast<const ModuleDef*>(lua_touserdata(L, lua_upvalueindex(2)));
    Call call;
    call.L = L;
    call.name = lua_tostring(L, lua_upvalueindex(3));
    call.types = module->types;
    call.count = lua_gettop(L);
    const Candidate* chosen = nullptr;
    if (!member->overloaded) {
        chosen = &member->candidates[0];
    } else {
        for (int i = 0; i < member->candidateCount && !chosen; ++i) {
            const Candidate& candidate = member->candidates[i];
            if (candidate.sig.count == call.count && Matches(L, module->types, candidate.sig))
                chosen = &candidate;
        }
        if (!chosen)
            RaiseNoMatch(L, call.name);
    }
    TakeArguments(call, chosen->sig);
    return chosen->impl(call);
}

// Stores the function in the module table (at index `table`) under its flat name.
void StoreFunction(lua_State* L, int table, const ModuleDef& module, const char* className, const MemberDef& member) {
    char flat[128];
    FormatFlatName(flat, sizeof flat, className, member);
    lua_pushstring(L, flat);
    lua_pushlightuserdata(L, const_cast<MemberDef*>(&member));
    lua_pushlightuserdata(L, const_cast<ModuleDef*>(&module));
    lua_pushstring(L, flat);
    lua_pushcclosure(L, Thunk, 3);
    lua_rawset(L, table);
}

// Puts the methods of the class (its bases first) into the metatable at index mt, taken from the module table.
void FillMethods(lua_State* L, int mt, int table, const ClassRecord& cls) {
    if (cls.bases) {
        for (const ClassRecord* const* base = cls.bases; *base; ++base)
            FillMethods(L, mt, table, **base);
    }
    lua_getfield(L, mt, ".fn");
    const int fn = lua_gettop(L);
    for (int i = 0; i < cls.memberCount; ++i) {
        const MemberDef& member = cls.members[i];
        if (member.flat != FlatName::kMember)
            continue;
        char flat[128];
        FormatFlatName(flat, sizeof flat, cls.name, member);
        lua_pushstring(L, flat);
        lua_rawget(L, table);
        lua_pushvalue(L, -1);
        lua_setfield(L, fn, member.name);
        if (member.name[0] == '_' && member.name[1] == '_')
            lua_setfield(L, mt, member.name);
        else
            lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

void MakeClassMetatable(lua_State* L, int table, const ClassRecord& cls) {
    PushRegistryTable(L, kClassesKey);
    lua_newtable(L);
    const int mt = lua_gettop(L);
    MarkMetatable(L);
    lua_pushstring(L, cls.name);
    lua_setfield(L, mt, ".type");
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setfield(L, mt, ".get");
    lua_newtable(L);
    lua_setfield(L, mt, ".set");
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setfield(L, mt, ".fn");
    lua_pushcclosure(L, ClassIndex, 2);
    lua_setfield(L, mt, "__index");
    lua_pushcfunction(L, ClassNewIndex);
    lua_setfield(L, mt, "__newindex");
    FillMethods(L, mt, table, cls);
    lua_pushlightuserdata(L, const_cast<ClassRecord*>(&cls));
    lua_pushvalue(L, mt);
    lua_rawset(L, LUA_REGISTRYINDEX);
    lua_setfield(L, -2, cls.name);
    lua_pop(L, 1);
}

}  // namespace

BoundObject* ToBound(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TUSERDATA || lua_objlen(L, index) < sizeof(BoundObject))
        return nullptr;
    if (!lua_getmetatable(L, index))
        return nullptr;
    lua_pushlightuserdata(L, &boundMarker);
    lua_rawget(L, -2);
    const bool ours = lua_toboolean(L, -1);
    lua_pop(L, 2);
    return ours ? static_cast<BoundObject*>(lua_touserdata(L, index)) : nullptr;
}

int OpenModule(lua_State* L, ModuleDef& module) {
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    const int globals = lua_gettop(L);
    // The first opening in the process settles the type table on the shared records.
    if (module.typeCount > 0 && !module.types[0]) {
        for (int i = 0; i < module.typeCount; ++i)
            module.types[i] = ShareType(&module.ownTypes[i]);
    }
    lua_pushcfunction(L, BoundTypeName);
    lua_setfield(L, globals, "bound_type");
    lua_pushcfunction(L, BoundSamePointer);
    lua_setfield(L, globals, "bound_equals");

    lua_newtable(L);
    const int table = lua_gettop(L);
    lua_pushvalue(L, table);
    lua_setfield(L, globals, module.name);
    lua_newtable(L);
    lua_pushcfunction(L, ModuleIndex);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, ModuleNewIndex);
    lua_setfield(L, -2, "__newindex");
    lua_newtable(L);
    lua_setfield(L, -2, ".get");
    lua_newtable(L);
    lua_setfield(L, -2, ".set");
    lua_setmetatable(L, table);

    for (int c = 0; c < module.classCount; ++c) {
        const ClassRecord& cls = *module.classes[c];
        for (int i = 0; i < cls.memberCount; ++i)
            StoreFunction(L, table, module, cls.name, cls.members[i]);
    }
    for (int i = 0; i < module.freeFunctionCount; ++i)
        StoreFunction(L, table, module, "", module.freeFunctions[i]);

    lua_getmetatable(L, table);
    lua_getfield(L, -1, ".get");
    for (int i = 0; i < module.variableCount; ++i) {
        char getter[128];
        std::snprintf(getter, sizeof getter, "%s_get", module.variables[i].name);
        lua_getfield(L, table, getter);
        lua_setfield(L, -2, module.variables[i].name);
    }
    lua_pop(L, 2);

    for (int c = 0; c < module.classCount; ++c) {
        const ClassRecord& cls = *module.classes[c];
        char constructor[128];
        std::snprintf(constructor, sizeof constructor, "new_%s", cls.name);
        lua_pushstring(L, cls.name);
        lua_getfield(L, table, constructor);
        if (lua_isfunction(L, -1))
            lua_rawset(L, table);  // raw: the module's __newindex drops unknown keys
        else
            lua_pop(L, 2);
        MakeClassMetatable(L, table, cls);
    }
    for (int i = 0; i < module.constantCount; ++i) {
        lua_pushstring(L, module.constants[i].name);
        lua_pushnumber(L, module.constants[i].value);
        lua_rawset(L, table);
    }
    lua_remove(L, globals);
    return 1;
}

void* PushOwnedRaw(lua_State* L, TypeRecord* type, const void* value, size_t size) {
    auto* bound = static_cast<BoundObject*>(lua_newuserdata(L, sizeof(BoundObject) + size));
    bound->type = type;
    bound->owns = 1;
    bound->count = 0;
    bound->ptr = reinterpret_cast<char*>(bound) + sizeof(BoundObject);
    std::memcpy(bound->ptr, value, size);
    PushMetatableFor(L, type);
    lua_setmetatable(L, -2);
    return bound->ptr;
}

void PushView(lua_State* L, TypeRecord* type, void* ptr, int ownerIndex, int count) {
    if (!ptr) {
        lua_pushnil(L);
        return;
    }
    auto* bound = static_cast<BoundObject*>(lua_newuserdata(L, sizeof(BoundObject)));
    bound->type = type;
    bound->owns = 0;
    bound->count = count;
    bound->ptr = ptr;
    PushMetatableFor(L, type);
    lua_setmetatable(L, -2);
    if (ownerIndex > 0 && lua_type(L, ownerIndex) == LUA_TUSERDATA) {
        lua_createtable(L, 1, 0);
        lua_pushvalue(L, ownerIndex);
        lua_rawseti(L, -2, 1);
        lua_setfenv(L, -2);
    }
}

void PushNumber(lua_State* L, double value) {
    lua_pushnumber(L, value);
}

void PushBool(lua_State* L, bool value) {
    lua_pushboolean(L, value);
}

void PushText(lua_State* L, const char* text) {
    lua_pushstring(L, text);
}

void RaiseArgument(lua_State* L, int position) {
    lua_pushfstring(L, "argument %d incorrect/missing", position);
    lua_error(L);
    __builtin_unreachable();
}

void RaiseConversion(lua_State* L, const char* function, const TypeRecord* type, int position) {
    lua_pushfstring(L, "Error in %s, expected a %s at argument number %d\n", function,
                    type && type->display ? type->display : "void*", position);
    lua_error(L);
    __builtin_unreachable();
}

void RaiseNoMatch(lua_State* L, const char* function) {
    lua_pushfstring(L, "No matching function for overloaded '%s'", function);
    lua_error(L);
    __builtin_unreachable();
}

}  // namespace script
