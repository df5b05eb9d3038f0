// The debug renderer: the runtime's own debug drawing of a scene, or this layer's overlays (solid, shaded boxes,
// convex and triangle meshes and capsules of every visualised shape in view, with a green wireframe on top).
// Main thread, during the frame's draw.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_set>

#include "physics/engine/physics_scene.h"
#include "platform/physics_sdk/physics_sdk.h"

struct V3DPRIM;

class PhysicsRenderImpl final : public IPhysicsRender {
public:
    // One stored overlay triangle: camera-relative game units and an ARGB colour.
    struct Triangle {
        float v[3][3];
        uint32_t colour;
    };
    static constexpr int32_t kMaxTriangles = 400000;
    // Overlay colours (ARGB).
    static constexpr uint32_t kBoxColour = 0xFF000078u;
    static constexpr uint32_t kConvexColour = 0xFF007878u;
    static constexpr uint32_t kMeshColour = 0xFF780078u;  // triangle meshes and capsules
    static constexpr uint32_t kWireColour = 0xFF00FF00u;

    // The engine's 32 group switches and the shapes of each group, read at every draw. The primitive builder is the
    // scene system's shared one, taken at the first draw, unless one is given.
    PhysicsRenderImpl(const bool* groupVisualized, const std::unordered_set<nx::Shape*>* groupMembers,
                      V3DPRIM* prim = nullptr);

    void TakeRenderable(IPhysicsScene* scene) override;
    void ClearRenderable() override { renderable_ = nullptr; }
    void Draw(IPhysicsScene* scene, V3DCAMERA* camera) override;
    bool IsEnabled() const override { return enabled_; }
    void SetEnabled(bool enabled) override { enabled_ = enabled; }
    bool UsesOwnOverlays() const override { return ownOverlays_; }
    void SetOwnOverlays(bool on) override;

    // The triangles stored by the last overlay draw.
    int32_t TriangleCount() const { return triangleCount_; }
    const Triangle* Triangles() const { return triangles_.get(); }

private:
    void DrawRenderable(const double origin[3], V3DCAMERA* camera);
    void DrawOverlays(const double origin[3], V3DCAMERA* camera);
    // The visualised shapes in view, each drawn solid in its kind's colour or (wire) in green, meshes left out.
    void DrawShapes(const double origin[3], V3DCAMERA* camera, bool wire);
    void DrawShape(nx::Shape& shape, const double origin[3], V3DCAMERA* camera, bool wire);
    void DrawStore(bool wire);
    void StoreMesh(const nx::TriangleMeshDesc& mesh, const float matrix[3][4], uint32_t colour);

    const bool* groupVisualized_;
    const std::unordered_set<nx::Shape*>* groupMembers_;
    V3DPRIM* prim_;
    const nx::DebugRenderable* renderable_ = nullptr;
    std::unique_ptr<Triangle[]> triangles_;
    int32_t triangleCount_ = 0;
    bool enabled_ = false;
    bool ownOverlays_ = true;
};
