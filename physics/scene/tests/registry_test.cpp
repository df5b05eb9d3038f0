// The engine's definition registries over an archive of object and level files: file names, shared handles, the
// load events that read preloaded and level files in the next drain, refused names and the pending record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/file_layer.h"
#include "physics/engine/file_stream.h"
#include "physics/engine/handles.h"
#include "physics/engine/physics_engine.h"
#include "physics/engine/physics_engine_impl.h"
#include "physics/scene/physics_object_def.h"
#include "physics/scene/tests/scene_fakes.h"
#include "physics/scene/world_link.h"
#include "platform/os/temp_dir.h"

namespace {

// Runs the object and level registries against a small archive built afresh for each test. SetUp
// fills it with whole sphere definitions and with copies cut short, then starts the Bullet engine.
// The tests load by name or by id and judge the outcome through the handle table, where the shape
// count of a definition tells whether its file has been read. Object loads read at once, while
// preloaded and level loads need Drain first. TearDown stops the engine before it closes the
// archive.
class Registries : public testing::Test {
protected:
    void SetUp() override {
        VF_Init();
        archive_ = VF_OpenDirFile((tmp_ / "data.dir").c_str());
        ASSERT_NE(archive_, nullptr);
        const std::string good = SphereDefinitionFile();
        // Cut three bytes short, so the entry is found by name but its read fails. That keeps the
        // damaged case apart from the missing one.
        const std::string damaged = good.substr(0, good.size() - 3);
        const std::pair<const char*, const std::string*> files[] = {
            {"rock.pxo", &good},      {"a.b.pxo", &good},        {"crate.pxo", &good},
            {"broken.pxo", &damaged}, {"maps\\town.pxl", &good}, {"maps\\ruin.pxl", &damaged},
        };
        for (const auto& [name, bytes] : files)
            ASSERT_EQ(VF_AddBuffer(archive_, bytes->data(), uint32_t(bytes->size()), name, 0), VF_OK) << name;
        engine_ = StartBulletEngine(observer_);
        ASSERT_NE(engine_, nullptr);
    }
    void TearDown() override {
        // TearDown also runs after a failed assertion in SetUp, when the engine may still be null.
        if (engine_) {
            // The manager holds the address of a fixture member, so it is detached before the
            // fixture goes.
            engine_->GetSceneMgr()->SetPositionObserver(nullptr);
            engine_->Shutdown();
        }
        SetPhysicsObjectCreators({});
        VF_CloseDir(archive_);
    }
    // Tells three states apart: -1 for a handle that no longer resolves, 0 for a definition
    // registered but not yet read, and 1 once the sphere file is in.
    int32_t ShapesOf(uint32_t handle) {
        IPhysicsObject* object = PhysicsHandleMgr<IPhysicsObject>::Get(handle);
        return object ? object->GetShapeCount() : -1;
    }
    // Runs the queued load events alone, without a whole engine update.
    void Drain() { static_cast<PhysicsEngineImpl*>(engine_)->DrainEvents(false); }

