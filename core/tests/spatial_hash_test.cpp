// Tests of the hierarchical spatial hash against a brute-force search, and its levels, updates, stamps and lock.
#include "core/spatial_hash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <set>
#include <vector>

namespace {

class SpatialHashTest : public testing::Test {
protected:
    void SetUp() override {
        // A failed ASSERT in SetUp makes gtest skip the test body, so no test runs on a null hash.
        hash_ = V3D_SpatialHashCreate(8.0f);  // level 0: cell 8, margin 1
        ASSERT_NE(hash_, nullptr);
    }
    void TearDown() override { V3D_SpatialHashDestroy(hash_); }

    // Returns null when the radius fits no level, so tests that dereference the result at once
    // must pass a radius that can be placed.
    V3DHASHITEM* Insert(double x, double y, double z, double r, intptr_t id) {
        V3DHASHSPHERE s{x, y, z, r, uint64_t(id) * 3};
        return V3D_SpatialHashInsert(&s, hash_, reinterpret_cast<void*>(id));
    }
    // Doesn't keep the lock (last argument 0) and has room for 4096 items, more than any test here
    // inserts, so the result is never cut short.
    std::set<intptr_t> Query(double x, double y, double z, double r) {
        V3DHASHSPHERE s{x, y, z, r, 0};
        std::vector<V3DHASHITEM*> out(4096);
        int n = V3D_SpatialHashQuery(hash_, &s, out.data(), int(out.size()), 0);
        std::set<intptr_t> ids;
        for (int i = 0; i < n; ++i)
            ids.insert(reinterpret_cast<intptr_t>(out[size_t(i)]->data));
        // The set drops duplicates, so a size below n means an item came back twice, as when a
        // bucket reached through two cells is walked twice. This needs ids that are unique within
        // a test.
        EXPECT_EQ(ids.size(), size_t(n)) << "an item was reported twice";
        return ids;
    }
    V3DSPATIALHASH* hash_ = nullptr;
};

// Level L has cells of 8 * 2^L and takes radii up to an eighth of that, 2^L included: 1.0 stays on
// level 0, 1.0001 goes to level 1, and 2.5 passes level 1's limit of 2 and lands on level 2.
TEST_F(SpatialHashTest, LevelByRadius) {
    EXPECT_EQ(Insert(0, 0, 0, 0, 1)->level, 0);
    EXPECT_EQ(Insert(0, 0, 0, 1.0, 2)->level, 0);
    EXPECT_EQ(Insert(0, 0, 0, 1.0001, 3)->level, 1);
    EXPECT_EQ(Insert(0, 0, 0, 2.0, 4)->level, 1);
    EXPECT_EQ(Insert(0, 0, 0, 2.5, 5)->level, 2);
    // The largest level holds 8 * 2^31 / 8; beyond it nothing fits.
    EXPECT_EQ(Insert(0, 0, 0, 2147483648.0, 6)->level, 31);
    // 5368709120 is above level 31's limit of 2^31, so nothing is inserted and the count below
    // stays at 6.
    EXPECT_EQ(Insert(0, 0, 0, 2147483648.0 * 2.5, 7), nullptr);
    EXPECT_EQ(V3D_SpatialHashCount(hash_), 6);
    // Bit L of occupied stands for level L holding items; levels 3 to 30 got none, so their bits
    // are clear.
    EXPECT_EQ(hash_->occupied, (1u << 0) | (1u << 1) | (1u << 2) | (1u << 31));
}

TEST_F(SpatialHashTest, BucketFormula) {
    // Cell index by truncation toward zero: x 20 -> 2, y -13 -> -1; bucket (2 * 13123 - 14401 + 0) & 32767.
    V3DHASHITEM* item = Insert(20, -13, 0, 0.5, 1);
    // 26246 - 14401 = 11845, already below 32768, so the mask changes nothing here.
    EXPECT_EQ(item->bucket, (2 * 13123 - 14401) & 32767);
    // Level 3 (cell 64): x 200 -> 3, y 70 -> 1.
    item = Insert(200, 70, 0, 7.5, 2);
    EXPECT_EQ(item->level, 3);
    // The level adds 3 * 13087, which keeps equal cell indices of different levels apart: 39369 +
    // 14401 + 39261 = 93031, and the mask leaves 27495.
    EXPECT_EQ(item->bucket, (3 * 13123 + 14401 + 3 * 13087) & 32767);
}

// Centres may be up to 1 + 2 + 0.5 = 3.5 apart, so a distance of 3.4 is reported and 3.6 is not.
TEST_F(SpatialHashTest, GapOfFourTenthsIsReportedSixTenthsIsNot) {
    Insert(0, 0, 0, 1.0, 1);
    // Query sphere of radius 2: surfaces 0.4 apart along z, then 0.6 apart along x.
    EXPECT_EQ(Query(0, 0, 3.4, 2.0), (std::set<intptr_t>{1}));
    EXPECT_EQ(Query(3.6, 0, 0, 2.0), (std::set<intptr_t>{}));
}

// Truncation sends both -7.5 / 8 and 7.5 / 8 to cell 0, which therefore spans -8 to 8, twice the
// width of the others. Sharing a bucket must not mean sharing a result: the centres are 15 apart
// and each small query reaches only 1.1.
TEST_F(SpatialHashTest, CentresAroundZeroShareACell) {
    V3DHASHITEM* a = Insert(-7.5, 3, 0, 0.5, 1);
    V3DHASHITEM* b = Insert(7.5, 3, 0, 0.5, 2);
    EXPECT_EQ(a->bucket, b->bucket);
    EXPECT_EQ(Query(-7.5, 3, 0, 0.1), (std::set<intptr_t>{1}));
    EXPECT_EQ(Query(7.5, 3, 0, 0.1), (std::set<intptr_t>{2}));
    // x -9 truncates to cell -1, so the query has to look into the neighbouring cell 0: the
    // distance is 1.5 and the reach 0.5 + 1.0 + 0.5 = 2.
    EXPECT_EQ(Query(-9, 3, 0, 1.0), (std::set<intptr_t>{1}));
}

// One inserted sphere as the brute-force search sees it. It must be changed together with the
// hash, and item becomes null on removal so that the search skips it.
struct Ball {
    double x, y, z, r;
    intptr_t id;
    V3DHASHITEM* item;
};

// The comparison is strict, so a gap of exactly 0.5 is no hit.
bool Overlap3(const Ball& b, const V3DHASHSPHERE& q) {
    double dx = b.x - q.x, dy = b.y - q.y, dz = b.z - q.z, reach = b.r + q.radius + 0.5;
    return reach * reach > dx * dx + dy * dy + dz * dz;
}
// Ignores z, so for the same query its hits include all of Overlap3's.
bool Overlap2(const Ball& b, const V3DHASHSPHERE& q) {
    double dx = b.x - q.x, dy = b.y - q.y, reach = b.r + q.radius + 0.5;
    return reach * reach > dx * dx + dy * dy;
}

TEST_F(SpatialHashTest, QueriesMatchBruteForce) {
    // The fixed seed makes a failure repeatable with the same standard library; the distributions
    // may give other numbers in another one.
    std::mt19937 rng(42);
    std::uniform_real_distribution<double> pos(-3000, 3000), height(-50, 50), small(0, 4), large(0, 400);
    std::vector<Ball> balls;
    for (int i = 0; i < 3000; ++i) {
        // Every tenth ball draws a radius up to 400, which reaches as far as level 9 (limit 512);
        // the others stay on levels 0 to 2. A braced list is evaluated left to right, so the order
        // of the draws is fixed.
        Ball b{pos(rng), pos(rng), height(rng), i % 10 == 0 ? large(rng) : small(rng), i + 1, nullptr};
        b.item = Insert(b.x, b.y, b.z, b.r, b.id);
        ASSERT_NE(b.item, nullptr);
        balls.push_back(b);
    }
    // Draws from the shared generator, so the second phase asks other queries than the first.
    auto check = [&](const char* phase) {
        std::vector<V3DHASHITEM*> out(4096);
        for (int q = 0; q < 80; ++q) {
            // Dividing by 4 keeps the query centres within 750 of the origin, well inside the
            // populated field. Every fourth query has a radius up to 400, the rest up to 40.
            V3DHASHSPHERE s{pos(rng) / 4, pos(rng) / 4, height(rng), q % 4 == 0 ? large(rng) : small(rng) * 10, 0};
            std::set<intptr_t> want3, want2;
            for (const Ball& b : balls) {
                if (!b.item)
                    continue;
                if (Overlap3(b, s))
                    want3.insert(b.id);
                if (Overlap2(b, s))
                    want2.insert(b.id);
            }
            std::set<intptr_t> got;
            int n = V3D_SpatialHashQuery(hash_, &s, out.data(), int(out.size()), 0);
            for (int i = 0; i < n; ++i)
                got.insert(reinterpret_cast<intptr_t>(out[size_t(i)]->data));
            ASSERT_EQ(got, want3) << phase << " query " << q;
            got.clear();
            // The exhaustive variant must find the same set while walking the whole bucket table,
            // which the visited count below confirms.
            n = V3D_SpatialHashQueryAll(hash_, &s, out.data(), int(out.size()), 0);
            for (int i = 0; i < n; ++i)
                got.insert(reinterpret_cast<intptr_t>(out[size_t(i)]->data));
            ASSERT_EQ(got, want3) << phase << " query-all " << q;
            EXPECT_EQ(V3D_SpatialHashLastVisited(hash_), V3D_HASH_BUCKETS);
            got.clear();
            n = V3D_SpatialHashQuery2D(hash_, &s);
            // The 2D query leaves its hits in an array the caller doesn't supply and keeps the
            // lock, so the ids are copied out before Unlock.
            V3DHASHITEM** results = V3D_SpatialHashResults();
            for (int i = 0; i < n; ++i)
                got.insert(reinterpret_cast<intptr_t>(results[i]->data));
            V3D_SpatialHashUnlock(hash_);
            // Unlocking comes before this ASSERT, which returns on failure and would otherwise
            // leave the lock held. It leaves only the lambda; the test itself goes on.
            ASSERT_EQ(got, want2) << phase << " 2D query " << q;
        }
    };
    check("inserted");
    // Move a third (some to new radii and levels), remove another third.
    for (size_t i = 0; i < balls.size(); ++i) {
        Ball& b = balls[i];
        // Of the moved balls, those with an even index (0, 6, 12, ...) also get a new radius. The
        // item pointer stays valid through the update.
        if (i % 3 == 0) {
            b.x += small(rng) * 3;
            b.y -= large(rng);
            if (i % 2 == 0)
                b.r = large(rng);
            V3DHASHSPHERE s{b.x, b.y, b.z, b.r, 0};
            ASSERT_EQ(V3D_SpatialHashUpdate(b.item, hash_, &s), 1);
        } else if (i % 3 == 1) {
            V3D_SpatialHashRemove(b.item, hash_);
            b.item = nullptr;
        }
    }
    // Of the 3000 balls, the 1000 with i % 3 == 1 were removed.
    EXPECT_EQ(V3D_SpatialHashCount(hash_), 2000);
    check("changed");
    EXPECT_FALSE(V3D_SpatialHashIsBusy(hash_));
}

// All ten centres lie within 0.9 of the query's, inside the reach of 2, so only the maximum of 1
// can end the search. The examined count of 1 shows that it stopped at the first hit.
TEST_F(SpatialHashTest, MaximumCountStopsTheQuery) {
    for (int i = 0; i < 10; ++i)
        Insert(i * 0.1, 0, 0, 0.5, i + 1);
    V3DHASHSPHERE s{0, 0, 0, 1, 0};
    V3DHASHITEM* out[2] = {nullptr, nullptr};
    EXPECT_EQ(V3D_SpatialHashQuery(hash_, &s, out, 1, 0), 1);
    EXPECT_EQ(out[1], nullptr);
    EXPECT_EQ(V3D_SpatialHashLastExamined(hash_), 1);
}

TEST_F(SpatialHashTest, UpdateKeepsChainWithinACellAndRefusesUnplaceableRadius) {
    V3DHASHITEM* a = Insert(1, 1, 0, 0.5, 1);
    V3DHASHITEM* b = Insert(2, 2, 0, 0.5, 2);  // same cell: b heads the chain, a follows
    ASSERT_EQ(a->bucket, b->bucket);
    ASSERT_EQ(b->next, a);
    // The radius is unchanged and 3 / 8 is still cell 0, so the update rewrites the fields in
    // place and a stays behind b.
    V3DHASHSPHERE moved{3, 3, 5, 0.5, 99};
    ASSERT_EQ(V3D_SpatialHashUpdate(a, hash_, &moved), 1);
    EXPECT_EQ(b->next, a);
    EXPECT_EQ(a->prev, b);
    EXPECT_EQ(a->value, 99u);
    EXPECT_EQ(a->z, 5);
    // Far away: a new bucket, found there and no longer at the old place.
    V3DHASHSPHERE far{500, -300, 0, 0.5, 0};
    ASSERT_EQ(V3D_SpatialHashUpdate(a, hash_, &far), 1);
    // A query radius of 0 still hits, through the item's own 0.5 and the 0.5 tolerance.
    EXPECT_EQ(Query(500, -300, 0, 0), (std::set<intptr_t>{1}));
    EXPECT_EQ(Query(3, 3, 5, 0), (std::set<intptr_t>{}));
    // A radius that fits no level leaves the item as it was.
    V3DHASHSPHERE huge{0, 0, 0, 1e30, 0};
    EXPECT_EQ(V3D_SpatialHashUpdate(a, hash_, &huge), 0);
    EXPECT_EQ(Query(500, -300, 0, 0), (std::set<intptr_t>{1}));
    EXPECT_EQ(V3D_SpatialHashCount(hash_), 2);
    // A bigger radius moves it up a level.
    V3DHASHSPHERE big{500, -300, 0, 30, 0};
    ASSERT_EQ(V3D_SpatialHashUpdate(a, hash_, &big), 1);
    // 30 exceeds level 4's limit of 16 and fits level 5's limit of 32, which leaves only b on
    // level 0.
    EXPECT_EQ(a->level, 5);
    EXPECT_EQ(hash_->levelCounts[0], 1);
    // The point is 30 from the centre, within the reach of 30 + 0 + 0.5.
    EXPECT_EQ(Query(530, -300, 0, 0), (std::set<intptr_t>{1}));
}

// An update with a new radius leaves the hash as removing the item and inserting it again would: the same chains in
// the same order, the same level counts. Items 1..3 start in one level-0 cell (chain 3, 2, 1).
TEST_F(SpatialHashTest, RadiusUpdateMatchesRemoveAndInsert) {
    // One step applied to both hashes. The rows build on each other, so their names hold only in
    // this order: the second turns the chain into 1, 3, 2, which is why index 1 (id 2) is the tail
    // in the third.
    struct Row {
        const char* name;
        int item;  // 0..2
        double x, y, r;
    };
    const Row rows[] = {
        {"the chain's head, same level and cell", 2, 1, 1, 0.7},
        {"inside the chain, same level and cell: to the head", 0, 2, 2, 0.9},
        {"the chain's tail, same level and cell", 1, 3, 3, 0.2},
        {"same level, another cell", 1, 40, 40, 0.4},
        {"alone in its cell, same level", 1, 41, 41, 0.6},
        {"up a level, same place", 1, 41, 41, 1.5},
        {"same level 1, back into the first cell", 1, 1, 1, 1.8},
        {"up a level, into that chain", 2, 2, 2, 1.2},
        {"down a level, out of the chain's tail", 1, 2, 2, 0.1},
        {"the last item of a level leaves it", 2, 3, 3, 0.3},
    };
    V3DSPATIALHASH* reference = V3D_SpatialHashCreate(8.0f);
    V3DHASHITEM* updated[3];
    V3DHASHITEM* reinserted[3];
    for (int i = 0; i < 3; ++i) {
        updated[i] = Insert(1 + i, 1 + i, 0, 0.5, i + 1);
        const V3DHASHSPHERE s{1.0 + i, 1.0 + i, 0, 0.5, 0};
        reinserted[i] = V3D_SpatialHashInsert(&s, reference, reinterpret_cast<void*>(intptr_t(i + 1)));
    }
    // Lists the non-empty buckets in table order, each as its negated index followed by the ids
    // from head to tail. The two hashes own different items, so ids are compared and not
    // addresses. Ids start at 1, so an index entry (0 or less) can't pass for one.
    auto chains = [](const V3DSPATIALHASH* hash) {
        std::vector<std::vector<intptr_t>> out;
        for (int b = 0; b < V3D_HASH_BUCKETS; ++b)
            if (hash->buckets[b]) {
                out.push_back({-b});
                for (const V3DHASHITEM* item = hash->buckets[b]; item; item = item->next)
                    out.back().push_back(reinterpret_cast<intptr_t>(item->data));
            }
        return out;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const V3DHASHSPHERE s{row.x, row.y, 0, row.r, 0};
        ASSERT_EQ(V3D_SpatialHashUpdate(updated[row.item], hash_, &s), 1);
        V3D_SpatialHashRemove(reinserted[row.item], reference);
        // Removal ends the use of the old pointer, so the reference side stores the new one, while
        // updated[] keeps its pointers throughout.
        reinserted[row.item] = V3D_SpatialHashInsert(&s, reference, reinterpret_cast<void*>(intptr_t(row.item + 1)));
        EXPECT_EQ(chains(hash_), chains(reference));
        EXPECT_EQ(hash_->occupied, reference->occupied);
        EXPECT_TRUE(std::equal(hash_->levelCounts, hash_->levelCounts + V3D_HASH_LEVELS, reference->levelCounts));
        EXPECT_EQ(updated[row.item]->radius, row.r);
    }
    V3D_SpatialHashDestroy(reference);
}

TEST_F(SpatialHashTest, ClearKeepsTheRefreshRing) {
    for (int i = 0; i < 50; ++i)
        Insert(i * 10.0, 0, 0, 1, i + 1);
    // Centres 10 apart in cells of 8 fall into 50 different cells, 0 to 61, whose buckets don't
    // collide.
    EXPECT_EQ(V3D_SpatialHashUsedBuckets(hash_), 50);
    Query(0, 0, 0, 5);
    Query(0, 0, 0, 5);
    int ring = hash_->refreshPosition;
    // Each of the two queries moved the ring on by one.
    EXPECT_EQ(ring, 2);
    V3D_SpatialHashClear(hash_);
    EXPECT_EQ(V3D_SpatialHashCount(hash_), 0);
    EXPECT_EQ(V3D_SpatialHashUsedBuckets(hash_), 0);
    EXPECT_EQ(V3D_SpatialHashLastExamined(hash_), 0);
    EXPECT_EQ(hash_->refreshPosition, ring);
    EXPECT_TRUE(Query(0, 0, 0, 1000).empty());
    EXPECT_NE(Insert(3, 3, 3, 1, 7), nullptr);
    EXPECT_EQ(Query(3, 3, 3, 0), (std::set<intptr_t>{7}));
}

// A hash made in the block of one just destroyed (items, stamps, a moved refresh ring and a stamp near its wrap left
// in it) starts as empty as one made in fresh memory.
TEST_F(SpatialHashTest, AHashMadeAfterAnotherWasDestroyedStartsEmpty) {
    for (int i = 0; i < 50; ++i)
        Insert(i * 10.0, 0, 0, 1, i + 1);
    Query(0, 0, 0, 300);
    hash_->queryStamp = 0xFFFFFFF0u;
    V3D_SpatialHashDestroy(hash_);
    // Stored in hash_ again, so TearDown frees the new hash and not the destroyed one.
    hash_ = V3D_SpatialHashCreate(16.0f);
    ASSERT_NE(hash_, nullptr);
    EXPECT_EQ(hash_->baseCellSize, 16.0f);
    EXPECT_EQ(hash_->cellSizes[1], 32.0f);
    EXPECT_EQ(V3D_SpatialHashCount(hash_), 0);
    EXPECT_EQ(V3D_SpatialHashUsedBuckets(hash_), 0);
    EXPECT_EQ(hash_->queryStamp, 0u);
    EXPECT_EQ(hash_->refreshPosition, 0);
    EXPECT_EQ(std::count(std::begin(hash_->stamps), std::end(hash_->stamps), 0u), V3D_HASH_BUCKETS);
    EXPECT_TRUE(Query(0, 0, 0, 1000).empty());
    EXPECT_NE(Insert(3, 3, 3, 1, 7), nullptr);
    EXPECT_EQ(Query(3, 3, 3, 0), (std::set<intptr_t>{7}));
}

TEST_F(SpatialHashTest, StampWrapAroundStaysCorrect) {
    Insert(0, 0, 0, 1, 1);
    Insert(100, 0, 0, 1, 2);
    // The counter stands 16 steps before wrapping to 0, and the loop makes 80 queries. An old
    // stamp that equalled a reused value could make a bucket look already visited and lose its
    // item.
    hash_->queryStamp = 0xFFFFFFF0u;
    for (int i = 0; i < 40; ++i) {
        ASSERT_EQ(Query(0, 0, 0, 1), (std::set<intptr_t>{1})) << i;
        ASSERT_EQ(Query(100, 0, 0, 1), (std::set<intptr_t>{2})) << i;
    }
}

TEST_F(SpatialHashTest, HugeQueryRadiusFinishes) {
    for (int i = 0; i < 100; ++i)
        Insert(i * 37.0 - 1800, i * -11.0, 0, 0.25, i + 1);
    // A radius of 1e9 spans 250 million level-0 cells along an axis, so the search must not walk
    // them one by one.
    EXPECT_EQ(Query(0, 0, 0, 1e9).size(), 100u);
    // Far coordinates share the outermost cell instead of overflowing the index.
    Insert(1e15, -1e15, 0, 0.5, 500);
    // 1e15 / 8 is 1.25e14, beyond a 32-bit index; insert and query must limit it alike to meet in
    // the same bucket.
    EXPECT_EQ(Query(1e15, -1e15, 0, 0), (std::set<intptr_t>{500}));
}

TEST_F(SpatialHashTest, KeepLockHoldsUntilUnlock) {
    Insert(0, 0, 0, 1, 1);
    V3DHASHSPHERE s{0, 0, 0, 1, 0};
    V3DHASHITEM* out[4];
    // The last argument, 1, keeps the lock after the query has returned.
    EXPECT_EQ(V3D_SpatialHashQuery(hash_, &s, out, 4, 1), 1);
    EXPECT_TRUE(V3D_SpatialHashIsBusy(hash_));
    V3D_SpatialHashUnlock(hash_);
    EXPECT_FALSE(V3D_SpatialHashIsBusy(hash_));
    // This call has no such argument: it holds the lock until Unlock.
    EXPECT_EQ(V3D_SpatialHashQuery2D(hash_, &s), 1);
    EXPECT_TRUE(V3D_SpatialHashIsBusy(hash_));
    V3D_SpatialHashUnlock(hash_);
    EXPECT_FALSE(V3D_SpatialHashIsBusy(hash_));
}

TEST_F(SpatialHashTest, NullArguments) {
    V3DHASHSPHERE s{0, 0, 0, 1, 0};
    EXPECT_EQ(V3D_SpatialHashInsert(nullptr, hash_, nullptr), nullptr);
    EXPECT_EQ(V3D_SpatialHashInsert(&s, nullptr, nullptr), nullptr);
    EXPECT_EQ(V3D_SpatialHashQuery(nullptr, &s, nullptr, 1, 1), 0);
    EXPECT_EQ(V3D_SpatialHashQuery2D(hash_, nullptr), 0);
    // The refused query above must not have taken the lock, since a caller who gets 0 for a null
    // sphere has no results to release.
    EXPECT_FALSE(V3D_SpatialHashIsBusy(hash_));
    EXPECT_EQ(V3D_SpatialHashCount(nullptr), 0);
    EXPECT_EQ(V3D_SpatialHashLastVisited(nullptr), 0);
    EXPECT_EQ(V3D_SpatialHashCreate(0.0f), nullptr);
    EXPECT_EQ(V3D_SpatialHashCreate(-1.0f), nullptr);
}

}  // namespace
