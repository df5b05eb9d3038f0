// The shader-type registry: the built-in program table, the 108 built-in types with their handles, program
// reference counts, and model-drawing runs (Begin/End) with their deferred lists and deformed-geometry buffers.
#include <cstring>

#include "core/alloc.h"
#include "core/list.h"
#include "models/v3d_model.h"
#include "platform/gfx/gfx_types.h"
#include "render/shaders/render_funcs.h"
#include "render/shaders/shader_handles.h"
#include "render/shaders/shaders_local.h"
#include "render/v3d_buffers.h"
#include "render/v3d_camera.h"
#include "render/v3d_device.h"

// Creates the built-in vertex and pixel programs from one table, then registers shader types from
// a second table that refers to those programs by name and stores each result in a global handle.
// Programs are shared between types through a reference list, and the last release lets the caller
// destroy the program. The first V3D_BeginModelDraw does this setup; later calls recycle the pool
// of deferred items. During a run, items are collected in lists, and V3D_EndModelDraw draws them
// with depth writes off. Handles are null before setup and for types the device cannot support, so
// users must check them.
V3DSHADERTYPE* g_shaderNoglowPlain;
V3DSHADERTYPE* g_shaderNoglowAlphalight;
V3DSHADERTYPE* g_shaderNoglowDotspec2;
V3DSHADERTYPE* g_shaderNoglowDotspec3;
V3DSHADERTYPE* g_shaderNoglowLight;
V3DSHADERTYPE* g_shaderPlain;
V3DSHADERTYPE* g_shaderToon;
V3DSHADERTYPE* g_shaderPhong;
V3DSHADERTYPE* g_shaderUnlit;
V3DSHADERTYPE* g_shaderDotspecrefl;
V3DSHADERTYPE* g_shaderDotspecglow;
V3DSHADERTYPE* g_shaderDotspecglowatest;
V3DSHADERTYPE* g_shaderDotspec2;
V3DSHADERTYPE* g_shaderDotspec2atest;
V3DSHADERTYPE* g_shaderDotspec3;
V3DSHADERTYPE* g_shaderDotspec3atest;
V3DSHADERTYPE* g_shaderDotbump;
V3DSHADERTYPE* g_shaderDotspecsel;
V3DSHADERTYPE* g_shaderDotspecsel2;
V3DSHADERTYPE* g_shaderDotspecsel2atest;
V3DSHADERTYPE* g_shaderPuddle;
V3DSHADERTYPE* g_shaderDotbumpatest;
V3DSHADERTYPE* g_shaderDotbumpglow;
V3DSHADERTYPE* g_shaderDotlight;
V3DSHADERTYPE* g_shaderDotlight2;
V3DSHADERTYPE* g_shaderEnvmap;
V3DSHADERTYPE* g_shaderGloss;
V3DSHADERTYPE* g_shaderGloss2;
V3DSHADERTYPE* g_shaderAlphalight;
V3DSHADERTYPE* g_shaderAlphatest;
V3DSHADERTYPE* g_shaderLight;
V3DSHADERTYPE* g_shaderLightcustom;
V3DSHADERTYPE* g_shaderLightcustom2;
V3DSHADERTYPE* g_shaderLightcustom2alpha;
V3DSHADERTYPE* g_shaderLightalpha;
V3DSHADERTYPE* g_shaderLightablend;
V3DSHADERTYPE* g_shaderLight4;
V3DSHADERTYPE* g_shaderLight4alpha;
V3DSHADERTYPE* g_shaderLight4ablend;
V3DSHADERTYPE* g_shaderLightnormal;
V3DSHADERTYPE* g_shaderLightnormalspec;
V3DSHADERTYPE* g_shaderLightnormalspecsel;
V3DSHADERTYPE* g_shaderLightnormalspecsel2;
V3DSHADERTYPE* g_shaderLightnormalspecsel2alpha;
V3DSHADERTYPE* g_shaderLightnormalspecalpha;
V3DSHADERTYPE* g_shaderLightnormalspecablend;
V3DSHADERTYPE* g_shaderLightnormalalpha;
V3DSHADERTYPE* g_shaderLightnormalablend;
V3DSHADERTYPE* g_shaderLightparallax;
V3DSHADERTYPE* g_shaderLightparallaxalpha;
V3DSHADERTYPE* g_shaderLightparallaxablend;
V3DSHADERTYPE* g_shaderPlainbone;
V3DSHADERTYPE* g_shaderToonbone;
V3DSHADERTYPE* g_shaderPhongbone;
V3DSHADERTYPE* g_shaderPhongboneD;
V3DSHADERTYPE* g_shaderGloss2bone;
V3DSHADERTYPE* g_shaderDotbumpbone;
V3DSHADERTYPE* g_shaderDotbumpatestbone;
V3DSHADERTYPE* g_shaderDotbumpglowbone;
V3DSHADERTYPE* g_shaderDotlight2bone;
V3DSHADERTYPE* g_shaderAlphatestbone;
V3DSHADERTYPE* g_shaderDotspecreflBone;
V3DSHADERTYPE* g_shaderDotspecglowBone;
V3DSHADERTYPE* g_shaderDotspecglowatestBone;
V3DSHADERTYPE* g_shaderDotspec2bone;
V3DSHADERTYPE* g_shaderDotspec2atestbone;
V3DSHADERTYPE* g_shaderDotspec3bone;
V3DSHADERTYPE* g_shaderDotspec3atestbone;
V3DSHADERTYPE* g_shaderDotspecselbone;
V3DSHADERTYPE* g_shaderDotspecsel2bone;
V3DSHADERTYPE* g_shaderDotspecsel2atestbone;
V3DSHADERTYPE* g_shaderLightbone;
V3DSHADERTYPE* g_shaderLightcustombone;
V3DSHADERTYPE* g_shaderLightcustom2bone;
V3DSHADERTYPE* g_shaderLightcustom2alphabone;
V3DSHADERTYPE* g_shaderLightalphabone;
V3DSHADERTYPE* g_shaderLightablendbone;
V3DSHADERTYPE* g_shaderLight4bone;
V3DSHADERTYPE* g_shaderLight4alphabone;
V3DSHADERTYPE* g_shaderLight4ablendbone;
V3DSHADERTYPE* g_shaderLightnormalbone;
V3DSHADERTYPE* g_shaderLightnormalspecbone;
V3DSHADERTYPE* g_shaderLightnormalspecselbone;
V3DSHADERTYPE* g_shaderLightnormalspecsel2bone;
V3DSHADERTYPE* g_shaderLightnormalspecsel2alphabone;
V3DSHADERTYPE* g_shaderLightnormalspecalphabone;
V3DSHADERTYPE* g_shaderLightnormalspecablendbone;
V3DSHADERTYPE* g_shaderLightnormalalphabone;
V3DSHADERTYPE* g_shaderLightnormalablendbone;
V3DSHADERTYPE* g_shaderLightparallaxbone;
V3DSHADERTYPE* g_shaderLightparallaxalphabone;
V3DSHADERTYPE* g_shaderLightparallaxablendbone;
V3DSHADERTYPE* g_shaderAlphablend;
V3DSHADERTYPE* g_shaderAlphablendbone;
V3DSHADERTYPE* g_shaderGlass;
V3DSHADERTYPE* g_shaderGlassmap;
V3DSHADERTYPE* g_shaderGloss2alpha;
V3DSHADERTYPE* g_shaderGloss2alphabone;
V3DSHADERTYPE* g_shaderDotspecglowalpha;
V3DSHADERTYPE* g_shaderDotspecglowalphabone;
V3DSHADERTYPE* g_shaderShadow;
V3DSHADERTYPE* g_shaderShadowA;
V3DSHADERTYPE* g_shaderShadowbone;
V3DSHADERTYPE* g_shaderShadowboneA;
V3DSHADERTYPE* g_shaderDepth;
V3DSHADERTYPE* g_shaderDepthA;
V3DSHADERTYPE* g_shaderDepthbone;
V3DSHADERTYPE* g_shaderDepthboneA;

