// The debug renderer: the runtime's debug renderable or the layer's own shape overlays, drawn through the shared
// primitive builder over the frame.
#include "physics/engine/physics_render.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "physics/engine/physics_engine_impl.h"
#include "platform/gfx/gfx_types.h"
#include "render/shaders/v3d_debug_draw.h"
#include "render/shaders/v3d_prim.h"
#include "render/v3d_2d.h"
#include "render/v3d_buffers.h"
#include "render/v3d_camera.h"
#include "render/v3d_device.h"
#include "scene/v3d_scene_system.h"
#include "scene/visibility/v3d_view.h"

namespace {

// Simulation metres to game units.
constexpr double kUnits = 100.0;

void PrimColour(V3DPRIM* prim, uint32_t argb) {
    // Unpacks alpha, red, green and blue from the top byte down: 0xFF804020 becomes red 128, green
    // 64, blue 32, alpha 255.
    V3D_PrimColorA(prim, int(argb >> 16 & 0xFF), int(argb >> 8 & 0xFF), int(argb & 0xFF), int(argb >> 24));
}

// A point of the scene (metres) made camera-relative in game units.
void Relative(const nx::Vec3& p, const double origin[3], const double camera[3], float out[3]) {
    // The sum is done in double and narrowed only after the camera is subtracted, which keeps
    // precision far from the world's origin: 1000000 + 100 x 2.5 - 1000100 gives 150.
    out[0] = float(origin[0] + kUnits * p.x - camera[0]);
    out[1] = float(origin[1] + kUnits * p.y - camera[1]);
    out[2] = float(origin[2] + kUnits * p.z - camera[2]);
}

// A local point in game units carried by the render matrix (rotation, camera-relative translation).
void Carry(const float matrix[3][4], float x, float y, float z, float out[3]) {
    for (int r = 0; r < 3; ++r)
        out[r] = matrix[r][0] * x + matrix[r][1] * y + matrix[r][2] * z + matrix[r][3];
}

}  // namespace

// Both arrays are borrowed and indexed by group from 0 to 31, so they need 32 entries and must
// outlive the renderer. The builder may be null, as Draw then fetches the shared one.
PhysicsRenderImpl::PhysicsRenderImpl(const bool* groupVisualized, const std::unordered_set<nx::Shape*>* groupMembers,
                                     V3DPRIM* prim)
    : groupVisualized_(groupVisualized), groupMembers_(groupMembers), prim_(prim) {
    // Overlays are on from the start, so their store is made now.
    SetOwnOverlays(true);
}

// The store is kept when overlays go off, so switching back on allocates nothing. If the
// allocation fails, meshes and convexes are left out while boxes and capsules still draw, and the
// next switch on tries again.
void PhysicsRenderImpl::SetOwnOverlays(bool on) {
    ownOverlays_ = on;
    if (on && !triangles_)
        triangles_.reset(new (std::nothrow) Triangle[kMaxTriangles]);
}

void PhysicsRenderImpl::TakeRenderable(IPhysicsScene* scene) {
    // Cleared first, so a pointer from an earlier call is not drawn once the renderer is off,
    // overlays are on or the scene is gone.
    renderable_ = nullptr;
    if (enabled_ && !ownOverlays_ && scene && scene->GetSdkScene())
        renderable_ = scene->GetSdkScene()->getDebugRenderable();
}

// Draws whatever TakeRenderable last kept, then the overlays if they are on. Nothing is drawn
// without a scene, a camera and a builder.
void PhysicsRenderImpl::Draw(IPhysicsScene* scene, V3DCAMERA* camera) {
    if (!prim_)
        prim_ = V3D_GetPrimBuilder();
    if (!enabled_ || !scene || !camera || !prim_)
        return;
    V3D_PrimSetCamera(prim_, camera);
    const double* origin = scene->GetOrigin();
    if (renderable_)
        DrawRenderable(origin, camera);
    if (ownOverlays_)
        DrawOverlays(origin, camera);
}

