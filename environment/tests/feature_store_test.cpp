// The feature store: constructors and priorities, reordering, maps and their release, the box tree and the two
// .dat files.
#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "core/alloc.h"
#include "environment/tests/terrain_test_support.h"

namespace {

// Exercises the terrain's ordered list of displacement features, the height maps shared by stamps
// and paints, the box tree behind area queries, and the saving and loading of both lists. The
// fixtures build a flat terrain and fill it through the public calls, so each test starts from
// known priorities, references and boxes. The tree tests work on hand-linked records instead and
// compare the results with a plain scan. The file tests save features and maps, then load them
// back whole, cut short or altered. Maps have to be loaded before features, because a feature
// record names its map by its slot in the terrain's map list.
class FeatureTest : public TerrainTest {
protected:
    // 33 samples give 32 intervals of 256 units, hence 32 * 256 = 8192.
    void SetUp() override {
        TerrainTest::SetUp();
        FlatTerrain(33, 256, 0.0);  // 8192 units square
    }
    // The cell buffer comes from V3D_Malloc and is handed over to the terrain with the map; the
    // tests never free it themselves.
    V3DDISPMAP* Map(int width, int height, uint8_t fill) {
        auto* cells = static_cast<uint8_t*>(V3D_Malloc(size_t(width) * height));
        memset(cells, fill, size_t(width) * height);
        return V3D_AddDispMap(terrain_, cells, width, height);
    }
    // Walks the list from its head, so the result shows list order and numbering together: {0, 1,
    // 2} means that the priorities match the positions.
    std::vector<int> Priorities() {
        std::vector<int> out;
        for (V3DDISPFEATURE* f = V3D_GetFirstDispFeature(terrain_); f; f = V3D_GetNextDispFeature(f, 1))
            out.push_back(f->priority);
        return out;
    }
};

// A null second argument appends, which numbers a, b and c as 0, 1 and 2. Passing a as that
// argument puts the new feature in front of it and moves every later priority up by one.
TEST_F(FeatureTest, InsertBeforeRenumbersAndReorderingSwaps) {
    V3DDISPFEATURE* a = V3D_AddDispHill(terrain_, nullptr, 0, 100, 100, 5, 10, 20);
    V3DDISPFEATURE* b = V3D_AddDispHill(terrain_, nullptr, 0, 200, 100, 5, 10, 20);
    V3DDISPFEATURE* c = V3D_AddDispHill(terrain_, nullptr, 0, 300, 100, 5, 10, 20);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(Priorities(), (std::vector<int>{0, 1, 2}));
    V3DDISPFEATURE* head = V3D_AddDispPlateau(terrain_, a, 0, 50, 50, 1, 10, 20);
    EXPECT_EQ(V3D_GetFirstDispFeature(terrain_), head);
    EXPECT_EQ(Priorities(), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(a->priority, 1);
    EXPECT_EQ(V3D_GetDispFeatureCount(terrain_), 4);
    // The feature before a is a plateau while a is a hill: with 0 the step back gives null, with 1
    // it gives the plateau.
    EXPECT_EQ(V3D_GetPrevDispFeature(a, 0), nullptr);
    EXPECT_EQ(V3D_GetPrevDispFeature(a, 1), head);

    EXPECT_EQ(V3D_MoveDispFeatureEarlier(head, terrain_), 1);  // already first
    EXPECT_EQ(V3D_GetFirstDispFeature(terrain_), head);
    // The swap makes the order a, head, b, c. Priorities belong to positions, so the walk still
    // reads 0 to 3 afterwards.
    EXPECT_EQ(V3D_MoveDispFeatureLater(head, terrain_), 1);
    EXPECT_EQ(V3D_GetFirstDispFeature(terrain_), a);
    EXPECT_EQ(V3D_GetNextDispFeature(a, 1), head);
    EXPECT_EQ(Priorities(), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(V3D_MoveDispFeatureLater(c, terrain_), 1);  // already last
    EXPECT_EQ(V3D_GetLastDispFeature(terrain_), c);
    // A null feature returns 0, unlike a move at either end of the list, which changes nothing but
    // still returns 1.
    EXPECT_EQ(V3D_MoveDispFeatureEarlier(nullptr, terrain_), 0);

    // Boxes: reach R around the centre, min truncated and max truncated plus one.
    EXPECT_EQ(b->box.minX, 180);
    // The centre is 200 and the outer radius 20: 200 - 20 = 180, and 200 + 20 + 1 = 221.
    EXPECT_EQ(b->box.maxX, 221);
    V3D_RemoveDispFeature(terrain_, b);
    EXPECT_EQ(V3D_GetDispFeatureCount(terrain_), 3);
}

// Releasing a map that is still referenced only marks the end of its use: it stays listed while a
// stamp or paint points to it. Removing the last of these takes it off the list, so the map
// pointer must not be followed after that.
TEST_F(FeatureTest, AReleasedMapLastsUntilItsLastStampGoes) {
    V3DDISPMAP* map = Map(8, 8, 128);
    V3DDISPFEATURE* s1 = V3D_AddDispStamp(map, terrain_, nullptr, 0, 500, 500, 0, 100, 100, 1, 0, 0);
    V3DDISPFEATURE* s2 = V3D_AddDispPaint(map, terrain_, nullptr, 700, 500, 0, 0, 100, 100, 0, 0);
    ASSERT_TRUE(s1 && s2);
    EXPECT_EQ(map->references, 2);
    EXPECT_EQ(s1->stamp.mapWidth, 8);
    EXPECT_EQ(s1->box.minX, 400);  // reach: twice the larger half-extent
    V3D_ReleaseDispMap(terrain_, map);
    EXPECT_EQ(V3D_GetDispMapCount(terrain_), 1);
    V3D_RemoveDispFeature(terrain_, s1);
    EXPECT_EQ(V3D_GetDispMap(terrain_, 0), map);
    V3D_RemoveDispFeature(terrain_, s2);
    EXPECT_EQ(V3D_GetDispMapCount(terrain_), 0);
    EXPECT_EQ(V3D_GetDispMap(terrain_, 0), nullptr);
    // A stamp cannot exist without a map; the constructor returns null.
    EXPECT_EQ(V3D_AddDispStamp(nullptr, terrain_, nullptr, 0, 0, 0, 0, 1, 1, 1, 0, 0), nullptr);
}

TEST_F(FeatureTest, QueryFindsTouchingBoxesAndNothingOnAnEmptyList) {
    EXPECT_EQ(V3D_QueryDisplacementFeatures(terrain_, 0, 0, 8192, 8192), nullptr);
    EXPECT_EQ(terrain_->featureTree, nullptr);
    V3D_AddDispHill(terrain_, nullptr, 0, 1000, 1000, 5, 10, 20);  // box 980..1021
    // Box edges count as inside on both ends: a query ending at 980 touches the box 980..1021, one
    // ending at 979 misses it, and one starting at 1021 still touches. In the missing query y
    // overlaps, so x alone decides.
    EXPECT_NE(V3D_QueryDisplacementFeatures(terrain_, 0, 0, 980, 980), nullptr);
    EXPECT_EQ(V3D_QueryDisplacementFeatures(terrain_, 0, 0, 979, 2000), nullptr);
    EXPECT_NE(V3D_QueryDisplacementFeatures(terrain_, 1021, 1021, 1100, 1100), nullptr);
}

// ---- Box tree ------------------------------------------------------------------------------------------------------

std::vector<V3DBOXRECORD> Records(const std::vector<std::array<int, 4>>& boxes) {
    // The vector gets its full size before any address is taken, since growing it later would
    // leave the links dangling. Returning it by name keeps the same element storage, so the links
    // stay valid in the caller; a copy would still point into the source.
    std::vector<V3DBOXRECORD> out(boxes.size());
    for (size_t i = 0; i < boxes.size(); ++i) {
        out[i] = V3DBOXRECORD{
            nullptr, i + 1 < boxes.size() ? &out[i + 1] : nullptr, boxes[i][0], boxes[i][1], boxes[i][2], boxes[i][3]};
    }
    return out;
}

// Equal boxes cannot be separated by any split, so the build has to stop with one leaf, whatever
// the count.
TEST_F(TerrainTest, NineEqualThinBoxesMakeOneLeaf) {
    auto records = Records(std::vector<std::array<int, 4>>(9, {5, 5, 5, 9}));
    V3DBOXNODE* root = V3D_BoxTreeBuild(&records[0], 9);
    ASSERT_NE(root, nullptr);
    // In a leaf second is null and first holds a chain of records instead of a child node, which
    // is why the cast below is valid only after this check.
    EXPECT_EQ(root->second, nullptr);
    int chained = 0;
    for (auto* r = static_cast<V3DBOXRECORD*>(root->first); r; r = r->chain)
        ++chained;
    EXPECT_EQ(chained, 9);
    V3DBOXRECORD* head = nullptr;
    int count = 0;
    V3D_BoxTreeCollect(root, &head, &count, 5, 9, 5, 9);  // touches the boxes' top corner
    EXPECT_EQ(count, 9);
    // The records live in the vector, so only the nodes are released here.
    V3D_BoxTreeFree(root);
}

TEST_F(TerrainTest, RandomBoxesMatchALinearScan) {
    // The fixed seed repeats the same sequence of numbers on each run, so a failing query number
    // can be reproduced.
    std::mt19937 generator(47);
    std::uniform_int_distribution<int> pos(-5000, 5000), size(0, 400);
    std::vector<std::array<int, 4>> boxes;
    for (int i = 0; i < 700; ++i) {
        int x = pos(generator), y = pos(generator);
        boxes.push_back({x, y, x + size(generator), y + size(generator)});
    }
    auto records = Records(boxes);
    V3DBOXNODE* root = V3D_BoxTreeBuild(&records[0], int(records.size()));
    ASSERT_NE(root, nullptr);
    // 700 scattered boxes must split the root; otherwise the queries would test only a single
    // leaf.
    ASSERT_NE(root->second, nullptr);
    for (int q = 0; q < 200; ++q) {
        int x = pos(generator), y = pos(generator), w = size(generator) * 3, h = size(generator);
        std::set<const V3DBOXRECORD*> expected;
        // The reference result uses the inclusive overlap test, so boxes that merely touch the
        // query are expected too.
        for (const V3DBOXRECORD& r : records)
            if (x + w >= r.minX && y + h >= r.minY && x <= r.maxX && y <= r.maxY)
                expected.insert(&r);
        V3DBOXRECORD* head = nullptr;
        int count = 0;
        V3D_BoxTreeCollect(root, &head, &count, x, y, x + w, y + h);
        std::set<const V3DBOXRECORD*> found;
        // Hits are linked through result, apart from the chain used inside leaves, so one tree can
        // serve all 200 queries.
        for (V3DBOXRECORD* r = head; r; r = r->result)
            found.insert(r);
        ASSERT_EQ(found, expected) << "query " << q;
        // The set would hide a record collected twice; the count reveals it.
        EXPECT_EQ(count, int(expected.size()));
        int any = 0;
        V3D_BoxTreeAny(root, nullptr, &any, x, y, x + w, y + h);
        EXPECT_EQ(any, expected.empty() ? 0 : 1);
    }
    V3D_BoxTreeFree(root);
}

// ---- Files ---------------------------------------------------------------------------------------------------------

class FeatureFileTest : public FeatureTest {
protected:
    void SetUp() override {
        // Adds seven features in a fixed order that the file tests use as record indices: 0
        // plateau, 1 hill, 2 road, 3 ridge, 4 stamp, 5 plane, 6 paint. Changing the order shifts
        // the byte offsets computed below.
        FeatureTest::SetUp();
        map_ = Map(4, 3, 128);
        const double start[2] = {100, 200}, end[2] = {900.5, 1200.25};
        const float normal[3] = {0.1f, 0.2f, 0.97f};
        V3D_AddDispPlateau(terrain_, nullptr, 2, 1000.3, 1000.7, 50, 100, 300);
        V3D_AddDispHill(terrain_, nullptr, 0, 2000, 2000, -20, 50, 80);
        V3D_AddDispRoad(end, terrain_, nullptr, 3, start, 40, 90, 10, 30);
        V3D_AddDispRidge(end, terrain_, nullptr, 4, start, 15, 30, 60);
        V3D_AddDispStamp(map_, terrain_, nullptr, 5, 3000, 3000, 450, 400, 300, 2, 1, 0);
        V3D_AddDispPlane(normal, terrain_, nullptr, 6, 4000, 4000, 25, 0.5f, 100, 200);
        V3D_AddDispPaint(map_, terrain_, nullptr, 5000, 5000, 900, 1.5f, 300, 300, 0, 1);
        ASSERT_EQ(V3D_GetDispFeatureCount(terrain_), 7);
    }
    // Belongs to the terrain's list; kept here to compare identities.
    V3DDISPMAP* map_ = nullptr;
};

TEST_F(FeatureFileTest, BothFilesRoundTripByteForByte) {
    ASSERT_EQ(V3D_SaveDispMaps(terrain_, Path("displacement.dat").c_str()), 1);
    ASSERT_EQ(V3D_SaveDispFeatures(terrain_, Path("terrain.dat").c_str()), 1);
    const std::string maps = folder_->Read("displacement.dat"), features = folder_->Read("terrain.dat");
    // An 8-byte header and 136 bytes per feature: 8 + 952 = 960. The map file has its own 8 bytes,
    // 20 for the one map and 4 * 3 = 12 cells.
    EXPECT_EQ(features.size(), 8u + 7 * 136);
    EXPECT_EQ(maps.size(), 8u + 20 + 12);

    // Maps go first: loading them clears the map pointers of existing features, and the feature
    // load then finds each map by its slot. Both loads replace the lists, so the count stays 7.
    ASSERT_EQ(V3D_LoadDispMaps(terrain_), 1);
    ASSERT_EQ(V3D_LoadDispFeatures("terrain.dat", terrain_), 1);
    EXPECT_EQ(V3D_GetDispFeatureCount(terrain_), 7);
    V3DDISPFEATURE* stamp = V3D_GetFirstDispFeature(terrain_);
    while (stamp && stamp->kind != V3D_DISP_STAMP)
        stamp = V3D_GetNextDispFeature(stamp, 1);
    ASSERT_NE(stamp, nullptr);
    EXPECT_EQ(stamp->stamp.map, V3D_GetDispMap(terrain_, 0));
    // One reference each from the loaded stamp and the loaded paint.
    EXPECT_EQ(V3D_GetDispMap(terrain_, 0)->references, 2);

    ASSERT_EQ(V3D_SaveDispMaps(terrain_, Path("displacement2.dat").c_str()), 1);
    ASSERT_EQ(V3D_SaveDispFeatures(terrain_, Path("terrain2.dat").c_str()), 1);
    EXPECT_EQ(folder_->Read("displacement2.dat"), maps);
    EXPECT_EQ(folder_->Read("terrain2.dat"), features);
}

TEST_F(FeatureFileTest, RefusedFilesKeepTheState) {
    ASSERT_EQ(V3D_SaveDispMaps(terrain_, Path("displacement.dat").c_str()), 1);
    ASSERT_EQ(V3D_SaveDispFeatures(terrain_, Path("terrain.dat").c_str()), 1);
    const std::string maps = folder_->Read("displacement.dat"), features = folder_->Read("terrain.dat");
    V3DDISPFEATURE* first = V3D_GetFirstDispFeature(terrain_);
    // Comparing addresses as well as the count also catches a list that was thrown away and
    // rebuilt with equal contents. A failed ASSERT leaves only this lambda, so the calling loop
    // goes on.
    auto unchanged = [&](const char* what, size_t n) {
        ASSERT_EQ(V3D_GetDispFeatureCount(terrain_), 7) << what << " " << n;
        ASSERT_EQ(V3D_GetFirstDispFeature(terrain_), first) << what << " " << n;
        ASSERT_EQ(V3D_GetDispMap(terrain_, 0), map_) << what << " " << n;
    };
    // Every shorter length is tried, from the empty file to one byte missing, so a cut inside the
    // header, between records or within a record must be refused before the old list is touched.
    for (size_t n = 0; n < features.size(); ++n) {
        Write("t.dat", features.substr(0, n));
        EXPECT_EQ(V3D_LoadDispFeatures("t.dat", terrain_), 0) << n;
        unchanged("terrain.dat cut at", n);
    }
    for (size_t n = 0; n < maps.size(); ++n) {
        Write("displacement.dat", maps.substr(0, n));
        EXPECT_EQ(V3D_LoadDispMaps(terrain_), 0) << n;
        unchanged("displacement.dat cut at", n);
    }
    std::string v1 = features;
    v1[0] = 1;
    Write("t.dat", v1);
    EXPECT_EQ(V3D_LoadDispFeatures("t.dat", terrain_), 0);
    std::string badKind = features;
    // Byte 24 of record 2, at 8 + 272 + 24 = 304, holds the kind. Two good records come before it,
    // and they must not replace the list either.
    badKind[8 + 136 * 2 + 24] = 7;
    Write("t.dat", badKind);
    EXPECT_EQ(V3D_LoadDispFeatures("t.dat", terrain_), 0);
    unchanged("bad kind", 0);
    EXPECT_EQ(V3D_LoadDispFeatures("missing.dat", terrain_), 0);
}

TEST_F(FeatureFileTest, StampsWithoutAListedMapLoadWithout) {
    // A map not in the terrain's list saves as -1; a listed map of another size is not used either.
    V3DDISPMAP stray{4, 3, nullptr, 1, 0};
    V3DDISPFEATURE* stamp = V3D_AddDispStamp(&stray, terrain_, nullptr, 0, 100, 100, 0, 10, 10, 1, 0, 0);
    ASSERT_NE(stamp, nullptr);
    ASSERT_EQ(V3D_SaveDispFeatures(terrain_, Path("terrain.dat").c_str()), 1);
    // The stray map is a local variable, so its stamp has to leave the terrain before this
    // function ends.
    V3D_RemoveDispFeature(terrain_, stamp);
    std::string bytes = folder_->Read("terrain.dat");
    int32_t slot;
    // Record 7 is the stray stamp, appended after the seven of the fixture; its map slot is at
    // byte 64 of the record.
    memcpy(&slot, bytes.data() + 8 + 136 * 7 + 64, 4);
    EXPECT_EQ(slot, -1);
    memcpy(&slot, bytes.data() + 8 + 136 * 4 + 64, 4);
    EXPECT_EQ(slot, 0);
    // The width follows the slot at byte 68. Its low byte changes from 4 to 9, which no longer
    // fits the listed 4 x 3 map; the load still succeeds and only leaves the pointer null.
    bytes[8 + 136 * 4 + 68] = 9;  // the first stamp claims a 9-wide map
    Write("terrain.dat", bytes);
    ASSERT_EQ(V3D_LoadDispFeatures("terrain.dat", terrain_), 1);
    std::vector<V3DDISPFEATURE*> stamps;
    for (V3DDISPFEATURE* f = V3D_GetFirstDispFeature(terrain_); f; f = V3D_GetNextDispFeature(f, 1))
        if (f->kind == V3D_DISP_STAMP)
            stamps.push_back(f);
    ASSERT_EQ(stamps.size(), 2u);
    EXPECT_EQ(stamps[0]->stamp.map, nullptr);
    EXPECT_EQ(stamps[1]->stamp.map, nullptr);
    // Loading maps clears the map pointers of existing features first.
    V3DDISPFEATURE* paint = V3D_GetLastDispFeature(terrain_);
    // The last feature is now the stray stamp's record, so the walk steps back once to the paint.
    // It has no null check and relies on a paint being in the list.
    while (paint->kind != V3D_DISP_PAINT)
        paint = V3D_GetPrevDispFeature(paint, 1);
    EXPECT_EQ(paint->paint.map, map_);
    ASSERT_EQ(V3D_SaveDispMaps(terrain_, Path("displacement.dat").c_str()), 1);
    // Features are not recreated by this load, so paint can still be read afterwards.
    ASSERT_EQ(V3D_LoadDispMaps(terrain_), 1);
    EXPECT_EQ(paint->paint.map, nullptr);
}

}  // namespace
