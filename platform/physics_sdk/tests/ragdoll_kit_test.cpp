// The ragdoll kit: collections read and refused, and made in a Bullet scene with their notifications.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/physics_sdk/ragdoll_kit.h"
#include "platform/physics_sdk/tests/malloc_allocator.h"

using namespace nx;

namespace {

// Reads ragdoll collections from XML text, instantiates them in a Bullet scene and checks what the
// kit reports on the way. Text goes through LoadCollection, the collection through
// InstantiateCollection, and the Receiver turns each notification into a line of text, so that one
// vector comparison checks both content and order. A refused text gives a null collection and a
// message in KitMessages. The fixture owns the SDK, the scene and the message sink, while each
// test releases the collection it loads. The document below is the good input, and cut copies of
// it serve as bad input.
const char kTwoBodies[] =
    "<?xml version=\"1.0\"?>\n"
    "<zxragdoll version=\"1\">\n"
    "  <material name=\"flesh\" dynamicFriction=\"0.5\" staticFriction=\"0.6\" restitution=\"0.1\"/>\n"
    "  <material name=\"bone\" restitution=\"0.3\"/>\n"
    "  <actor name=\"bip01_pelvis\" density=\"1000\" pose=\"1 0 0 0 1 0 0 0 1 0 0 1\" properties=\"root\">\n"
    "    <shape type=\"box\" material=\"flesh\" dimensions=\"0.1 0.1 0.1\"/>\n"
    "  </actor>\n"
    "  <actor name=\"bip01_spine\" mass=\"4\" pose=\"1 0 0 0 1 0 0 0 1 0 0 1.3\">\n"
    "    <shape type=\"capsule\" material=\"bone\" radius=\"0.05\" height=\"0.2\"/>\n"
    "    <shape type=\"sphere\" radius=\"0.05\" pose=\"1 0 0 0 1 0 0 0 1 0 0 0.2\"/>\n"
    "  </actor>\n"
    "  <joint type=\"spherical\" name=\"waist\" actor0=\"bip01_spine\" actor1=\"bip01_pelvis\" anchor=\"0 0 1.15\" "
    "axis=\"0 0 1\" normal=\"1 0 0\" twistLow=\"-0.3\" twistHigh=\"0.3\" swing1=\"0.5\"/>\n"
    "</zxragdoll>\n";

struct KitMessages final : kit::ErrorReport {
    // The text is copied into a string, so the pointer only has to hold for the length of the
    // call.
    void report(const char* message) override { lines.push_back(message); }
    std::vector<std::string> lines;
};

// Records the notifications and also steers them: it can replace a material with an existing one
// and move an actor before its joints are made.
class Receiver final : public kit::UserNotify {
public:
    void jointCreated(Joint* joint, const char*) override { order.push_back(std::string("joint ") + joint->getName()); }
    void actorCreated(Actor* actor, const char* properties) override {
        // An actor without a properties attribute arrives with an empty string, which leaves a
        // trailing blank in the recorded line.
        order.push_back(std::string("actor ") + actor->getName() + " " + properties);
        actors.push_back(actor);
        // The pose is read, changed and written back whole, so rotation, y and z stay as the kit
        // set them.
        Mat34 pose = actor->getGlobalPose();
        pose.t.x += shift;
        actor->setGlobalPose(pose);
    }
    void materialCreated(Material* material, const char* name) override {
        order.push_back("material " + std::string(name) + " " + std::to_string(material->getMaterialIndex()));
    }
    bool materialPending(MaterialDesc&, uint16_t& index, const char* name) override {
        order.push_back(std::string("pending ") + name);
        // Answering false makes the kit take the index written here and skip creation, so no
        // materialCreated follows for that name.
        if (std::string(name) == existing) {
            index = existingIndex;
            return false;
        }
        return true;
    }
    std::vector<std::string> order;
    std::vector<Actor*> actors;
    std::string existing;
    uint16_t existingIndex = 0;
    float shift = 0;  // moves each actor along x as it is made
};

class RagdollKit : public ::testing::Test {
protected:
    void SetUp() override {
        // The selection decides which backend CreatePhysicsSDK uses, so it has to come first.
        ASSERT_TRUE(SelectBackend("bullet"));
        sdk_ = CreatePhysicsSDK(kSdkVersion, &heap_, nullptr, SdkDesc());
        ASSERT_NE(sdk_, nullptr);
        scene_ = sdk_->createScene(SceneDesc());
        // The kit holds this pointer outside the fixture, so TearDown must clear it before
        // messages_ is destroyed.
        kit::SetErrorReport(&messages_);
    }
    void TearDown() override {
        kit::SetErrorReport(nullptr);
        // The SDK was given heap_ as its allocator, so it is released here, while that member
        // still exists.
        ReleasePhysicsSDK(sdk_);
    }
    MallocAllocator heap_;
    KitMessages messages_;
    PhysicsSDK* sdk_ = nullptr;
    Scene* scene_ = nullptr;
};

// Materials are asked for before they are made (an existing one is used instead when the receiver says so), then
// actors and joints in file order, placed by the root pose.
TEST_F(RagdollKit, InstantiatesInOrderAtTheRootPose) {
    // The size leaves out the terminating zero of the array; only the text itself is handed over.
    kit::Collection* c = kit::LoadCollection("two.xml", kTwoBodies, sizeof kTwoBodies - 1);
    ASSERT_NE(c, nullptr) << (messages_.lines.empty() ? "" : messages_.lines[0]);
    ASSERT_EQ(kit::CollectionActorCount(c), 2u);
    EXPECT_STREQ(kit::CollectionActorName(c, 1), "bip01_spine");
    Receiver receiver;
    receiver.existing = "bone";
    receiver.existingIndex = 0;
    // The pelvis stands at (0, 0, 1) in the file, so this root puts it at (10, 20, 1).
    const Mat34 root = TranslationPose(10, 20, 0);
    ASSERT_TRUE(kit::InstantiateCollection(c, sdk_, &receiver, scene_, root));
    // The first material made gets index 1. Bone has a pending line but no material line, because
    // the receiver answered false for it.
    const std::vector<std::string> expected = {"pending flesh",           "material flesh 1",   "pending bone",
                                               "actor bip01_pelvis root", "actor bip01_spine ", "joint waist"};
    EXPECT_EQ(receiver.order, expected);
    ASSERT_EQ(receiver.actors.size(), 2u);
    const Vec3 pelvis = receiver.actors[0]->getGlobalPosition();
    EXPECT_NEAR(pelvis.x, 10, 1e-4);
    EXPECT_NEAR(pelvis.y, 20, 1e-4);
    EXPECT_NEAR(pelvis.z, 1, 1e-4);
    // Density 1000 over a 0.2 m cube: 8 kg; the spine's total mass as given.
    EXPECT_NEAR(receiver.actors[0]->getMass(), 8.0f, 1e-3);
    EXPECT_NEAR(receiver.actors[1]->getMass(), 4.0f, 1e-3);
    EXPECT_EQ(receiver.actors[0]->getShapes()[0]->getMaterial(), 1u);
    EXPECT_EQ(receiver.actors[1]->getShapes()[0]->getMaterial(), 0u);  // the receiver's existing material
    EXPECT_EQ(scene_->getNbJoints(), 1u);
    kit::ReleaseCollection(c);
}

// A receiver that moves the actors as they are made takes their joints along: nothing pulls them back.
TEST_F(RagdollKit, JointsFollowActorsTheReceiverMoved) {
    kit::Collection* c = kit::LoadCollection("two.xml", kTwoBodies, sizeof kTwoBodies - 1);
    ASSERT_NE(c, nullptr);
    // Without gravity, only a joint pulling on its actors could move them.
    scene_->setGravity({0, 0, 0});
    Receiver receiver;
    receiver.shift = 5;
    // The receiver moves the pelvis to x = 5 at z = 1 and the spine to x = 5 at z = 1.3 before the
    // joint is made. A joint still anchored at x = 0 would drag them during the second simulated
    // below.
    ASSERT_TRUE(kit::InstantiateCollection(c, sdk_, &receiver, scene_, IdentityPose()));
    ASSERT_EQ(receiver.actors.size(), 2u);
    for (int i = 0; i < 60; ++i) {
        scene_->simulate(1.0f / 60);
        scene_->fetchResults(1, true);
    }
    EXPECT_NEAR(receiver.actors[0]->getGlobalPosition().x, 5.0f, 1e-3);
    EXPECT_NEAR(receiver.actors[1]->getGlobalPosition().x, 5.0f, 1e-3);
    EXPECT_NEAR(receiver.actors[1]->getGlobalPosition().z, 1.3f, 1e-3);
    kit::ReleaseCollection(c);
}

// Bytes that are not a whole collection of this layout load nothing and say why.
TEST_F(RagdollKit, RefusesWhatIsNotACollection) {
    const std::string whole = kTwoBodies;
    struct Case {
        const char* name;
        std::string text;
    };
    std::vector<Case> cases = {
        {"empty", ""},
        {"other root", "<NXUSTREAM2><NxuPhysicsCollection/></NXUSTREAM2>"},
        {"other version", "<zxragdoll version=\"2\"/>"},
        {"unknown element", "<zxragdoll version=\"1\"><cloth/></zxragdoll>"},
        {"shape outside actor", "<zxragdoll version=\"1\"><shape type=\"box\"/></zxragdoll>"},
        {"unknown shape", "<zxragdoll version=\"1\"><actor name=\"a\"><shape type=\"cone\"/></actor></zxragdoll>"},
        {"unknown material",
         "<zxragdoll version=\"1\"><actor name=\"a\"><shape type=\"box\" material=\"x\"/>"
         "</actor></zxragdoll>"},
        {"bad pose", "<zxragdoll version=\"1\"><actor name=\"a\" pose=\"1 0 0\"/></zxragdoll>"},
        {"non-finite number", "<zxragdoll version=\"1\"><actor name=\"a\" density=\"nan\"/></zxragdoll>"},
        {"negative density", "<zxragdoll version=\"1\"><actor name=\"a\" density=\"-1\"/></zxragdoll>"},
        {"actor twice", "<zxragdoll version=\"1\"><actor name=\"a\"/><actor name=\"a\"/></zxragdoll>"},
        {"joint to unknown actor",
         "<zxragdoll version=\"1\"><actor name=\"a\"/><joint type=\"spherical\" "
         "actor0=\"a\" actor1=\"b\"/></zxragdoll>"},
        {"unknown joint",
         "<zxragdoll version=\"1\"><actor name=\"a\"/><joint type=\"slider\" actor0=\"a\"/>"
         "</zxragdoll>"},
        {"too long a name", "<zxragdoll version=\"1\"><actor name=\"" + std::string(200, 'n') + "\"/></zxragdoll>"},
    };
    // The names a0 to a128 all differ, so it is the number of actors that is wrong here and not a
    // repeated name.
    std::string many = "<zxragdoll version=\"1\">";
    for (int i = 0; i < 129; ++i)
        many += "<actor name=\"a" + std::to_string(i) + "\"/>";
    cases.push_back({"too many actors", many + "</zxragdoll>"});
    // The cuts fall inside the XML declaration, in the middle, and inside the closing tag.
    // Dropping three characters matters for the last one: the text ends in a newline, and losing
    // that alone would leave a whole document.
    for (size_t cut : {size_t(10), whole.size() / 2, whole.size() - 3})
        cases.push_back({"truncated", whole.substr(0, cut)});
    for (const Case& c : cases) {
        // Cleared for each case, so that the count below belongs to this text alone: one refusal
        // gives exactly one message, not a chain of them.
        messages_.lines.clear();
        EXPECT_EQ(kit::LoadCollection("bad.xml", c.text.data(), c.text.size()), nullptr) << c.name;
        EXPECT_EQ(messages_.lines.size(), 1u) << c.name;
    }
    // Without a current report nothing is told, and nothing breaks.
    kit::SetErrorReport(nullptr);
    EXPECT_EQ(kit::LoadCollection("bad.xml", "<x/>", 4), nullptr);
}

}  // namespace