void PhysicsRenderImpl::DrawRenderable(const double origin[3], V3DCAMERA* camera) {
    const nx::DebugRenderable& r = *renderable_;
    V3D_SetTexture(nullptr, 0);
    for (uint32_t i = 0; i < r.nbLines; ++i) {
        const nx::DebugLine& line = r.lines[i];
        float a[3], b[3];
        Relative(line.p0, origin, camera->posD, a);
        Relative(line.p1, origin, camera->posD, b);
        // The colour's top byte is ignored and lines are drawn opaque; a channel of 0x80 becomes
        // 128 / 255, about 0.5.
        const float red = float(line.color >> 16 & 0xFF) / 255.0f, green = float(line.color >> 8 & 0xFF) / 255.0f,
                    blue = float(line.color & 0xFF) / 255.0f;
        V3D_DrawLine3D(camera, a[0], a[1], a[2], red, green, blue, 1.0f, b[0], b[1], b[2], red, green, blue, 1.0f);
    }
    // Lines still waiting in the batch go out before the states below change.
    V3D_FlushBatchIfAny();
    if (r.nbTriangles == 0)
        return;
    const int keptWireframe = V3D_GetWireframe();
    V3D_SetWireframe(1);
    // The vertices are already camera-relative game units, so the world matrix must add nothing.
    V3D_SetWorldMatrix(&V3D_IdentityMatrix);
    V3D_SetCullMode(gfx::CULL_NONE);
    for (uint32_t i = 0; i < r.nbTriangles; ++i) {
        const nx::DebugTriangle& t = r.triangles[i];
        V3D_PrimBegin(prim_, nullptr, nullptr);
        // Alpha is forced to full, whatever the runtime put in the top byte.
        PrimColour(prim_, t.color | 0xFF000000u);
        for (const nx::Vec3& p : {t.p0, t.p1, t.p2}) {
            float at[3];
            Relative(p, origin, camera->posD, at);
            V3D_PrimAddVertexV(prim_, at);
        }
        V3D_PrimEnd(prim_);
    }
    // Flushed before the wireframe mode is restored, or triangles still queued would be drawn in
    // the caller's mode.
    V3D_PrimFlush(prim_);
    V3D_SetWireframe(keptWireframe);
}

// Two passes over the same shapes: filled faces first, then their edges in wire colour. Each pass
// is flushed before the wireframe mode changes, so that queued primitives keep the mode they were
// meant for.
void PhysicsRenderImpl::DrawOverlays(const double origin[3], V3DCAMERA* camera) {
    const int keptWireframe = V3D_GetWireframe();
    V3D_SetWireframe(0);
    V3D_SetDepthBias(1);
    V3D_SetRenderState(gfx::RS_ALPHABLENDENABLE, 0);
    // Source one and destination zero replace what is on screen, so the overlays are opaque.
    V3D_SetRenderState(gfx::RS_SRCBLEND, gfx::BLEND_ONE);
    V3D_SetRenderState(gfx::RS_DESTBLEND, gfx::BLEND_ZERO);
    V3D_SetTexture(nullptr, 0);
    V3D_SetWorldMatrix(&V3D_IdentityMatrix);
    // Emptied once for both passes: the filled pass collects the mesh triangles, and the wire pass
    // draws the same ones again.
    triangleCount_ = 0;

    DrawShapes(origin, camera, false);
    DrawStore(false);
    V3D_PrimFlush(prim_);

    V3D_SetWireframe(1);
    DrawShapes(origin, camera, true);
    DrawStore(true);
    V3D_PrimFlush(prim_);

    V3D_SetWireframe(keptWireframe);
    V3D_SetDepthBias(0);
}

