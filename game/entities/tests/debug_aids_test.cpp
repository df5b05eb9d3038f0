// Debug aids: hit volumes coloured by the pick ray through a pixel (spheres, stretched volumes, a pixel outside the
// view), the shared sphere fitted around each and its axis line; the model box's faces and the render states it
// leaves; a node posed from an animation's second or only key; the browser window through its entry.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "game/entities/debug_aids.h"
#include "game/entities/entity_links.h"
#include "game/entities/tests/actor_test_support.h"
#include "models/anim/v3d_anim.h"
#include "models/v3d_model.h"
#include "platform/gfx/gfx_types.h"
#include "platform/gfx/record/record_backend.h"
#include "render/material.h"
#include "render/shaders/v3d_prim.h"
#include "render/v3d_buffers.h"
#include "render/v3d_device.h"
#include "scene/scene_owners.h"
#include "scene/v3d_scene_system.h"
#include "scene/visibility/tests/view_test_support.h"
#include "scene/visibility/v3d_view.h"
#include "tools/clip_writer.h"

namespace {

using actortest::ActorTest;

struct Vec {
    float x, y, z;
    Vec operator+(Vec o) const { return {x + o.x, y + o.y, z + o.z}; }
    Vec operator*(float k) const { return {x * k, y * k, z * k}; }
};
float At(const Vec& v, int k) {
    return k == 0 ? v.x : k == 1 ? v.y : v.z;
}
Vec Cross(Vec a, Vec b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Vec Unit(Vec a) {
    const float n = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
    return a * (1.0f / n);
}

// The vertices every draw since the last call gave the recording device (32 bytes each), with their colours.
std::vector<uint32_t> DrawnColours(size_t* vertices = nullptr) {
    V3D_FlushBatch();
    std::vector<uint32_t> colours;
    for (const auto& call : gfx::record::GetLog())
        if (call.text.rfind("DrawIndexedPrimitive", 0) == 0 || call.text.rfind("DrawPrimitive", 0) == 0)
            for (size_t i = 0; i + 32 <= call.data.size(); i += 32) {
                uint32_t colour;
                std::memcpy(&colour, call.data.data() + i + 16, 4);
                colours.push_back(colour);
            }
    gfx::record::ClearLog();
    if (vertices)
        *vertices = colours.size();
    return colours;
}

class DebugAidsTest : public ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        camera_.reset(vtest::PerspectiveCamera(800, 600, 900, 675, 1, 5000));
        V3D_SetCameraPosition(camera_.get(), 10, 20, 30);
        V3D_SetCameraAngles(camera_.get(), 300, 100, 0);
        V3D_UpdateCamera(camera_.get());
        float o[3], d[3];
        ASSERT_EQ(V3D_GetPickRay(o, d, camera_.get(), 400, 300), 1);
        eye_ = {o[0], o[1], o[2]};
        ahead_ = {d[0], d[1], d[2]};
        side_ = Unit(Cross(ahead_, Vec{0, 0, 1}));
        up_ = Cross(side_, ahead_);
        node_.worldMatrix = V3D_IdentityMatrix;
        V3D_GetSharedSphere(&sphereNode_, &sphereMaterial_);
        ASSERT_NE(sphereNode_, nullptr);
        ASSERT_NE(sphereMaterial_, nullptr);
        DrawnColours();
    }
    void TearDown() override {
        camera_.reset();
        ActorTest::TearDown();
    }
    // A set of the volumes in groups of the given sizes, every group on node_ (a null node for a size below 0).
    V3DMODEL* Owner(std::vector<V3DHITSHAPE> shapes, std::vector<int> groups) {
        shapes_ = std::move(shapes);
        bones_.clear();
        int first = 0;
        for (int size : groups) {
            V3DHITBONE bone{};
            bone.node = size < 0 ? nullptr : &node_;
            bone.firstShape = first;
            bone.shapeCount = size < 0 ? -size : size;
            first += bone.shapeCount;
            bones_.push_back(bone);
        }
        volumes_ = V3DHITVOLUMES{};
        volumes_.shapeCount = int32_t(shapes_.size());
        volumes_.boneCount = int32_t(bones_.size());
        volumes_.shapes = shapes_.data();
        volumes_.bones = bones_.data();
        owner_ = V3DMODEL{};
        owner_.hitVolumes = &volumes_;
        return &owner_;
    }
    static V3DHITSHAPE Shape(Vec centre, float radius, Vec axis, float stretch) {
        return V3DHITSHAPE{{centre.x, centre.y, centre.z}, radius, radius * radius, {axis.x, axis.y, axis.z}, stretch};
    }

