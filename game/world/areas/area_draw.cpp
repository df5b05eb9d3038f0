// Debug drawing of an area: its polygons' edges as walls.
#include "environment/v3d_terrain.h"
#include "game/world/areas/area_info.h"
#include "platform/gfx/gfx_types.h"
#include "render/shaders/v3d_prim.h"
#include "render/v3d_camera.h"
#include "render/v3d_device.h"

namespace {

// Added to the ground height under each corner, so the top edge of a wall follows the ground as
// its bottom edge does.
constexpr float kWallHeight = 100000.0f;
// 64 of 255, about a quarter opaque under the source-alpha blend.
constexpr int kWallAlpha = 64;

}  // namespace

// Draws one translucent green quad for each polygon edge, in coordinates relative to the camera
// position. Shapes of other kinds are skipped.
void AreaInfo::DrawWalls(V3DPRIM* prim, V3DTERRAIN* terrain, V3DCAMERA* view) const {
    if (!shapes || !prim || !view)
        return;
    V3D_SetBlendFunc(gfx::BLEND_SRCALPHA, gfx::BLEND_INVSRCALPHA);
    const double* at = view->posD;
    const bool ownHeights = (flags & kAreaHeightLimited) != 0;
    // Height-limited areas stand on the z of their own points; the others take the terrain height
    // under each point.
    auto ground = [&](const AreaVec& p, float x, float y) {
        return ownHeights ? static_cast<float>(p.z) : V3D_GetTerrainHeight(terrain, x, y);
    };
    for (LinkListItem* item = shapes->GetHead(); item; item = item->next) {
        const AreaShape* shape = AreaShapeOf(item);
        if (shape->BaseKind() != kShapePolygon || shape->points.size() < 3)
            continue;
        // Starting from the last point makes the closing edge come first: points A, B, C give the
        // edges CA, AB, BC.
        const AreaVec* previous = &shape->points.back();
        for (const AreaVec& current : shape->points) {
            const float cx = static_cast<float>(current.x), cy = static_cast<float>(current.y);
            const float px = static_cast<float>(previous->x), py = static_cast<float>(previous->y);
            const float cz = ground(current, cx, cy), pz = ground(*previous, px, py);
            const float vx[2] = {static_cast<float>(cx - at[0]), static_cast<float>(px - at[0])};
            const float vy[2] = {static_cast<float>(cy - at[1]), static_cast<float>(py - at[1])};
            const float vz[2] = {static_cast<float>(cz - at[2]), static_cast<float>(pz - at[2])};
            V3D_PrimColorA(prim, 0, 255, 0, kWallAlpha);
            V3D_PrimBegin(prim, nullptr, nullptr);
            // The corners run around the quad: up at the current point, across the top, down at
            // the previous one. Another order would make the quad cross itself.
            V3D_PrimAddVertex(prim, vx[0], vy[0], vz[0]);
            V3D_PrimAddVertex(prim, vx[0], vy[0], static_cast<float>(cz + kWallHeight - at[2]));
            V3D_PrimAddVertex(prim, vx[1], vy[1], static_cast<float>(pz + kWallHeight - at[2]));
            V3D_PrimAddVertex(prim, vx[1], vy[1], vz[1]);
            V3D_PrimEnd(prim);
            previous = &current;
        }
    }
    // Camera and flush come once, after the walls of all polygons; blending is switched off only
    // after the flush.
    V3D_PrimSetCamera(prim, view);
    V3D_PrimFlush(prim);
    V3D_DisableBlend();
}
