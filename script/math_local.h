// Shared by the files of the script module Math: its type table layout, class records and text helper.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "script/binding.h"

struct lua_State;

namespace script::math_module {

// The module's type table, in its fixed order.
enum TypeIndex : uint8_t {
    kVector3dValue,
    kVector3fValue,
    kDoubleRef,
    kFloatRef,
    kMatrix3x3d,
    kMatrix3x3f,
    kMatrix4x4d,
    kMatrix4x4f,
    kVector3d,
    kVector3f,
    kVector4d,
    kVector4f,
    kTypeCount,
};

extern const ClassRecord kVector3fClass;
extern const ClassRecord kVector3dClass;
extern const ClassRecord kVector4fClass;
extern const ClassRecord kVector4dClass;
extern const ClassRecord kMatrix3x3fClass;
extern const ClassRecord kMatrix3x3dClass;
extern const ClassRecord kMatrix4x4fClass;
extern const ClassRecord kMatrix4x4dClass;

// Frees an owned object once (its value lives in the userdata: only the object stops being usable); views and
// element references are left alone.
int DeleteObject(Call& call);

// Pushes the text form through one static buffer per instantiation (one per class).
template <class X>
int PushTextForm(lua_State* L, const X& value) {
    static char buffer[1024];
    {
        const std::string text = value.ToString();
        const size_t n = std::min(text.size(), sizeof buffer - 1);
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
    }
    PushText(L, buffer);
    return 1;
}

// An index number truncated toward zero, or -1 when it is outside 0..count-1.
inline int IndexIn(double value, int count) {
    const double t = std::trunc(value);
    return t >= 0 && t < count ? static_cast<int>(t) : -1;
}

}  // namespace script::math_module
