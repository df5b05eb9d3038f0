// Shared by the scene-object tests: writer-made models loaded from memory, and recording fakes of the terrain,
// vegetation, cloth, interior and effect owners that count what they make and free.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/alloc.h"
#include "core/file_layer.h"
#include "core/list.h"
#include "math/v3d_math.h"
#include "models/v3d_model.h"
#include "render/material.h"
#include "render/matlib.h"
#include "scene/object_local.h"
#include "scene/tests/scene_test_support.h"
#include "scene/v3d_object.h"
#include "scene/v3d_scene_system.h"
#include "tools/model_writer.h"

namespace objtest {

using Props = std::vector<std::pair<std::string, std::string>>;

// What the fakes made and were told. Every made record is a distinct heap block tracked in `live`.
struct ObjectFakes {
    // Make adds a record and Free takes it out. The fixture expects the set to be empty once the
    // scene is destroyed, so whatever is left was never given back.
    std::set<void*> live;
    // Counted by kind. Some keys have no heap record behind them: "clipper" and "treeMove" count
    // calls, and "swarmMembers" adds up member counts.
    std::map<std::string, int> made, freed;
    std::vector<std::vector<int>> rebuilds;             // x0, y0, x1, y1
    std::vector<std::vector<int32_t>> exclusionPoints;  // the last points of every exclusion, by creation order
    // From an exclusion to its place in exclusionPoints. Entries stay after the exclusion is
    // freed; if a later one gets the same address, its creation overwrites the index.
    std::map<void*, int> exclusionIndex;
    std::vector<std::pair<int, void*>> pins;
    std::vector<std::string> particleNames;
    int anchors = 0, interiorMatrices = 0, childMatrices = 0, clustersAdded = 0, invalidations = 0, fadesLeft = 0;
    // What the faked sky reports. Tests compare an object's shadowStamp with it, for example 40 -
    // 5 = 35 after a tree is settled.
    int shadowCounter = 40;
    float terrainSlope = 0.0f;  // height = slope * x
    // Looked up with operator[], so a type that a test has not set gets a radius of 0.
    std::map<void*, float> typeRadius;
    std::map<void*, int> particleActive;  // system -> enabled flag of its emitter (-1: no emitter)
    int scrubContainer = 0;
    int scrubRecord = 0;
    // When false, the scrub reports no first container, and exclusions have nowhere to go.
    bool withContainer = true;
};

// The owner functions below capture nothing, so they reach their state through this one object. As
// the function is inline, every source file that includes the header shares the same instance.
inline ObjectFakes& Fakes() {
    static ObjectFakes fakes;
    return fakes;
}

// The result is cast to whatever type an owner would return, but holds just 16 zeroed bytes. It
// serves as a handle and must not be read as a real record; it goes back through Free, which
// matches the array new.
inline void* Make(const char* what) {
    void* p = new char[16]{};
    Fakes().live.insert(p);
    Fakes().made[what]++;
    return p;
}

// Null is accepted and not counted. Erasing from the live set gives 1 for a record still out and 0
// for one already freed or never made, which fails the test with the kind in the message.
inline void Free(const char* what, void* p) {
    if (!p)
        return;
    EXPECT_EQ(Fakes().live.erase(p), 1u) << what << " freed twice or never made";
    Fakes().freed[what]++;
    delete[] static_cast<char*>(p);
}

// A tree instance of the fake vegetation: its first word is the type.
inline void* MakeTree(void* type) {
    auto* p = static_cast<void**>(Make("tree"));
    *p = type;
    return p;
}

// Starts with fresh records, so it has to run before anything is made for the test. The functions
// go into the table that V3D_SceneOwners returns, and entries not set here stay as they are. A
// derived fixture can therefore add or replace some after this has run.
inline void InstallObjectFakes() {
    Fakes() = ObjectFakes{};
    V3DSCENEOWNERS& o = V3D_SceneOwners();
    o.skyShadowCounter = [](V3DSKY*) { return Fakes().shadowCounter; };
    // The cut-out group belongs to the caller, so adding and removing are merely counted. The
    // check for leftover records can't notice a clipper that was never removed; a test has to
    // compare the two counts.
    o.terrainAddClipper = [](V3DCUTOUTGROUP*, V3DTERRAIN*) { Fakes().made["clipper"]++; };
    o.terrainRemoveClipper = [](V3DCUTOUTGROUP*, V3DTERRAIN*) { Fakes().freed["clipper"]++; };
    o.terrainRebuildRegion = [](V3DTERRAIN*, int x0, int y0, int x1, int y1) {
        Fakes().rebuilds.push_back({x0, y0, x1, y1});
    };
    // The height depends on x alone: a slope of 1 gives 900 at x = 900, and a slope of 0 is flat
    // ground at 0.
    o.terrainHeight = [](V3DTERRAIN*, double x, double) { return float(Fakes().terrainSlope * x); };
    o.createTreeInstance = [](void* type, const double*) { return static_cast<V3DTREEINSTANCE*>(MakeTree(type)); };
    o.freeTreeInstance = [](V3DTREEINSTANCE* t) { Free("tree", t); };
    o.setTreePosition = [](V3DTREEINSTANCE*, const double*) { Fakes().made["treeMove"]++; };
    o.treeTypeRadius = [](void* type) { return Fakes().typeRadius[type]; };
    o.scrubFirstContainer = [](void*) -> void* { return Fakes().withContainer ? &Fakes().scrubContainer : nullptr; };
    o.createScrubExclusion = [](const int32_t* points, int count) {
        void* e = Make("exclusion");
        // Taken before the points are appended, so it is the position they are about to get: 0 for
        // the first exclusion.
        Fakes().exclusionIndex[e] = int(Fakes().exclusionPoints.size());
        // Each point is two integers, so three points are copied as six values.
        Fakes().exclusionPoints.emplace_back(points, points + 2 * count);
        return e;
    };
    o.freeScrubExclusion = [](void* e, void* container) {
        EXPECT_EQ(container, &Fakes().scrubContainer);
        Free("exclusion", e);
    };
    o.setScrubExclusionPoints = [](void* e, const int32_t* points) {
        auto& stored = Fakes().exclusionPoints[size_t(Fakes().exclusionIndex[e])];
        // No count is passed, so as many values are read as were stored at creation; the caller
        // must supply the same number of points.
        stored.assign(points, points + stored.size());
    };
    o.addScrubExclusion = [](void*, void* container) { EXPECT_EQ(container, &Fakes().scrubContainer); };
    o.scrubInvalidateArea = [](void*, const double*, float) { Fakes().invalidations++; };
    o.createCloth = [](uint32_t, const double*, V3DNODE*, const V3DMATRIX*) {
        return static_cast<V3DCLOTH*>(Make("cloth"));
    };
    o.freeCloth = [](V3DCLOTH* c) { Free("cloth", c); };
    o.pinClothVertex = [](int index, V3DCLOTH* c) { Fakes().pins.push_back({index, c}); };
    o.clothAnchor = [](V3DCLOTH*, const V3DMATRIX*, const double*) { Fakes().anchors++; };
    o.createLevelInstance = [](V3DLEVEL*, int) { return static_cast<V3DLEVELINST*>(Make("placement")); };
    o.freeLevelInstance = [](V3DLEVELINST* p) { Free("placement", p); };
    o.addOutsideViewCluster = [](V3DLEVELINST*) { Fakes().clustersAdded++; };
    o.updateInteriorMatrix = [](V3DNODE*, V3DLEVELINST*) { Fakes().interiorMatrices++; };
    o.updateChildPortalMatrix = [](V3DLEVELINST*, V3DLEVELINST*) { Fakes().childMatrices++; };
    o.leaveLightVolumeFades = [](V3DSCENE*, void*) { Fakes().fadesLeft++; };
    // Every level spans (0, 0, 0)-(10, 20, 30); every placement is moved by (100, 200, 300) from a camera at x = 1000.
    o.levelBounds = [](V3DLEVEL*, float* box) {
        const float b[6] = {0, 0, 0, 10, 20, 30};
        std::copy(b, b + 6, box);
        return 1;
    };
    o.placementWorld = [](V3DLEVELINST*, V3DMATRIX* m, double* camera) {
        *m = V3D_IdentityMatrix;
        // Elements 3, 7 and 11 hold the translation, so the level's corner (10, 20, 30) lands at
        // (110, 220, 330) relative to the camera.
        m->m[3] = 100;
        m->m[7] = 200;
        m->m[11] = 300;
        camera[0] = 1000;
        camera[1] = camera[2] = 0;
        return 1;
    };
    o.copyParticleSystem = [](V3DMATLIB*, const char* name) -> V3DPARTSYS* {
        // Logged before the name is judged, so a test also sees requests for systems that don't
        // exist. Those return null without making a record.
        Fakes().particleNames.push_back(name);
        if (std::string(name) != "smoke" && std::string(name) != "fire")
            return nullptr;
        void* s = Make("partsys");
        Fakes().particleActive[s] = 1;
        return static_cast<V3DPARTSYS*>(s);
    };
    o.freeParticleSystem = [](V3DPARTSYS* s) { Free("partsys", s); };
    o.setParticleSystemActive = [](V3DPARTSYS* s, int on) { Fakes().particleActive[s] = on; };
    o.particleSystemActive = [](V3DPARTSYS* s, int* enabled) {
        *enabled = Fakes().particleActive[s];
        return 1;
    };
    o.addSwarmEffect = [](V3DSCENE* scene, void* owner, const char*, V3DNODE* node, const float*, int key, int count,
                          const float*) -> V3DEFFECT* {
        // Unlike the other fakes this one fills a real effect from the scene's pool, because the
        // scene's own lists will hold it.
        auto* e = static_cast<V3DEFFECT*>(V3D_PoolAlloc(scene->effectPool));
        *e = V3DEFFECT{};
        e->kind = 32;
        e->state = key;
        e->node = node;
        e->owner = static_cast<V3DOBJECT*>(owner);
        // The tracked record hangs on the effect, where freeEffectKindData finds it again. That
        // function frees this record and leaves the effect itself alone.
        e->system = static_cast<V3DPARTSYS*>(Make("swarm"));
        Fakes().made["swarmMembers"] += count;
        auto* o = static_cast<V3DOBJECT*>(owner);
        // The owner joins the scene's list with its first effect only. The test must come before
        // the effect is added below, because afterwards the owner's list is no longer empty.
        if (!o->effects)
            V3D_ListAddTail(scene->lists[V3D_SCENELIST_WITH_EFFECTS], nullptr, 0, o);
        objdetail::AddToList(o->effects, 0, e);
        return e;
    };
    o.freeEffectKindData = [](V3DEFFECT* e) { Free("swarm", e->system); };
}

// A node of the writer with a box and one quad so that it counts for the model's bounds.
inline modelwriter::Node BoxNode(const std::string& name, const std::string& parent, const float* box,
                                 const Props& props = {}) {
    modelwriter::Node n;
    n.name = name;
    n.parent = parent;
    std::copy(box, box + 6, n.box);
    modelwriter::Part part;
    part.material = 0;
    auto vertex = [](float x, float y, float z) { return modelwriter::Vertex{{x, y, z}, {0, 0, 1}, 0, 0}; };
    // The quad slants from the top edge at the lowest y to the bottom edge at the highest y. Its
    // four corners touch all six sides of the box, so bounds taken from the vertices agree with
    // the box: for kUnitBox it runs from (-10, -10, 20) to (10, 10, 0).
    part.vertices = {vertex(box[0], box[1], box[5]), vertex(box[3], box[1], box[5]), vertex(box[3], box[4], box[2]),
                     vertex(box[0], box[4], box[2])};
    part.indices = {0, 1, 2, 0, 2, 3};
    n.parts.push_back(part);
    if (!props.empty())
        n.properties = modelwriter::PropertyBlock(props);
    return n;
}

// Has no geometry, for nodes that matter by their name, place or properties. A caller that adds
// parts must set the box as well.
inline modelwriter::Node EmptyNode(const std::string& name, const std::string& parent, const Props& props = {}) {
    modelwriter::Node n;
    n.name = name;
    n.parent = parent;
    if (!props.empty())
        n.properties = modelwriter::PropertyBlock(props);
    return n;
}

// Lowest corner, then highest: a box 20 units on each side, centred in x and y and standing on z =
// 0.
constexpr float kUnitBox[6] = {-10, -10, 0, 10, 10, 20};

// A scene on the recording device with the scene system up and every owner faked.
class ObjectTest : public scenetest::SceneTest {
protected:
    // The fakes go in before the scene is created, so nothing in the scene's life reaches other
    // owners. A derived fixture calls this first and then adds its own.
    void SetUp() override {
        SceneTest::SetUp();
        VF_Init();
        V3D_MathInit();
        V3D_InitSceneSystem();
        InstallObjectFakes();
        scene_ = V3D_CreateScene();
        ASSERT_NE(scene_, nullptr);
        scene_->sky = scenetest::FakeSky();
        scene_->scrub = &Fakes().scrubRecord;
        modelLib_ = Library();
        // Model names this material by default, so it must be in the library before a test loads
        // its first model.
        V3D_MatLib_Add(modelLib_, V3D_ML_MATERIALS, "stone", V3D_NewMaterial(nullptr));
    }
    // The scene goes first, because its objects hand their records back to the fakes and still use
    // the models. Only then can the live set be judged. Models go before the libraries whose
    // materials they use. A test that destroys the scene itself must set scene_ to null, or it
    // would be destroyed twice.
    void TearDown() override {
        V3D_DestroyScene(scene_);
        scene_ = nullptr;
        EXPECT_TRUE(Fakes().live.empty()) << Fakes().live.size() << " records of the owners left";
        for (V3DMODEL* m : models_)
            V3D_FreeModel(m);
        for (VFDIR* d : dirs_)
            VF_CloseDir(d);
        for (V3DMATLIB* l : libs_)
            V3D_MatLib_Free(l);
        V3D_ShutdownSceneSystem();
        SceneTest::TearDown();
    }

