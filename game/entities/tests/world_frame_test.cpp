// The world in the scene's frame on the recording device: a world built with test links (a bare actor as the player,
// a camera fake), objects made as the asset side makes them (a writer-made model with its ".mat" and a ".v3b" clip
// with two "STOP" notes, built and registered), driven by the world's entry points and drawn frame by frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/file_layer.h"
#include "game/entities/actor.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/entities/object_model.h"
#include "game/entities/world_object.h"
#include "gui/glyph.h"
#include "gui/glyph_class.h"
#include "gui/widgets/widget_classes.h"
#include "models/anim/tests/anim_test_support.h"
#include "models/v3d_instance.h"
#include "platform/gfx/record/record_backend.h"
#include "platform/os/temp_dir.h"
#include "render/material.h"
#include "render/shaders/v3d_shader.h"
#include "render/v3d_2d.h"
#include "scene/tests/object_test_support.h"
#include "scene/v3d_frame.h"
#include "scene/visibility/tests/view_test_support.h"
#include "scene/visibility/v3d_view.h"

namespace {

// A base and a "leaf" node that the clip moves along x (one unit a frame, 30 frames a second).
std::string DoorModel() {
    modelwriter::ModelWriter w(6);
    w.Helpers({});
    w.Materials({"stone"});
    w.NodeChunk(objtest::BoxNode("base", "", objtest::kUnitBox));
    w.NodeChunk(objtest::BoxNode("leaf", "base", objtest::kUnitBox));
    w.End();
    return w.bytes();
}

std::string StopNotes() {
    atest::Bytes b;
    b.I32(2).I32(10).I32(0).I32(20).I32(5).I32(10);
    b.out += std::string("STOP\0STOP\0", 10);
    return b.out;
}

constexpr const char* kMatText =
    "MATERIAL stone {\n  SHINE (1)\n}\nMATERIALSET lighton\nMATERIAL stone {\n  SHINE (2)\n}\n";

class WorldFrameTest : public objtest::ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        VF_PushPath((dir_.path() + "/").c_str(), nullptr);
        ResetEntityLinks();
        camera_ = vtest::PerspectiveCamera(V3D_ScreenWidth(), V3D_ScreenHeight(), 900, 700, 10, 100000);
        V3D_SetCameraPositionD(camera_, -300, 0, 10);
        V3D_SetCameraDirection(camera_, 1, 0, 0);
        V3D_UpdateCamera(camera_);
    }
    void TearDown() override {
        V3D_DestroyCamera(camera_);
        for (ObjectModel* record : records_)
            FreeModel(record, true);
        ResetEntityLinks();
        VF_PopPath();
        // The model programs and shader types the drawing made go with the device: left behind, a later test of the
        // process (a repeated run, another order) would free them on a new one.
        V3D_ShutdownModelDraw();
        V3D_RenderQueueShutdown();
        ObjectTest::TearDown();
    }
    ObjectModel* Load(const std::string& name, const objtest::Props& props, bool clip) {
        dir_.Write(
            name + ".v3c", clip ? DoorModel() : [&] {
                modelwriter::ModelWriter lamp(6);
                lamp.Helpers({});
                lamp.Materials({"stone"});
                lamp.NodeChunk(objtest::BoxNode("base", "", objtest::kUnitBox, props));
                lamp.End();
                return lamp.bytes();
            }());
        dir_.Write(name + ".mat", kMatText);
        if (clip) {
            dir_.Write(name + ".v3b", atest::PackedClip("leaf", 31, 1.0f).out);
            dir_.Write(name + ".v3n", StopNotes());
        }
        ObjectModel* record = LoadModel(nullptr, (name + ".v3c").c_str(), true, false);
        if (record) {
            record->refWord = 4;  // the asset cache's reference
            records_.push_back(record);
        }
        return record;
    }
    // As the asset side does: create, give the model, build, register.
    WorldObject* Add(GameWorld& world, ObjectModel* record, uint32_t low, double x) {
        auto* o = new WorldObject(UID{low, 0x20}, kEntityObject);
        o->SetModelRecord(record);
        o->SetPosition(x, 0.0, 0.0);
        o->Build(world.scene);
        world.objects.Add(o);
        return o;
    }
    void Frame(GameWorld& world) {
        V3D_UpdateScene(nullptr, world.scene, camera_, 0.1f, 0);
        V3D_RenderScene(world.scene, camera_, 0.1f);
    }
    // The material the object's instance draws its base with.
    static float Shine(WorldObject* o) {
        return V3D_GetObjectInstance(o->sceneObject)->nodes[0].parts[0].material->shine;
    }
    double LeafX(WorldObject* door) {
        V3DINSTANCE* instance = V3D_GetObjectInstance(door->sceneObject);
        double p[3] = {0, 0, 0};
        V3D_GetInstanceNodePosition(V3D_FindNode("leaf", door->model->model), p, instance);
        return p[0];
    }

    os::TempDir dir_{"zx_world_frame"};
    std::vector<ObjectModel*> records_;
    V3DCAMERA* camera_ = nullptr;
};

Actor* g_framePlayer = nullptr;

}  // namespace

