// The binding layer shared by the script modules: bound objects, type and class records, argument tests,
// overload dispatch, the fixed error texts, and the opening of a module into a Lua state.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>

struct lua_State;

namespace script {

struct ClassRecord;

// One per bound native type and process: modules that declare the same mangled name share one record.
struct TypeRecord {
    const char* mangled;             // the key by which modules match types
    const char* display;             // the type as error texts name it
    const ClassRecord* cls;          // methods and operators, or null
    const char* const* convertFrom;  // mangled names of further types this type accepts (null-terminated), or null
};

// The Lua full userdata behind every native value a script holds. An owned value is stored right after this
// header in the same userdata, so it lives exactly as long as the Lua object; views point elsewhere and keep
// their owner alive through the userdata's environment.
struct BoundObject {
    TypeRecord* type;
    int32_t owns;   // 1: the value lives in this userdata
    int32_t count;  // element references: how many values are readable from ptr on; else 0
    void* ptr;      // null once deleted
};

// kOptional is an object that may also be nil, handed to the function as null (the other object kinds refuse nil).
enum class ArgKind : uint8_t { kNumber, kPointer, kReference, kBoolean, kString, kOptional };

struct Arg {
    ArgKind kind = ArgKind::kNumber;
    uint8_t type = 0;  // index in the module's type table (objects only)
};

// The arguments a candidate accepts, by position.
struct Signature {
    static constexpr int kMaxArgs = 17;
    uint8_t count = 0;
    Arg args[kMaxArgs] = {};
};

constexpr Arg Num() {
    return Arg{ArgKind::kNumber, 0};
}
constexpr Arg Ptr(uint8_t type) {
    return Arg{ArgKind::kPointer, type};
}
constexpr Arg Ref(uint8_t type) {
    return Arg{ArgKind::kReference, type};
}
constexpr Arg Opt(uint8_t type) {
    return Arg{ArgKind::kOptional, type};
}
constexpr Arg Bool() {
    return Arg{ArgKind::kBoolean, 0};
}
constexpr Arg Str() {
    return Arg{ArgKind::kString, 0};
}
// The given arguments followed by `numbers` numbers.
constexpr Signature Sig(std::initializer_list<Arg> args, int numbers = 0) {
    Signature s;
    for (const Arg& a : args)
        s.args[s.count++] = a;
    for (int i = 0; i < numbers; ++i)
        s.args[s.count++] = Num();
    return s;
}

// One call in progress: the converted arguments by position (0 is the first argument). Plain data, as a Lua
// error leaves the C function without running destructors.
struct Call {
    lua_State* L;
    const char* name;    // the flat function name, for error texts
    TypeRecord** types;  // the module's type table
    void* obj[Signature::kMaxArgs];
    double num[Signature::kMaxArgs];
    int count;  // arguments given
    template <class T>
    T* Obj(int i) const {
        return static_cast<T*>(obj[i]);
    }
    TypeRecord* Type(int index) const { return types[index]; }
};

using Impl = int (*)(Call& call);

struct Candidate {
    Signature sig;
    Impl impl;
};

// How a member's flat name is formed from its class name.
enum class FlatName : uint8_t {
    kMember,  // Class_member; also a method of the class
    kGetter,  // Class_member_get; module only
    kNew,     // new_Class; module only, also stored under the class name
    kDelete,  // delete_Class; module only
    kFree,    // member: a free function of the module
};

// A function of the module: one candidate, or several tried by argument count in order.
struct MemberDef {
    const char* name;
    FlatName flat;
    const Candidate* candidates;
    uint8_t candidateCount;
    bool overloaded;
};

struct ClassRecord {
    const char* name;
    uint8_t type;  // the class's entry in the module's type table
    const MemberDef* members;
    uint16_t memberCount;
    const ClassRecord* const* bases;  // filled into the metatable first, in order; null-terminated or null
};

// A module variable read through a getter (the module's flat function of that name + "_get").
struct VariableDef {
    const char* name;
};

struct ConstantDef {
    const char* name;
    double value;
};

struct ModuleDef {
    const char* name;
    TypeRecord* ownTypes;  // the module's own records, in table order
    TypeRecord** types;    // the table the functions use, filled with the shared records on first opening
    uint8_t typeCount;
    const ClassRecord* const* classes;  // in type-table order
    uint8_t classCount;
    const MemberDef* freeFunctions;  // functions of no class
    uint16_t freeFunctionCount;
    const VariableDef* variables;
    uint16_t variableCount;
    const ConstantDef* constants;
    uint16_t constantCount;
};

// Opens the module in the state: shares its types, makes the module table with its functions, variables and
// constants, and the class metatables. Leaves the module table on the stack; returns 1.
int OpenModule(lua_State* L, ModuleDef& module);

// ---- Results ----------------------------------------------------------------------------------------------------

// A new owned object holding a copy of the value; the type's class gives its metatable.
void* PushOwnedRaw(lua_State* L, TypeRecord* type, const void* value, size_t size);
template <class T>
T* PushOwned(lua_State* L, TypeRecord* type, const T& value) {
    return static_cast<T*>(PushOwnedRaw(L, type, &value, sizeof(T)));
}
// A view of a value that lives elsewhere; the object at ownerIndex (a bound object, or 0 for none) is kept alive
// as long as the view. count: element references only. A null pointer pushes nil.
void PushView(lua_State* L, TypeRecord* type, void* ptr, int ownerIndex, int count = 0);
void PushNumber(lua_State* L, double value);
void PushBool(lua_State* L, bool value);
// Copies the text into the state.
void PushText(lua_State* L, const char* text);

// ---- Errors (they do not return) --------------------------------------------------------------------------------

// "argument %d incorrect/missing"
[[noreturn]] void RaiseArgument(lua_State* L, int position);
// "Error in %s, expected a %s at argument number %d\n"
[[noreturn]] void RaiseConversion(lua_State* L, const char* function, const TypeRecord* type, int position);
// "No matching function for overloaded '%s'"
[[noreturn]] void RaiseNoMatch(lua_State* L, const char* function);

// The bound object at a stack index when it is one of ours, else null.
BoundObject* ToBound(lua_State* L, int index);

}  // namespace script