namespace {

constexpr uint32_t kCmpGreater = 5;  // the device's GREATER comparison

// Creation groups: every device; pixel shader 3.0 only; shadow-cascade pixel programs with an A (above 2.0) and a
// B (2.0) build.
enum { PROG_ANY, PROG_PS3, PROG_CASCADE };

// One program to create. The first letter of the name decides the stage, 'p' for pixel and
// anything else for vertex, so a new row must keep the vs_ or ps_ prefix. The name is also the key
// that type rows use, which means renaming a program requires changing those rows too.
struct ProgramRow {
    const char* name;
    int group;
    uint32_t versionA;  // the only version outside the cascade group
    uint32_t versionB;
};

// The built-in programs in creation order.
constexpr ProgramRow kPrograms[] = {
    {"vs_plain", PROG_ANY, V3D_VS11, V3D_VS11},
    {"vs_dotspec", PROG_ANY, V3D_VS20, V3D_VS20},
    {"vs_dotspec_bone", PROG_ANY, V3D_VS20, V3D_VS20},
    {"vs_dotspecrefl", PROG_ANY, V3D_VS20, V3D_VS20},
    {"vs_dotspecrefl_bone", PROG_ANY, V3D_VS20, V3D_VS20},
    {"vs_dotspec3", PROG_ANY, V3D_VS20, V3D_VS20},
    {"vs_dotspec3_bone", PROG_ANY, V3D_VS20, V3D_VS20},
    {"vs_light4", PROG_PS3, V3D_VS30, V3D_VS30},
    {"vs_light4_bone", PROG_PS3, V3D_VS30, V3D_VS30},
    {"vs_lightnormal", PROG_PS3, V3D_VS30, V3D_VS30},
    {"vs_lightnormal_bone", PROG_PS3, V3D_VS30, V3D_VS30},
    {"ps_light4", PROG_PS3, V3D_PS30, V3D_PS30},
    {"ps_lightnormal", PROG_PS3, V3D_PS30, V3D_PS30},
    {"ps_lightnormalspec", PROG_PS3, V3D_PS30, V3D_PS30},
    {"ps_lightnormalspecsel", PROG_PS3, V3D_PS30, V3D_PS30},
    {"ps_lightnormalspecsel2", PROG_PS3, V3D_PS30, V3D_PS30},
    {"ps_lightnormalalpha", PROG_PS3, V3D_PS30, V3D_PS30},
    {"ps_lightparallax", PROG_PS3, V3D_PS30, V3D_PS30},
    {"ps_lightparallaxalpha", PROG_PS3, V3D_PS30, V3D_PS30},
    {"vs_phongboneD", PROG_ANY, V3D_VS20, V3D_VS20},
    {"vs_light", PROG_ANY, V3D_VS20, V3D_VS20},
    {"vs_light_bone", PROG_ANY, V3D_VS20, V3D_VS20},
    {"ps_light", PROG_ANY, V3D_PS20, V3D_PS20},
    {"ps_lightcustom", PROG_ANY, V3D_PS20, V3D_PS20},
    {"ps_lightcustom2", PROG_ANY, V3D_PS20, V3D_PS20},
    {"vs_dotlight", PROG_ANY, V3D_VS11, V3D_VS11},
    {"vs_envmap", PROG_ANY, V3D_VS11, V3D_VS11},
    {"vs_gloss", PROG_ANY, V3D_VS11, V3D_VS11},
    {"vs_gloss_bone", PROG_ANY, V3D_VS20, V3D_VS20},
    {"vs_plain_bone", PROG_ANY, V3D_VS20, V3D_VS20},
    {"vs_phong", PROG_ANY, V3D_VS11, V3D_VS11},
    {"vs_phong_bone", PROG_ANY, V3D_VS20, V3D_VS20},
    {"vs_unlit", PROG_ANY, V3D_VS11, V3D_VS11},
    {"vs_toon", PROG_ANY, V3D_VS11, V3D_VS11},
    {"vs_toon_bone", PROG_ANY, V3D_VS20, V3D_VS20},
    {"vs_shadow", PROG_ANY, V3D_VS20, V3D_VS20},
    {"vs_shadow_a", PROG_ANY, V3D_VS20, V3D_VS20},
    {"vs_shadow_bone", PROG_ANY, V3D_VS20, V3D_VS20},
    {"vs_shadow_bone_a", PROG_ANY, V3D_VS20, V3D_VS20},
    {"vs_depth", PROG_ANY, V3D_VS20, V3D_VS20},
    {"vs_depth_a", PROG_ANY, V3D_VS20, V3D_VS20},
    {"vs_depth_bone", PROG_ANY, V3D_VS20, V3D_VS20},
    {"vs_depth_bone_a", PROG_ANY, V3D_VS20, V3D_VS20},
    {"vs_puddle", PROG_ANY, V3D_VS20, V3D_VS20},
    {"vs_plain_proj", PROG_ANY, V3D_VS11, V3D_VS11},
    {"vs_alphatest_proj", PROG_ANY, V3D_VS11, V3D_VS11},
    {"vs_dotlight_proj", PROG_ANY, V3D_VS11, V3D_VS11},
    {"vs_dotspec_proj", PROG_ANY, V3D_VS20, V3D_VS20},
    {"ps_dotspecsel", PROG_ANY, V3D_PS20, V3D_PS20},
    {"ps_dotspecsel2", PROG_ANY, V3D_PS20, V3D_PS20},
    {"ps_dotspecglow", PROG_ANY, V3D_PS20, V3D_PS20},
    {"ps_dotspecrefl", PROG_ANY, V3D_PS20, V3D_PS20},
    {"ps_dotspec2", PROG_ANY, V3D_PS20, V3D_PS20},
    {"ps_dotspec3", PROG_ANY, V3D_PS20, V3D_PS20},
    {"ps_dotbump", PROG_ANY, V3D_PS20, V3D_PS20},
    {"ps_dotbumpatest", PROG_ANY, V3D_PS20, V3D_PS20},
    {"ps_dotlight2", PROG_ANY, V3D_PS11, V3D_PS11},
    {"ps_gloss2", PROG_ANY, V3D_PS11, V3D_PS11},
    {"ps_gloss2alpha", PROG_ANY, V3D_PS11, V3D_PS11},
    {"ps_dotbumpglow", PROG_ANY, V3D_PS20, V3D_PS20},
    {"ps_shadow", PROG_ANY, V3D_PS20, V3D_PS20},
    {"ps_shadow_a", PROG_ANY, V3D_PS20, V3D_PS20},
    {"ps_depth", PROG_ANY, V3D_PS20, V3D_PS20},
    {"ps_depth_a", PROG_ANY, V3D_PS20, V3D_PS20},
    {"ps_puddle", PROG_ANY, V3D_PS20, V3D_PS20},
    {"ps_plain_proj", PROG_CASCADE, V3D_PS20, V3D_PS20},
    {"ps_dotlight_proj", PROG_CASCADE, V3D_PS20, V3D_PS20},
    {"ps_dotbump_proj", PROG_CASCADE, V3D_PS2X, V3D_PS20},
    {"ps_dotspec2_proj", PROG_CASCADE, V3D_PS2X, V3D_PS20},
    {"ps_dotspec3_proj", PROG_CASCADE, V3D_PS2X, V3D_PS20},
};
// The row index is shared with g_createdPrograms, so a program and its description are always
// found at the same position.
constexpr int kProgramCount = int(sizeof(kPrograms) / sizeof(kPrograms[0]));
// Adding or removing a program row stops the build until this number is updated.
static_assert(kProgramCount == 70);

// Describes one type to register. The four program fields are names looked up in kPrograms, and
// null means the type has no program in that slot. The handle field points at the global that
// receives the type. Names need not be unique: "dotspecrefl", "dotspecglow" and "dotspecglowatest"
// each occur twice, once with a plain and once with a bone vertex program, so the handle is the
// reliable way to tell such types apart.
struct TypeRow {
    const char* name;
    int kind;
    int passMask;
    const char* vs;
    const char* ps;
    const char* altVs;
    const char* altPs;
    bool ps3Only;
    V3DSHADERTYPE** handle;
};

// The built-in types in registration order (the order the queue flush visits them).
const TypeRow kTypes[] = {
    {"noglow_plain", 0, 4, "vs_plain", nullptr, "vs_plain_proj", "ps_plain_proj", false, &g_shaderNoglowPlain},
    {"noglow_alphalight", 5, 4, "vs_plain", nullptr, nullptr, nullptr, false, &g_shaderNoglowAlphalight},
    {"noglow_dotspec2", 0, 4, "vs_dotspec", "ps_dotspec2", "vs_dotspec_proj", "ps_dotspec2_proj", false,
     &g_shaderNoglowDotspec2},
    {"noglow_dotspec3", 0, 4, "vs_dotspec3", "ps_dotspec3", "vs_dotspec_proj", "ps_dotspec3_proj", false,
     &g_shaderNoglowDotspec3},
    {"noglow_light", 1, 4, "vs_light", "ps_light", nullptr, nullptr, false, &g_shaderNoglowLight},
    {"plain", 0, 1, "vs_plain", nullptr, "vs_plain_proj", "ps_plain_proj", false, &g_shaderPlain},
    {"toon", 7, 1, "vs_toon", nullptr, nullptr, nullptr, false, &g_shaderToon},
    {"phong", 13, 1, "vs_phong", nullptr, nullptr, nullptr, false, &g_shaderPhong},
    {"unlit", 0, 1, "vs_unlit", nullptr, nullptr, nullptr, false, &g_shaderUnlit},
    {"dotspecrefl", 0, 1, "vs_dotspecrefl", "ps_dotspecrefl", nullptr, nullptr, false, &g_shaderDotspecrefl},
    {"dotspecglow", 0, 1, "vs_dotspec", "ps_dotspecglow", nullptr, nullptr, false, &g_shaderDotspecglow},
    {"dotspecglowatest", 3, 1, "vs_dotspec", "ps_dotspecglow", nullptr, nullptr, false, &g_shaderDotspecglowatest},
    {"dotspec2", 0, 1, "vs_dotspec", "ps_dotspec2", "vs_dotspec_proj", "ps_dotspec2_proj", false, &g_shaderDotspec2},
    {"dotspec2atest", 3, 1, "vs_dotspec", "ps_dotspec2", "vs_dotspec_proj", "ps_dotspec2_proj", false,
     &g_shaderDotspec2atest},
    {"dotspec3", 0, 1, "vs_dotspec3", "ps_dotspec3", "vs_dotspec_proj", "ps_dotspec3_proj", false, &g_shaderDotspec3},
    {"dotspec3atest", 3, 1, "vs_dotspec3", "ps_dotspec3", "vs_dotspec_proj", "ps_dotspec3_proj", false,
     &g_shaderDotspec3atest},
    {"dotbump", 0, 1, "vs_dotspec", "ps_dotbump", "vs_dotspec_proj", "ps_dotbump_proj", false, &g_shaderDotbump},
    {"dotspecsel", 0, 1, "vs_dotspec", "ps_dotspecsel", nullptr, nullptr, false, &g_shaderDotspecsel},
    {"dotspecsel2", 0, 1, "vs_dotspec", "ps_dotspecsel2", nullptr, nullptr, false, &g_shaderDotspecsel2},
    {"dotspecsel2atest", 3, 1, "vs_dotspec", "ps_dotspecsel2", nullptr, nullptr, false, &g_shaderDotspecsel2atest},
    {"puddle", 1, 1, "vs_puddle", "ps_puddle", nullptr, nullptr, false, &g_shaderPuddle},
    {"dotbumpatest", 3, 1, "vs_dotspec", "ps_dotbumpatest", "vs_dotspec_proj", "ps_dotbump_proj", false,
     &g_shaderDotbumpatest},
    {"dotbumpglow", 0, 1, "vs_dotspec", "ps_dotbumpglow", nullptr, nullptr, false, &g_shaderDotbumpglow},
    {"dotlight", 11, 1, "vs_dotlight", nullptr, "vs_dotlight_proj", "ps_dotlight_proj", false, &g_shaderDotlight},
    {"dotlight2", 14, 1, "vs_plain", "ps_dotlight2", nullptr, nullptr, false, &g_shaderDotlight2},
    {"envmap", 0, 1, "vs_envmap", nullptr, nullptr, nullptr, false, &g_shaderEnvmap},
    {"gloss", 7, 1, "vs_gloss", nullptr, nullptr, nullptr, false, &g_shaderGloss},
    {"gloss2", 0, 1, "vs_gloss", "ps_gloss2", nullptr, nullptr, false, &g_shaderGloss2},
    {"alphalight", 5, 1, "vs_plain", nullptr, nullptr, nullptr, false, &g_shaderAlphalight},
    {"alphatest", 3, 1, "vs_plain", nullptr, "vs_alphatest_proj", "ps_plain_proj", false, &g_shaderAlphatest},
    {"light", 1, 1, "vs_light", "ps_light", nullptr, nullptr, false, &g_shaderLight},
    {"lightcustom", 1, 1, "vs_light", "ps_lightcustom", nullptr, nullptr, false, &g_shaderLightcustom},
    {"lightcustom2", 1, 1, "vs_light", "ps_lightcustom2", nullptr, nullptr, false, &g_shaderLightcustom2},
    {"lightcustom2alpha", 2, 1, "vs_light", "ps_lightcustom2", nullptr, nullptr, false, &g_shaderLightcustom2alpha},
    {"lightalpha", 2, 1, "vs_light", "ps_light", nullptr, nullptr, false, &g_shaderLightalpha},
    {"lightablend", 2, 2, "vs_light", "ps_light", nullptr, nullptr, false, &g_shaderLightablend},
    {"light4", 1, 1, "vs_light4", "ps_light4", nullptr, nullptr, true, &g_shaderLight4},
    {"light4alpha", 2, 1, "vs_light4", "ps_light4", nullptr, nullptr, true, &g_shaderLight4alpha},
    {"light4ablend", 2, 2, "vs_light4", "ps_light4", nullptr, nullptr, true, &g_shaderLight4ablend},
    {"lightnormal", 1, 1, "vs_lightnormal", "ps_lightnormal", nullptr, nullptr, true, &g_shaderLightnormal},
    {"lightnormalspec", 1, 1, "vs_lightnormal", "ps_lightnormalspec", nullptr, nullptr, true, &g_shaderLightnormalspec},
    {"lightnormalspecsel", 1, 1, "vs_lightnormal", "ps_lightnormalspecsel", nullptr, nullptr, true,
     &g_shaderLightnormalspecsel},
    {"lightnormalspecsel2", 1, 1, "vs_lightnormal", "ps_lightnormalspecsel2", nullptr, nullptr, true,
     &g_shaderLightnormalspecsel2},
    {"lightnormalspecsel2alpha", 2, 1, "vs_lightnormal", "ps_lightnormalspecsel2", nullptr, nullptr, true,
     &g_shaderLightnormalspecsel2alpha},
    {"lightnormalspecalpha", 2, 1, "vs_lightnormal", "ps_lightnormalspec", nullptr, nullptr, true,
     &g_shaderLightnormalspecalpha},
    {"lightnormalspecablend", 2, 2, "vs_lightnormal", "ps_lightnormalspec", nullptr, nullptr, true,
     &g_shaderLightnormalspecablend},
    {"lightnormalalpha", 2, 1, "vs_lightnormal", "ps_lightnormalalpha", nullptr, nullptr, true,
     &g_shaderLightnormalalpha},
    {"lightnormalablend", 2, 2, "vs_lightnormal", "ps_lightnormalalpha", nullptr, nullptr, true,
     &g_shaderLightnormalablend},
    {"lightparallax", 1, 1, "vs_lightnormal", "ps_lightparallax", nullptr, nullptr, true, &g_shaderLightparallax},
    {"lightparallaxalpha", 2, 1, "vs_lightnormal", "ps_lightparallaxalpha", nullptr, nullptr, true,
     &g_shaderLightparallaxalpha},
    {"lightparallaxablend", 2, 2, "vs_lightnormal", "ps_lightparallaxalpha", nullptr, nullptr, true,
     &g_shaderLightparallaxablend},
    {"plainbone", 0, 1, "vs_plain_bone", nullptr, nullptr, nullptr, false, &g_shaderPlainbone},
    {"toonbone", 7, 1, "vs_toon_bone", nullptr, nullptr, nullptr, false, &g_shaderToonbone},
    {"phongbone", 13, 1, "vs_phong_bone", nullptr, nullptr, nullptr, false, &g_shaderPhongbone},
    {"phongboneD", 13, 1, "vs_phongboneD", nullptr, nullptr, nullptr, false, &g_shaderPhongboneD},
    {"gloss2bone", 0, 1, "vs_gloss_bone", "ps_gloss2", nullptr, nullptr, false, &g_shaderGloss2bone},
    {"dotbumpbone", 0, 1, "vs_dotspec_bone", "ps_dotbump", nullptr, nullptr, false, &g_shaderDotbumpbone},
    {"dotbumpatestbone", 3, 1, "vs_dotspec_bone", "ps_dotbumpatest", nullptr, nullptr, false,
     &g_shaderDotbumpatestbone},
    {"dotbumpglowbone", 0, 1, "vs_dotspec_bone", "ps_dotbumpglow", nullptr, nullptr, false, &g_shaderDotbumpglowbone},
    {"dotlight2bone", 14, 1, "vs_plain_bone", "ps_dotlight2", nullptr, nullptr, false, &g_shaderDotlight2bone},
    {"alphatestbone", 3, 1, "vs_plain_bone", nullptr, nullptr, nullptr, false, &g_shaderAlphatestbone},
    {"dotspecrefl", 0, 1, "vs_dotspecrefl_bone", "ps_dotspecrefl", nullptr, nullptr, false, &g_shaderDotspecreflBone},
    {"dotspecglow", 0, 1, "vs_dotspec_bone", "ps_dotspecglow", nullptr, nullptr, false, &g_shaderDotspecglowBone},
    {"dotspecglowatest", 3, 1, "vs_dotspec_bone", "ps_dotspecglow", nullptr, nullptr, false,
     &g_shaderDotspecglowatestBone},
    {"dotspec2bone", 0, 1, "vs_dotspec_bone", "ps_dotspec2", nullptr, nullptr, false, &g_shaderDotspec2bone},
    {"dotspec2atestbone", 3, 1, "vs_dotspec_bone", "ps_dotspec2", nullptr, nullptr, false, &g_shaderDotspec2atestbone},
    {"dotspec3bone", 0, 1, "vs_dotspec3_bone", "ps_dotspec3", nullptr, nullptr, false, &g_shaderDotspec3bone},
    {"dotspec3atestbone", 3, 1, "vs_dotspec3_bone", "ps_dotspec3", nullptr, nullptr, false, &g_shaderDotspec3atestbone},
    {"dotspecselbone", 0, 1, "vs_dotspec_bone", "ps_dotspecsel", nullptr, nullptr, false, &g_shaderDotspecselbone},
    {"dotspecsel2bone", 0, 1, "vs_dotspec_bone", "ps_dotspecsel2", nullptr, nullptr, false, &g_shaderDotspecsel2bone},
    {"dotspecsel2atestbone", 3, 1, "vs_dotspec_bone", "ps_dotspecsel2", nullptr, nullptr, false,
     &g_shaderDotspecsel2atestbone},
    {"lightbone", 1, 1, "vs_light_bone", "ps_light", nullptr, nullptr, false, &g_shaderLightbone},
    {"lightcustombone", 1, 1, "vs_light_bone", "ps_lightcustom", nullptr, nullptr, false, &g_shaderLightcustombone},
    {"lightcustom2bone", 1, 1, "vs_light_bone", "ps_lightcustom2", nullptr, nullptr, false, &g_shaderLightcustom2bone},
    {"lightcustom2alphabone", 2, 1, "vs_light_bone", "ps_lightcustom2", nullptr, nullptr, false,
     &g_shaderLightcustom2alphabone},
    {"lightalphabone", 2, 1, "vs_light_bone", "ps_light", nullptr, nullptr, false, &g_shaderLightalphabone},
    {"lightablendbone", 2, 2, "vs_light_bone", "ps_light", nullptr, nullptr, false, &g_shaderLightablendbone},
    {"light4bone", 1, 1, "vs_light4_bone", "ps_light4", nullptr, nullptr, true, &g_shaderLight4bone},
    {"light4alphabone", 2, 1, "vs_light4_bone", "ps_light4", nullptr, nullptr, true, &g_shaderLight4alphabone},
    {"light4ablendbone", 2, 2, "vs_light4_bone", "ps_light4", nullptr, nullptr, true, &g_shaderLight4ablendbone},
    {"lightnormalbone", 1, 1, "vs_lightnormal_bone", "ps_lightnormal", nullptr, nullptr, true,
     &g_shaderLightnormalbone},
    {"lightnormalspecbone", 1, 1, "vs_lightnormal_bone", "ps_lightnormalspec", nullptr, nullptr, true,
     &g_shaderLightnormalspecbone},
    {"lightnormalspecselbone", 1, 1, "vs_lightnormal_bone", "ps_lightnormalspecsel", nullptr, nullptr, true,
     &g_shaderLightnormalspecselbone},
    {"lightnormalspecsel2bone", 1, 1, "vs_lightnormal_bone", "ps_lightnormalspecsel2", nullptr, nullptr, true,
     &g_shaderLightnormalspecsel2bone},
    {"lightnormalspecsel2alphabone", 2, 1, "vs_lightnormal_bone", "ps_lightnormalspecsel2", nullptr, nullptr, true,
     &g_shaderLightnormalspecsel2alphabone},
    {"lightnormalspecalphabone", 2, 1, "vs_lightnormal_bone", "ps_lightnormalspec", nullptr, nullptr, true,
     &g_shaderLightnormalspecalphabone},
    {"lightnormalspecablendbone", 2, 2, "vs_lightnormal_bone", "ps_lightnormalspec", nullptr, nullptr, true,
     &g_shaderLightnormalspecablendbone},
    {"lightnormalalphabone", 2, 1, "vs_lightnormal_bone", "ps_lightnormalalpha", nullptr, nullptr, true,
     &g_shaderLightnormalalphabone},
    {"lightnormalablendbone", 2, 2, "vs_lightnormal_bone", "ps_lightnormalalpha", nullptr, nullptr, true,
     &g_shaderLightnormalablendbone},
    {"lightparallaxbone", 1, 1, "vs_lightnormal_bone", "ps_lightparallax", nullptr, nullptr, true,
     &g_shaderLightparallaxbone},
    {"lightparallaxalphabone", 2, 1, "vs_lightnormal_bone", "ps_lightparallaxalpha", nullptr, nullptr, true,
     &g_shaderLightparallaxalphabone},
    {"lightparallaxablendbone", 2, 2, "vs_lightnormal_bone", "ps_lightparallaxalpha", nullptr, nullptr, true,
     &g_shaderLightparallaxablendbone},
    {"alphablend", 4, 2, "vs_plain", nullptr, nullptr, nullptr, false, &g_shaderAlphablend},
    {"alphablendbone", 4, 2, "vs_plain_bone", nullptr, nullptr, nullptr, false, &g_shaderAlphablendbone},
    {"glass", 1, 2, "vs_plain", nullptr, nullptr, nullptr, false, &g_shaderGlass},
    {"glassmap", 1, 2, "vs_envmap", nullptr, nullptr, nullptr, false, &g_shaderGlassmap},
    {"gloss2alpha", 4, 2, "vs_gloss", "ps_gloss2alpha", nullptr, nullptr, false, &g_shaderGloss2alpha},
    {"gloss2alphabone", 4, 2, "vs_gloss_bone", "ps_gloss2alpha", nullptr, nullptr, false, &g_shaderGloss2alphabone},
    {"dotspecglowalpha", 4, 2, "vs_dotspec", "ps_dotspecglow", nullptr, nullptr, false, &g_shaderDotspecglowalpha},
    {"dotspecglowalphabone", 4, 2, "vs_dotspec_bone", "ps_dotspecglow", nullptr, nullptr, false,
     &g_shaderDotspecglowalphabone},
    {"shadow", 0, 1, "vs_shadow", "ps_shadow", nullptr, nullptr, false, &g_shaderShadow},
    {"shadow_a", 0, 1, "vs_shadow_a", "ps_shadow_a", nullptr, nullptr, false, &g_shaderShadowA},
    {"shadowbone", 0, 1, "vs_shadow_bone", "ps_shadow", nullptr, nullptr, false, &g_shaderShadowbone},
    {"shadowbone_a", 0, 1, "vs_shadow_bone_a", "ps_shadow_a", nullptr, nullptr, false, &g_shaderShadowboneA},
    {"depth", 0, 1, "vs_depth", "ps_depth", nullptr, nullptr, false, &g_shaderDepth},
    {"depth_a", 0, 1, "vs_depth_a", "ps_depth_a", nullptr, nullptr, false, &g_shaderDepthA},
    {"depthbone", 0, 1, "vs_depth_bone", "ps_depth", nullptr, nullptr, false, &g_shaderDepthbone},
    {"depthbone_a", 0, 1, "vs_depth_bone_a", "ps_depth_a", nullptr, nullptr, false, &g_shaderDepthboneA},
};
constexpr int kTypeCount = int(sizeof(kTypes) / sizeof(kTypes[0]));
// Guards the table size in the same way; a new type needs a row, a handle global and a new number
// here.
static_assert(kTypeCount == 108);

// These are plain pointers that hold no reference count. V3D_FreeShaderType can destroy a program
// without touching its entry, so V3D_ForgetShaderHandles is needed before the table is consulted
// again after such a teardown.
void* g_createdPrograms[kProgramCount];  // V3DVSHADER or V3DPSHADER by table row; null when not created

// Reads the first character without a null check, so callers test the pointer first.
bool IsPixel(const char* name) {
    return name[0] == 'p';
}

// Searches the table in order and returns the program created for that row. Null has several
// meanings: no name was given, the name is unknown, the row was skipped on this device, or
// creation gave nothing. Callers that must tell these apart have to look at the row themselves.
void* ProgramByName(const char* name) {
    if (!name)
        return nullptr;
    for (int i = 0; i < kProgramCount; ++i)
        if (strcmp(kPrograms[i].name, name) == 0)
            return g_createdPrograms[i];
    return nullptr;
}

// Also serves as the marker for finished setup: while it is null, V3D_BeginModelDraw builds
// programs and types, and V3D_SelectWetShader assumes that the puddle type is still to come.
V3DPOOL* g_deferredPool;

// Fills g_createdPrograms row by row for the given pixel shader level, which is expected in the
// masked form, such as 0x300. It has to run before RegisterBuiltinTypes, which finds its programs
// through this table.
void CreatePrograms(uint32_t psVersion) {
    const bool ps3 = psVersion >= 0x300;
    // Sets the 3.0 lighting switch to match the device, replacing whatever V3D_EnablePs3Lighting
    // stored earlier.
    g_ps3Enabled = ps3 ? 1 : 0;
    for (int i = 0; i < kProgramCount; ++i) {
        const ProgramRow& row = kPrograms[i];
        // Cleared before the group test, so a skipped row reads as null and not as a pointer from
        // an earlier setup.
        g_createdPrograms[i] = nullptr;
        if (row.group == PROG_PS3 && !ps3)
            continue;
        // The choice matters for cascade rows with two different builds. For ps_dotbump_proj,
        // level 0x200 selects V3D_PS20, while 0x300 selects V3D_PS2X. Rows in the other groups
        // always use versionA.
        const uint32_t version = row.group == PROG_CASCADE && psVersion <= 0x200 ? row.versionB : row.versionA;
        if (IsPixel(row.name))
            g_createdPrograms[i] = V3D_CreatePixelShader(row.name, version);
        else
            g_createdPrograms[i] = V3D_CreateVertexShader(row.name, version);
    }
}

// Programs no type took a reference on (a table row nobody uses, or types skipped) are destroyed here so that
// nothing is left behind; the registry's references keep the others.
void DropUnreferencedPrograms() {
    // Must run after the types are registered, because the reference list is what shows that a
    // program is in use. Run earlier, it would find no references for the new programs and destroy
    // them.
    V3DLIST* refs = V3D_GetShaderRefList();
    for (int i = 0; i < kProgramCount; ++i) {
        void* program = g_createdPrograms[i];
        if (program && V3D_ListFindData(program, refs, nullptr) < 0) {
            if (IsPixel(kPrograms[i].name))
                V3D_DestroyPixelShader(static_cast<V3DPSHADER*>(program));
            else
                V3D_DestroyVertexShader(static_cast<V3DVSHADER*>(program));
            // Clearing the entry keeps ProgramByName, and the public lookups built on it, from
            // returning a destroyed program.
            g_createdPrograms[i] = nullptr;
        }
    }
}

// Walks the type table, resolves the program names and stores the new type through each row's
// handle. Registration appends to a list, so the table order becomes the registry order, and
// moving a row changes when its type is visited.
void RegisterBuiltinTypes(uint32_t psVersion) {
    for (const TypeRow& row : kTypes) {
        *row.handle = nullptr;
        // The handle was already set to null, so on a device below 3.0 types such as light4 simply
        // have no handle.
        if (row.ps3Only && psVersion < 0x300)
            continue;
        *row.handle = V3D_RegisterShaderType(static_cast<V3DVSHADER*>(ProgramByName(row.vs)), row.name, row.kind,
                                             row.passMask, static_cast<V3DPSHADER*>(ProgramByName(row.ps)),
                                             static_cast<V3DVSHADER*>(ProgramByName(row.altVs)),
                                             static_cast<V3DPSHADER*>(ProgramByName(row.altPs)));
        // Only the vertex program is tested, since a null pixel program is normal for rows such as
        // plain. A type marked this way stays registered, and V3D_SelectWetShader is one reader of
        // the mark.
        if (*row.handle && !(*row.handle)->vertexShader)
            (*row.handle)->programMissing = 1;
    }
}

// Draws one linked list from head to tail, restoring for each item the world matrix and lighting
// it was queued with. This is needed because the globals have since been overwritten by nodes
// handled later. The drawer is passed in, so lists of different kinds share the same replay.
void DrawDeferredList(V3DDEFERREDITEM* item, void (*drawer)(V3DDEFERREDITEM*)) {
    for (; item; item = item->next) {
        V3DMATRIX world;
        memcpy(&world, item->world, sizeof(item->world));
        V3D_SetWorldMatrix(&world);
        // The lighting array packs five vectors of three floats back to back, at offsets 0, 3, 6,
        // 9 and 12. Each copy is 12 bytes, so the fourth component of the global is left as it
        // was. Code that fills an item has to use the same order.
        memcpy(g_lightDirModel, item->lighting + 0, 12);
        memcpy(g_eyeDirModel, item->lighting + 3, 12);
        memcpy(g_halfVecModel, item->lighting + 6, 12);
        memcpy(g_lightDirModel2, item->lighting + 9, 12);
        memcpy(g_fillDirModel, item->lighting + 12, 12);
        drawer(item);
    }
}

}  // namespace

