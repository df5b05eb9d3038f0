// The user object's edit records: the three counters stay exact through marks, clears and teardown; stacking links
// are released on both sides; the world's removal of a user object destroys its record while a deletion keeps it.
#include <gtest/gtest.h>

#include "game/entities/game_world.h"
#include "game/entities/user_object.h"

namespace {

class UserObjectEditTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetGameWorld(&world_);
        UserObjectEdit::modifiedCount = UserObjectEdit::newCount = UserObjectEdit::deletedCount = 0;
    }
    void TearDown() override {
        world_.ClearObjectEdits();
        SetGameWorld(nullptr);
        UserObjectLink() = UserObjectLinks{};
    }
    UserObjectEdit* Make(uint32_t low) {
        auto* o = new UserObject(nullptr, UID{low, 1}, nullptr);
        o->SetPosition(double(low), 0.0, 0.0);
        world_.objects.Add(o);
        return UserObjectEdit::Create(o);
    }
    GameWorld world_;
};

TEST_F(UserObjectEditTest, CountersFollowTheFlagsAndTeardown) {
    UserObjectEdit* a = Make(1);
    UserObjectEdit* b = Make(2);
    a->MarkModified();
    a->MarkModified();  // set only when clear
    a->MarkNew();
    b->MarkNew();
    b->MarkDeleted();
    EXPECT_EQ(UserObjectEdit::modifiedCount, 1);
    EXPECT_EQ(UserObjectEdit::newCount, 2);
    EXPECT_EQ(UserObjectEdit::deletedCount, 1);
    b->ClearDeleted();
    b->ClearDeleted();  // cleared only when set
    EXPECT_EQ(UserObjectEdit::deletedCount, 0);
    EXPECT_EQ(a->savedPosition[0], 1.0);
    EXPECT_EQ(world_.FindObjectEdit(a->object), a);

    // The world's removal destroys the record and takes its flags off the counters.
    world_.RemoveObject(a->object);
    EXPECT_EQ(UserObjectEdit::modifiedCount, 0);
    EXPECT_EQ(UserObjectEdit::newCount, 1);
    ASSERT_EQ(world_.placedObjects.size(), 1u);
    EXPECT_EQ(world_.placedObjects[0], b);
}

TEST_F(UserObjectEditTest, StackingIsReleasedOnBothSidesAndADeletionKeepsItsRecord) {
    UserObjectEdit* base = Make(1);
    UserObjectEdit* top = Make(2);
    top->support = base;
    base->stacked.push_back(top);
    base->object->SetName("Table");

    EXPECT_TRUE(UserObjectEdit::Delete(base));
    EXPECT_EQ(top->support, nullptr);  // released until its next support search
    EXPECT_TRUE(base->stacked.empty());
    EXPECT_EQ(base->object, nullptr);
    ASSERT_NE(base->snapshot, nullptr);
    EXPECT_STREQ(base->snapshot->name, "Table");
    EXPECT_EQ(base->snapshot->uid, (UID{1, 1}));
    EXPECT_EQ(world_.objects.Find(UID{1, 1}), nullptr);
    EXPECT_EQ(world_.placedObjects.size(), 2u);  // the deleted record stays for the submit
    EXPECT_FALSE(UserObjectEdit::Revert(base));   // nothing to revert without an object
    EXPECT_FALSE(UserObjectEdit::Restore(top));   // not deleted

    // Restore hands the snapshot to the object's maker with the record.
    static const UserObjectSnapshot* made = nullptr;
    UserObjectLink().addObject = [](const UserObjectSnapshot& s, UserObjectEdit*) { made = &s; };
    EXPECT_TRUE(UserObjectEdit::Restore(base));
    EXPECT_EQ(made, base->snapshot);
    EXPECT_EQ(UserObjectEdit::deletedCount, 0);
}

TEST_F(UserObjectEditTest, TheCreateAnswersUidRefilesTheObject) {
    UserObjectEdit* r = Make(0);
    world_.objects.ChangeUid(r->object, UID{780, 0xA0000001u});
    EXPECT_EQ(world_.objects.Find(UID{780, 0xA0000001u}), r->object);
    EXPECT_EQ(world_.objects.Find(UID{0, 1}), nullptr);
}

}  // namespace
