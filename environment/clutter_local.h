// What the clutter's source files share: the ecosystem map.
#pragma once

#include <cstdint>
#include <string>

struct V3DCAMERA;
struct V3DCLUTTERINSTANCE;

struct V3DCLUTTERMAP {
    uint8_t* pixels = nullptr;  // width x height group ids, row 0 at y = 0
    int32_t width = 0, height = 0;
    int32_t shiftX = 0, shiftY = 0;
    std::string path;  // relative to the data dir
};

extern V3DCLUTTERMAP g_clutterMap;

void V3D_ClutterFreeMap();
// count weight units more for the member of that type (see V3D_ClutterAddToGroup).
void V3D_ClutterAddWeight(int id, const char* typeName, int32_t count);
// Frees the top-level exclusion polygons and everything nested in them.
void V3D_ClutterFreeExclusions();

// The pages' side of the clutter state (clutter_pages.cpp): made and freed with the clutter.
bool V3D_ClutterPagesInit();
void V3D_ClutterPagesShutdown();
// Lets every page go (their instances with them), so that types can change under them; pages grow again at the next
// update. Also frees the per-type draw records.
void V3D_ClutterDropPages();

// The drawing side (clutter_draw.cpp): settings and lists back to their start; the frame's visible lists and the
// debug collection emptied (before instances go).
void V3D_ClutterResetDrawState();
void V3D_ClutterForgetFrameLists();

// The impostors (clutter_impostor_draw.cpp): the clutter's atlas made and freed with the clutter, an instance's
// record linked when it is made and removed (its tile released) when it goes, every picture dropped when pages are
// generated again; the per-frame update after a gather, whether an instance is shown by its picture this frame, and
// the billboards' pass after the meshes.
void V3D_ClutterImpostorsInit();
void V3D_ClutterImpostorsShutdown();
void V3D_ClutterLinkImpostor(V3DCLUTTERINSTANCE* instance);
void V3D_ClutterReleaseImpostor(V3DCLUTTERINSTANCE* instance);
void V3D_ClutterResetImpostors();
void V3D_ClutterUpdateImpostors(V3DCAMERA* camera);
bool V3D_ClutterImpostorShown(const V3DCLUTTERINSTANCE* instance);
void V3D_ClutterDrawImpostors(V3DCAMERA* camera);

// Shared between the atlas and its drawing (clutter_impostors.cpp).
struct V3DIMPOSTOR;
struct V3DIMPOSTORATLAS;
void V3D_ImpostorUnqueue(V3DIMPOSTORATLAS* atlas, V3DIMPOSTOR* record);
void V3D_ImpostorEmptyDrawList(V3DIMPOSTORATLAS* atlas);
// The white and the flat-normal textures.
void V3D_ImpostorReleaseTextures();