// Heads of lists chained through next. The items live in g_deferredPool, so a head is valid only
// until the pool is reset or destroyed, and both places that do so clear the heads as well.
V3DDEFERREDITEM* g_deferredLists[V3D_DEFER_LISTS];
V3DVERTEXBUFFER* g_deformedVB;
V3DINDEXBUFFER* g_deformedIB;
// The two counts say how much of the deformed buffers is waiting to be drawn;
// V3D_FlushDeformedBatch returns early when the vertex count is zero.
int32_t g_deformedVertexCount;
int32_t g_deformedIndexCount;

// Returns a zeroed item or null when the pool gives none, so callers must check. The clearing
// matters because the pool is reset and reused between runs, and old links or lighting could
// otherwise remain. The item is not in any list yet; the caller links it, and it must not be kept
// past the next V3D_BeginModelDraw.
V3DDEFERREDITEM* V3D_NewDeferredItem() {
    auto* item = static_cast<V3DDEFERREDITEM*>(V3D_PoolAlloc(g_deferredPool));
    if (item)
        memset(item, 0, sizeof(*item));
    return item;
}

// Builds a type, takes references on its programs and appends it to the registry. If the
// allocation fails it returns null before any reference is taken, so nothing has to be undone.
// Null programs are accepted, and the type starts with programMissing at 0; the built-in
// registration sets that mark afterwards.
V3DSHADERTYPE* V3D_RegisterShaderType(V3DVSHADER* vertexShader, const char* name, int kind, int passMask,
                                      V3DPSHADER* pixelShader, V3DVSHADER* altVertexShader,
                                      V3DPSHADER* altPixelShader) {
    auto* type = static_cast<V3DSHADERTYPE*>(V3D_Malloc(sizeof(V3DSHADERTYPE)));
    if (!type)
        return nullptr;
    *type =
        V3DSHADERTYPE{kind, passMask, vertexShader, altVertexShader, pixelShader, altPixelShader, nullptr, nullptr, 0};
    // References are counted per slot: a program used in two slots is added twice, matching the
    // separate release of each slot in V3D_FreeShaderType.
    void* programs[4] = {vertexShader, pixelShader, altVertexShader, altPixelShader};
    for (void* program : programs)
        if (program)
            V3D_ShaderRefAdd(program);
    V3D_ListAddTail(V3D_GetShaderTypeRegistry(), name, 0, type);
    return type;
}

