// The physics debug overlays on OpenGL (offscreen Mesa) over a Bullet scene seen from above: a visualised box shows
// its top face's shade at its projected centre; drawing off, a group switched off or a shape without the
// visualisation flag shows nothing; spheres are never drawn; meshes go through the triangle store, which keeps the
// first 400,000 triangles of a larger mesh.
#include <gtest/gtest.h>

#include <memory>
#include <unordered_set>
#include <vector>

#include "physics/engine/collision_groups.h"
#include "physics/engine/handles.h"
#include "physics/engine/physics_engine.h"
#include "physics/engine/physics_render.h"
#include "physics/scene/tests/scene_fakes.h"
#include "platform/gfx/driver_leaks.h"
#include "render/shaders/v3d_prim.h"
#include "render/tests/gl_scene.h"
#include "render/v3d_camera.h"
#include "render/v3d_device.h"
#include "scene/scene_owners.h"
#include "scene/v3d_scene_system.h"
#include "scene/visibility/tests/view_test_support.h"

ZX_DRIVER_LEAK_SUPPRESSIONS()

namespace {

ZX_PIN_DRIVER_MODULES()

constexpr int kSize = 128;
constexpr uint16_t kGroup = 3;

class DebugRenderGL : public glscene::OffscreenGLTest {
protected:
    void SetUp() override {
        OpenContext(kSize, kSize);
        if (HasFatalFailure())
            return;
        engine_ = StartBulletEngine(observer_);
        ASSERT_NE(engine_, nullptr);
        scene_ = engine_->GetScene(0);
        ASSERT_NE(scene_, nullptr);
        // Seen from 2000 above the scene's origin, looking down.
        camera_.reset(vtest::PerspectiveCamera(kSize, kSize, 900, 900, 10, 20000));
        V3D_SetCameraPositionD(camera_.get(), 0, 0, 2000);
        V3D_SetCameraDirection(camera_.get(), 0, 0.001f, -1);
        prim_ = V3D_PrimCreate(camera_.get());
        ASSERT_NE(prim_, nullptr);
        render_ = std::make_unique<PhysicsRenderImpl>(visualized_, members_, prim_);
        render_->SetEnabled(true);
        visualized_[kGroup] = true;
    }
    void TearDown() override {
        render_.reset();
        if (prim_)
            V3D_PrimDestroy(prim_);
        if (engine_)
            engine_->Shutdown();
        V3D_Shutdown();
        RestoreBackend();
    }
    // A static actor of one shape at a point (metres), entered in its group and flagged for visualisation.
    nx::Shape* Add(nx::ShapeDesc shape, nx::Vec3 at, bool flagged = true) {
        nx::ActorDesc desc;
        desc.globalPose = nx::TranslationPose(at.x, at.y, at.z);
        shape.group = kGroup;
        shape.flags = flagged ? nx::kShapeFlagVisualization : 0;
        desc.shapes.push_back(shape);
        nx::Actor* actor = scene_->GetSdkScene()->createActor(desc);
        EXPECT_NE(actor, nullptr);
        if (!actor)
            return nullptr;
        nx::Shape* s = actor->getShapes()[0];
        members_[kGroup].insert(s);
        return s;
    }
    static nx::ShapeDesc Box(float half) {
        nx::ShapeDesc shape;
        shape.type = nx::kShapeBox;
        shape.dimensions = {half, half, half};
        return shape;
    }
    // Drawn by the fixture's renderer, or by the engine's own (through the scene system's primitive builder).
    std::vector<uint32_t> Frame(bool byEngine = false) {
        V3D_SetClearColor(0, 0, 0, 1);
        V3D_BeginFrame(1, 1, 0);
        if (byEngine)
            engine_->RenderDebug(scene_, camera_.get());
        else
            render_->Draw(scene_, camera_.get());
        V3D_FlushBatch();
        std::vector<uint32_t> pixels = glscene::ReadBackBuffer(kSize, kSize);
        V3D_EndFrame(0);
        return pixels;
    }
    // The pixel under a point of the scene (centimetres).
    uint32_t PixelAt(const std::vector<uint32_t>& pixels, double x, double y, double z) {
        const double at[3] = {x, y, z};
        float screen[4] = {};
        EXPECT_EQ(V3D_ProjectPointD(camera_.get(), at, screen), 1);
        const int px = int(screen[0]), py = int(screen[1]);
        EXPECT_TRUE(px >= 0 && px < kSize && py >= 0 && py < kSize) << px << "," << py;
        return px >= 0 && px < kSize && py >= 0 && py < kSize ? pixels[size_t(py * kSize + px)] : 0;
    }