TEST_F(WorldFrameTest, ObjectsDrivenThroughTheWorldAreDrawnFrameByFrame) {
    static int cameraModes;  // read by a lambda that cannot capture: set for each run (a repeated run too)
    cameraModes = 0;
    PlayerLink().instance = [] { return g_framePlayer; };
    EntityShell().online = [] { return true; };  // no offline test world
    CameraLink().setMode = [](int) { ++cameraModes; };
    Actor player(UID{1, 0x100}, kEntityCharacter);
    g_framePlayer = &player;
    EntityShell().windowSize = [](int* width, int* height) {
        *width = 1280;
        *height = 1024;
    };
    int characterRecord = 0;
    GlyphClass::RegisterAll();
    Glyph* desktop = Glyph::Create(ViewClassId, nullptr);
    ASSERT_NE(desktop, nullptr);
    {
        GameWorld world;
        SetGameWorld(&world);
        ASSERT_TRUE(world.Init(desktop, &characterRecord));
        EXPECT_EQ(cameraModes, 1);
        // The world's root widget covers the render window under the parent.
        ASSERT_NE(world.root, nullptr);
        EXPECT_EQ(Glyph::GetChild(desktop, 0), world.root);
        EXPECT_EQ(world.root->width, 1280);
        ObjectModel* doorModel = Load("door", {}, true);
        ObjectModel* lampModel = Load("lamp", {{"altmat", "lighton"}}, false);
        ASSERT_TRUE(doorModel && lampModel);
        ASSERT_EQ(CountStopNotes(doorModel->animation), 2);
        WorldObject* door = Add(world, doorModel, 1, 0.0);
        door->doorId = 2;
        WorldObject* lamp = Add(world, lampModel, 2, 100.0);
        WorldObject* crate = Add(world, lampModel, 3, 200.0);
        Frame(world);
        ASSERT_GT(gfx::record::LogTexts({"DrawIndexedPrimitive"}).size(), 0u);

        // The door opens: its leaf moves frame by frame (3 frames a step) and stops at the first note.
        ASSERT_TRUE(world.SetObjectDoor(door->uid, 2, 1));
        std::vector<double> xs;
        for (int i = 0; i < 6; ++i) {
            Frame(world);
            xs.push_back(LeafX(door) - door->Pos.x);
        }
        for (size_t i = 1; i < 4; ++i)
            EXPECT_NEAR(xs[i] - xs[i - 1], 3.0, 1e-3) << i;
        EXPECT_NEAR(xs[4], xs[0] + 10.0, 1e-3);  // frame 0 to the note at 10
        EXPECT_NEAR(xs[5], xs[4], 1e-6);         // and there it stays
        // The animation entry point plays the segment after note count - 1 (the first) up to the next note.
        ASSERT_TRUE(world.PlayObjectAnimation(door->uid));
        Frame(world);
        Frame(world);
        EXPECT_NEAR(LeafX(door) - door->Pos.x, xs[0] + 16.0, 1e-3);
        Frame(world);
        Frame(world);
        Frame(world);
        EXPECT_NEAR(LeafX(door) - door->Pos.x, xs[0] + 20.0, 1e-3);

        // The lamp's set changes with its state; the crate of the same model keeps its own.
        EXPECT_FLOAT_EQ(Shine(lamp), 1.0f);
        ASSERT_TRUE(world.SwitchObjectLight(lamp->uid, 1));
        Frame(world);
        EXPECT_FLOAT_EQ(Shine(lamp), 2.0f);
        EXPECT_FLOAT_EQ(Shine(crate), 1.0f);
        ASSERT_TRUE(world.SwitchObjectLight(lamp->uid, 0));
        Frame(world);
        EXPECT_FLOAT_EQ(Shine(lamp), 1.0f);

        // Moved through the world; the removed object is gone from the scene.
        EXPECT_FALSE(world.SetObjectTransform(lamp->uid, 150, 10, 0, 900, 0, 0));
        Frame(world);
        double where[3];
        V3D_GetObjectPosition(where, lamp->sceneObject);
        EXPECT_EQ(where[0], 150.0);
        V3DOBJECT* crateObject = crate->sceneObject;
        const int before = objtest::Count(world.scene, V3D_SCENELIST_MODELS);
        world.RemoveObject(crate);
        EXPECT_FALSE(objtest::Holds(world.scene, V3D_SCENELIST_MODELS, crateObject));
        EXPECT_EQ(objtest::Count(world.scene, V3D_SCENELIST_MODELS), before - 1);
        EXPECT_EQ(world.FindObject(UID{3, 0x20}), nullptr);
        Frame(world);

        world.Reset(false);
        EXPECT_EQ(world.objects.Count(), 0u);
        EXPECT_EQ(doorModel->RefCount(), 1u);
        EXPECT_EQ(lampModel->RefCount(), 1u);
    }
    EXPECT_EQ(TheGameWorld(), nullptr);
    EXPECT_EQ(Glyph::GetChildCount(desktop), 0);  // the root went with the world
    Glyph::Free(desktop);
    GlyphClass::UnregisterAll();
    g_framePlayer = nullptr;
}