// Gives up the type's queue, its program references and then its memory; null is ignored. The
// global handle is not cleared here, so a built-in type's handle must not be used afterwards until
// V3D_ForgetShaderHandles has reset it.
void V3D_FreeShaderType(V3DSHADERTYPE* type) {
    if (!type)
        return;
    // The queue is cleared first, while the type and its programs still exist.
    V3D_RenderQueueClear(type);
    // A release result of 0 means that nobody else counts on the program, so it is destroyed here.
    // With vs_plain shared by several types, freeing one of them only lowers the count.
    if (type->altPixelShader && !V3D_ShaderRefRelease(type->altPixelShader))
        V3D_DestroyPixelShader(type->altPixelShader);
    if (type->altVertexShader && !V3D_ShaderRefRelease(type->altVertexShader))
        V3D_DestroyVertexShader(type->altVertexShader);
    if (type->pixelShader && !V3D_ShaderRefRelease(type->pixelShader))
        V3D_DestroyPixelShader(type->pixelShader);
    if (type->vertexShader && !V3D_ShaderRefRelease(type->vertexShader))
        V3D_DestroyVertexShader(type->vertexShader);
    V3D_Free(type);
}

namespace {
// Finds the entry by comparing pointers, and returns null if the list does not exist or has no
// such program. Both counting functions go through it, which keeps a program to a single entry.
V3DLISTNODE* FindRef(void* program) {
    V3DLIST* refs = V3D_GetShaderRefList();
    for (V3DLISTNODE* node = refs ? refs->head : nullptr; node; node = node->next)
        if (node->data == program)
            return node;
    return nullptr;
}
}  // namespace

