// The recording backend: backend selection, the call log, refusals and scripted contact reports; the shape listener
// on both backends.
#include <gtest/gtest.h>

#include "platform/physics_sdk/physics_sdk.h"
#include "platform/physics_sdk/record/record_backend.h"
#include "platform/physics_sdk/tests/malloc_allocator.h"

using namespace nx;

namespace {

// Checks the recording backend, which logs calls, refuses them on demand and answers queries from
// a script, and then runs the shape listener on it and on Bullet. Backend selection, log and
// refusals are global and not part of an SDK object, so the tests select a backend first, call
// Reset before relying on the recorder, and select bullet again at the end. Small report classes
// keep what the callbacks deliver for comparison afterwards. Collect stores the first actor and
// the events of a contact at the same index of two vectors.
class Collect final : public UserContactReport {
public:
    void onContactNotify(ContactPair& pair, uint32_t events) override {
        actors.push_back(pair.actors[0]);
        // The parameter hides the member of the same name, hence the explicit this.
        this->events.push_back(events);
    }
    std::vector<Actor*> actors;
    std::vector<uint32_t> events;
};

TEST(PhysicsBackends, SelectionByName) {
    EXPECT_STREQ(Backends()[0].name, "bullet");
    EXPECT_STREQ(Backends()[1].name, "record");
    // An entry with a null name ends the list, so a loop over it can stop there without knowing
    // its length.
    EXPECT_EQ(Backends()[2].name, nullptr);
    EXPECT_FALSE(SelectBackend("physx"));
    EXPECT_FALSE(SelectBackend(nullptr));
    ASSERT_TRUE(SelectBackend("record"));
    EXPECT_STREQ(SelectedBackend(), "record");
    ASSERT_TRUE(SelectBackend("bullet"));
}

TEST(RecordBackend, LogsCallsRefusesOnDemandAndDeliversScriptedContacts) {
    ASSERT_TRUE(SelectBackend("record"));
    record::Reset();
    // A positive count is used up by the refused calls: with 1, this creation fails and the next
    // one succeeds.
    record::RefuseCalls("CreatePhysicsSDK", 1);
    EXPECT_EQ(CreatePhysicsSDK(kSdkVersion, nullptr, nullptr, SdkDesc()), nullptr);
    record::SetHardwareVersion(7);
    PhysicsSDK* sdk = CreatePhysicsSDK(kSdkVersion, nullptr, nullptr, SdkDesc());
    ASSERT_NE(sdk, nullptr);
    EXPECT_EQ(sdk->getHWVersion(), 7u);

    // A count of -1 refuses every call until it is set back to 0, which is why two attempts are
    // made.
    record::RefuseCalls("createScene", -1);
    EXPECT_EQ(sdk->createScene(SceneDesc()), nullptr);
    EXPECT_EQ(sdk->createScene(SceneDesc()), nullptr);
    record::RefuseCalls("createScene", 0);
    Collect collect;
    SceneDesc desc;
    desc.userContactReport = &collect;
    Scene* scene = sdk->createScene(desc);
    ASSERT_NE(scene, nullptr);
    scene->setGroupCollisionFlag(3, 4, false);
    // Set as (3, 4) and asked as (4, 3): the flag belongs to the pair, whatever the order.
    EXPECT_FALSE(scene->getGroupCollisionFlag(4, 3));
    ActorDesc actorDesc;
    actorDesc.shapes.push_back(ShapeDesc());
    Actor* actor = scene->createActor(actorDesc);
    ASSERT_NE(actor, nullptr);

    ContactPair pair{};
    pair.actors[0] = pair.actors[1] = actor;
    record::QueueContact(scene, pair, kNotifyOnTouch);
    // Queueing alone delivers nothing; the report has arrived once the step has been simulated and
    // its results fetched.
    EXPECT_TRUE(collect.events.empty());
    scene->simulate(0.5f);
    scene->fetchResults(1, true);
    ASSERT_EQ(collect.events.size(), 1u);
    EXPECT_EQ(collect.actors[0], actor);
    scene->fetchResults(1, true);
    EXPECT_EQ(collect.events.size(), 1u);  // delivered once

    // LogTexts picks the entries that match the given names and keeps them in call order. The
    // false flag is logged as 0.
    EXPECT_EQ(record::LogTexts({"setGroupCollisionFlag", "simulate"}),
              (std::vector<std::string>{"setGroupCollisionFlag 3 4 0", "simulate 0.5"}));
    ReleasePhysicsSDK(sdk);
    // The log can still be read after the SDK is gone, and the release is its last entry.
    EXPECT_EQ(record::Log().back(), "ReleasePhysicsSDK");
    ASSERT_TRUE(SelectBackend("bullet"));
}

}  // namespace

