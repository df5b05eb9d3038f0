// Tests of the rectangle quadtree: root mode, splits, growth, removal, moves, queries and its lock.
#include "core/quadtree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "core/alloc.h"
#include "core/mutex.h"

namespace {

class QuadTreeTest : public testing::Test {
protected:
    void SetUp() override {
        V3D_QuadTreeSystemInit();
        tree_ = V3D_QuadTreeCreate();
        ASSERT_NE(tree_, nullptr);
    }
    void TearDown() override {
        V3D_QuadTreeDestroy(tree_);
        SoundEmitterTree = nullptr;
        V3D_QuadTreeSystemShutdown();
    }
    int Insert(float x0, float y0, float x1, float y1, intptr_t id) {
        const float mn[2] = {x0, y0}, mx[2] = {x1, y1};
        return V3D_QuadTreeInsert(tree_, mn, mx, reinterpret_cast<void*>(id));
    }
    // The ids reported for a query rectangle, in report order.
    std::vector<intptr_t> Query(float x0, float y0, float x1, float y1) {
        const float mn[2] = {x0, y0}, mx[2] = {x1, y1};
        std::vector<intptr_t> out;
        V3D_QuadTreeQuery(tree_, mn, mx, Collect, &out);
        return out;
    }
    static int Collect(void* data, V3DQUADITEM*, const float*, void* user) {
        static_cast<std::vector<intptr_t>*>(user)->push_back(reinterpret_cast<intptr_t>(data));
        return 0;
    }
    void InsertCorners() {
        ASSERT_EQ(Insert(0, 0, 1, 1, 1), 1);
        ASSERT_EQ(Insert(9, 9, 10, 10, 2), 1);
        ASSERT_EQ(Insert(0, 9, 1, 10, 3), 1);
        ASSERT_EQ(Insert(9, 0, 10, 1, 4), 1);
    }
    V3DQUADTREE* tree_ = nullptr;
};

TEST_F(QuadTreeTest, FourItemsInRootThenSplit) {
    InsertCorners();
    ASSERT_NE(tree_->root, nullptr);
    EXPECT_EQ(tree_->root->count, 4);
    for (V3DQUADNODE* c : tree_->root->child)
        EXPECT_EQ(c, nullptr);
    EXPECT_EQ(tree_->minX, 0);
    EXPECT_EQ(tree_->minY, 0);
    EXPECT_EQ(tree_->maxX, 10);
    EXPECT_EQ(tree_->maxY, 10);
    // The fifth straddles the centre (5, 5): it stays in the root, the corners go to their quarters.
    ASSERT_EQ(Insert(4, 4, 6, 6, 5), 1);
    EXPECT_EQ(tree_->root->count, 1);
    EXPECT_EQ(tree_->root->head->data, reinterpret_cast<void*>(5));
    const intptr_t expected[4] = {1, 3, 4, 2};  // low-low, low-high, high-low, high-high
    for (int i = 0; i < 4; ++i) {
        ASSERT_NE(tree_->root->child[i], nullptr) << i;
        EXPECT_EQ(tree_->root->child[i]->count, 1);
        EXPECT_EQ(tree_->root->child[i]->head->data, reinterpret_cast<void*>(expected[i]));
    }
    // Root items first, then children 0..3.
    EXPECT_EQ(Query(0, 0, 10, 10), (std::vector<intptr_t>{5, 1, 3, 4, 2}));
}

TEST_F(QuadTreeTest, GrowsUntilTheItemFits) {
    InsertCorners();
    // Max corner (26, 6): right and down, twice: (0,-10)-(20,10), then (0,-30)-(40,10).
    ASSERT_EQ(Insert(25, 5, 26, 6, 6), 1);
    EXPECT_EQ(tree_->minX, 0);
    EXPECT_EQ(tree_->minY, -30);
    EXPECT_EQ(tree_->maxX, 40);
    EXPECT_EQ(tree_->maxY, 10);
    ASSERT_NE(tree_->root->child[1], nullptr);
    ASSERT_NE(tree_->root->child[1]->child[1], nullptr);
    EXPECT_EQ(tree_->root->child[1]->child[1]->count, 4);
    EXPECT_EQ(Query(24, 4, 25, 5), (std::vector<intptr_t>{6}));
    EXPECT_EQ(Query(9.5f, 9.5f, 9.5f, 9.5f), (std::vector<intptr_t>{2}));
}

TEST_F(QuadTreeTest, FixedTreeRefusesOutsideAndKeepsBounds) {
    tree_->fixedBounds = 1;
    tree_->maxX = tree_->maxY = 100;
    EXPECT_EQ(Insert(150, 0, 151, 1, 1), 0);
    EXPECT_EQ(tree_->root, nullptr);
    ASSERT_EQ(Insert(10, 10, 11, 11, 2), 1);
    EXPECT_EQ(tree_->maxX, 100);
    EXPECT_EQ(tree_->minX, 0);
    EXPECT_EQ(Insert(-1, 0, 1, 1, 3), 0);
    // A fixed tree files items by its bounds from the first one on.
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(Insert(60.f + i, 60, 61.f + i, 61, 10 + i), 1);
    // The root split at (50, 50) after five items, then its quarter (50..100) at (75, 75).
    EXPECT_EQ(tree_->root->child[0]->count, 1);
    ASSERT_NE(tree_->root->child[3], nullptr);
    ASSERT_NE(tree_->root->child[3]->child[0], nullptr);
    EXPECT_EQ(tree_->root->child[3]->child[0]->count, 5);
}

TEST_F(QuadTreeTest, TouchingEdgesOverlap) {
    InsertCorners();
    EXPECT_EQ(Query(1, 1, 2, 2), (std::vector<intptr_t>{1}));
    EXPECT_EQ(Query(1.01f, 1.01f, 2, 2), (std::vector<intptr_t>{}));
    const float point[2] = {10, 0};
    std::vector<intptr_t> out;
    V3D_QuadTreeQueryPoint(tree_, point, Collect, &out);
    EXPECT_EQ(out, (std::vector<intptr_t>{4}));
    out.clear();
    V3D_QuadTreeQueryAll(tree_, Collect, &out);
    EXPECT_EQ(out.size(), 4u);
    V3D_QuadTreeQueryRect(tree_, nullptr, point, Collect, &out);
    V3D_QuadTreeQueryRect(tree_, point, point, nullptr, &out);
    EXPECT_EQ(out.size(), 4u);
}

TEST_F(QuadTreeTest, CallbackFlags) {
    InsertCorners();
    ASSERT_EQ(Insert(4, 4, 6, 6, 5), 1);
    int calls = 0;
    const float mn[2] = {0, 0}, mx[2] = {10, 10};
    V3D_QuadTreeQuery(
        tree_, mn, mx,
        [](void*, V3DQUADITEM*, const float* max, void* user) {
            EXPECT_EQ(max[0], 6);  // the root item is reported first, with its max corner
            ++*static_cast<int*>(user);
            return int(V3D_QUADTREE_STOP);
        },
        &calls);
    EXPECT_EQ(calls, 1);
    calls = 0;
    V3D_QuadTreeQuery(
        tree_, mn, mx,
        [](void*, V3DQUADITEM*, const float*, void* user) {
            ++*static_cast<int*>(user);
            return int(V3D_QUADTREE_REMOVE);
        },
        &calls);
    EXPECT_EQ(calls, 5);
    EXPECT_TRUE(Query(0, 0, 10, 10).empty());
}

TEST_F(QuadTreeTest, RemoveMatchesWithinTolerance) {
    ASSERT_EQ(Insert(1, 1, 2, 2, 7), 1);
    ASSERT_EQ(Insert(3, 3, 4, 4, 8), 1);
    const float far[2] = {1.02f, 1}, near[2] = {1.009f, 1}, mx[2] = {2, 2};
    EXPECT_EQ(V3D_QuadTreeRemove(tree_, far, mx, reinterpret_cast<void*>(7)), 0);
    EXPECT_EQ(V3D_QuadTreeRemove(tree_, near, mx, reinterpret_cast<void*>(8)), 0);  // wrong data
    EXPECT_EQ(V3D_QuadTreeRemove(tree_, near, mx, reinterpret_cast<void*>(7)), 1);
    // The root is refitted to what is left.
    EXPECT_EQ(tree_->minX, 3);
    EXPECT_EQ(tree_->maxX, 4);
    const float mn2[2] = {3, 3}, mx2[2] = {4, 4};
    EXPECT_EQ(V3D_QuadTreeRemove(tree_, mn2, mx2, reinterpret_cast<void*>(8)), 1);
    EXPECT_EQ(tree_->root, nullptr);
}

TEST_F(QuadTreeTest, RemoveCollapsesSmallSubtrees) {
    InsertCorners();
    ASSERT_EQ(Insert(4, 4, 6, 6, 5), 1);
    const float mn[2] = {0, 0}, mx[2] = {1, 1};
    ASSERT_EQ(V3D_QuadTreeRemove(tree_, mn, mx, reinterpret_cast<void*>(1)), 1);
    // Four items are left below the root: they come back into it and the children go.
    EXPECT_EQ(tree_->root->count, 4);
    for (V3DQUADNODE* c : tree_->root->child)
        EXPECT_EQ(c, nullptr);
    EXPECT_EQ(tree_->minX, 0);
    EXPECT_EQ(tree_->maxX, 10);
}

TEST_F(QuadTreeTest, SoundEmitterTreeRemove) {
    ASSERT_EQ(Insert(1, 1, 2, 2, 7), 1);
    const float mn[2] = {1, 1}, mx[2] = {2, 2};
    EXPECT_EQ(V3D_QuadTreeRemove(mn, mx, reinterpret_cast<void*>(7)), 0);
    SoundEmitterTree = tree_;
    EXPECT_EQ(V3D_QuadTreeRemove(mn, mx, reinterpret_cast<void*>(7)), 1);
}

TEST_F(QuadTreeTest, MoveInsideAndOutside) {
    InsertCorners();
    ASSERT_EQ(Insert(4, 4, 6, 6, 5), 1);
    const float oldMin[2] = {0, 0}, oldMax[2] = {1, 1};
    const float newMin[2] = {8, 8}, newMax[2] = {8.5f, 8.5f};
    ASSERT_EQ(V3D_QuadTreeMove(tree_, oldMin, oldMax, newMin, newMax, reinterpret_cast<void*>(1)), 1);
    EXPECT_EQ(Query(0, 0, 1, 1), (std::vector<intptr_t>{}));
    EXPECT_EQ(Query(8, 8, 8, 8), (std::vector<intptr_t>{1}));
    EXPECT_EQ(V3D_QuadTreeMove(tree_, oldMin, oldMax, newMin, newMax, reinterpret_cast<void*>(1)), 0);
    // Outside the bounds the item is inserted anew and the tree grows.
    const float outMin[2] = {-30, 2}, outMax[2] = {-29, 3};
    ASSERT_EQ(V3D_QuadTreeMove(tree_, newMin, newMax, outMin, outMax, reinterpret_cast<void*>(1)), 1);
    EXPECT_LE(tree_->minX, -30);
    EXPECT_EQ(Query(-30, 2, -30, 2), (std::vector<intptr_t>{1}));
    EXPECT_EQ(Query(0, 0, 10, 10).size(), 4u);
}

TEST_F(QuadTreeTest, MatchesBruteForce) {
    struct Box {
        float x0, y0, x1, y1;
        intptr_t id;
        bool live;
    };
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> pos(-500, 500), size(0, 40);
    std::vector<Box> boxes;
    for (int i = 0; i < 600; ++i) {
        float x = pos(rng), y = pos(rng);
        boxes.push_back({x, y, x + size(rng), y + size(rng), i + 1, true});
        ASSERT_EQ(Insert(boxes.back().x0, boxes.back().y0, boxes.back().x1, boxes.back().y1, i + 1), 1);
    }
    auto check = [&] {
        for (int q = 0; q < 60; ++q) {
            float x = pos(rng), y = pos(rng), w = size(rng) * 3, h = size(rng) * 3;
            std::vector<intptr_t> got = Query(x, y, x + w, y + h);
            std::multiset<intptr_t> gotSet(got.begin(), got.end()), want;
            for (const Box& b : boxes) {
                if (b.live && b.x0 <= x + w && b.x1 >= x && b.y0 <= y + h && b.y1 >= y)
                    want.insert(b.id);
            }
            ASSERT_EQ(gotSet, want) << q;
        }
    };
    check();
    for (size_t i = 0; i < boxes.size(); i += 2) {
        const float mn[2] = {boxes[i].x0, boxes[i].y0}, mx[2] = {boxes[i].x1, boxes[i].y1};
        ASSERT_EQ(V3D_QuadTreeRemove(tree_, mn, mx, reinterpret_cast<void*>(boxes[i].id)), 1) << i;
        boxes[i].live = false;
    }
    check();
    for (size_t i = 1; i < boxes.size(); i += 4) {
        Box& b = boxes[i];
        const float mn[2] = {b.x0, b.y0}, mx[2] = {b.x1, b.y1};
        float dx = pos(rng), dy = pos(rng);
        const float nmn[2] = {b.x0 + dx, b.y0 + dy}, nmx[2] = {b.x1 + dx, b.y1 + dy};
        ASSERT_EQ(V3D_QuadTreeMove(tree_, mn, mx, nmn, nmx, reinterpret_cast<void*>(b.id)), 1) << i;
        b = {nmn[0], nmn[1], nmx[0], nmx[1], b.id, true};
    }
    check();
}

// Counts, over the subtree, the items a node with children holds although they lie wholly inside one of its
// quarters (they would belong one level down), and the largest such count of one node. (A childless node holds what
// its parent's split handed it until an insert of its own splits it.)
void CountMisplaced(const V3DQUADNODE* node, float x0, float y0, float x1, float y1, int* total, int* worst) {
    const float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    int here = 0;
    const bool split = node->child[0] || node->child[1] || node->child[2] || node->child[3];
    for (const V3DQUADITEM* item = node->head; item && split; item = item->next)
        here += !((item->minX < cx && cx < item->maxX) || (item->minY < cy && cy < item->maxY));
    *total += here;
    *worst = std::max(*worst, here);
    for (int i = 0; i < 4; ++i)
        if (node->child[i])
            CountMisplaced(node->child[i], i < 2 ? x0 : cx, (i & 1) ? cy : y0, i < 2 ? cx : x1, (i & 1) ? y1 : cy,
                           total, worst);
}

TEST_F(QuadTreeTest, ItemsOfEmptyQuartersGoDownAfterGrowthAndAnEarlierSplit) {
    // A lattice inserted row by row grows the root again and again, each time into quarters that had no items when
    // their node split: the later items still go down into quarters of their own instead of piling up above.
    constexpr int kSide = 60;
    for (int i = 0; i < kSide * kSide; ++i) {
        const float x = float(i % kSide) * 10 + 1, y = float(i / kSide) * 10 + 1;
        ASSERT_EQ(Insert(x, y, x + 3, y + 3, i + 1), 1) << i;
    }
    int misplaced = 0, worst = 0;
    CountMisplaced(tree_->root, tree_->minX, tree_->minY, tree_->maxX, tree_->maxY, &misplaced, &worst);
    EXPECT_LE(worst, 4);
    EXPECT_LT(misplaced, kSide * kSide / 20);
    // Every item is found where the queries and the removal look for it.
    for (int i = 0; i < kSide * kSide; ++i) {
        const float x = float(i % kSide) * 10 + 1, y = float(i / kSide) * 10 + 1;
        ASSERT_EQ(Query(x + 1, y + 1, x + 1, y + 1), (std::vector<intptr_t>{i + 1})) << i;
    }
    for (int i = 0; i < kSide * kSide; ++i) {
        const float x = float(i % kSide) * 10 + 1, y = float(i / kSide) * 10 + 1;
        const float mn[2] = {x, y}, mx[2] = {x + 3, y + 3};
        ASSERT_EQ(V3D_QuadTreeRemove(tree_, mn, mx, reinterpret_cast<void*>(intptr_t(i + 1))), 1) << i;
    }
    EXPECT_EQ(tree_->root, nullptr);
}

TEST_F(QuadTreeTest, ManyItemsAtOnePoint) {
    // Points give bounds of zero size, and identical points can never be told apart by splitting.
    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ(Insert(5, 5, 5, 5, i + 1), 1);
    ASSERT_EQ(Insert(100, -100, 100, -100, 9999), 1);
    EXPECT_EQ(Query(5, 5, 5, 5).size(), 2000u);
    EXPECT_EQ(Query(100, -100, 100, -100), (std::vector<intptr_t>{9999}));
}

// The reference order of a query: every node's list walked from head to tail, nodes in pre-order (children 0 to 3),
// read from the lists alone.
void ListWalk(const V3DQUADNODE* node, float x0, float y0, float x1, float y1, const float* q,
              std::vector<intptr_t>* out) {
    if (!node || x0 > q[2] || x1 < q[0] || y0 > q[3] || y1 < q[1])
        return;
    for (const V3DQUADITEM* item = node->head; item; item = item->next)
        if (item->minX <= q[2] && item->maxX >= q[0] && item->minY <= q[3] && item->maxY >= q[1])
            out->push_back(reinterpret_cast<intptr_t>(item->data));
    const float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    for (int i = 0; i < 4; ++i)
        ListWalk(node->child[i], i < 2 ? x0 : cx, (i & 1) ? cy : y0, i < 2 ? cx : x1, (i & 1) ? y1 : cy, q, out);
}

// Queries answer from the nodes' contiguous copies of their lists: after every kind of change (inserts that split
// and grow, removals, moves in place and across nodes, items a callback removes mid-query, queries made from a
// callback, no memory for a copy) they report exactly what the lists hold, in the lists' order.
TEST_F(QuadTreeTest, QueriesReportTheListsInTheirOrder) {
    // Wide boxes on a lattice straddle the centre lines at every level, so the upper nodes hold long lists.
    std::mt19937 rng(77);
    std::uniform_real_distribution<float> jitter(0, 300);
    struct Box {
        float x0, y0, x1, y1;
    };
    std::vector<Box> boxes;
    std::vector<bool> live(1200, false);
    for (int i = 0; i < 1200; ++i) {
        const float x = float(i % 30) * 100 + jitter(rng), y = float(i / 30) * 100 + jitter(rng);
        boxes.push_back({x, y, x + 130 + jitter(rng), y + 130 + jitter(rng)});
    }
    auto insert = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            ASSERT_EQ(Insert(boxes[i].x0, boxes[i].y0, boxes[i].x1, boxes[i].y1, i + 1), 1) << i;
            live[i] = true;
        }
    };
    auto reference = [&](const float* q) {
        std::vector<intptr_t> want;
        ListWalk(tree_->root, tree_->minX, tree_->minY, tree_->maxX, tree_->maxY, q, &want);
        return want;
    };
    auto check = [&](const char* phase) {
        std::uniform_real_distribution<float> at(-100, 3500), size(0, 400);
        for (int n = 0; n < 80; ++n) {
            const float x = at(rng), y = at(rng), w = n % 2 ? size(rng) : 0, h = n % 2 ? size(rng) : 0;
            const float q[4] = {x, y, x + w, y + h};
            ASSERT_EQ(Query(q[0], q[1], q[2], q[3]), reference(q)) << phase << " query " << n;
        }
    };
    auto remove = [&](int i) {
        const float mn[2] = {boxes[i].x0, boxes[i].y0}, mx[2] = {boxes[i].x1, boxes[i].y1};
        ASSERT_EQ(V3D_QuadTreeRemove(tree_, mn, mx, reinterpret_cast<void*>(intptr_t(i + 1))), 1) << i;
        live[i] = false;
    };
    auto move = [&](int i, float dx, float dy) {
        if (!live[i])
            return;
        Box& b = boxes[i];
        const float mn[2] = {b.x0, b.y0}, mx[2] = {b.x1, b.y1};
        b = {b.x0 + dx, b.y0 + dy, b.x1 + dx, b.y1 + dy};
        const float nmn[2] = {b.x0, b.y0}, nmx[2] = {b.x1, b.y1};
        ASSERT_EQ(V3D_QuadTreeMove(tree_, mn, mx, nmn, nmx, reinterpret_cast<void*>(intptr_t(i + 1))), 1) << i;
    };

    insert(0, 600);
    check("inserted");
    insert(600, 900);  // appended to lists the queries have already copied
    check("more inserted");
    for (int i = 0; i < 900; i += 7)
        remove(i);
    check("removed");
    for (int i = 1; i < 900; i += 11)
        move(i, i % 3 ? 0.5f : 900.0f, i % 2 ? -0.5f : 700.0f);  // small moves stay in their node
    check("moved");

    // A callback removing every other item it is shown: it is shown the reference order, and what it leaves is
    // what later queries find.
    {
        const float q[4] = {0, 0, 3500, 3500};
        const std::vector<intptr_t> want = reference(q);
        struct Seen {
            std::vector<intptr_t> ids;
        } seen;
        V3D_QuadTreeQuery(
            tree_, q, q + 2,
            [](void* data, V3DQUADITEM*, const float*, void* user) {
                auto* s = static_cast<Seen*>(user);
                s->ids.push_back(reinterpret_cast<intptr_t>(data));
                return s->ids.size() % 2 ? int(V3D_QUADTREE_REMOVE) : 0;
            },
            &seen);
        ASSERT_EQ(seen.ids, want);
        std::vector<intptr_t> left;
        for (size_t k = 0; k < want.size(); ++k) {
            if (k % 2)
                left.push_back(want[k]);
            else
                live[want[k] - 1] = false;
        }
        EXPECT_EQ(Query(q[0], q[1], q[2], q[3]), left);
        check("removed by a callback");
    }

    // A query made from a callback answers like any other, and the outer query goes on in order.
    {
        const float q[4] = {500, 500, 2500, 2500}, inner[4] = {1000, 900, 1400, 1600};
        struct Nested {
            V3DQUADTREE* tree;
            const float* inner;
            std::vector<intptr_t> outer, nested;
        } nested{tree_, inner, {}, {}};
        const std::vector<intptr_t> wantOuter = reference(q), wantNested = reference(inner);
        ASSERT_FALSE(wantNested.empty());
        V3D_QuadTreeQuery(
            tree_, q, q + 2,
            [](void* data, V3DQUADITEM*, const float*, void* user) {
                auto* n = static_cast<Nested*>(user);
                n->outer.push_back(reinterpret_cast<intptr_t>(data));
                if (n->outer.size() == 3)
                    V3D_QuadTreeQuery(n->tree, n->inner, n->inner + 2, Collect, &n->nested);
                return 0;
            },
            &nested);
        EXPECT_EQ(nested.outer, wantOuter);
        EXPECT_EQ(nested.nested, wantNested);
    }

    // A callback that removes an item of the list being read, further on (through the tree's own call, not the
    // callback's answer): it is not shown, the rest keep their order, and its freed record is not read again.
    {
        const float q[4] = {0, 0, 3500, 3500};
        const std::vector<intptr_t> want = reference(q);
        // All three from one node's list (the longest): the change lands in the copy being read.
        std::vector<intptr_t> list;
        std::function<void(const V3DQUADNODE*)> longest = [&](const V3DQUADNODE* node) {
            if (!node)
                return;
            std::vector<intptr_t> ids;
            for (const V3DQUADITEM* item = node->head; item; item = item->next)
                if (std::find(want.begin(), want.end(), reinterpret_cast<intptr_t>(item->data)) != want.end())
                    ids.push_back(reinterpret_cast<intptr_t>(item->data));
            if (ids.size() > list.size())
                list = ids;
            for (const V3DQUADNODE* child : node->child)
                longest(child);
        };
        longest(tree_->root);
        ASSERT_GT(list.size(), 3u);
        const intptr_t trigger = list[0], gone = list[list.size() - 1];
        struct Changes {
            intptr_t trigger;
            std::function<void()> once;
            std::vector<intptr_t> ids;
        } changes;
        changes.trigger = trigger;
        changes.once = [&] { remove(int(gone - 1)); };
        V3D_QuadTreeQuery(
            tree_, q, q + 2,
            [](void* data, V3DQUADITEM*, const float*, void* user) {
                auto* c = static_cast<Changes*>(user);
                c->ids.push_back(reinterpret_cast<intptr_t>(data));
                if (c->once && reinterpret_cast<intptr_t>(data) == c->trigger)
                    std::exchange(c->once, nullptr)();
                return 0;
            },
            &changes);
        std::vector<intptr_t> shown;
        for (intptr_t id : want)
            if (id != gone)
                shown.push_back(id);
        EXPECT_EQ(changes.ids, shown);
        check("changed by a callback");
    }

    // Without memory for the copies, the lists are walked and the answers stay the same. (The removals above left
    // free item records, so these inserts need no memory; the lists they lengthen outgrow their copies.)
    const V3DMallocFn saved = V3D_MallocHook;
    V3D_MallocHook = [](size_t) -> void* { return nullptr; };
    for (int i = 900; i < 1200; ++i)
        live[i] = Insert(boxes[i].x0, boxes[i].y0, boxes[i].x1, boxes[i].y1, i + 1) == 1;
    ASSERT_GT(std::count(live.begin() + 900, live.end(), true), 100);
    check("no memory");
    V3D_MallocHook = saved;
    check("memory back");
}