// The node's value is the count. The first reference creates an entry with value 1, and later ones
// raise it: a program used by three types has one node with value 3.
V3DLISTNODE* V3D_ShaderRefAdd(void* program) {
    if (V3DLISTNODE* node = FindRef(program)) {
        ++node->value;
        return node;
    }
    return V3D_ListAddTail(V3D_GetShaderRefList(), nullptr, 1, program);
}

// Returns 1 while other references remain and 0 when the caller should destroy the program. A
// program that was never counted also yields 0, so it is treated as belonging to the caller alone.
int V3D_ShaderRefRelease(void* program) {
    V3DLISTNODE* node = FindRef(program);
    if (!node)
        return 0;
    // From a count of 2 this leaves 1 and returns 1; from 1 it reaches 0, and the entry is removed
    // before 0 is returned.
    if (--node->value > 0)
        return 1;
    V3D_ListRemoveNode(V3D_GetShaderRefList(), node);
    return 0;
}

// The stage test comes before the cast because the table stores untyped pointers: asking for
// "ps_light" here gives null instead of a pixel program under the wrong type. No reference is
// added for the caller.
V3DVSHADER* V3D_GetBuiltinVertexShader(const char* name) {
    return name && !IsPixel(name) ? static_cast<V3DVSHADER*>(ProgramByName(name)) : nullptr;
}
// Mirror of the vertex lookup: a name of the other stage gives null, as does a program that was
// not created on this device.
V3DPSHADER* V3D_GetBuiltinPixelShader(const char* name) {
    return name && IsPixel(name) ? static_cast<V3DPSHADER*>(ProgramByName(name)) : nullptr;
}