    std::unique_ptr<V3DCAMERA, vtest::CameraDeleter> camera_;
    Vec eye_{}, ahead_{}, side_{}, up_{};
    V3DNODE node_{};
    V3DNODE* sphereNode_ = nullptr;
    V3DMATERIAL* sphereMaterial_ = nullptr;
    std::vector<V3DHITSHAPE> shapes_;
    std::vector<V3DHITBONE> bones_;
    V3DHITVOLUMES volumes_{};
    V3DMODEL owner_{};
};

// One volume against the ray through the middle pixel (or a pixel outside the view): its colour, the sphere fitted
// around it, and its axis line in opaque green.
TEST_F(DebugAidsTest, EachVolumeIsColouredByThePickRay) {
    constexpr float r = 10;
    enum Colour { kMagenta, kRed, kGreen };
    struct Row {
        const char* name;
        float along, aside, above;  // the centre from the eye: along the ray, along side_, along up_
        float stretch;
        bool axisAside;  // the axis along side_ (else along the ray)
        bool outside;
        Colour colour;
    };
    const std::vector<Row> rows = {
        {"a sphere on the ray", 100, 0, 0, 1, false, false, kGreen},
        {"a sphere on the ray, pixel outside the view", 100, 0, 0, 1, false, true, kMagenta},
        {"a sphere beside the ray", 100, 1.5f * r, 0, 1, false, false, kMagenta},
        {"a sphere on the ray behind the eye", -100, 0, 0, 1, false, false, kMagenta},
        {"the eye inside a sphere behind it", -0.5f * r, 0, 0, 1, false, false, kGreen},
        {"squashed across the ray: passing beside its short side", 100, 0.75f * r, 0, 2, true, false, kRed},
        {"squashed across the ray: passing beside its long side", 100, 0, 0.75f * r, 2, true, false, kGreen},
        {"stretched across the ray: passing beyond the radius", 100, 1.5f * r, 0, 0.5f, true, false, kGreen},
        {"stretched, pixel outside the view", 100, 0, 0, 0.5f, true, true, kRed},
    };
    actortest::ForRows(rows, [&](const Row& row) {
        SCOPED_TRACE(row.name);
        const Vec centre = eye_ + ahead_ * row.along + side_ * row.aside + up_ * row.above;
        const Vec axis = row.axisAside ? side_ : ahead_;
        V3DMODEL* owner = Owner({Shape(centre, r, axis, row.stretch)}, {1});
        DebugDrawHitVolumes(owner, row.outside ? -5 : 400, 300, camera_.get());

        const float expected[3][3] = {{1, 0, 1}, {1, 0, 0}, {0, 1, 0}};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(sphereMaterial_->diffuse[i], expected[row.colour][i]) << i;
            EXPECT_EQ(sphereMaterial_->selfIllum[i], expected[row.colour][i]) << i;
        }
        EXPECT_EQ(sphereMaterial_->diffuse[3], 0.25f);
        EXPECT_EQ(sphereMaterial_->flags, 257u);

        // The unit sphere scaled to the radius across the axis and radius / ratio along it, centred on the volume.
        const float* m = sphereNode_->localMatrix.m;
        const float extent = r / row.stretch;
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(m[4 * k + 2], At(axis, k) * extent, 1e-3f) << k;
            EXPECT_NEAR(m[4 * k + 3], At(centre, k), 1e-3f) << k;
        }
        for (int c = 0; c < 2; ++c)
            EXPECT_NEAR(std::hypot(m[c], m[4 + c], m[8 + c]), r, 1e-3f) << c;
        EXPECT_FLOAT_EQ(sphereNode_->sphereRadius, std::max(r, extent));
        EXPECT_FLOAT_EQ(sphereNode_->sphereRadiusSq, std::max(r, extent) * std::max(r, extent));

        // The axis line (seen from the side when the axis lies across the ray; end on otherwise it may be cut).
        if (row.axisAside && row.along > 0) {
            const std::vector<uint32_t> line = DrawnColours();
            ASSERT_EQ(line.size(), 2u);
            EXPECT_EQ(line[0], 0xFF00FF00u);
            EXPECT_EQ(line[1], 0xFF00FF00u);
        }
        DrawnColours();
    });
}