void PhysicsRenderImpl::DrawShapes(const double origin[3], V3DCAMERA* camera, bool wire) {
    for (int group = 0; group < 32; ++group) {
        if (!groupVisualized_[group])
            continue;
        for (nx::Shape* shape : groupMembers_[group]) {
            if (!shape->getFlag(nx::kShapeFlagVisualization))
                continue;
            const nx::ShapeType type = shape->getType();
            // Their triangles are already in the store from the filled pass; going on would store
            // them twice.
            if (wire && (type == nx::kShapeConvex || type == nx::kShapeMesh))
                continue;
            // A sphere twice the largest extent of the shape's bounds around its position.
            nx::Vec3 low, high;
            shape->getWorldBounds(low, high);
            const float extent = std::max({high.x - low.x, high.y - low.y, high.z - low.z});
            float sphere[4];
            Relative(shape->getGlobalPose().t, origin, camera->posD, sphere);
            // The sphere sits at the shape's position, not at the middle of its bounds, hence the
            // wide radius. For a cube of bounds 0.5 m wide it is 2 x 100 x 0.5 = 100 units, while
            // no two points of that box are more than about 87 units apart.
            sphere[3] = float(2.0 * kUnits * extent);
            if (V3D_SphereInFrustum(camera, sphere))
                DrawShape(*shape, origin, camera, wire);
        }
    }
}

void PhysicsRenderImpl::DrawShape(nx::Shape& shape, const double origin[3], V3DCAMERA* camera, bool wire) {
    const nx::Mat34 pose = shape.getGlobalPose();
    float matrix[3][4];
    float at[3];
    Relative(pose.t, origin, camera->posD, at);
    // The rotation is left unscaled and the translation is already in game units, so local points
    // must be turned into game units before Carry.
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            matrix[r][c] = pose.m[r][c];
        matrix[r][3] = at[r];
    }
    nx::ShapeDesc desc;
    shape.saveToDesc(desc);
    switch (desc.type) {
        case nx::kShapeBox: {
            // The dimensions serve as half extents, because the corners below run from -1 to 1:
            // 0.5 m gives 50 units each way, a box 100 units wide.
            const float hx = float(desc.dimensions.x * kUnits), hy = float(desc.dimensions.y * kUnits),
                        hz = float(desc.dimensions.z * kUnits);
            // The six faces (+z, -z, -x, +x, -y, +y), each shaded by how it faces the light.
            static constexpr struct {
                float corners[4][3];
                float shade;
            } kFaces[6] = {
                {{{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}}, 0.0f},
                {{{-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}, {1, -1, -1}}, 1.0f},
                {{{-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}}, 0.2f},
                {{{1, -1, -1}, {1, 1, -1}, {1, 1, 1}, {1, -1, 1}}, 0.8f},
                {{{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}}, 0.4f},
                {{{-1, 1, -1}, {-1, 1, 1}, {1, 1, 1}, {1, 1, -1}}, 0.6f},
            };
            for (const auto& face : kFaces) {
                V3D_PrimBegin(prim_, nullptr, nullptr);
                if (wire) {
                    PrimColour(prim_, kWireColour);
                } else {
                    // Maps a shade of 0 to 1 onto a brightness of 0.2 to 1, so the darkest face is
                    // still visible; a shade of 0.4 gives 0.2 + 0.32 = 0.52.
                    const float k = 0.2f + 0.8f * face.shade;
                    V3D_PrimColorA(prim_, int(float(kBoxColour >> 16 & 0xFF) * k),
                                   int(float(kBoxColour >> 8 & 0xFF) * k), int(float(kBoxColour & 0xFF) * k), 255);
                }
                for (const auto& c : face.corners) {
                    float p[3];
                    Carry(matrix, c[0] * hx, c[1] * hy, c[2] * hz, p);
                    V3D_PrimAddVertexV(prim_, p);
                }
                V3D_PrimEnd(prim_);
            }
            break;
        }
        case nx::kShapeConvex:
        case nx::kShapeMesh: {
            nx::TriangleMeshDesc mesh;
            // A shape without its mesh fills in nothing here, and StoreMesh drops a description
            // that has no points or triangles.
            if (desc.type == nx::kShapeConvex && desc.convexMesh)
                desc.convexMesh->saveToDesc(mesh);
            else if (desc.type == nx::kShapeMesh && desc.triangleMesh)
                desc.triangleMesh->saveToDesc(mesh);
            StoreMesh(mesh, matrix, desc.type == nx::kShapeConvex ? kConvexColour : kMeshColour);
            break;
        }
        case nx::kShapeCapsule: {
            // The base is in world game units, not camera-relative like the other shapes, and the
            // camera is passed along with it. It lies half the height below the position: z at 1 m
            // and a height of 1.8 m give 100 - 90 = 10 units above the scene's origin.
            const double base[3] = {origin[0] + kUnits * pose.t.x, origin[1] + kUnits * pose.t.y,
                                    origin[2] + kUnits * pose.t.z - kUnits * desc.height / 2};
            DrawDebugCapsule(base, prim_, camera, wire ? kWireColour : kMeshColour, float(desc.height * kUnits),
                             float(desc.radius * kUnits));
            break;
        }
        default:
            break;
    }
}