// Starts a run of model drawing. The first call does the one-time setup, and later calls empty the
// item pool. Call it before queuing deferred items and finish with V3D_EndModelDraw, because a
// second call discards items that have not been drawn.
void V3D_BeginModelDraw() {
    if (!g_deferredPool) {
        g_deferredPool = V3D_PoolCreate(nullptr, 128, int(sizeof(V3DDEFERREDITEM)));
        // If the pool cannot be created the setup is skipped, and since the pointer stays null the
        // next call tries again.
        if (g_deferredPool) {
            V3D_PoolSetUnlocked(g_deferredPool);
            V3D_RenderQueueInit();
            const uint32_t psVersion = V3D_PixelShaderLevel();
            // The next three steps depend on their order: programs must exist before types look
            // them up by name, and types must hold their references before unreferenced programs
            // are dropped.
            CreatePrograms(psVersion);
            RegisterBuiltinTypes(psVersion);
            DropUnreferencedPrograms();
            g_shadowVolumes = 0;
            V3D_InstallModelDrawHooks();
        }
    } else {
        // Takes back the previous run's items in one step, without walking the lists.
        V3D_PoolReset(g_deferredPool);
    }
    // Made on the first run and kept for later ones. The vertex buffer pointer alone decides, so
    // the index buffer is created together with it, using the same software processing setting,
    // and both counts start from zero.
    if (!g_deformedVB) {
        const int software = V3D_IsSoftwareVertexProcessingForced();
        g_deformedVB = V3D_CreateVertexBuffer(10, 65530, 1, 0, software);
        g_deformedIB = V3D_CreateIndexBuffer(65530, 1, 0, 0, software);
        g_deformedVertexCount = 0;
        g_deformedIndexCount = 0;
    }
    // The old heads point at items from the pool that was just reset, so leaving them would chain
    // new items onto recycled memory.
    for (auto& head : g_deferredLists)
        head = nullptr;
}