    // Loads a model of the nodes (a "base" node should come first) over the material table, with a skin when given;
    // freed at tear-down.
    V3DMODEL* Model(const std::vector<modelwriter::Node>& nodes, const std::vector<std::string>& materials = {"stone"},
                    const modelwriter::Skin* skin = nullptr) {
        modelwriter::ModelWriter w(6);
        w.Helpers({});
        w.Materials(materials);
        for (const auto& n : nodes)
            w.NodeChunk(n);
        if (skin)
            w.SkinChunk(*skin);
        w.End();
        // Held through a pointer, so that a growing vector doesn't move the string whose data is
        // handed to the directory below. The block lasts as long as the fixture, and so past the
        // closing of the directories.
        blocks_.push_back(std::make_unique<std::string>(w.bytes()));
        VFDIR* dir = VF_CreateMemoryDir();
        dirs_.push_back(dir);
        EXPECT_EQ(VF_AddMemoryFile(dir, blocks_.back()->data(), uint32_t(blocks_.back()->size())), VF_OK);
        V3DMODEL* model = V3D_LoadModelFile(dir, "image.jpg", modelLib_, nullptr);
        EXPECT_NE(model, nullptr) << "load status " << V3D_GetModelLoadStatus();
        models_.push_back(model);
        return model;
    }
    V3DMODEL* BaseModel(const Props& baseProps = {}, std::vector<modelwriter::Node> more = {}) {
        // Put in front, since the base node should come first and the other nodes may name it as
        // their parent. The list was passed by value, so the caller's copy is unchanged.
        more.insert(more.begin(), BoxNode("base", "", kUnitBox, baseProps));
        return Model(more);
    }
    V3DMATLIB* Library() {
        libs_.push_back(V3D_MatLib_New(nullptr, nullptr, nullptr, nullptr));
        return libs_.back();
    }
    V3DOBJECT* Add(V3DMODEL* model, const double* position = nullptr, V3DMATLIB* lib = nullptr, float a = 0) {
        static const double origin[3] = {0, 0, 0};
        // The object comes back queued but not yet updated; a test flushes before it relies on
        // applied placement. The angle is in tenths of a degree.
        return V3D_AddModelObject(position ? position : origin, scene_, model, lib, a, 0, 0, 0, 0, 0);
    }

    V3DSCENE* scene_ = nullptr;
    V3DMATLIB* modelLib_ = nullptr;
    std::vector<V3DMODEL*> models_;
    std::vector<VFDIR*> dirs_;
    std::vector<V3DMATLIB*> libs_;
    std::vector<std::unique_ptr<std::string>> blocks_;
};

// The list must exist, as its pointer is used without a check.
inline int Count(V3DSCENE* scene, int list) {
    return scene->lists[list]->count;
}

inline bool Holds(V3DSCENE* scene, int list, void* data) {
    // The search gives a position, and 0 is a valid one, so only a negative result means absent.
    return V3D_ListFindData(data, scene->lists[list], nullptr) >= 0;
}

}  // namespace objtest