    os::TempDir tmp_;
    VFDIR* archive_ = nullptr;
    FakeObserver observer_;
    IPhysicsEngine* engine_ = nullptr;
};

TEST_F(Registries, FileNamesOfObjectsAndLevels) {
    struct Case {
        const char* name;
        const char* file;
    };
    // "a.b.c" loses only its last part and keeps the inner dot, while "x.v3c.lod" loses both
    // suffixes.
    for (const Case& c :
         {Case{"rock.v3c", "rock.pxo"}, Case{"rock", "rock.pxo"}, Case{"a.b.c", "a.b.pxo"}, Case{"x.v3c.lod", "x.pxo"}})
        EXPECT_EQ(PhysicsObjectFileName(c.name), c.file) << c.name;
    // The folder is added when it is absent and not doubled when the name already has it, so the
    // first two names lead to one file.
    for (const Case& c :
         {Case{"town.ilv", "maps\\town.pxl"}, Case{"maps\\town.ilv", "maps\\town.pxl"}, Case{"town", "maps\\town.pxl"}})
        EXPECT_EQ(PhysicsLevelFileName(c.name), c.file) << c.name;
}

TEST_F(Registries, ObjectsAreReadOnceAndShared) {
    const uint32_t rock = engine_->LoadObject(archive_, "rock.v3c");
    ASSERT_NE(rock, 0u);
    EXPECT_EQ(ShapesOf(rock), 1);
    // A second load by the same name answers the first handle, so its callers share one
    // definition.
    EXPECT_EQ(engine_->LoadObject(archive_, "rock.v3c"), rock);
    EXPECT_EQ(engine_->FindObject("rock.v3c"), rock);
    EXPECT_NE(engine_->LoadObject(archive_, "a.b.c"), 0u);
    // A damaged or missing file leaves no entry and no definition behind.
    const uint32_t before = PhysicsHandleMgr<IPhysicsObject>::LiveCount();
    EXPECT_EQ(engine_->LoadObject(archive_, "broken"), 0u);
    EXPECT_EQ(engine_->LoadObject(archive_, "missing"), 0u);
    EXPECT_EQ(engine_->LoadObject(archive_, "..\\rock"), 0u);
    EXPECT_EQ(engine_->FindObject("broken"), 0u);
    // An equal count shows that a failed read also gave back any definition it had made on the
    // way, which a result of 0 alone would not show.
    EXPECT_EQ(PhysicsHandleMgr<IPhysicsObject>::LiveCount(), before);
}

TEST_F(Registries, PreloadedAndLevelFilesAreReadInTheNextDrain) {
    const uint32_t crate = engine_->LoadPreloaded(archive_, "crate.v3c", 7, nullptr);
    // The damaged file still gets a handle here, because its contents are not looked at until the
    // drain.
    const uint32_t broken = engine_->LoadPreloaded(archive_, "broken.v3c", 8, nullptr);
    const uint32_t town = engine_->LoadLevel(archive_, "town.ilv", nullptr);
    const uint32_t ruin = engine_->LoadLevel(archive_, "ruin.ilv", nullptr);
    for (uint32_t h : {crate, broken, town, ruin}) {
        ASSERT_NE(h, 0u);
        EXPECT_EQ(ShapesOf(h), 0);  // registered now, read later
    }
    EXPECT_EQ(engine_->FindPreloaded(7), crate);
    EXPECT_EQ(engine_->FindLevel("town.ilv"), town);
    // Asking again before the drain finds the waiting entry by its id and makes no second one.
    EXPECT_EQ(engine_->LoadPreloaded(archive_, "crate.v3c", 7, nullptr), crate);
    Drain();
    EXPECT_EQ(ShapesOf(crate), 1);
    EXPECT_EQ(ShapesOf(town), 1);
    // The damaged ones leave their registries and their handles go stale.
    EXPECT_FALSE(PhysicsHandleMgr<IPhysicsObject>::IsValid(broken));
    EXPECT_FALSE(PhysicsHandleMgr<IPhysicsObject>::IsValid(ruin));
    EXPECT_EQ(engine_->FindPreloaded(8), 0u);
    EXPECT_EQ(engine_->FindLevel("ruin.ilv"), 0u);
    // Absent files, names that leave the archive and no archive at all answer 0 and register nothing.
    EXPECT_EQ(engine_->LoadPreloaded(archive_, "missing.v3c", 9, nullptr), 0u);
    EXPECT_EQ(engine_->LoadPreloaded(archive_, "..\\crate.v3c", 10, nullptr), 0u);
    EXPECT_EQ(engine_->LoadPreloaded(archive_, "c:crate.v3c", 11, nullptr), 0u);
    EXPECT_EQ(engine_->LoadPreloaded(archive_, "/crate.v3c", 12, nullptr), 0u);
    EXPECT_EQ(engine_->LoadLevel(archive_, "missing", nullptr), 0u);
    for (int32_t id : {9, 10, 11, 12})
        EXPECT_EQ(engine_->FindPreloaded(id), 0u) << id;
    // Registering keeps the first handle of an id.
    EXPECT_TRUE(engine_->RegisterPreloaded(7, crate));
    // The same handle under the same id is accepted again, a different one is refused, and the
    // entry stays as it was.
    EXPECT_FALSE(engine_->RegisterPreloaded(7, town));
    EXPECT_EQ(engine_->FindPreloaded(7), crate);
}

// Takes the place of a tree type behind a cast pointer; the two link functions below are what read
// and write its count.
struct Tree {
    int32_t count;
};
TEST_F(Registries, TreeTypesWithoutPrimitivesMakeNothing) {
    PhysicsWorldLink link;
    link.treePrimitiveCount = [](V3DTREETYPE* t) { return reinterpret_cast<Tree*>(t)->count; };
    link.setTreePrimitiveCount = [](V3DTREETYPE* t, int32_t n) { reinterpret_cast<Tree*>(t)->count = n; };
    SetPhysicsWorldLink(link);
    const uint32_t before = PhysicsHandleMgr<IPhysicsObject>::LiveCount();
    Tree none{0};
    EXPECT_EQ(engine_->GetObjectByName("oak", reinterpret_cast<V3DTREETYPE*>(&none)), 0u);
    EXPECT_EQ(engine_->GetObjectByName("oak", nullptr), 0u);
    EXPECT_EQ(PhysicsHandleMgr<IPhysicsObject>::LiveCount(), before);
    // A count without records fails to build: its count is cleared so the next call answers at once.
    Tree broken{3};
    // With a count of 3 the build is tried and fails, and the engine writes 0 back through
    // setTreePrimitiveCount.
    EXPECT_EQ(engine_->GetObjectByName("elm", reinterpret_cast<V3DTREETYPE*>(&broken)), 0u);
    EXPECT_EQ(broken.count, 0);
    EXPECT_EQ(engine_->FindObjectByName("elm"), 0u);
    EXPECT_EQ(PhysicsHandleMgr<IPhysicsObject>::LiveCount(), before);
    // The link is shared by the whole process, so it is emptied for the tests that follow.
    SetPhysicsWorldLink({});
}

TEST_F(Registries, PendingRecord) {
    // A reference to the engine's own record, so the checks below see what each setter changed and
    // what it left alone.
    PendingSceneObjectInfo& pending = *engine_->GetPendingObjectInfo();
    EXPECT_EQ(pending.group, -1);
    engine_->SetPendingInstanceInfo(4, 15, 33, "Object: door");
    EXPECT_EQ(pending.instanceKind, 4);
    EXPECT_EQ(pending.group, 15);
    EXPECT_EQ(pending.handle, 33u);
    EXPECT_EQ(pending.name, "Object: door");
    // Sets both handles, the second name and the group, but leaves the instance kind from the call
    // before.
    engine_->SetPendingObjectInfo(40, 41, nullptr, "stairs");
    EXPECT_EQ(pending.group, 6);  // a level's
    EXPECT_EQ(pending.instanceKind, 4);
    EXPECT_EQ(pending.name, "Object: door");  // a null name keeps it
    EXPECT_EQ(pending.secondHandle, 41u);
    EXPECT_EQ(pending.secondName, "stairs");
    // Clears the handles and names only; group and kind keep their last values until a setter
    // replaces them.
    pending.Reset();
    EXPECT_EQ(pending.handle, 0u);
    EXPECT_EQ(pending.secondHandle, 0u);
    EXPECT_TRUE(pending.name.empty() && pending.secondName.empty());
    EXPECT_EQ(pending.group, 6);
    EXPECT_EQ(pending.instanceKind, 4);
}

}  // namespace