// Draws the deferred items collected since V3D_BeginModelDraw. Lists A, G and B come first, under
// an alpha test, followed by C, D and F without one. Drawing leaves the lists in place, and the
// next begin clears them, so call this once per run.
void V3D_EndModelDraw() {
    // Remembered so that depth writing is switched back on at the end only if it was on at the
    // start.
    const uint32_t depthWasOn = V3D_GetZWrite();
    bool drew = false;
    V3DDEFERREDITEM** lists = g_deferredLists;
    if (lists[V3D_DEFER_A] || lists[V3D_DEFER_B] || lists[V3D_DEFER_G]) {
        // Blended surfaces should not write depth, or one drawn early could hide another drawn
        // behind it later.
        if (V3D_GetZWrite())
            V3D_SetZWrite(0);
        // The reference and function are saved because the alpha pass replaces both and puts them
        // back when it is done.
        const uint32_t oldRef = V3D_GetAlphaRef();
        const uint32_t oldFunc = V3D_GetAlphaFunc();
        V3D_SetAlphaTest(1);
        V3D_SetAlphaFunc(kCmpGreater);
        // With the GREATER comparison and a reference of 0, pixels with zero alpha are rejected
        // and those with any higher alpha pass.
        V3D_SetAlphaRef(0);
        // The order is A, G, B. Blending depends on what is already in the target, so swapping
        // these calls can change the picture.
        DrawDeferredList(lists[V3D_DEFER_A], V3D_DrawDeferredAlpha);
        DrawDeferredList(lists[V3D_DEFER_G], V3D_DrawFlareSpritesBlend);
        DrawDeferredList(lists[V3D_DEFER_B], V3D_DrawDeferredAlpha);
        V3D_SetAlphaRef(oldRef);
        V3D_SetAlphaFunc(oldFunc);
        // The alpha test is left off, whatever it was before, so the second group of lists does
        // not inherit it when both groups are drawn.
        V3D_SetAlphaTest(0);
        drew = true;
    }
    // Entered independently of the first group. Depth writing is checked again because it is still
    // on if that group was empty.
    if (lists[V3D_DEFER_C] || lists[V3D_DEFER_D] || lists[V3D_DEFER_F]) {
        if (V3D_GetZWrite())
            V3D_SetZWrite(0);
        DrawDeferredList(lists[V3D_DEFER_C], V3D_DrawGlassDeferred);
        DrawDeferredList(lists[V3D_DEFER_D], V3D_DrawGlassDeferred);
        DrawDeferredList(lists[V3D_DEFER_F], V3D_DrawFlareSpritesAdd);
        drew = true;
    }
    // Blending is reset only if something was drawn; a run without deferred items does not touch
    // it.
    if (drew)
        V3D_DisableBlend();
    if (!V3D_GetZWrite() && depthWasOn)
        V3D_SetZWrite(1);
    // The run ends with culling off even if nothing was deferred; later code that needs culling
    // must set its mode again.
    if (V3D_GetCullMode() != gfx::CULL_NONE)
        V3D_SetCullMode(gfx::CULL_NONE);
}