// Appends the mesh's triangles, already carried to camera-relative units, for DrawStore to draw in
// both passes.
void PhysicsRenderImpl::StoreMesh(const nx::TriangleMeshDesc& mesh, const float matrix[3][4], uint32_t colour) {
    if (!triangles_ || !mesh.points || !mesh.triangles || mesh.pointStrideBytes < sizeof(nx::Vec3))
        return;
    // The stride tells the index width: 12 bytes are three 32-bit indices, 6 bytes three 16-bit
    // ones. Other layouts are not drawn.
    const bool wide = mesh.triangleStrideBytes == 12;
    if (!wide && mesh.triangleStrideBytes != 6)
        return;
    const auto* points = static_cast<const uint8_t*>(mesh.points);
    const auto* corners = static_cast<const uint8_t*>(mesh.triangles);
    // The store is shared by all shapes of the frame; once it is full, the remaining triangles are
    // left out.
    for (uint32_t t = 0; t < mesh.numTriangles && triangleCount_ < kMaxTriangles; ++t) {
        uint32_t index[3];
        for (int k = 0; k < 3; ++k) {
            if (wide) {
                // Copied byte by byte, since the index data need not be aligned for its type.
                std::memcpy(&index[k], corners + size_t(t) * 12 + size_t(k) * 4, 4);
            } else {
                uint16_t narrow;
                std::memcpy(&narrow, corners + size_t(t) * 6 + size_t(k) * 2, 2);
                index[k] = narrow;
            }
        }
        // An index past the vertices would read outside the point array, so the triangle is
        // skipped before it takes a slot: with 8 vertices, index 8 is already too high.
        if (index[0] >= mesh.numVertices || index[1] >= mesh.numVertices || index[2] >= mesh.numVertices)
            continue;
        Triangle& out = triangles_[triangleCount_++];
        for (int k = 0; k < 3; ++k) {
            nx::Vec3 p;
            // Points may carry extra data between them, so the step is the mesh's own stride:
            // index 3 with a stride of 16 starts at byte 48.
            std::memcpy(&p, points + size_t(index[k]) * mesh.pointStrideBytes, sizeof(p));
            Carry(matrix, float(p.x * kUnits), float(p.y * kUnits), float(p.z * kUnits), out.v[k]);
        }
        out.colour = colour;
    }
}

void PhysicsRenderImpl::DrawStore(bool wire) {
    for (int32_t i = 0; i < triangleCount_; ++i) {
        const Triangle& t = triangles_[i];
        V3D_PrimBegin(prim_, nullptr, nullptr);
        // The stored colour serves the filled pass only; edges share one colour whatever the
        // shape.
        PrimColour(prim_, wire ? kWireColour : t.colour);
        for (const float* v : t.v)
            V3D_PrimAddVertexV(prim_, v);
        V3D_PrimEnd(prim_);
    }
}

IPhysicsRender* CreatePhysicsRender(const bool* groupVisualized, const std::unordered_set<nx::Shape*>* groupMembers) {
    // Answers null when memory runs out. No builder is passed, so the first Draw fetches it.
    return new (std::nothrow) PhysicsRenderImpl(groupVisualized, groupMembers);
}