// With the pixel outside the view every volume of every group still gets its axis line, and the colour left behind
// is the last volume's default; a group whose node the model lacks is passed over.
TEST_F(DebugAidsTest, APixelOutsideTheViewDrawsEveryAxisAndKeepsTheDefaults) {
    sphereMaterial_->flags = 3;
    const Vec at = eye_ + ahead_ * 200;
    V3DMODEL* owner = Owner({Shape(at, 5, side_, 1), Shape(at + up_ * 20, 5, side_, 2), Shape(at, 5, side_, 1),
                             Shape(at + side_ * 30, 5, up_, 3)},
                            {2, -1, 1});
    DebugDrawHitVolumes(owner, 900, 300, camera_.get());
    EXPECT_EQ(DrawnColours(), std::vector<uint32_t>(6, 0xFF00FF00u));
    EXPECT_EQ(sphereMaterial_->diffuse[0], 1.0f);
    EXPECT_EQ(sphereMaterial_->diffuse[2], 0.0f);  // the last is stretched: red
    EXPECT_EQ(sphereMaterial_->flags, 257u);
    // Nothing without volumes or a camera.
    DebugDrawHitVolumes(owner, 400, 300, nullptr);
    owner_.hitVolumes = nullptr;
    DebugDrawHitVolumes(owner, 400, 300, camera_.get());
    DebugDrawHitVolumes(nullptr, 400, 300, camera_.get());
    EXPECT_TRUE(DrawnColours().empty());
}

// The box's six faces in translucent blue added onto the picture, then its twelve edges; blending and depth writing
// are back to their defaults afterwards.
TEST_F(DebugAidsTest, TheModelBoxDrawsFacesThenEdgesAndRestoresTheStates) {
    // The engine's shared builder, as the program's start-up makes it.
    V3D_SceneOwners().createPrimBuilder = [](void* view) { return V3D_PrimCreate(static_cast<V3DCAMERA*>(view)); };
    V3D_SceneOwners().freePrimBuilder = V3D_PrimDestroy;
    V3D_InitSceneSystem();
    ASSERT_NE(V3D_GetPrimBuilder(), nullptr);
    V3DMATRIX placement = V3D_IdentityMatrix;
    const Vec at = eye_ + ahead_ * 300;
    placement.m[3] = at.x, placement.m[7] = at.y, placement.m[11] = at.z;
    DebugDrawModelBox(&placement, record_, camera_.get());
    EXPECT_EQ(V3D_GetRenderState(gfx::RS_ALPHABLENDENABLE), 0u);
    EXPECT_EQ(V3D_GetRenderState(gfx::RS_SRCBLEND), gfx::BLEND_ONE);
    EXPECT_EQ(V3D_GetRenderState(gfx::RS_DESTBLEND), 1u);
    EXPECT_EQ(V3D_GetRenderState(gfx::RS_ZWRITEENABLE), 1u);
    // The faces come first as one batch of the primitive builder (its vertices carry their colour at byte 12):
    // six quads, alpha 64, red 64, green 64, blue 200; the edges follow as 3D lines in white.
    V3D_FlushBatch();
    const auto& log = gfx::record::GetLog();
    size_t first = 0;
    while (first < log.size() && log[first].text.rfind("Draw", 0) != 0)
        ++first;
    ASSERT_LT(first, log.size());
    const std::vector<uint8_t>& faces = log[first].data;
    ASSERT_EQ(faces.size(), 36u * 32);
    for (size_t i = 0; i < faces.size(); i += 32) {
        uint32_t colour;
        std::memcpy(&colour, faces.data() + i + 12, 4);
        EXPECT_EQ(colour, 0x404040C8u) << i / 32;
    }
    std::vector<uint32_t> edges;
    for (size_t c = first + 1; c < log.size(); ++c)
        if (log[c].text.rfind("Draw", 0) == 0)
            for (size_t i = 0; i + 32 <= log[c].data.size(); i += 32) {
                uint32_t colour;
                std::memcpy(&colour, log[c].data.data() + i + 16, 4);
                edges.push_back(colour);
            }
    EXPECT_EQ(edges, std::vector<uint32_t>(24, 0xFFFFFFFFu));
    gfx::record::ClearLog();
    // Nothing without the record or the view.
    DebugDrawModelBox(&placement, nullptr, camera_.get());
    DebugDrawModelBox(&placement, record_, nullptr);
    EXPECT_TRUE(DrawnColours().empty());
}