// Destroys the item pool and resets the state that V3D_BeginModelDraw tests, so the next begin
// runs the full setup and creates deformed buffers again. It does not touch shader types or
// handles; these go through V3D_FreeShaderType and V3D_ForgetShaderHandles.
void V3D_ShutdownModelDraw() {
    g_deformedVB = nullptr;
    g_deformedIB = nullptr;
    g_deformedVertexCount = 0;
    g_deformedIndexCount = 0;
    V3D_PoolDestroy(g_deferredPool);
    g_deferredPool = nullptr;
    // The items lived in the destroyed pool, so the heads must not survive it.
    for (auto& head : g_deferredLists)
        head = nullptr;
}

// Draws the gathered deformed geometry in one call and empties the buffers for the next batch.
// Without a vertex buffer, waiting vertices or a camera it returns with the counts unchanged, so
// geometry skipped for lack of a camera remains waiting.
void V3D_FlushDeformedBatch(const V3DCAMERA* camera) {
    if (!g_deformedVB || g_deformedVertexCount <= 0 || !camera)
        return;
    g_stageSetup = 0;
    V3D_TexBlend_Modulate();
    V3D_DisableBlend();
    V3D_FlushBatchIfAny();
    // Null programs select fixed-function drawing, so a shader bound by an earlier draw cannot
    // process these vertices.
    V3D_SetVertexShader(nullptr);
    V3D_SetPixelShader(nullptr);
    V3D_SetTexture(nullptr, 0);
    V3D_SetProjectionMatrix(&camera->proj);
    // The identity matrix means that the vertices must already have their world transform applied
    // when they are written to the buffer.
    V3D_SetWorldMatrix(&V3D_IdentityMatrix);
    // The last argument is the triangle count: 300 waiting indices give 100 triangles.
    V3D_DrawIndexed(g_deformedVB, g_deformedIB, 0, g_deformedVertexCount, 0, g_deformedIndexCount / 3);
    // Write position and counts are reset together, so the next writer starts at the front of the
    // buffer. Resetting one without the other would make the next draw cover the wrong range.
    g_deformedVB->restart = 1;
    g_deformedVB->writePos = 0;
    // The vertex buffer was tested on entry, but the index buffer may still be null, hence the
    // separate check.
    if (g_deformedIB) {
        g_deformedIB->restart = 1;
        g_deformedIB->writePos = 0;
    }
    g_deformedVertexCount = 0;
    g_deformedIndexCount = 0;
}

namespace {
// Starts as none, so no wet overlay is chosen until V3D_SelectWetShader or the setter runs.
int g_wetShaderSelection = V3D_WET_SHADER_NONE;
}  // namespace

void V3D_SelectWetShader() {
    // The puddle type is made with the model programs on the first model draw (before it, it is selected and made
    // then); once they were made, a type that is missing or lacks its programs cannot draw the overlay.
    const bool unusable = g_shaderPuddle ? g_shaderPuddle->programMissing != 0 : g_deferredPool != nullptr;
    // Three cases lead here: an existing puddle type is selected unless its program is missing;
    // with no type and no pool, setup has not run yet and puddle is chosen in advance; with no
    // type but a pool, setup did not produce it and none is chosen. As the result is stored, call
    // this again if setup has run since.
    g_wetShaderSelection = unusable ? V3D_WET_SHADER_NONE : V3D_WET_SHADER_PUDDLE;
}
// Stores the value without checking that the matching type exists, so it can override the result
// of V3D_SelectWetShader.
void V3D_SetWetShaderSelection(int selection) {
    g_wetShaderSelection = selection;
}
int V3D_WetShaderSelection() {
    return g_wetShaderSelection;
}

// Clears pointers and frees nothing, so it belongs after the types and programs have been
// released. The tables are filled again only when V3D_BeginModelDraw finds no pool; without
// V3D_ShutdownModelDraw as well, the handles stay null.
void V3D_ForgetShaderHandles() {
    for (const TypeRow& row : kTypes)
        *row.handle = nullptr;
    for (void*& program : g_createdPrograms)
        program = nullptr;
}
