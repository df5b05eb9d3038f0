// LockedHashTable: owned objects found by name, forgotten by Clear, deleted once by DeleteAll and by Destroy.
#include "core/locked_hash_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> g_deleted;

class Counted final : public LockedObject {
public:
    explicit Counted(std::string name) : name_(std::move(name)) {}
    ~Counted() override { g_deleted.push_back(name_); }

private:
    std::string name_;
};

TEST(LockedHashTableTest, OwnsItsObjectsUntilDeleteAllOrDestroy) {
    g_deleted.clear();
    LockedHashTable table;
    EXPECT_FALSE(table.Add("early", nullptr));  // nothing made yet
    ASSERT_TRUE(table.Create());
    ASSERT_TRUE(table.Add("tree", new Counted("tree")));
    ASSERT_TRUE(table.Add("rock", new Counted("rock")));
    EXPECT_EQ(table.Count(), 2);
    EXPECT_NE(table.Find("rock"), nullptr);
    EXPECT_EQ(table.Find("cloud"), nullptr);

    // Delete-all: each object once, in list order; the table is usable again.
    table.DeleteAll();
    EXPECT_EQ(g_deleted, (std::vector<std::string>{"tree", "rock"}));
    EXPECT_EQ(table.Count(), 0);
    EXPECT_EQ(table.Find("tree"), nullptr);

    // Clear forgets without deleting (the caller took the object back).
    Counted kept("kept");
    ASSERT_TRUE(table.Add("kept", &kept));
    table.Clear();
    EXPECT_EQ(table.Count(), 0);
    EXPECT_EQ(g_deleted.size(), 2u);

    // Destroy (and the destructor after it) deletes what is left exactly once.
    ASSERT_TRUE(table.Add("last", new Counted("last")));
    table.Destroy();
    EXPECT_EQ(g_deleted.back(), "last");
    EXPECT_EQ(table.Count(), 0);
    EXPECT_FALSE(table.Add("after", nullptr));
    g_deleted.clear();
}

}  // namespace
