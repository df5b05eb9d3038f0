// A level's collision built from its record: the view's faces, doors and material kinds, and the object's solid
// mesh (metres) followed by the door shapes.
#include <gtest/gtest.h>

#include <string>

#include "core/file_layer.h"
#include "physics/scene/level_collision.h"
#include "physics/scene/physics_object_def.h"
#include "platform/os/temp_dir.h"
#include "scene/interior/v3d_level.h"
#include "tools/level_writer.h"

namespace {

class LevelCollisionTest : public ::testing::Test {
protected:
    void SetUp() override {
        VF_Init();
        VF_PushPath((folder_.path() + "/").c_str(), nullptr);
    }
    void TearDown() override {
        V3D_FreeLevel(level_);
        VF_PopPath();
    }
    // Two floor quads of 1 x 1 at z = 0 and a sliding door quad standing at x = 5 (surface 2, door 0); the level is
    // loaded at scale 100, so a unit of the file is a metre.
    V3DLEVEL* Load() {
        levelwriter::Level l;
        l.shaderRefs.push_back(levelwriter::Ref("textures/a/floor"));
        levelwriter::AddQuad(&l, 0, 0, 0, 0, 1, 1, 0);
        levelwriter::AddQuad(&l, 0, 0, 1, 0, 2, 1, 0);
        levelwriter::AddMesh(&l, 0, 0, {5, 0, 0, 5, 1, 0, 5, 1, 2, 5, 0, 2}, {0, 1, 2, 0, 2, 3}, 0);
        V3DDOOR door = levelwriter::Door(2, 1);
        door.linkOrAngle = -1;
        door.groupCount = 1;
        l.doors.push_back(door);
        levelwriter::AddBoxTree(&l, 1);
        folder_.Write("maps/room.ilv", levelwriter::Ilv(l));
        level_ = V3D_LoadLevel("maps/room.bsp", nullptr, 100.0f, 0, nullptr);
        return level_;
    }
    os::TempDir folder_{"zx_level_collision"};
    V3DLEVEL* level_ = nullptr;
};

TEST_F(LevelCollisionTest, TheViewMirrorsTheRecord) {
    ASSERT_NE(Load(), nullptr);
    PhysicsLevelRecordView v;
    MakePhysicsLevelView(level_, &v);
    ASSERT_EQ(v.view.faceCount, 3);
    EXPECT_EQ(v.view.faces[2].firstVertex, 8);
    EXPECT_EQ(v.view.faces[2].indexCount, 6);
    ASSERT_EQ(v.view.doorCount, 1);
    EXPECT_EQ(v.view.doors[0].firstFace, 2);
    EXPECT_EQ(v.view.doors[0].faceCount, 1);
    ASSERT_EQ(v.view.materialCount, 1);
    EXPECT_EQ(v.view.materialKinds[0], 1);
    // The door's top corner, 2 m up: the view reads the scaled positions in their 32-byte records.
    EXPECT_FLOAT_EQ(v.view.vertices[10 * kLevelVertexFloats + 2], 200.0f);
    MakePhysicsLevelView(nullptr, &v);
    EXPECT_EQ(v.view.faceCount, 0);
}

TEST_F(LevelCollisionTest, TheObjectHoldsTheSolidMeshThenTheDoors) {
    ASSERT_NE(Load(), nullptr);
    const ShapeGeometry mesh = LevelSolidMesh(level_);
    // The two floor quads (the door's quad is not world geometry), in metres.
    ASSERT_EQ(mesh.indices.size(), 12u);
    float maxX = 0;
    for (const auto& p : mesh.points) {
        EXPECT_FLOAT_EQ(p.z, 0.0f);
        maxX = std::max(maxX, p.x);
    }
    EXPECT_FLOAT_EQ(maxX, 2.0f);
    PhysicsObjectImpl object(nullptr);
    ASSERT_TRUE(BuildLevelCollision(&object, level_, "room"));
    EXPECT_EQ(object.GetPrimaryShapeCount(), 1);
    ASSERT_EQ(object.GetShapeCount(), 2);
    EXPECT_NE(object.GetShape(1)->GetType(), kShapeTypeTypedDoor);
    EXPECT_FALSE(BuildLevelCollision(&object, nullptr, "none"));
}

}  // namespace