TEST_F(QuadTreeTest, LockedTreeFromTwoThreads) {
    // The node and item pools are shared by every tree: the program-wide pool lock guards them, the tree's lock
    // its nodes.
    ASSERT_TRUE(V3D_PoolLockInit());
    tree_->lock = MakeMutex(true);
    auto work = [this](int base) {
        for (int i = 0; i < 300; ++i) {
            float x = float((i * 37 + base) % 200), y = float((i * 11) % 200);
            Insert(x, y, x + 1, y + 1, base * 1000 + i + 1);
            if (i % 3 == 0) {
                const float mn[2] = {x, y}, mx[2] = {x + 1, y + 1};
                const float far[2] = {x + 500, y}, farMax[2] = {x + 501, y + 1};
                // A move out of the bounds re-enters the tree's lock.
                V3D_QuadTreeMove(tree_, mn, mx, far, farMax, reinterpret_cast<void*>(intptr_t(base * 1000 + i + 1)));
            }
        }
    };
    std::thread a(work, 1), b(work, 2);
    a.join();
    b.join();
    std::vector<intptr_t> all;
    V3D_QuadTreeQueryAll(tree_, Collect, &all);
    EXPECT_EQ(all.size(), 600u);
    V3D_PoolLockShutdown();
}

TEST_F(QuadTreeTest, NullArgumentsAndClear) {
    const float p[2] = {0, 0};
    EXPECT_EQ(V3D_QuadTreeInsert(nullptr, p, p, nullptr), 0);
    EXPECT_EQ(V3D_QuadTreeInsert(tree_, nullptr, p, nullptr), 0);
    EXPECT_EQ(V3D_QuadTreeRemove(tree_, p, p, nullptr), 0);
    InsertCorners();
    V3D_QuadTreeClear(tree_);
    EXPECT_EQ(tree_->root, nullptr);
    EXPECT_EQ(tree_->maxX, 10);
    EXPECT_TRUE(Query(0, 0, 10, 10).empty());
}

}  // namespace