// A node takes the second key of its track as its transform (rotation and position), or the only key of a one-key
// track; a missing animation or node changes nothing.
TEST_F(DebugAidsTest, ANodeIsPosedAtTheSecondOrOnlyKey) {
    clipwriter::Bytes b;
    b.U8(0xFF).U8(0xFF).U8(0xFF).U8(0xFE).I32(30);
    const V3DQUATERNION identity{0, 0, 0, 1};
    const float h = std::sqrt(0.5f);
    const V3DQUATERNION quarterTurn{0, 0, h, h};  // a quarter turn about z
    b.Name("arm").I32(3).U8(2 | 4);
    b.F32(1).F32(2).F32(3).I32(int32_t(V3D_PackQuaternion(&identity)));
    b.F32(4).F32(5).F32(6).I32(int32_t(V3D_PackQuaternion(&quarterTurn)));
    b.F32(9).F32(9).F32(9).I32(int32_t(V3D_PackQuaternion(&identity)));
    b.Name("spine").I32(1).U8(2 | 4);
    b.F32(7).F32(8).F32(9).I32(int32_t(V3D_PackQuaternion(&quarterTurn)));
    AddClip("pose", b.out);
    AnimationSet* set = Set();
    ASSERT_NE(set->LoadAnimation("pose", record_->model, nullptr, false, 0), nullptr);

    ASSERT_TRUE(PoseNodeFromAnimation("pose", record_->model, set, "arm"));
    V3DNODE* arm = V3D_FindNode("arm", record_->model);
    const float* m = arm->localMatrix.m;
    // The x axis turned onto y, the position of key 1.
    EXPECT_NEAR(m[0], 0, 1e-3f);
    EXPECT_NEAR(m[4], 1, 1e-3f);
    EXPECT_NEAR(m[8], 0, 1e-3f);
    EXPECT_NEAR(m[10], 1, 1e-3f);
    EXPECT_FLOAT_EQ(m[3], 4);
    EXPECT_FLOAT_EQ(m[7], 5);
    EXPECT_FLOAT_EQ(m[11], 6);

    ASSERT_TRUE(PoseNodeFromAnimation("pose", record_->model, set, "spine"));
    const float* s = V3D_FindNode("spine", record_->model)->localMatrix.m;
    EXPECT_NEAR(s[4], 1, 1e-3f);
    EXPECT_FLOAT_EQ(s[3], 7);
    EXPECT_FLOAT_EQ(s[7], 8);
    EXPECT_FLOAT_EQ(s[11], 9);

    const V3DMATRIX before = arm->localMatrix;
    EXPECT_FALSE(PoseNodeFromAnimation("nothing", record_->model, set, "arm"));
    EXPECT_FALSE(PoseNodeFromAnimation("pose", record_->model, set, "tail"));
    EXPECT_EQ(std::memcmp(&before, &arm->localMatrix, sizeof before), 0);
}

// The browser window comes from its entry with the address and the narrow flag; without the entry or an address no
// window opens.
TEST_F(DebugAidsTest, TheBrowserWindowGoesThroughItsEntry) {
    static std::string asked;
    EXPECT_EQ(OpenDebugBrowserWindow("http://example.test/", true), 0);
    EntityShell().openBrowserWindow = [](const char* url, bool narrow) {
        asked = std::string(url) + (narrow ? " narrow" : " wide");
        return 7;
    };
    EXPECT_EQ(OpenDebugBrowserWindow("http://example.test/", true), 7);
    EXPECT_EQ(asked, "http://example.test/ narrow");
    EXPECT_EQ(OpenDebugBrowserWindow("page.html", false), 7);
    EXPECT_EQ(asked, "page.html wide");
    EXPECT_EQ(OpenDebugBrowserWindow("", false), 0);
    EXPECT_EQ(OpenDebugBrowserWindow(nullptr, false), 0);
    EXPECT_EQ(DebugBrowserFrameStyle(true), 160u);
    EXPECT_EQ(DebugBrowserFrameStyle(false), 224u);
}

}  // namespace
