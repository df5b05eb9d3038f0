// Loading interior levels: versions and padding, lightmaps by quality, scaling, triangle trees, companion files,
// and the refusal of malformed files.
#include <cmath>
#include <cstring>

#include "scene/interior/tests/level_test_support.h"

namespace {

using levelwriter::Level;

// Reads back one texel of a lightmap texture of the X8R8G8B8 format as (r, g, b).
void Texel(V3DTEXTURE* t, int x, int y, int rgb[3]) {
    // The colour comes back through rgb because ASSERT_TRUE may only be used in a function
    // returning void. When the lock fails, Texel returns at once and rgb keeps whatever the caller
    // had in it.
    void* bits = nullptr;
    int pitch = 0;
    ASSERT_TRUE(V3D_LockTextureRead(t, 0, 0, &bits, &pitch));
    // Rows are pitch bytes apart, which may be more than width * 4, so y is multiplied by the
    // pitch and only x by the texel size. Texel (100, 200) lies at 200 * pitch + 400.
    const uint8_t* p = static_cast<const uint8_t*>(bits) + y * pitch + x * 4;
    // In memory the 32-bit texel starts with its lowest byte, so the order is blue, green, red,
    // unused.
    rgb[0] = p[2], rgb[1] = p[1], rgb[2] = p[0];
    V3D_UnlockTexture(t, 0, 0);
}

TEST_F(LevelTest, VersionBelowSixIsRefused) {
    // Both levels are built alike apart from the version number, so the refusal of 5 can only come
    // from the version.
    EXPECT_EQ(Load(QuadLevel(1, 5)), nullptr);
    EXPECT_NE(Load(QuadLevel(1, 6)), nullptr);
}

// Odd counts of the three padded arrays: version 6 packs them, version 7 pads them; both read the same records.
TEST_F(LevelTest, VersionsSixAndSevenReadTheSameOddCountRecords) {
    for (uint32_t version : {6u, 7u}) {
        SCOPED_TRACE(version);
        Level l = QuadLevel(2, version);
        l.clusterCount = 3;  // odd: 3 per-cluster bytes
        l.clusterBytes = {7, 8, 9};
        l.opaque = {1, 2, 3, 4, 5};       // 5 bytes
        l.groupWords = {1, 2, 0, 2, 77};  // 5 words: one group {0, 2}, a spare word
        // The group count of 1 ends the groups after the words 2, 0, 2 (two members, clusters 0
        // and 2). The spare word behind them only makes the count odd.
        l.groupWords[4] = 0;
        l.doorEvents.push_back({});
        l.doorEvents[0].key = 42;
        l.doorEvents[0].door = -1;
        // All ones ends the event chain and -1 stands for no door, sound or effect. Zero would not
        // do here: it is a valid index, and as next it would make event 0 follow itself.
        l.doorEvents[0].next = 0xFFFFFFFF;
        l.doorEvents[0].openSound = l.doorEvents[0].closeSound = -1;
        l.doorEvents[0].openEffect = l.doorEvents[0].closeEffect = -1;
        // The writer reports where each array starts, so the difference of two neighbouring
        // offsets is the size of an array in the file with its padding.
        std::vector<size_t> offsets;
        const std::string bytes = levelwriter::Ilv(l, &offsets);
        // Padding only in version 7: 5 -> 8 opaque bytes, 5 -> 6 words, 3 -> 4 cluster bytes.
        EXPECT_EQ(offsets[11] - offsets[10], version == 7 ? 8u : 5u);
        // Words take two bytes: 5 words are 10 bytes packed, and 6 words are 12 bytes padded.
        EXPECT_EQ(offsets[14] - offsets[13], version == 7 ? 12u : 10u);
        EXPECT_EQ(offsets[16] - offsets[15], version == 7 ? 4u : 3u);
        V3DLEVEL* level = Load(l);
        ASSERT_NE(level, nullptr);
        // Whole vectors are compared, so padding bytes that ended up in the loaded arrays would
        // fail here as well as wrong values.
        EXPECT_EQ(level->opaque, (std::vector<uint8_t>{1, 2, 3, 4, 5}));
        EXPECT_EQ(level->clusterBytes, (std::vector<uint8_t>{7, 8, 9}));
        ASSERT_EQ(level->doorEvents.size(), 1u);
        EXPECT_EQ(level->doorEvents[0].key, 42);
        // One bit per cluster: three clusters fit into a single byte per row.
        EXPECT_EQ(level->clusterBitRowBytes, 1);
        // The test never sets this value: 45 is what a freshly loaded level holds until
        // V3D_SetLevelUserValue changes it.
        EXPECT_EQ(level->userValue, 45.0f);
    }
}

TEST_F(LevelTest, LengthsAreScaledAndDoorSlabsWidened) {
    Level l = QuadLevel(2);
    // The door owns one surface starting at surface 1, and that surface names door 0 in return, so
    // the two records agree.
    V3DDOOR d = levelwriter::Door(1, 1);
    d.slabNear = 2.0f;
    d.slabFar = 3.0f;
    d.travel = 10.0f;
    d.hinge[0] = 1.0f;
    l.doors.push_back(d);
    l.surfaces[1].door = 0;
    Write("maps/room.ilv", levelwriter::Ilv(l));
    // The third argument is the scale. It is an uneven number so that a length left unscaled, or
    // scaled twice, cannot pass by chance.
    level_ = V3D_LoadLevel("maps/room.bsp", nullptr, 3.81f, 0, nullptr);
    ASSERT_NE(level_, nullptr);
    EXPECT_FLOAT_EQ(level_->vertices[1].position[0], 3.81f);
    // The widening by 18 comes after the scaling and is not scaled itself: near is 7.62 - 18 =
    // -10.38, far is 11.43 + 18 = 29.43. The sum is made in double and rounded to float once, as
    // in the expected value.
    EXPECT_FLOAT_EQ(level_->doors[0].slabNear, float(3.81 * 2.0 - 18.0));
    EXPECT_FLOAT_EQ(level_->doors[0].slabFar, float(3.81 * 3.0 + 18.0));
    EXPECT_FLOAT_EQ(level_->doors[0].travel, 38.1f);
    EXPECT_FLOAT_EQ(level_->doors[0].hinge[0], 3.81f);
    // The distance of a BSP plane is a length too. If it stayed unscaled, the planes would no
    // longer fit the scaled vertices.
    EXPECT_FLOAT_EQ(level_->bspNodes[0].d, float(-1e6 * 3.81));
    // The static world ends where the first door's surfaces begin.
    EXPECT_EQ(level_->worldSurfaceCount, 1);
    // Four vertices belong to the first quad; those of the second belong to the door and are not
    // counted.
    EXPECT_EQ(level_->worldVertexCount, 4);
}

// The ".bsp" name opens the ".ilv" and its companions; another name is opened unchanged.
TEST_F(LevelTest, NamesAndCompanionFiles) {
    const Level l = QuadLevel(1);
    Write("maps/plain.dat", levelwriter::Ilv(l));
    levelwriter::LightVolumes v;
    v.planes.push_back({{0, 0, 1}, 2.0f});
    // The last two numbers are the plane count and the first plane: one plane, starting at plane
    // 0.
    v.boxes.push_back({{0, 0, 0, 1, 1, 1}, 1, 0});
    V3DLIGHTVOLUME vol{};
    std::strcpy(vol.name, "lamp");
    vol.boxCount = 1;
    vol.box[3] = 2.0f;
    v.volumes.push_back(vol);
    // The companion's name is the name of the opened file with ".lvol" added, so the old extension
    // stays in it. For a ".bsp" request that gives "room.ilv.lvol", not "room.bsp.lvol".
    Write("maps/plain.dat.lvol", levelwriter::Lvol(v));
    // With scale 2 the box edge and the plane distance both go from 2 to 4, which shows that
    // companion data is scaled along with the level.
    level_ = V3D_LoadLevel("maps/plain.dat", nullptr, 2.0f, 0, nullptr);
    ASSERT_NE(level_, nullptr);
    ASSERT_EQ(level_->lvVolumes.size(), 1u);
    EXPECT_STREQ(level_->lvVolumes[0].name, "lamp");
    EXPECT_FLOAT_EQ(level_->lvVolumes[0].box[3], 4.0f);
    EXPECT_FLOAT_EQ(level_->lvPlanes[0].d, 4.0f);

    // Nine floats for each vertex. The loaded array must have exactly this length, and element 8,
    // checked below, is the last float of the first vertex.
    std::vector<float> frames(l.vertices.size() * 9, 0.5f);
    // The tangent file also carries a second set of lightmaps, one for each lightmap of the level;
    // it ends up in lightmaps2.
    Write("maps/room.ilv.tangent", levelwriter::Tangents(frames, {levelwriter::FlatLightmap(1, 2, 3)}));
    ASSERT_NE(Load(l), nullptr);
    ASSERT_EQ(level_->tangents.size(), frames.size());
    EXPECT_EQ(level_->tangents[8], 0.5f);
    ASSERT_EQ(level_->lightmaps2.size(), 1u);
    EXPECT_NE(level_->lightmaps2[0], nullptr);
}

TEST_F(LevelTest, LightmapsFollowTheFileAndTheQuality) {
    Level l = QuadLevel(1);
    l.surfaces[0].lightmap = 0;
    ASSERT_NE(Load(l), nullptr);
    ASSERT_EQ(level_->lightmaps.size(), 1u);
    int rgb[3];
    Texel(level_->lightmaps[0], 100, 200, rgb);
    // Three different channel values show a swap of red and blue, which a grey texel would hide.
    EXPECT_EQ(rgb[0], 30);
    EXPECT_EQ(rgb[1], 20);
    EXPECT_EQ(rgb[2], 10);

    // No lightmaps in the file, no "lightmap.tga": one mid-grey lightmap.
    l.lightmaps.clear();
    ASSERT_NE(Load(l), nullptr);
    ASSERT_EQ(level_->lightmaps.size(), 1u);
    EXPECT_EQ(level_->LightmapCount(), 1u);
    Texel(level_->lightmaps[0], 5, 5, rgb);
    EXPECT_EQ(rgb[0], 128);
    EXPECT_EQ(rgb[2], 128);

    // Quality -1: every surface on lightmap 0, the grey one; quality -2: no lightmap at all.
    l = QuadLevel(1);
    // Index 5 is not the expected 0, so the check below shows that the loader rewrote it and did
    // not just pass it on.
    l.surfaces[0].lightmap = 5;
    // The quality is a setting of its own, not of a level: it has to be set before the load it is
    // meant for, and it stays until the next call.
    V3D_SetLightmapQuality(-1);
    ASSERT_NE(Load(l), nullptr);
    EXPECT_EQ(level_->surfaces[0].lightmap, 0);
    ASSERT_EQ(level_->lightmaps.size(), 1u);
    // Quality -1 tries R3G3B2, then R5G6B5 (the recording device lacks the first): grey 128 packs to 16, 32, 16.
    ASSERT_EQ(V3D_GetFormatByCode(V3D_FMT_R3G3B2), nullptr);
    // The format has to be certain before the texels are read as 16-bit values below.
    ASSERT_EQ(level_->lightmaps[0]->format->code, V3D_FMT_R5G6B5);
    void* bits = nullptr;
    int pitch = 0;
    ASSERT_TRUE(V3D_LockTextureRead(level_->lightmaps[0], 0, 0, &bits, &pitch));
    uint16_t texel;
    // Row 7, column 3 at two bytes per texel. memcpy reads the value without asking for alignment.
    std::memcpy(&texel, static_cast<const uint8_t*>(bits) + pitch * 7 + 6, 2);
    // Five bits keep 128 >> 3 = 16 and six bits keep 128 >> 2 = 32, so the texel is 32768 + 1024 +
    // 16 = 33808.
    EXPECT_EQ(texel, (16 << 11) | (32 << 5) | 16);
    V3D_UnlockTexture(level_->lightmaps[0], 0, 0);
    V3D_SetLightmapQuality(-2);
    ASSERT_NE(Load(l), nullptr);
    EXPECT_TRUE(level_->lightmaps.empty());
    // Only the lightmaps are left out; the rest of the level is loaded as usual.
    EXPECT_EQ(level_->shaders.size(), 1u);
}

TEST_F(LevelTest, TriangleTreesFromSixteenIndicesAndLeavesBelowTen) {
    Level l;
    l.shaderRefs.push_back(levelwriter::Ref("a"));
    // Surface 0: 5 triangles (15 indices); surface 1: 6 triangles; surface 2: 9 triangles in a row; surface 3: 10.
    for (int tris : {5, 6, 9, 10}) {
        // Noted before the triangles are added, because the indices written below start from 0
        // again for each surface and count from its first vertex.
        const uint32_t firstVertex = uint32_t(l.vertices.size());
        const uint32_t firstIndex = uint32_t(l.indices.size());
        for (int t = 0; t < tris; ++t) {
            for (int k = 0; k < 3; ++k) {
                V3DLEVELVERTEX v{};
                // Triangle t has the corners (10t, 0), (10t + 1, 0) and (10t, 1), which leaves a
                // gap of 9 to the next one, so a split along x has room to fall between two
                // triangles.
                v.position[0] = float(t) * 10.0f + float(k == 1);
                v.position[1] = float(k == 2);
                l.vertices.push_back(v);
                l.indices.push_back(uint32_t(t * 3 + k));
            }
        }
        l.surfaces.push_back(
            levelwriter::Surface(0, 0, firstVertex, uint16_t(tris * 3), firstIndex, uint16_t(tris * 3)));
    }
    levelwriter::AddSingleCluster(&l);
    ASSERT_NE(Load(l), nullptr);
    // Five triangles give 15 indices, one too few for a tree; six give 18, the smallest whole
    // number of triangles that reaches sixteen.
    EXPECT_EQ(level_->triTrees[0], nullptr);
    ASSERT_NE(level_->triTrees[1], nullptr);
    ASSERT_NE(level_->triTrees[2], nullptr);
    // Nine triangles are below ten, so the root itself is the only leaf and holds them all.
    EXPECT_EQ(level_->triTrees[2]->nodes.size(), 1u);
    EXPECT_EQ(level_->triTrees[2]->nodes[0].count, 9);
    // Ten triangles along x split at half the extent: 5 and 5.
    const V3DTRITREE* ten = level_->triTrees[3];
    ASSERT_NE(ten, nullptr);
    ASSERT_FALSE(ten->nodes[0].leaf);
    // The box runs from 0 to 91 in x, so half the extent is 45.5. Triangles 0 to 4 end at 41 or
    // before and triangles 5 to 9 start at 50 or after, so none lies across the split.
    EXPECT_EQ(ten->nodes[size_t(ten->nodes[0].child[0])].count, 5);
    EXPECT_EQ(ten->nodes[size_t(ten->nodes[0].child[1])].count, 5);
    // Element 3 is the box's largest x: the last triangle starts at 90 and is 1 wide.
    EXPECT_FLOAT_EQ(ten->nodes[0].box[3], 91.0f);
}

TEST_F(LevelTest, IdenticalTrianglesEndInOneLeaf) {
    std::vector<V3DLEVELVERTEX> v(3);
    v[1].position[0] = 1;
    v[2].position[1] = 1;
    std::vector<uint32_t> idx;
    std::vector<int32_t> starts;
    // Twelve triangles would be enough to split, but they all lie in the same place and no plane
    // can part them. The builder has to stop with one large leaf; otherwise it would divide the
    // same set forever.
    for (int t = 0; t < 12; ++t) {
        idx.insert(idx.end(), {0, 1, 2});
        // Each start is the position of a triangle's first index: 0, 3, 6 and so on up to 33.
        starts.push_back(t * 3);
    }
    V3DTRITREE* tree = V3D_TriTreeBuild(v.data(), idx.data(), starts);
    ASSERT_EQ(tree->nodes.size(), 1u);
    EXPECT_EQ(tree->nodes[0].count, 12);
    // A tree built directly belongs to the caller; here no level frees it.
    V3D_TriTreeFree(tree);
}

// Every array cut short, and every index kind one past its end, is a failed load (and nothing leaks).
TEST_F(LevelTest, MalformedFilesAreRefused) {
    // The base gets one name, one door, one event and one cluster list, so that 0 is the only
    // valid index into each and 1 is the first bad one.
    Level base = QuadLevel(2);
    base.names.push_back("door.wav");
    base.doors.push_back(levelwriter::Door(1, 1));
    base.surfaces[1].door = 0;
    base.doorEvents.push_back({});
    base.doorEvents[0].door = 0;
    base.doorEvents[0].next = 0xFFFFFFFF;
    base.doorEvents[0].openSound = base.doorEvents[0].closeSound = 0;
    base.doorEvents[0].openEffect = base.doorEvents[0].closeEffect = -1;
    base.clusterLists.push_back({0, V3D_CLUSTER_END, 0, 0, 0, 0, 0, 0});
    // The unspoiled level has to load first, or the refusals below would prove nothing.
    ASSERT_NE(Load(base), nullptr);

    std::vector<size_t> offsets;
    const std::string good = levelwriter::Ilv(base, &offsets);
    // Truncation inside each non-empty array (the declared header size cut with it), and of the lightmap pixels.
    ASSERT_EQ(offsets.size(), 19u);
    for (size_t i = 0; i < 18; ++i) {
        // An empty array has no inside to cut; one byte past its start would already belong to the
        // next array.
        if (offsets[i + 1] == offsets[i])
            continue;
        SCOPED_TRACE(i);
        // One byte of array i is kept, so the array has begun but is not complete.
        std::string cut = good.substr(0, offsets[i] + 1);
        // The first four bytes hold the declared size, lowest byte first: a cut to 300 bytes
        // stores 44, 1, 0, 0. With the old size left in, the file could be refused for that alone
        // and the array checks would not be reached.
        for (int k = 0; k < 4; ++k)
            cut[size_t(k)] = char(cut.size() >> (8 * k));
        Write("maps/cut.ilv", cut);
        EXPECT_EQ(V3D_LoadLevel("maps/cut.bsp", nullptr, 1.0f, 0, nullptr), nullptr);
    }
    // Here the declared size stays as it was and only the last byte of the pixels is gone.
    Write("maps/cut.ilv", good.substr(0, good.size() - 1));
    EXPECT_EQ(V3D_LoadLevel("maps/cut.bsp", nullptr, 1.0f, 0, nullptr), nullptr);

    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing; each works only
        // on the copy it is given.
        void (*spoil)(Level*);
    };
    // Most entries name the first index past an array's end. Index value 4 is refused although the
    // level has eight vertices, since it counts within a surface of four. Negative children are
    // leaves: in the box tree -1 is leaf 0, so -2 is one too far. The two cycles use indices that
    // are in range; only following the links shows that node 0 or event 0 leads back to itself.
    const Case cases[] = {
        {"surface vertices", [](Level* l) { l->surfaces[0].vertexCount = uint16_t(l->vertices.size() + 1); }},
        {"surface indices", [](Level* l) { l->surfaces[1].firstIndex = uint32_t(l->indices.size() - 5); }},
        {"index value", [](Level* l) { l->indices[2] = 4; }},
        {"shader reference", [](Level* l) { l->surfaces[0].shader = 1; }},
        {"surface door", [](Level* l) { l->surfaces[0].door = 1; }},
        {"leaf references", [](Level* l) { l->cullLeaves[0].refCount = 2; }},
        {"fragment reference", [](Level* l) { l->fragmentRefs[0] = 1; }},
        {"fragment surfaces", [](Level* l) { l->fragments[0].surfaceCount = 3; }},
        {"fragment cluster", [](Level* l) { l->fragments[0].clusters[0] = 1; }},
        {"fragment cluster list",
         [](Level* l) { l->fragments[0].clusters[0] = 0xFFFF, l->fragments[0].clusters[1] = 1; }},
        {"cluster list entry", [](Level* l) { l->clusterLists[0][0] = 1; }},
        {"box-tree leaf", [](Level* l) { l->cullNodes[0].child[0] = -2; }},
        {"box-tree cycle", [](Level* l) { l->cullNodes[0].child[0] = 0; }},
        {"bsp child", [](Level* l) { l->bspNodes[0].child[0] = 1; }},
        {"bsp cluster", [](Level* l) { l->bspNodes[0].child[1] = -3; }},
        {"door surfaces", [](Level* l) { l->doors[0].surfaceCount = 2; }},
        {"door link", [](Level* l) { l->doors[0].linkOrAngle = 1; }},
        {"door group", [](Level* l) { l->doors[0].groupCount = 2; }},
        {"door sound name", [](Level* l) { l->doors[0].openSound = 1; }},
        {"door event", [](Level* l) { l->doors[0].closeEvent = 1; }},
        {"door cluster", [](Level* l) { l->doors[0].clusters[1] = 1; }},
        {"event door", [](Level* l) { l->doorEvents[0].door = 1; }},
        {"event next", [](Level* l) { l->doorEvents[0].next = 1; }},
        {"event chain cycle", [](Level* l) { l->doorEvents[0].next = 0; }},
        {"event effect name", [](Level* l) { l->doorEvents[0].closeEffect = 1; }},
        {"group member",
         [](Level* l) {
             // One group with one member, cluster 1, in a level whose only cluster is 0.
             l->groupWords = {1, 1, 1};
         }},
        {"group overrun",
         [](Level* l) {
             // Two groups are announced, but the words end after the first, which has the single
             // member 0.
             l->groupWords = {2, 1, 0};
         }},
        {"zone surface",
         [](Level* l) {
             // The level has surfaces 0 and 1, so 2 is the first one missing.
             l->zones.push_back({});
             l->zones[0].surface = 2;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case keeps the spoiled values from adding up, so every refusal has
        // one cause.
        Level l = base;
        c.spoil(&l);
        Write("maps/bad.ilv", levelwriter::Ilv(l));
        EXPECT_EQ(V3D_LoadLevel("maps/bad.bsp", nullptr, 1.0f, 0, nullptr), nullptr);
    }
}

TEST_F(LevelTest, MalformedCompanionFilesFailTheLoad) {
    // The level itself stays valid throughout, so each refusal comes from a companion file.
    const Level l = QuadLevel(1);
    levelwriter::LightVolumes v;
    v.planes.push_back({{0, 0, 1}, 0});
    v.boxes.push_back({{0, 0, 0, 1, 1, 1}, 2, 0});  // two planes from 0: one past the end
    Write("maps/room.ilv.lvol", levelwriter::Lvol(v));
    EXPECT_EQ(Load(l), nullptr);
    // With the box put right, the volume is the one at fault: it starts at box 1 and there is only
    // box 0.
    v.boxes[0].planeCount = 1;
    V3DLIGHTVOLUME vol{};
    vol.firstBox = 1;
    vol.boxCount = 1;
    v.volumes.push_back(vol);
    Write("maps/room.ilv.lvol", levelwriter::Lvol(v));
    EXPECT_EQ(Load(l), nullptr);
    std::string cut = levelwriter::Lvol(v);
    cut.resize(cut.size() - 3);
    Write("maps/room.ilv.lvol", cut);
    EXPECT_EQ(Load(l), nullptr);
    // An empty file is not the same as no file: a level without companions loads, but one whose
    // companion exists and holds nothing does not.
    Write("maps/room.ilv.lvol", "");
    EXPECT_EQ(Load(l), nullptr);
    // The corrected file has to load, and it stays in place, so the refusal after it is due to the
    // tangent file alone.
    v.volumes[0].firstBox = 0;
    Write("maps/room.ilv.lvol", levelwriter::Lvol(v));
    EXPECT_NE(Load(l), nullptr);
    // A tangent file without its second lightmap set.
    Write("maps/room.ilv.tangent", levelwriter::Tangents(std::vector<float>(l.vertices.size() * 9), {}));
    EXPECT_EQ(Load(l), nullptr);
}

TEST_F(LevelTest, FreeingReleasesEveryTextureAndBuffer) {
    // Counts are compared with this one and not with zero, so textures that exist for other
    // reasons do not matter.
    const int before = V3D_GetTextureCount();
    Level l = QuadLevel(2);
    l.lightmaps.push_back(levelwriter::FlatLightmap(1, 1, 1));
    ASSERT_NE(Load(l), nullptr);
    // The shaders are set up before the free, so any texture this step creates has to be released
    // as well.
    V3D_SetupLevelShaders(level_, nullptr, nullptr);
    EXPECT_GT(V3D_GetTextureCount(), before);
    V3D_FreeLevel(level_);
    // The fixture's pointer is cleared because the level it named is gone.
    level_ = nullptr;
    EXPECT_EQ(V3D_GetTextureCount(), before);
    V3D_FreeLevel(nullptr);
}

TEST_F(LevelTest, FlipCullingSwapsFrontAndBack) {
    ASSERT_NE(Load(QuadLevel(1)), nullptr);
    // 2 and 3 change places, so flipping twice restores the start; 1, tried last, belongs to
    // neither side and stays.
    level_->shaders[0].cull = 2;
    V3D_FlipLevelCulling(level_);
    EXPECT_EQ(level_->shaders[0].cull, 3);
    V3D_FlipLevelCulling(level_);
    EXPECT_EQ(level_->shaders[0].cull, 2);
    level_->shaders[0].cull = 1;
    V3D_FlipLevelCulling(level_);
    EXPECT_EQ(level_->shaders[0].cull, 1);
    V3D_SetLevelUserValue(level_, 200.0f);
    EXPECT_EQ(level_->userValue, 200.0f);
}

}  // namespace
