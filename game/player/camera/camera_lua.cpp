// The script module Camera: TheCamera, the facade's 22 functions and the exported camera modes.
#include "game/player/camera/camera_lua.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <iterator>

#include "game/player/camera/camera_facade.h"
#include "script/binding.h"
#include "script/script_mgr.h"

namespace velmora::camera {

namespace {

using script::Call;
using script::Candidate;
using script::ClassRecord;
using script::ConstantDef;
using script::FlatName;
using script::MemberDef;
using script::Num;
using script::Opt;
using script::Ptr;
using script::Sig;
using script::TypeRecord;
using script::VariableDef;

// The module's type table, in its fixed order. The vector types are the Math module's (shared by their names).
enum TypeIndex : uint8_t { kFacade, kVector3d, kVector3f, kUid, kTypeCount };

// Declared ahead because the first row of ownTypes points at this record, while the record itself
// needs the member table, which can only follow the functions.
extern const ClassRecord kCameraClass;

// Rows stand in the order of TypeIndex, whose values index both this table and types; a new type
// goes at the same place in the enum and here. Only the facade has a class record, since it is the
// one type this module gives methods to.
TypeRecord ownTypes[kTypeCount] = {
    {"_p_velmora__camera__Facade", "velmora::camera::Facade *", &kCameraClass, nullptr},
    {"_p_velmora__math__TVector3Tdouble_t", "velmora::math::TVector3<double > *", nullptr, nullptr},
    {"_p_velmora__math__TVector3Tfloat_t", "velmora::math::TVector3<float > *", nullptr, nullptr},
    {"_p_UID", "UID *", nullptr, nullptr},
};
// Starts all null and reaches script::OpenModule through cameraModule. The functions below read
// their entry at call time and not at start-up, so they count on the module having been opened
// first.
TypeRecord* types[kTypeCount] = {};

// Dereferences argument 0 without a null test, so each candidate that uses it must list kSelf
// first.
Facade& Camera(Call& call) {
    return *call.Obj<Facade>(0);
}
// A script's number as a float, held to the float range (infinities and NaN pass as they are).
float Number(Call& call, int i) {
    const double value = call.num[i];
    // The clamp comes before the cast because converting a finite double outside the float range
    // is undefined in C++: 1e300 becomes FLT_MAX. NaN and infinities get through, so a receiver
    // that stores the value has to test for them itself.
    return std::isfinite(value) ? float(std::clamp(value, double(-FLT_MAX), double(FLT_MAX))) : float(value);
}
// A script's number as an int: one no int holds (or not a number) becomes -1, which names no kind or mode.
int Integer(Call& call, int i) {
    const double value = call.num[i];
    // Tested before the cast, as an out-of-range conversion is undefined. NaN fails both
    // comparisons and so gives -1 too. The cast drops the fraction towards zero: 2.9 becomes 2 and
    // -0.5 becomes 0.
    return value > -1e9 && value < 1e9 ? int(value) : -1;
}

// The int a bound function returns is the number of results it left on the Lua stack: 1 here, 0
// for the setters.
int ReturnNumber(Call& call, double value) {
    script::PushNumber(call.L, value);
    return 1;
}

// ---- The functions, in the module's order --------------------------------------------------------------------------

int SetPosition(Call& call) {
    // A nil point does nothing.
    if (const Vec3d* point = call.Obj<Vec3d>(1))
        Camera(call).SetPosition(*point);
    return 0;
}
int GetPosition(Call& call) {
    // A copy: the script's value must not outlive the camera it came from.
    script::PushOwned(call.L, types[kVector3d], Camera(call).GetPosition());
    return 1;
}
int SetHeading(Call& call) {
    Camera(call).SetHeading(Number(call, 1));
    return 0;
}
int GetHeading(Call& call) {
    return ReturnNumber(call, Camera(call).GetHeading());
}
int SetPitch(Call& call) {
    Camera(call).SetPitch(Number(call, 1));
    return 0;
}
int GetPitch(Call& call) {
    return ReturnNumber(call, Camera(call).GetPitch());
}
int SetZoomFactor(Call& call) {
    Camera(call).SetZoomFactor(Number(call, 1));
    return 0;
}
int GetZoomFactor(Call& call) {
    return ReturnNumber(call, Camera(call).GetZoomFactor());
}
int SetCollidable(Call& call) {
    // A Bool argument is read from the same num array as the numbers; anything but 0 counts as
    // true.
    Camera(call).SetCollidable(call.num[1] != 0);
    return 0;
}
int LookAtPoint(Call& call) {
    if (const Vec3d* point = call.Obj<Vec3d>(1))
        Camera(call).LookAt(*point);
    return 0;
}
// The object form of LookAt: the kind is argument 1 and the UID argument 2. A kind that Integer
// cannot hold still reaches the facade, as -1.
int LookAtObject(Call& call) {
    // A nil UID names no object: nothing happens.
    if (const UID* object = call.Obj<UID>(2))
        Camera(call).LookAt(Integer(call, 1), *object);
    return 0;
}
int GetForwardVector(Call& call) {
    // The table entry has to match the C++ type of the pushed value: the float vector here, the
    // double one in GetPosition.
    script::PushOwned(call.L, types[kVector3f], Camera(call).GetForwardVector());
    return 1;
}
int ChangeOrbit(Call& call) {
    // Either point may be nil; the cameras do nothing without a centre.
    Camera(call).ChangeOrbit(call.Obj<Vec3d>(1), call.Obj<Vec3d>(2), Number(call, 3), Number(call, 4), Number(call, 5));
    return 0;
}
int ChangeLookAtPoint(Call& call) {
    if (const Vec3d* point = call.Obj<Vec3d>(1))
        Camera(call).ChangeLookAt(*point, Number(call, 2));
    return 0;
}
// The UID takes a slot of its own, so the trailing number is argument 3 here and argument 2 in the
// point form.
int ChangeLookAtObject(Call& call) {
    if (const UID* object = call.Obj<UID>(2))
        Camera(call).ChangeLookAt(Integer(call, 1), *object, Number(call, 3));
    return 0;
}
int ChangePosition(Call& call) {
    if (const Vec3d* point = call.Obj<Vec3d>(1))
        Camera(call).ChangePosition(*point, Number(call, 2));
    return 0;
}
int ChangeZoom(Call& call) {
    Camera(call).ChangeZoom(Number(call, 1), Number(call, 2));
    return 0;
}
int ChangeFollowDistance(Call& call) {
    Camera(call).ChangeFollowDistance(Number(call, 1), Number(call, 2));
    return 0;
}
int ChangeHeading(Call& call) {
    Camera(call).ChangeHeading(Number(call, 1), Number(call, 2));
    return 0;
}
int ChangePitch(Call& call) {
    Camera(call).ChangePitch(Number(call, 1), Number(call, 2));
    return 0;
}
int Shake(Call& call) {
    Camera(call).Shake(Number(call, 1), Number(call, 2));
    return 0;
}
int GetMode(Call& call) {
    return ReturnNumber(call, Camera(call).GetMode());
}
int SetMode(Call& call) {
    // The facade refuses (and logs) a mode outside 0-10.
    Camera(call).SetMode(Integer(call, 1));
    return 0;
}
int RestoreMode(Call& call) {
    Camera(call).RestoreMode();
    return 0;
}

// Asks TheFacade() on each call and keeps nothing, so a script that reads TheCamera again gets the
// present facade. It pushes a view of the facade itself, where GetPosition pushes a copy.
int TheCameraGet(Call& call) {
    // The facade as it is now (nil without a world); never made here.
    script::PushView(call.L, types[kFacade], TheFacade(), 0);
    return 1;
}

// Points and UIDs are Opt, so a nil reaches the function as a null pointer; that is why the
// functions taking them test before they dereference.
constexpr script::Arg kSelf = Ptr(kFacade);
constexpr script::Arg kPoint = Opt(kVector3d);
constexpr script::Arg kUidArg = Opt(kUid);

// The second argument of Sig adds that many numbers after the listed arguments. ChangeOrbit lists
// three and adds 3, so its numbers are arguments 3, 4 and 5. A signature and the indexes its
// function reads must change together.
constexpr Candidate kSetPosition[] = {{Sig({kSelf, kPoint}), SetPosition}};
constexpr Candidate kGetPosition[] = {{Sig({kSelf}), GetPosition}};
constexpr Candidate kSetHeading[] = {{Sig({kSelf}, 1), SetHeading}};
constexpr Candidate kGetHeading[] = {{Sig({kSelf}), GetHeading}};
constexpr Candidate kSetPitch[] = {{Sig({kSelf}, 1), SetPitch}};
constexpr Candidate kGetPitch[] = {{Sig({kSelf}), GetPitch}};
constexpr Candidate kSetZoomFactor[] = {{Sig({kSelf}, 1), SetZoomFactor}};
constexpr Candidate kGetZoomFactor[] = {{Sig({kSelf}), GetZoomFactor}};
constexpr Candidate kSetCollidable[] = {{Sig({kSelf, script::Bool()}), SetCollidable}};
// The two forms differ in argument count as well as type: camera and point make two, camera, kind
// and UID make three.
constexpr Candidate kLookAt[] = {{Sig({kSelf, kPoint}), LookAtPoint}, {Sig({kSelf, Num(), kUidArg}), LookAtObject}};
constexpr Candidate kGetForwardVector[] = {{Sig({kSelf}), GetForwardVector}};
constexpr Candidate kChangeOrbit[] = {{Sig({kSelf, kPoint, kPoint}, 3), ChangeOrbit}};
// With the trailing number these take three and four arguments.
constexpr Candidate kChangeLookAt[] = {{Sig({kSelf, kPoint}, 1), ChangeLookAtPoint},
                                       {Sig({kSelf, Num(), kUidArg}, 1), ChangeLookAtObject}};
constexpr Candidate kChangePosition[] = {{Sig({kSelf, kPoint}, 1), ChangePosition}};
constexpr Candidate kChangeZoom[] = {{Sig({kSelf}, 2), ChangeZoom}};
constexpr Candidate kChangeFollowDistance[] = {{Sig({kSelf}, 2), ChangeFollowDistance}};
constexpr Candidate kChangeHeading[] = {{Sig({kSelf}, 2), ChangeHeading}};
constexpr Candidate kChangePitch[] = {{Sig({kSelf}, 2), ChangePitch}};
constexpr Candidate kShake[] = {{Sig({kSelf}, 2), Shake}};
constexpr Candidate kGetMode[] = {{Sig({kSelf}), GetMode}};
constexpr Candidate kSetMode[] = {{Sig({kSelf}, 1), SetMode}};
constexpr Candidate kRestoreMode[] = {{Sig({kSelf}), RestoreMode}};
constexpr Candidate kTheCameraGet[] = {{Sig({}), TheCameraGet}};

// K is deduced from the array, so the candidate count cannot drift from the table. The last field
// is true only for a name with more than one candidate, here LookAt and ChangeLookAt. The member
// keeps a pointer to the array, which therefore needs static storage.
template <size_t K>
constexpr MemberDef M(const char* name, const Candidate (&candidates)[K]) {
    return MemberDef{name, FlatName::kMember, candidates, static_cast<uint8_t>(K), K > 1};
}

// Camera_<name>, and <name> as a method of TheCamera.
constexpr MemberDef kMembers[] = {
    M("SetPosition", kSetPosition),
    M("GetPosition", kGetPosition),
    M("SetHeading", kSetHeading),
    M("GetHeading", kGetHeading),
    M("SetPitch", kSetPitch),
    M("GetPitch", kGetPitch),
    M("SetZoomFactor", kSetZoomFactor),
    M("GetZoomFactor", kGetZoomFactor),
    M("SetCollidable", kSetCollidable),
    M("LookAt", kLookAt),
    M("GetForwardVector", kGetForwardVector),
    M("ChangeOrbit", kChangeOrbit),
    M("ChangeLookAt", kChangeLookAt),
    M("ChangePosition", kChangePosition),
    M("ChangeZoom", kChangeZoom),
    M("ChangeFollowDistance", kChangeFollowDistance),
    M("ChangeHeading", kChangeHeading),
    M("ChangePitch", kChangePitch),
    M("Shake", kShake),
    M("GetMode", kGetMode),
    M("SetMode", kSetMode),
    M("RestoreMode", kRestoreMode),
};
// Counts names, not functions: the two overloaded names have one row each, so 22 rows stand for 24
// candidates.
static_assert(std::size(kMembers) == 22);

// Closes the loop with ownTypes: the kFacade row points here, and kFacade here names that row.
const ClassRecord kCameraClass = {"Camera", kFacade, kMembers, std::size(kMembers), nullptr};
const ClassRecord* const kClasses[] = {&kCameraClass};

// Written out instead of through M, because M marks its rows as members and this function takes no
// camera.
constexpr MemberDef kFreeFunctions[] = {
    {"TheCamera_get", FlatName::kFree, kTheCameraGet, 1, false},
};
const VariableDef kVariables[] = {{"TheCamera"}};

// The modes scripts may name; the over-the-shoulder and the two vehicle-only modes stay unexported.
constexpr ConstantDef kConstants[] = {
    {"CAMMODE_FIRST", CAMMODE_FIRST},
    {"CAMMODE_FOLLOW", CAMMODE_FOLLOW},
    {"CAMMODE_ROTATE", CAMMODE_ROTATE},
    {"CAMMODE_FREE", CAMMODE_FREE},
    {"CAMMODE_OVERHEAD", CAMMODE_OVERHEAD},
    {"CAMMODE_FIXED", CAMMODE_FIXED},
    {"CAMMODE_VEHICLEFIRST", CAMMODE_VEHICLEFIRST},
    {"CAMMODE_SCRIPT", CAMMODE_SCRIPT},
    {"NUM_CAMMODES", NUM_CAMMODES},
};

// Each table is followed by its length from std::size, so a new row in one needs no change here.
// The two type tables share kTypeCount.
script::ModuleDef cameraModule = {
    "Camera",       ownTypes,
    types,          kTypeCount,
    kClasses,       std::size(kClasses),
    kFreeFunctions, std::size(kFreeFunctions),
    kVariables,     std::size(kVariables),
    kConstants,     std::size(kConstants),
};

}  // namespace

// Runs for each Lua state that opens the module, with the same cameraModule, so the states share
// its type tables.
int luaopen_Camera(lua_State* L) {
    return script::OpenModule(L, cameraModule);
}

// Only stores the opener; no module table is built until a state calls it. The name is the one
// cameraModule carries.
void RegisterCameraScriptModule() {
    LuaOpenerRegistry::SetModuleOpener("Camera", luaopen_Camera);
}

}  // namespace velmora::camera
