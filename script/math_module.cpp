// The script module Math: its type table and opening.
#include "script/math_local.h"
#include "script/script_modules.h"

namespace script::math_module {

namespace {

// The module's own records, in type-table order; the first opening in the process swaps in the shared ones.
TypeRecord ownTypes[kTypeCount] = {
    {"_velmora__math__TVector3Tdouble_t", "velmora::math::TVector3<double >", nullptr, nullptr},
    {"_velmora__math__TVector3Tfloat_t", "velmora::math::TVector3<float >", nullptr, nullptr},
    {"_p_double", "double *", nullptr, nullptr},
    {"_p_float", "float *", nullptr, nullptr},
    {"_p_velmora__math__TMatrix3x3Tdouble_t", "velmora::math::TMatrix3x3<double > *", &kMatrix3x3dClass, nullptr},
    {"_p_velmora__math__TMatrix3x3Tfloat_t", "velmora::math::TMatrix3x3<float > *", &kMatrix3x3fClass, nullptr},
    {"_p_velmora__math__TMatrix4x4Tdouble_t", "velmora::math::TMatrix4x4<double > *", &kMatrix4x4dClass, nullptr},
    {"_p_velmora__math__TMatrix4x4Tfloat_t", "velmora::math::TMatrix4x4<float > *", &kMatrix4x4fClass, nullptr},
    {"_p_velmora__math__TVector3Tdouble_t", "velmora::math::TVector3<double > *", &kVector3dClass, nullptr},
    {"_p_velmora__math__TVector3Tfloat_t", "velmora::math::TVector3<float > *", &kVector3fClass, nullptr},
    {"_p_velmora__math__TVector4Tdouble_t", "velmora::math::TVector4<double > *", &kVector4dClass, nullptr},
    {"_p_velmora__math__TVector4Tfloat_t", "velmora::math::TVector4<float > *", &kVector4fClass, nullptr},
};
// Has the length and order of ownTypes, so a TypeIndex value means the same type in both. It
// starts out as null pointers and is writable, and there is one such table for the whole process.
TypeRecord* types[kTypeCount] = {};

// The classes in type-table order.
const ClassRecord* const kClasses[] = {
    &kMatrix3x3dClass, &kMatrix3x3fClass, &kMatrix4x4dClass, &kMatrix4x4fClass,
    &kVector3dClass,   &kVector3fClass,   &kVector4dClass,   &kVector4fClass,
};

// The constants, read through their getters.
const VariableDef kVariables[] = {
    {"Vector3f_kZero"},  {"Vector3f_kUnitX"}, {"Vector3f_kUnitY"}, {"Vector3f_kUnitZ"}, {"Vector3d_kZero"},
    {"Vector3d_kUnitX"}, {"Vector3d_kUnitY"}, {"Vector3d_kUnitZ"}, {"Vector4f_kZero"},  {"Vector4f_kUnitX"},
    {"Vector4f_kUnitY"}, {"Vector4f_kUnitZ"}, {"Vector4f_kUnitW"}, {"Vector4d_kZero"},  {"Vector4d_kUnitX"},
    {"Vector4d_kUnitY"}, {"Vector4d_kUnitZ"}, {"Vector4d_kUnitW"},
};

// The class and variable counts follow from their arrays, so a new row there is enough. A new type
// needs more care: its enumerator in TypeIndex and its row in ownTypes must be at the same
// position, because the bindings find types by number only.
ModuleDef mathModule = {
    "Math",  ownTypes, types, kTypeCount, kClasses, std::size(kClasses), nullptr, 0, kVariables, std::size(kVariables),
    nullptr, 0,
};

}  // namespace

}  // namespace script::math_module

// Defined outside the namespaces, under the name that Lua's convention gives the opener of a
// module called Math.
int luaopen_Math(lua_State* L) {
    // All states pass the same mathModule, so its tables are shared between them.
    return script::OpenModule(L, script::math_module::mathModule);
}
