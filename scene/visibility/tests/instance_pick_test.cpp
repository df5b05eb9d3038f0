// Picking model instances through the view's pick ray: two instances of a writer-made box with a trigger volume, far
// from the world origin; a pick at each instance's projected centre names that instance, and a pick that asks for
// triggers meets the volume and returns its "trigger" integer.
#include <cmath>
#include <memory>
#include <string>

#include "math/draw_hooks.h"
#include "models/model_draw.h"
#include "models/model_queries.h"
#include "models/tests/model_test_support.h"
#include "models/v3d_instance.h"
#include "scene/visibility/tests/view_test_support.h"

namespace {

using namespace mtest;

// A cube of side `size` centred on the origin, every face counter-clockwise seen from outside.
Part CubePart(float size) {
    Part p;
    p.material = 0;
    const float h = size / 2;
    for (int i = 0; i < 8; ++i)
        p.vertices.push_back(V((i & 1) ? h : -h, (i & 2) ? h : -h, (i & 4) ? h : -h));
    p.indices = {0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4,
                 2, 6, 7, 2, 7, 3, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5};
    return p;
}

class InstancePickTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        saved_ = V3D_GetMathDrawHooks();
        V3D_RegisterViewServices();
        camera_.reset(vtest::PerspectiveCamera(640, 480, 900, 700, 1, 2000));
        V3D_SetCameraPositionD(camera_.get(), eye_[0], eye_[1], eye_[2]);
        V3D_UpdateCamera(camera_.get());  // looks along +X; screen right is -Y, up is +Z

        ModelWriter w = Head(6);
        w.NodeChunk(Bounded(MakeNode("box", "", {CubePart(4)}), 0, 0, 0, 4));
        Node lamp = Bounded(MakeNode("lamp", "box", {CubePart(1)}), 0, 0, 3, 1);  // a small cube on the box
        for (modelwriter::Vertex& v : lamp.parts[0].vertices)
            v.position[2] += 2.5f;
        w.NodeChunk(lamp);
        Node volume = Bounded(MakeNode("switch", "", {CubePart(6)}), 0, 0, 0, 6);
        volume.properties = modelwriter::PropertyBlock({{"trigger", "31"}});
        w.NodeChunk(volume);
        w.End();
        ASSERT_NE(Load(w.bytes()), nullptr) << status_;
        V3D_UpdateModelMatrices(model_);
        for (int i = 0; i < 2; ++i) {
            instances_[i] = V3D_CreateModelInstance(model_);
            const double at[3] = {eye_[0] + 60, eye_[1] + (i ? 15 : -15), eye_[2]};
            V3D_StoreInstanceTransforms(at, instances_[i]);
        }
        V3D_HideInstanceNodeByName("lamp", instances_[1]);
    }
    void TearDown() override {
        for (V3DINSTANCE* i : instances_)
            V3D_FreeModelInstance(i);
        camera_.reset();
        V3D_SetMathDrawHooks(&saved_);
        ModelTest::TearDown();
    }
    // The pixel under a world point.
    void PixelOf(const double* point, int* x, int* y) {
        float screen[4];
        ASSERT_TRUE(V3D_ProjectPointD(camera_.get(), point, screen));
        *x = int(screen[0]);
        *y = int(screen[1]);
    }
    const double eye_[3] = {2.5e6, -1.25e6, 350};
    V3DMATHDRAWHOOKS saved_{};
    std::unique_ptr<V3DCAMERA, vtest::CameraDeleter> camera_;
    V3DINSTANCE* instances_[2] = {};
};

TEST_F(InstancePickTest, APickAtEachInstancesCentreNamesIt) {
    for (int i = 0; i < 2; ++i) {
        int x, y;
        PixelOf(instances_[i]->position, &x, &y);
        for (int j = 0; j < 2; ++j) {
            V3DNODE* node = nullptr;
            float distance = 0, point[3];
            V3DRAYHIT hit{};
            hit.node = &node;
            hit.distance = &distance;
            hit.hitPoint = point;
            const int code = V3D_PickModelInstance(camera_.get(), x, y, instances_[j], 1000, &hit, nullptr, nullptr, 1);
            if (j != i) {
                EXPECT_EQ(code, PICK_NONE) << "instance " << j << " at the pixel of " << i;
                continue;
            }
            EXPECT_EQ(code, PICK_WALL);  // the front face looks back along the view
            ASSERT_NE(node, nullptr);
            EXPECT_STREQ(node->name, "box");
            // The front face is 2 units before the centre, seen 15 units off the view axis.
            EXPECT_NEAR(distance, 58 * std::sqrt(1 + 0.25 * 0.25), 0.1);
            EXPECT_NEAR(point[0], 58, 0.05);  // camera-relative
        }
        // Asking for triggers meets the hidden volume around the box first.
        int32_t trigger = 0;
        V3DNODE* node = nullptr;
        V3DRAYHIT hit{};
        hit.node = &node;
        EXPECT_EQ(V3D_PickModelInstance(camera_.get(), x, y, instances_[i], 1000, &hit, nullptr, &trigger, 1),
                  PICK_TRIGGER);
        EXPECT_STREQ(node->name, "switch");
        EXPECT_EQ(trigger, 31);
    }
    // Over the box the lamp is hit on the first instance; the second hides it, and the ray passes.
    for (int i = 0; i < 2; ++i) {
        const double top[3] = {instances_[i]->position[0], instances_[i]->position[1],
                               instances_[i]->position[2] + 2.6};
        int x, y;
        PixelOf(top, &x, &y);
        V3DNODE* node = nullptr;
        V3DRAYHIT hit{};
        hit.node = &node;
        const int code = V3D_PickModelInstance(camera_.get(), x, y, instances_[i], 1000, &hit, nullptr, nullptr, 1);
        if (i == 1) {
            EXPECT_EQ(code, PICK_NONE);
            continue;
        }
        EXPECT_EQ(code, PICK_WALL);
        ASSERT_NE(node, nullptr);
        EXPECT_STREQ(node->name, "lamp");
    }
}

}  // namespace