namespace {
class KeepHits final : public UserRaycastReport {
public:
    bool onHit(const RaycastHit& hit) override {
        // The hit is copied because the reference is only certain to hold during the call.
        // Returning true asks for the remaining hits as well.
        list.push_back(hit);
        return true;
    }
    std::vector<RaycastHit> list;
};
}  // namespace

TEST(RecordBackend, MaterialsHeightfieldsActorCallsAndScriptedQueries) {
    ASSERT_TRUE(SelectBackend("record"));
    record::Reset();
    PhysicsSDK* sdk = CreatePhysicsSDK(kSdkVersion, nullptr, nullptr, SdkDesc());
    ASSERT_NE(sdk, nullptr);
    Scene* scene = sdk->createScene(SceneDesc());
    // Indices of created materials start at 1, and equal descriptions still make separate
    // materials.
    EXPECT_EQ(scene->createMaterial(MaterialDesc())->getMaterialIndex(), 1u);
    EXPECT_EQ(scene->createMaterial(MaterialDesc())->getMaterialIndex(), 2u);
    record::RefuseCalls("createMaterial", 1);
    EXPECT_EQ(scene->createMaterial(MaterialDesc()), nullptr);

    // A 2 x 2 field takes four samples. The negative height shows that the sign survives packing,
    // and the two different material indices show that they are not swapped.
    uint32_t samples[4] = {PackHeightFieldSample({-5, 2, true, 3}), 0, 0, 0};
    HeightFieldDesc fieldDesc;
    fieldDesc.nbRows = fieldDesc.nbColumns = 2;
    fieldDesc.samples = samples;
    HeightField* field = sdk->createHeightField(fieldDesc);
    ASSERT_NE(field, nullptr);
    const HeightFieldSample first = field->getSample(0, 0);
    EXPECT_EQ(first.height, -5);
    EXPECT_EQ(first.materialIndex0, 2u);
    EXPECT_TRUE(first.tessFlag);
    EXPECT_EQ(first.materialIndex1, 3u);
    ActorDesc desc;
    ShapeDesc shape;
    shape.type = kShapeHeightfield;
    shape.heightField = field;
    // The group decides which ray masks below can see this shape.
    shape.group = 4;
    desc.shapes.push_back(shape);
    Actor* ground = scene->createActor(desc);
    // The shape counts as one reference, and the field cannot be released until the actor holding
    // that shape is gone.
    EXPECT_EQ(field->getReferenceCount(), 1u);
    EXPECT_FALSE(sdk->releaseHeightField(*field));

    record::ClearLog();
    ground->raiseBodyFlag(kBodyFlagKinematic);
    ground->addForce({1, 2, 3}, kImpulse, true);
    EXPECT_EQ(record::LogTexts({"actor."}),
              (std::vector<std::string>{"actor.raiseBodyFlag 0x80", "actor.addForce 1 2 3 mode 1 wake 1"}));

    RaycastHit near, far;
    near.shape = ground->getShapes()[0];
    near.distance = 1;
    far.shape = ground->getShapes()[0];
    far.distance = 5;
    record::ScriptRaycastHits(scene, {near, far});
    KeepHits hits;
    // Both scripted hits lie on a shape of group 4, which the mask 1 << 4 lets through. The limit
    // of 2 keeps the hit at distance 1 and drops the one at 5. The mask 1 << 5 on the next line
    // leaves neither.
    EXPECT_EQ(scene->raycastAllShapes({{0, 0, 0}, {1, 0, 0}}, hits, kAllShapes, 1u << 4, 2.0f), 1u);
    EXPECT_EQ(scene->raycastAllShapes({{0, 0, 0}, {1, 0, 0}}, hits, kAllShapes, 1u << 5), 0u);
    SweepQueryHit sweep;
    sweep.t = 0.25f;
    record::ScriptSweepHit(scene, &sweep);
    SweepQueryHit out;
    EXPECT_EQ(scene->linearCapsuleSweep({{0, 0, 0}, {0, 0, 0}, 1}, {1, 0, 0}, 3, nullptr, 1, &out, nullptr), 1u);
    EXPECT_EQ(out.t, 0.25f);
    record::ScriptOverlap(scene, true);
    EXPECT_TRUE(scene->checkOverlapCapsule({{0, 0, 0}, {0, 0, 0}, 1}));
    scene->releaseActor(*ground);
    EXPECT_TRUE(sdk->releaseHeightField(*field));
    // Meshes are kept as given and counted by their shapes like heightfields; refusals answer null.
    const float points[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    const uint32_t triangle[] = {0, 1, 2};
    ConvexMeshDesc hullDesc;
    hullDesc.numVertices = 4;
    hullDesc.points = points;
    TriangleMeshDesc meshDesc;
    meshDesc.numVertices = 4;
    meshDesc.numTriangles = 1;
    meshDesc.points = points;
    meshDesc.triangles = triangle;
    record::ClearLog();
    record::RefuseCalls("createConvexMesh", 1);
    EXPECT_EQ(sdk->createConvexMesh(hullDesc), nullptr);
    ConvexMesh* hull = sdk->createConvexMesh(hullDesc);
    TriangleMesh* mesh = sdk->createTriangleMesh(meshDesc);
    ASSERT_NE(hull, nullptr);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(hull->getNbVertices(), 4u);
    EXPECT_EQ(mesh->getNbTriangles(), 1u);
    // The refused call is logged like the one that succeeded, so the hull line appears twice. The
    // stride of 12 bytes is three floats per point.
    EXPECT_EQ(record::LogTexts({"create"}),
              (std::vector<std::string>{"createConvexMesh 4 points stride 12 flags 0x0",
                                        "createConvexMesh 4 points stride 12 flags 0x0",
                                        "createTriangleMesh 4 points 1 triangles flags 0x0"}));
    ActorDesc meshes;
    meshes.shapes.resize(2);
    meshes.shapes[0].type = kShapeConvex;
    meshes.shapes[0].convexMesh = hull;
    meshes.shapes[1].type = kShapeMesh;
    meshes.shapes[1].triangleMesh = mesh;
    Actor* holder = scene->createActor(meshes);
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(hull->getReferenceCount(), 1u);
    EXPECT_FALSE(sdk->releaseTriangleMesh(*mesh));
    // Releasing the actor drops its shapes and with them the references, so both meshes can be
    // released next.
    scene->releaseActor(*holder);
    EXPECT_TRUE(sdk->releaseConvexMesh(*hull));
    EXPECT_TRUE(sdk->releaseTriangleMesh(*mesh));
    EXPECT_EQ(sdk->getNbConvexMeshes() + sdk->getNbTriangleMeshes(), 0u);
    // A heightfield still under a shape when the SDK goes: the shape lets go first.
    desc.shapes[0].heightField = sdk->createHeightField(fieldDesc);
    ASSERT_NE(scene->createActor(desc), nullptr);
    ReleasePhysicsSDK(sdk);
    ASSERT_TRUE(SelectBackend("bullet"));
}

// The shape listener on both backends: each shape an actor is made with is announced once, a move to another group
// once with the group it left (a "move" to its own group is no move), and every shape once more when it goes, by
// its actor's release or its scene's; nothing is told while no listener is set.
namespace {

// Keeps each event with its shape and a group: for a change the group left, otherwise the group
// the shape has at that moment.
class ShapeLog final : public ShapeListener {
public:
    void onShapeCreated(Shape& shape) override { events.push_back({'+', &shape, shape.getGroup()}); }
    void onShapeGroupChanged(Shape& shape, uint16_t oldGroup) override {
        events.push_back({'g', &shape, oldGroup});
        // The listener is told after the change, so the shape already answers with its new group.
        EXPECT_NE(shape.getGroup(), oldGroup);
    }
    // Reading the group here relies on the shape still being alive when its release is announced.
    void onShapeReleased(Shape& shape) override { events.push_back({'-', &shape, shape.getGroup()}); }
    struct Event {
        char what;
        Shape* shape;
        uint16_t group;
        bool operator==(const Event&) const = default;
    };
    std::vector<Event> events;
};

}  // namespace

TEST(PhysicsBackends, ShapeListenerHearsEachShapeMadeMovedAndReleased) {
    for (const char* backend : {"bullet", "record"}) {
        SCOPED_TRACE(backend);
        ASSERT_TRUE(SelectBackend(backend));
        record::Reset();
        MallocAllocator heap;
        PhysicsSDK* sdk = CreatePhysicsSDK(kSdkVersion, &heap, nullptr, SdkDesc());
        ASSERT_NE(sdk, nullptr);
        ShapeLog log;
        // Set before any shape exists, so that the first actor's shapes are heard.
        sdk->shapeListener = &log;
        Scene* scene = sdk->createScene(SceneDesc());
        ASSERT_NE(scene, nullptr);
        ActorDesc desc;
        desc.shapes.resize(2);
        desc.shapes[0].group = 3;
        desc.shapes[1].type = kShapeSphere;
        desc.shapes[1].group = 7;
        desc.shapes[1].localPose.t = {0, 0, 3};
        Actor* actor = scene->createActor(desc);
        ASSERT_NE(actor, nullptr);
        ASSERT_EQ(actor->getNbShapes(), 2u);
        Shape* box = actor->getShapes()[0];
        Shape* ball = actor->getShapes()[1];
        using E = ShapeLog::Event;
        // Shapes are announced in the order of the description.
        EXPECT_EQ(log.events, (std::vector<E>{{'+', box, 3}, {'+', ball, 7}}));

        log.events.clear();
        // The box is already in group 3, so this call tells nothing; the next one gives a single
        // event carrying the old group 3.
        box->setGroup(3);
        box->setGroup(9);
        EXPECT_EQ(box->getGroup(), 9u);
        EXPECT_EQ(log.events, (std::vector<E>{{'g', box, 3}}));

        // Unheard while no listener is set: the second actor's shape is neither announced nor its release.
        log.events.clear();
        sdk->shapeListener = nullptr;
        ActorDesc quiet;
        quiet.shapes.resize(1);
        Actor* unheard = scene->createActor(quiet);
        ASSERT_NE(unheard, nullptr);
        scene->releaseActor(*unheard);
        EXPECT_TRUE(log.events.empty());

        sdk->shapeListener = &log;
        scene->releaseActor(*actor);
        // The box goes with group 9, the one it was moved to, not the 3 it was made with.
        EXPECT_EQ(log.events, (std::vector<E>{{'-', box, 9}, {'-', ball, 7}}));

        // An actor still in its scene when the scene goes: its shape is released with it.
        log.events.clear();
        Actor* left = scene->createActor(quiet);
        ASSERT_NE(left, nullptr);
        // Taken before the scene is released. Afterwards the pointer serves only as an identity to
        // compare and is not followed.
        Shape* leftShape = left->getShapes()[0];
        sdk->releaseScene(*scene);
        EXPECT_EQ(log.events, (std::vector<E>{{'+', leftShape, 0}, {'-', leftShape, 0}}));
        ReleasePhysicsSDK(sdk);
    }
    ASSERT_TRUE(SelectBackend("bullet"));
}
