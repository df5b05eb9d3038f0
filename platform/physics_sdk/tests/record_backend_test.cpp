// The recording backend: backend selection, the call log, refusals and scripted contact reports.
#include <gtest/gtest.h>

#include "platform/physics_sdk/physics_sdk.h"
#include "platform/physics_sdk/record/record_backend.h"

using namespace nx;

namespace {

class Collect final : public UserContactReport {
public:
    void onContactNotify(ContactPair& pair, uint32_t events) override {
        actors.push_back(pair.actors[0]);
        this->events.push_back(events);
    }
    std::vector<Actor*> actors;
    std::vector<uint32_t> events;
};

TEST(PhysicsBackends, SelectionByName) {
    EXPECT_STREQ(Backends()[0].name, "bullet");
    EXPECT_STREQ(Backends()[1].name, "record");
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
    record::RefuseCalls("CreatePhysicsSDK", 1);
    EXPECT_EQ(CreatePhysicsSDK(kSdkVersion, nullptr, nullptr, SdkDesc()), nullptr);
    record::SetHardwareVersion(7);
    PhysicsSDK* sdk = CreatePhysicsSDK(kSdkVersion, nullptr, nullptr, SdkDesc());
    ASSERT_NE(sdk, nullptr);
    EXPECT_EQ(sdk->getHWVersion(), 7u);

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
    EXPECT_FALSE(scene->getGroupCollisionFlag(4, 3));
    ActorDesc actorDesc;
    actorDesc.shapes.push_back(ShapeDesc());
    Actor* actor = scene->createActor(actorDesc);
    ASSERT_NE(actor, nullptr);

    ContactPair pair{};
    pair.actors[0] = pair.actors[1] = actor;
    record::QueueContact(scene, pair, kNotifyOnTouch);
    EXPECT_TRUE(collect.events.empty());
    scene->simulate(0.5f);
    scene->fetchResults(1, true);
    ASSERT_EQ(collect.events.size(), 1u);
    EXPECT_EQ(collect.actors[0], actor);
    scene->fetchResults(1, true);
    EXPECT_EQ(collect.events.size(), 1u);  // delivered once

    EXPECT_EQ(record::LogTexts({"setGroupCollisionFlag", "simulate"}),
              (std::vector<std::string>{"setGroupCollisionFlag 3 4 0", "simulate 0.5"}));
    ReleasePhysicsSDK(sdk);
    EXPECT_EQ(record::Log().back(), "ReleasePhysicsSDK");
    ASSERT_TRUE(SelectBackend("bullet"));
}

}  // namespace