    FakeObserver observer_;
    IPhysicsEngine* engine_ = nullptr;
    IPhysicsScene* scene_ = nullptr;
    std::unique_ptr<V3DCAMERA, vtest::CameraDeleter> camera_;
    V3DPRIM* prim_ = nullptr;
    bool visualized_[32] = {};
    std::unordered_set<nx::Shape*> members_[32];
    std::unique_ptr<PhysicsRenderImpl> render_;
};

TEST_F(DebugRenderGL, BoxShowsItsTopShadeAndTheSwitchesHideIt) {
    // A box 2 m on a side at the origin (its top at 100 cm) and a sphere at (5, 0, 0) m.
    ASSERT_NE(Add(Box(1), {0, 0, 0}), nullptr);
    nx::ShapeDesc ball;
    ball.type = nx::kShapeSphere;
    ball.radius = 1;
    ASSERT_NE(Add(ball, {5, 0, 0}), nullptr);
    // The +z face is the darkest: blue 120 x 0.2, seen inside the face away from its edges and from the diagonal the
    // green wireframe draws from (-100, -100) to (100, 100).
    const uint32_t top = 0xFF000000u | uint32_t(120 * 0.2);
    std::vector<uint32_t> pixels = Frame();
    EXPECT_TRUE(glscene::Near(PixelAt(pixels, 50, -20, 100), top));
    EXPECT_TRUE(glscene::Near(PixelAt(pixels, 500, 0, 100), glscene::kClear));
    EXPECT_EQ(render_->TriangleCount(), 0);

    // Drawing off, the group off, the shape's flag off: nothing.
    render_->SetEnabled(false);
    EXPECT_TRUE(glscene::Near(PixelAt(Frame(), 50, -20, 100), glscene::kClear));
    render_->SetEnabled(true);
    visualized_[kGroup] = false;
    EXPECT_TRUE(glscene::Near(PixelAt(Frame(), 50, -20, 100), glscene::kClear));
    visualized_[kGroup] = true;
    for (nx::Shape* shape : members_[kGroup])
        shape->setFlag(nx::kShapeFlagVisualization, false);
    EXPECT_TRUE(glscene::Near(PixelAt(Frame(), 50, -20, 100), glscene::kClear));
}

// The engine's own renderer: a box placed as a static instance of a definition, its group switched on through the
// engine and the overlays on through the visualisation scale, shows its top face's shade at its projected centre.
TEST_F(DebugRenderGL, TheEngineShowsAPlacedBoxThroughItsOwnRenderer) {
    V3DSCENEOWNERS& owners = V3D_SceneOwners();
    const V3DSCENEOWNERS saved = owners;
    owners.createPrimBuilder = [](void* view) { return V3D_PrimCreate(static_cast<V3DCAMERA*>(view)); };
    owners.freePrimBuilder = V3D_PrimDestroy;
    V3D_InitSceneSystem();
    ASSERT_NE(V3D_GetPrimBuilder(), nullptr);

    // A box 2 m on a side standing on the origin: its top at 200 cm.
    const float half[3] = {100, 100, 100};
    const uint32_t definition = AddBoxDefinition(engine_, half);
    ASSERT_NE(definition, 0u);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const double at[3] = {0, 0, 0};
    uint32_t placed = 0;
    engine_->AddStaticInstance(&placed, kObject, definition, nullptr, identity, at, "box", nullptr);
    engine_->Update(1.0f / 60);
    ASSERT_TRUE(PhysicsHandleMgr<IPhysicsInstance>::IsValid(placed));

    // Overlays off until the scale is set, then the group is still off: nothing.
    const uint32_t top = 0xFF000000u | uint32_t(120 * 0.2);
    EXPECT_TRUE(glscene::Near(PixelAt(Frame(true), 50, -20, 200), glscene::kClear));
    engine_->SetVisualizationScale(1.0f);
    engine_->Update(1.0f / 60);
    EXPECT_TRUE(glscene::Near(PixelAt(Frame(true), 50, -20, 200), glscene::kClear));
    engine_->PostVisualize(kObject, true);
    engine_->Update(1.0f / 60);
    std::vector<uint32_t> pixels = Frame(true);
    EXPECT_TRUE(glscene::Near(PixelAt(pixels, 50, -20, 200), top));
    EXPECT_TRUE(glscene::Near(PixelAt(pixels, 500, 0, 0), glscene::kClear));

    // The engine's renderer holds the scene system's builder: it goes first.
    engine_->GetSceneMgr()->SetPositionObserver(nullptr);
    engine_->Shutdown();
    engine_ = nullptr;
    V3D_ShutdownSceneSystem();
    owners = saved;
}

TEST_F(DebugRenderGL, MeshesFillTheTriangleStoreUpTo400000) {
    // A grid of 634 x 316 squares, two triangles each; its first 400,001 triangles make the mesh, 4 m wide.
    const int across = 634, down = 316;
    std::vector<float> points;
    for (int y = 0; y <= down; ++y)
        for (int x = 0; x <= across; ++x)
            points.insert(points.end(), {4.0f * x / across - 2, 2.0f * y / down - 1, 0});
    std::vector<uint32_t> triangles;
    for (int y = 0; y < down; ++y)
        for (int x = 0; x < across; ++x) {
            const uint32_t a = uint32_t(y * (across + 1) + x), b = a + 1, c = a + uint32_t(across + 1), d = c + 1;
            triangles.insert(triangles.end(), {a, b, d, a, d, c});
        }
    nx::TriangleMeshDesc meshDesc;
    meshDesc.numVertices = uint32_t(points.size() / 3);
    meshDesc.numTriangles = 400001;
    ASSERT_GE(triangles.size() / 3, 400001u);
    meshDesc.points = points.data();
    meshDesc.triangles = triangles.data();
    nx::PhysicsSDK* sdk = engine_->GetSDK();
    ASSERT_NE(sdk, nullptr);
    nx::TriangleMesh* mesh = sdk->createTriangleMesh(meshDesc);
    ASSERT_NE(mesh, nullptr);
    nx::ShapeDesc shape;
    shape.type = nx::kShapeMesh;
    shape.triangleMesh = mesh;
    ASSERT_NE(Add(shape, {0, 0, 0}), nullptr);
    std::vector<uint32_t> pixels = Frame();
    EXPECT_EQ(render_->TriangleCount(), PhysicsRenderImpl::kMaxTriangles);
    // The first stored triangle is the grid's first, carried to camera-relative centimetres.
    const PhysicsRenderImpl::Triangle& first = render_->Triangles()[0];
    EXPECT_NEAR(first.v[0][0], -200.0f, 1e-3f);
    EXPECT_NEAR(first.v[0][2], -2000.0f, 1e-3f);
    EXPECT_EQ(first.colour, PhysicsRenderImpl::kMeshColour);
    // The grid's middle is drawn in the mesh colour (the wireframe pass's green over it where edges fall).
    const uint32_t seen = PixelAt(pixels, 0, 0, 0);
    EXPECT_NE(seen & 0xFFFFFFu, 0u);
}

}  // namespace

namespace {

// The engine keeps each group's shapes as the runtime makes, moves and releases them: switching a group's
// visualisation flags the shapes in it, and a shape made in (or moved into) a visualised group is flagged at once.
TEST(VisualisedGroups, TheEngineFlagsTheShapesOfASwitchedGroup) {
    FakeObserver observer;
    IPhysicsEngine* engine = StartBulletEngine(observer);
    ASSERT_NE(engine, nullptr);
    nx::Scene* scene = engine->GetScene(0)->GetSdkScene();
    auto make = [&](uint16_t group, float x) {
        nx::ActorDesc desc;
        desc.globalPose = nx::TranslationPose(x, 0, 0);
        nx::ShapeDesc shape;
        shape.type = nx::kShapeBox;
        shape.group = group;
        desc.shapes.push_back(shape);
        nx::Actor* actor = scene->createActor(desc);
        EXPECT_NE(actor, nullptr);
        return actor ? actor->getShapes()[0] : nullptr;
    };
    nx::Shape* before = make(3, 0);
    nx::Shape* other = make(4, 5);
    ASSERT_TRUE(before && other);
    EXPECT_FALSE(before->getFlag(nx::kShapeFlagVisualization));
    engine->PostVisualize(3, true);
    engine->Update(1.0f / 60);
    EXPECT_TRUE(before->getFlag(nx::kShapeFlagVisualization));
    EXPECT_FALSE(other->getFlag(nx::kShapeFlagVisualization));
    nx::Shape* after = make(3, 10);
    ASSERT_NE(after, nullptr);
    EXPECT_TRUE(after->getFlag(nx::kShapeFlagVisualization));
    other->setGroup(3);
    EXPECT_TRUE(other->getFlag(nx::kShapeFlagVisualization));
    // Released shapes leave their group: switching it off again touches only the live ones.
    scene->releaseActor(before->getActor());
    engine->PostVisualize(3, false);
    engine->Update(1.0f / 60);
    EXPECT_FALSE(after->getFlag(nx::kShapeFlagVisualization));
    EXPECT_FALSE(other->getFlag(nx::kShapeFlagVisualization));
    engine->GetSceneMgr()->SetPositionObserver(nullptr);
    engine->Shutdown();
}

}  // namespace
