// The level map: files of every version built by hand, the version 8 writer read back, refused files that keep the
// previous map, group order and centres, the current region, the editing operations, and the radar disc on the
// recording device.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/file_layer.h"
#include "core/list.h"
#include "core/log.h"
#include "game/world/areas/level_map.h"
#include "platform/os/temp_dir.h"
#include "render/tests/render_test_support.h"
#include "render/texture_manager.h"
#include "render/v3d_texture.h"
#include "tools/image_builders.h"
#include "tools/test_rows.h"

namespace {

// A little-endian file built field by field.
struct FileBytes {
    // The bytes built so far. Each builder method appends here and returns the object itself, so a
    // record can be written as one chain of calls in file order.
    std::vector<uint8_t> b;
    // Shifting the unsigned value puts the low byte first whatever the host's byte order: 2048
    // (0x800) becomes 00 08 00 00. The cast to unsigned first also makes negative counts such as
    // -1 well defined.
    FileBytes& I32(int32_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
        return *this;
    }
    // Copies the bit pattern instead of converting the value, so 8.0f goes out as its four IEEE
    // bytes through I32.
    FileBytes& F32(float f) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        return I32(int32_t(u));
    }
    FileBytes& F64(double d) {
        uint64_t u;
        std::memcpy(&u, &d, 8);
        for (int i = 0; i < 8; ++i)
            b.push_back(uint8_t(u >> (8 * i)));
        return *this;
    }
    FileBytes& Raw(const void* p, size_t n) {
        b.insert(b.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
        return *this;
    }
    FileBytes& Zeros(size_t n) {
        b.insert(b.end(), n, 0);
        return *this;
    }
    // The stored length counts the terminating zero: "hall" is written as 5 followed by five
    // bytes. A length of 0 therefore never stands for a real name.
    FileBytes& Name(const char* name) {
        I32(int32_t(std::strlen(name) + 1));
        return Raw(name, std::strlen(name) + 1);
    }
    // A fixed field of 128 bytes padded with zeros. The text must not be longer than 128
    // characters, as the unsigned subtraction would otherwise wrap to a huge padding count.
    FileBytes& Text128(const char* text) {
        Raw(text, std::strlen(text));
        return Zeros(128 - std::strlen(text));
    }
    // A region record of the version with one box per entry of boxes (authored corners; run-time floats the same).
    FileBytes& Region(int32_t version, const std::vector<std::array<double, 6>>& boxes, int32_t key = 0,
                      const char* group = "") {
        // The record grows with its version, and the order of the steps below is the file order. A
        // version 6 record with one box takes 8 + 80 + 128 = 216 bytes.
        I32(version).I32(int32_t(boxes.size()));
        // Only versions 2 and 3 carry two further integers here. Their values are arbitrary; they
        // are there so that a reader which fails to skip them loses its place in the boxes.
        if (version == 2 || version == 3)
            I32(77).I32(88);
        for (const auto& box : boxes) {
            for (double d : box)
                F64(d);
            if (version >= 3)
                for (double d : box)
                    F32(float(d));
            // The key is repeated in every box record, there being no key field for the region
            // itself. A region without boxes therefore writes no key at all.
            if (version >= 5)
                I32(9).I32(key);
        }
        if (version >= 6)
            Text128(group);
        return *this;
    }
};

// Minimum corner in the first three numbers, maximum corner in the last three.
constexpr std::array<double, 6> kUnitBox = {0, 0, 0, 100, 100, 10};

// The header of a file of the version (size value 2048 where it has one) and its region count.
FileBytes Header(int32_t version, int32_t regions) {
    // Fields are added version by version, so version 1 has just its number and the region count
    // (8 bytes), while version 8 has seven four-byte fields (28 bytes).
    FileBytes f;
    f.I32(version);
    if (version >= 2) {
        f.I32(2048);
        const uint8_t colour[4] = {1, 2, 3, 4};
        f.Raw(colour, 4);
    }
    if (version >= 3)
        f.F32(8.0f);
    if (version >= 4)
        f.F32(60.0f);
    if (version >= 5)
        f.F32(70.0f);
    // An exact test, unlike the others: these 64 bytes exist in version 6 alone, and versions 7
    // and 8 go straight on to the region count.
    if (version == 6)
        f.Zeros(64);
    return f.I32(regions);
}

// Keeps the order of the member list, which is what the sorting tests compare. The group must not
// be null, so a FindGroup result passed in has to exist.
std::vector<std::string> MemberNames(const LevelMapGroup* group) {
    std::vector<std::string> out;
    for (const LevelMapRegion* r : group->members)
        out.emplace_back(r->name);
    return out;
}

TEST(LevelMapFile, EveryVersionReads) {
    struct Case {
        int32_t version, regionVersion;
        float scale, wallHeight, wallAngle;
        int32_t sizeValue;
    };
    // The header writes 8, 60 and 70, all different from the expected defaults 4, 50 and 85, so a
    // field read in the wrong version shows up. The size is stored as 2048 and expected as 512, a
    // quarter of it; version 1 has no such field and gives 1024.
    for (const Case c : {Case{1, 1, 4, 50, 85, 1024}, Case{2, 2, 4, 50, 85, 512}, Case{3, 3, 8, 50, 85, 512},
                         Case{4, 4, 8, 60, 85, 512}, Case{5, 5, 8, 60, 70, 512}, Case{6, 6, 8, 60, 70, 512},
                         Case{7, 6, 8, 60, 70, 512}}) {
        SCOPED_TRACE(c.version);
        FileBytes f = Header(c.version, 2);
        // The region with the larger key comes first in the file, so sorting by key and keeping
        // file order give different results.
        f.Name("hall").Region(c.regionVersion, {kUnitBox, {100, 0, 0, 300, 100, 10}}, 2, "ground");
        f.Name("loft").Region(c.regionVersion, {kUnitBox}, 1, "ground");
        LevelMap map;
        ASSERT_TRUE(map.Read(f.b.data(), f.b.size()));
        EXPECT_EQ(map.sizeValue, c.sizeValue);
        EXPECT_EQ(map.scale, c.scale);
        EXPECT_EQ(map.wallHeight, c.wallHeight);
        EXPECT_EQ(map.wallAngle, c.wallAngle);
        ASSERT_EQ(map.RegionCount(), 2);
        const LevelMapRegion& hall = *map.GetRegion(0);
        EXPECT_STREQ(hall.name, "hall");
        EXPECT_EQ(hall.scale, c.scale);
        ASSERT_EQ(hall.boxes.size(), 2u);
        EXPECT_EQ(hall.boxes[1].authored[3], 300.0);
        // Run-time boxes from region version 3 on; zero before.
        EXPECT_EQ(hall.boxes[1].box[3], c.regionVersion >= 3 ? 300.0f : 0.0f);
        EXPECT_EQ(hall.sortKey, c.regionVersion >= 5 ? 2 : 0);
        EXPECT_STREQ(hall.groupName, c.regionVersion >= 6 ? "ground" : "");
        // Before version 8 one group holds every region by sort key.
        ASSERT_EQ(map.groups.size(), 1u);
        EXPECT_STREQ(map.groups[0]->name, "<group>");
        // From region version 5 the keys 1 and 2 put loft before hall. Older regions have no key,
        // both read 0, and equal keys must leave the file order alone.
        EXPECT_EQ(MemberNames(map.groups[0].get()), c.regionVersion >= 5 ? (std::vector<std::string>{"loft", "hall"})
                                                                         : (std::vector<std::string>{"hall", "loft"}));
    }
}

TEST(LevelMapFile, GroupSectionSortsMembersByKey) {
    FileBytes f = Header(8, 4);
    // This region names "<group>", the name a version 1 group record ends up with, and so joins
    // the second group below.
    f.Name("c").Region(6, {kUnitBox}, 3, "<group>");
    f.Name("a").Region(6, {kUnitBox}, 1, "first");
    f.Name("b").Region(6, {kUnitBox}, 2, "first");
    // Has the same key as "a" but comes later in the file, which checks that sorting keeps equal
    // keys in file order: a, a2, b.
    f.Name("a2").Region(6, {kUnitBox}, 1, "first");
    // Three groups: one named, one of group version 1 (no name: "<group>"), one that no region names.
    f.I32(3);
    // A group record starts with a single version byte, not a four-byte integer. Version 2 follows
    // it with an integer and a 128-byte name, version 1 with the integer alone.
    f.b.push_back(2);
    f.I32(0).Text128("first");
    f.b.push_back(1);
    f.I32(1);
    f.b.push_back(2);
    f.I32(2).Text128("empty");
    LevelMap map;
    ASSERT_TRUE(map.Read(f.b.data(), f.b.size()));
    ASSERT_EQ(map.groups.size(), 3u);
    EXPECT_EQ(MemberNames(map.FindGroup("first")), (std::vector<std::string>{"a", "a2", "b"}));
    EXPECT_STREQ(map.groups[1]->name, "<group>");
    EXPECT_EQ(MemberNames(map.groups[1].get()), std::vector<std::string>{"c"});
    EXPECT_TRUE(map.FindGroup("empty")->members.empty());
    EXPECT_EQ(map.FindGroup("none"), nullptr);
}

// What the writer saves reads back the same, the run-time boxes recomputed from the authored corners.
TEST(LevelMapFile, Version8RoundTrip) {
    LevelMap map;
    map.scale = 2.5f;
    map.sizeValue = 256;
    // Regions are made with new and handed over to AddRegion; the tests never delete them and go
    // on using the pointer only while the map holds the region.
    auto* hall = new LevelMapRegion();
    hall->SetName("hall");
    const double corners[6] = {100, 50, 0, -100, 250, 40};  // authored the wrong way round on x
    hall->AddBox(corners);
    hall->sortKey = 4;
    std::strcpy(hall->groupName, "ground");
    map.AddRegion(hall);
    auto* loft = new LevelMapRegion();
    loft->SetName("loft");
    std::strcpy(loft->groupName, "upper");
    map.AddRegion(loft);
    // The groups get a name but no members. Membership after reading has to come from the group
    // name that each region carries.
    std::strcpy(map.AddGroup()->name, "ground");
    std::strcpy(map.AddGroup()->name, "upper");
    EXPECT_TRUE(map.IsModified());
    std::vector<uint8_t> bytes;
    map.Write(bytes);
    EXPECT_FALSE(map.modified);
    // Write also fills in the index and count of each group. Nothing was inserted into "upper", so
    // its count of 1 comes from loft naming it.
    EXPECT_EQ(map.groups[1]->index, 1);
    EXPECT_EQ(map.groups[1]->count, 1);

    LevelMap back;
    ASSERT_TRUE(back.Read(bytes.data(), bytes.size()));
    EXPECT_EQ(back.scale, 2.5f);
    EXPECT_EQ(back.sizeValue, 256);
    ASSERT_EQ(back.RegionCount(), 2);
    const LevelMapRegion& r = *back.GetRegion(0);
    EXPECT_STREQ(r.name, "hall");
    EXPECT_EQ(r.sortKey, 4);
    EXPECT_STREQ(r.groupName, "ground");
    ASSERT_EQ(r.boxes.size(), 1u);
    // The authored corner stays as it was entered, 100 first, while the run-time box is put in
    // order: 100 and -100 on x become -100 and 100.
    EXPECT_EQ(r.boxes[0].authored[0], 100.0);
    const float runTime[6] = {-100, 50, 0, 100, 250, 40};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(r.boxes[0].box[i], runTime[i]) << i;
    EXPECT_EQ(MemberNames(back.FindGroup("ground")), std::vector<std::string>{"hall"});
    EXPECT_EQ(MemberNames(back.FindGroup("upper")), std::vector<std::string>{"loft"});
}

// Refused files leave the previous map whole.
TEST(LevelMapFile, BadFilesAreRefused) {
    // The smallest useful file: 28 header bytes, 9 for the name, 216 for the region and 4 for a
    // group count of zero, 257 in all. The loop below cuts it at every length from 0 to 256.
    const FileBytes good = [] {
        FileBytes f = Header(8, 1);
        f.Name("hall").Region(6, {kUnitBox});
        f.I32(0);
        return f;
    }();
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // Each entry is meant to break one rule only. Name length 65 is one over the limit of 64 with
    // terminator and has 200 bytes behind it, so it cannot fail for lack of data; region version 7
    // is likewise followed by a full group name and a group count.
    std::vector<Case> cases = {
        {"version 0", Header(0, 0).b},
        {"version 9", Header(9, 0).b},
        {"negative region count", Header(8, -1).I32(0).b},
        {"more regions than the file holds", Header(8, 1000).I32(0).b},
        {"name length 0", FileBytes(Header(8, 1)).I32(0).b},
        {"name length 65", FileBytes(Header(8, 1)).I32(65).Zeros(200).b},
        {"more boxes than the file holds", FileBytes(Header(8, 1)).Name("r").I32(6).I32(5).b},
        {"region version 7", FileBytes(Header(8, 1)).Name("r").I32(7).I32(0).Zeros(128).I32(0).b},
        {"more groups than the file holds", FileBytes(Header(8, 0)).I32(3).Zeros(8).b},
    };
    // Every cut of the good file.
    for (size_t n = 0; n < good.b.size(); ++n)
        cases.push_back({"cut", std::vector<uint8_t>(good.b.begin(), good.b.begin() + long(n))});
    LevelMap map;
    // Loads a good file first, so that there is a previous map which each refused file could
    // damage.
    ASSERT_TRUE(map.Read(good.b.data(), good.b.size()));
    const int level = LogGetLevel();
    // Every refused read may log, and there are well over two hundred of them, so logging is
    // turned down for the loop and put back afterwards.
    LogSetLevel(0);
    for (const Case& c : cases) {
        EXPECT_FALSE(map.Read(c.bytes.data(), c.bytes.size())) << c.name << " " << c.bytes.size();
        // Must be an ASSERT, since the next line dereferences region 0.
        ASSERT_EQ(map.RegionCount(), 1) << c.name;
        EXPECT_STREQ(map.GetRegion(0)->name, "hall") << c.name;
    }
    LogSetLevel(level);
}

TEST(LevelMapFile, ImagePathsAndLoadingThroughTheFileLayer) {
    // The extension is dropped, then an underscore, the region name and ".tga" are added; the
    // directory stays.
    EXPECT_EQ(LevelMap::ImagePath("maps/bunker.levelmap", "floor1"), "maps/bunker_floor1.tga");
    os::TempDir tmp("zx_levelmap");
    LevelMap map;
    auto* region = new LevelMapRegion();
    region->SetName("floor1");
    map.AddRegion(region);
    std::vector<uint8_t> bytes;
    map.Write(bytes);
    tmp.Write("maps/bunker.levelmap", std::string(bytes.begin(), bytes.end()));
    VF_Init();
    // The prefix ends in a slash so that a relative name such as "maps/bunker.levelmap" can follow
    // it directly.
    const std::string prefix = tmp.path() + "/";
    VF_PushPath(prefix.c_str(), nullptr);
    V3DLIST* names = V3D_ListCreate();
    EXPECT_TRUE(LevelMap::ListImageFiles(nullptr, "maps/bunker.levelmap", names));
    ASSERT_EQ(names->count, 1);
    EXPECT_STREQ(names->head->name, "maps/bunker_floor1.tga");
    V3D_ListDestroy(names);
    // A missing file is reported as false, here with a null list as well.
    EXPECT_FALSE(LevelMap::ListImageFiles(nullptr, "maps/none.levelmap", nullptr));
    // Saved and loaded again; a missing file keeps what was loaded.
    ASSERT_TRUE(map.Save((tmp / "maps/copy.levelmap").c_str(), nullptr));
    LevelMap loaded;
    ASSERT_TRUE(loaded.Load("maps/copy.levelmap", nullptr, nullptr));
    EXPECT_EQ(loaded.path, "maps/copy.levelmap");
    ASSERT_EQ(loaded.RegionCount(), 1);
    EXPECT_FALSE(loaded.Load("maps/none.levelmap", nullptr, nullptr));
    EXPECT_EQ(loaded.path, "maps/copy.levelmap");
    EXPECT_EQ(loaded.RegionCount(), 1);
    // The search paths are global to the file layer, so the temporary directory must not stay
    // mounted for later tests.
    VF_ClearPaths();
}

// Two regions overlapping on x from 100 to 150; a third elsewhere.
struct RegionsFixture {
    LevelMap map;
    RegionsFixture() {
        const double boxes[3][6] = {{0, 0, 0, 150, 100, 10}, {100, 0, 0, 300, 100, 10}, {0, 500, 0, 50, 550, 10}};
        const char* names[3] = {"west", "east", "far"};
        for (int i = 0; i < 3; ++i) {
            auto* r = new LevelMapRegion();
            r->SetName(names[i]);
            r->AddBox(boxes[i]);
            // These corners are already in minimum-maximum order, so the run-time box is a plain
            // copy.
            for (int k = 0; k < 6; ++k)
                r->boxes[0].box[k] = float(boxes[i][k]);
            // The third region names "cellar", but no such group is created below. That is how the
            // tests get a current region without a current group.
            std::strcpy(r->groupName, i < 2 ? "ground" : "cellar");
            map.AddRegion(r);
        }
        map.AddGroup()->Insert(map.GetRegion(0));
        map.groups.back()->Insert(map.GetRegion(1));
        std::strcpy(map.groups.back()->name, "ground");
    }
    // Moves the player and searches again. The height 5 lies within 0 to 10 of all three boxes, so
    // x and y decide. The result depends on earlier calls because the current region is kept, so
    // the order of calls in a test matters.
    const char* At(float x, float y) {
        map.localPosition[0] = x, map.localPosition[1] = y, map.localPosition[2] = 5;
        map.FindCurrentRegion();
        return map.CurrentRegionName();
    }
};

TEST(LevelMapPosition, CurrentRegionAndGroup) {
    RegionsFixture f;
    EXPECT_STREQ(f.At(-5, 50), "") << "no region yet";
    EXPECT_EQ(f.map.GetCurrentGroup(), nullptr);
    // x 120 lies in both west (0 to 150) and east (100 to 300). With no current region to prefer,
    // the earlier one wins.
    EXPECT_STREQ(f.At(120, 50), "west") << "the first in file order";
    EXPECT_STREQ(f.At(200, 50), "east");
    EXPECT_STREQ(f.At(120, 50), "east") << "the overlap keeps the current region";
    EXPECT_STREQ(f.At(1000, 1000), "east") << "leaving every region keeps the last";
    // This point is the maximum corner of west and also inside east, so it does not switch back
    // either.
    EXPECT_STREQ(f.At(150, 100), "east");
    EXPECT_STREQ(f.At(50, 550), "far") << "max corner counts as inside";
    EXPECT_EQ(f.map.GetCurrentGroup(), nullptr) << "no group named cellar";
    EXPECT_STREQ(f.At(10, 10), "west");
    EXPECT_EQ(f.map.GetCurrentGroup(), f.map.FindGroup("ground"));
}

TEST(LevelMapPosition, GroupCentreBoundsAndBoxes) {
    RegionsFixture f;
    // The spans (0, 0, 0)-(100, 100, 10) and (100, 0, 0)-(300, 100, 10).
    f.map.GetRegion(0)->boxes[0].box[3] = 100;
    double centre[3], radius;
    f.map.GetGroupCentre("ground", centre, &radius);
    // The centre is that of the common box, (0 + 300) / 2 = 150. The mean of the two region
    // centres, 50 and 200, would give 125.
    EXPECT_EQ(centre[0], 150);
    EXPECT_EQ(centre[1], 50);
    EXPECT_EQ(centre[2], 5);
    // Half the diagonal of the common box, about 158.2, height included.
    EXPECT_DOUBLE_EQ(radius, std::sqrt(150.0 * 150 + 50 * 50 + 5 * 5));
    // A group that does not exist is told by radius -1 with a zeroed centre, so callers must test
    // the radius before using the centre.
    for (const char* missing : {"cellar", "none"}) {
        f.map.GetGroupCentre(missing, centre, &radius);
        EXPECT_EQ(radius, -1) << missing;
        EXPECT_EQ(centre[0], 0) << missing;
    }
    double bounds[6];
    f.map.GetRegion(1)->GetAuthoredBounds(bounds);
    EXPECT_EQ(bounds[3], 300);
    // A region without boxes gives inverted bounds, the largest double as minimum and its negative
    // as maximum, so taking in any box replaces both.
    LevelMapRegion none;
    none.GetBounds(bounds);
    EXPECT_EQ(bounds[0], 1.7976931348623157e308);
    EXPECT_EQ(bounds[3], -1.7976931348623157e308);
    float c[3];
    f.map.GetRegion(1)->GetCentre(c);
    EXPECT_EQ(c[0], 200);
    int region, box;
    f.map.FindBox(&f.map.GetRegion(2)->boxes[0], &region, &box);
    EXPECT_EQ(region, 2);
    EXPECT_EQ(box, 0);
    // Boxes are looked up by address, not by content, so one that belongs to no region gives -1
    // for both indices.
    LevelMapBox stray;
    f.map.FindBox(&stray, &region, &box);
    EXPECT_EQ(region, -1);
    EXPECT_EQ(box, -1);
    // Without a level object the map's frame stays the identity: headings pass unchanged.
    EXPECT_FLOAT_EQ(f.map.MapHeading(900), 900);
}

TEST(LevelMapEditing, RegionsGroupsAndBoxes) {
    RegionsFixture f;
    // Makes west the current region, so that removing it below has something to clear.
    f.At(10, 10);
    std::vector<uint8_t> ignored;
    // Called for its side effect: writing clears the modified state, which gives the checks below
    // a clean start.
    f.map.Write(ignored);
    EXPECT_FALSE(f.map.IsModified());
    LevelMapRegion* east = f.map.GetRegion(1);
    east->SetName(std::string(80, 'n').c_str());
    // 80 characters are cut to 63, leaving room for the terminator in the 64 bytes that the file
    // format allows.
    EXPECT_EQ(std::strlen(east->name), 63u);
    EXPECT_TRUE(f.map.IsModified()) << "a modified region marks the map";
    EXPECT_TRUE(f.map.modified);
    // The region has one box, so index 1 is out of range and must be refused without touching box
    // 0.
    EXPECT_FALSE(east->RemoveBox(1));
    EXPECT_TRUE(east->RemoveBox(0));
    EXPECT_TRUE(east->boxes.empty());
    // A removed region leaves its groups and the current region.
    f.map.RemoveRegion(0);
    EXPECT_EQ(f.map.RegionCount(), 2);
    EXPECT_EQ(f.map.currentRegion, nullptr);
    EXPECT_EQ(f.map.FindGroup("ground")->members, std::vector<LevelMapRegion*>{east});
    f.map.RemoveGroup(f.map.FindGroup("ground"));
    EXPECT_TRUE(f.map.groups.empty());
    // A region added to the map takes over the map's scale at that moment, 6 here. It gets index
    // 2, as removing the group left both of its remaining regions in the map.
    f.map.scale = 6;
    f.map.AddRegion(new LevelMapRegion());
    EXPECT_EQ(f.map.GetRegion(2)->scale, 6.0f);
    EXPECT_EQ(f.map.GetRegion(3), nullptr);
}

// ---- The radar disc on the recording device --------------------------------------------------------------------

class LevelMapDisc : public rtest::DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        Open();
    }
    // A region over (0, 0, 0)-(1600, 800, 100) with a 64 x 32 image (no image when it cannot be made).
    static LevelMapRegion* ImageRegion() {
        auto* region = new LevelMapRegion();
        // At the default 4 texels a metre, 64 x 32 texels make 16 x 8 metres, or 1600 x 800 units
        // at 100 units a metre. The image thus covers the box exactly.
        const double box[6] = {0, 0, 0, 1600, 800, 100};
        region->AddBox(box);
        for (int k = 0; k < 6; ++k)
            region->boxes[0].box[k] = float(box[k]);
        region->texture = V3D_NewTexture(V3D_GetFormatByCode(V3D_FMT_A8R8G8B8));
        // A texture without data is released and the pointer set to null, so the tests stop at
        // their own null check.
        if (V3D_CreateTextureData(region->texture, 64, 32, 1, 1) != 1) {
            V3D_ReleaseTexture(region->texture);
            region->texture = nullptr;
        }
        return region;
    }
    // The 60 fan vertices (20 triangles) of the one draw since the log was cleared.
    std::vector<V3DTLVERTEX> Fan() {
        // The log index of the draw is negative when nothing was drawn. EXPECT does not end the
        // function, so the return below is what prevents indexing the log with it.
        const int at = rtest::Find("DrawIndexedPrimitive");
        EXPECT_GE(at, 0);
        if (at < 0)
            return {};
        const auto& data = gfx::record::GetLog()[size_t(at)].data;
        std::vector<V3DTLVERTEX> out(data.size() / sizeof(V3DTLVERTEX));
        std::memcpy(out.data(), data.data(), out.size() * sizeof(V3DTLVERTEX));
        return out;
    }
};

TEST_F(LevelMapDisc, RimShowsTheMapAroundThePosition) {
    LevelMap map;  // scale 4 texels a metre
    LevelMapRegion* region = ImageRegion();
    ASSERT_NE(region->texture, nullptr);
    map.AddRegion(region);
    const uint32_t addressing = V3D_GetTextureAddressing();
    // Filter 1 and value 4 for state 23 differ from what the disc draws with, so the checks at the
    // end can tell restored states from states left behind.
    V3D_SetTextureFilter(0, 1);
    V3D_SetRenderState(23, 4);
    // Pending states are sent before the log is cleared; otherwise they would be recorded among
    // those of the disc.
    V3D_FlushRenderStates();
    gfx::record::ClearLog();

    // The image spans 1600 x 800 units; from (400, 200) the centre shows u 0.75, v 0.25.
    const float local[2] = {400, 200};
    // The disc sits at pixel (300, 200) with a radius of 50, heading 0, and its rim 400 units from
    // the position.
    map.DrawDisc(region, 300, 200, 0.5f, 50, 0, 400, local, 0x80);
    const std::vector<V3DTLVERTEX> fan = Fan();
    ASSERT_EQ(fan.size(), 60u);
    // Triangle k is (0, k + 1, k + 2): vertex 1 is fan[1], vertex 6 (t = pi/2) the last of triangle 4.
    const V3DTLVERTEX& centre = fan[0];
    const V3DTLVERTEX& top = fan[1];
    // Twenty triangles make steps of 18 degrees, so vertex 6 is five steps, 90 degrees, on from
    // vertex 1.
    const V3DTLVERTEX& left = fan[4 * 3 + 2];
    // u runs against x and v along y: 1 - 400 / 1600 = 0.75 and 200 / 800 = 0.25. The other
    // expected coordinates follow in the same way.
    EXPECT_FLOAT_EQ(centre.u, 0.75f);
    EXPECT_FLOAT_EQ(centre.v, 0.25f);
    EXPECT_EQ(centre.diffuse, 0x80FFFFFFu);
    // Straight above: the point 400 units in +y, (400, 600).
    EXPECT_FLOAT_EQ(top.x, 300);
    EXPECT_FLOAT_EQ(top.y, 150);
    EXPECT_FLOAT_EQ(top.u, 0.75f);
    EXPECT_FLOAT_EQ(top.v, 0.75f);
    // To the left: the point 400 units in -x, (0, 200).
    EXPECT_NEAR(left.x, 250, 1e-4);
    EXPECT_NEAR(left.y, 200, 1e-4);
    EXPECT_NEAR(left.u, 1.0f, 1e-6);
    EXPECT_NEAR(left.v, 0.25f, 1e-6);
    EXPECT_EQ(fan[3 * 19 + 2].x, top.x) << "the last vertex closes the disc";
    // Drawn with depth always and point filtering; the states are back afterwards, clamp U kept, blending on.
    const int draw = rtest::Find("DrawIndexedPrimitive");
    const int depth = rtest::Find("SetRenderState 23 8");
    // Positions in the log are compared, so the state has to be set before the draw and not merely
    // at some time.
    EXPECT_TRUE(depth >= 0 && depth < draw);
    EXPECT_EQ(V3D_GetRenderState(23), 4u);
    EXPECT_EQ(V3D_GetTextureFilter(0), 1);
    // Worked out, bit 0 ends up set, bits 1 and 16 cleared, and every other addressing bit is as
    // it was before the draw.
    EXPECT_EQ(V3D_GetTextureAddressing(), (addressing | 0x10003u) & ~0x10002u);
    EXPECT_EQ(V3D_GetRenderState(27), 1u);
    EXPECT_EQ(V3D_GetRenderState(19), 5u);
    EXPECT_EQ(V3D_GetRenderState(20), 6u);
}

TEST_F(LevelMapDisc, FloorPlanViewDrawingAndProjection) {
    LevelMap map;  // scale 4 texels a metre: a 64 x 32 image spans 1600 x 800 units
    LevelMapRegion* region = ImageRegion();
    ASSERT_NE(region->texture, nullptr);
    std::strcpy(region->groupName, "ground");
    map.AddRegion(region);
    LevelMapGroup* ground = map.AddGroup();
    std::strcpy(ground->name, "ground");
    ground->Insert(region);
    double rect[4];
    ASSERT_TRUE(map.GetImageRect(*region, rect));
    EXPECT_EQ(rect[0], 0);
    EXPECT_EQ(rect[2], 1600);
    EXPECT_EQ(rect[3], 800);

    // The whole floor: its centre, half its diagonal to the edge; zoom 2 on a point halves the extent there.
    const double radius = std::sqrt(800.0 * 800 + 400 * 400 + 50 * 50);
    LevelPlanView view;
    ASSERT_TRUE(map.GetPlanView(ground, 1, nullptr, &view));
    EXPECT_EQ(view.centre[0], 800);
    EXPECT_EQ(view.centre[1], 400);
    EXPECT_DOUBLE_EQ(view.half, radius);
    LevelPlanView zoomed;
    const double at[3] = {100, 200, 0};
    ASSERT_TRUE(map.GetPlanView(ground, 2, at, &zoomed));
    EXPECT_EQ(zoomed.centre[0], 100);
    EXPECT_EQ(zoomed.centre[1], 200);
    EXPECT_DOUBLE_EQ(zoomed.half, radius / 2);
    // The refused call is given the view that the checks below still use, so it must leave it
    // unchanged.
    EXPECT_FALSE(map.GetPlanView(nullptr, 1, nullptr, &view));

    // Points on a 200-pixel square at (10, 20): x to the right, the level's y up; off the plan none.
    struct Case {
        double x, y;
        bool on;
        float sx, sy;
    } const cases[] = {
        {800, 400, true, 110, 120},
        {800 + radius, 400, true, 210, 120},
        {800, 400 + radius / 2, true, 110, 70},
        {800 + radius * 1.01, 400, false, 0, 0},
    };
    for (const Case& c : cases) {
        const double p[3] = {c.x, c.y, 0};
        float x = 0, y = 0;
        ASSERT_EQ(map.ToPlan(view, p, 10, 20, 200, &x, &y), c.on) << c.x << "," << c.y;
        if (c.on) {
            EXPECT_NEAR(x, c.sx, 1e-3);
            EXPECT_NEAR(y, c.sy, 1e-3);
        }
    }

    // The image laid flat: its first texel at the largest x and smallest y (the bottom right on screen).
    gfx::record::ClearLog();
    map.DrawPlan(ground, view, 10, 20, 200, 200);
    // The 2D draws are batched, so the quad reaches the device log only with this flush.
    V3D_FlushBatch();
    const std::vector<V3DTLVERTEX> quad = Fan();
    ASSERT_EQ(quad.size(), 6u);
    // Pixels per unit, about 0.1116. The image then reaches 89.3 pixels to each side of the centre
    // and 44.7 above and below it.
    const double s = 100 / radius;
    for (const V3DTLVERTEX& v : quad) {
        // Each vertex is sorted to a side by comparing it with the view's centre, so the check
        // does not depend on the order of the vertices.
        const bool right = v.x > 110, bottom = v.y > 120;
        // (The 2D draws put texel centres on pixel centres: half a pixel up and left.)
        EXPECT_NEAR(v.x + 0.5, 110 + (right ? 800 : -800) * s, 1e-3);
        EXPECT_NEAR(v.y + 0.5, 120 + (bottom ? 400 : -400) * s, 1e-3);
        EXPECT_EQ(v.u, right ? 0.0f : 1.0f);
        EXPECT_EQ(v.v, bottom ? 0.0f : 1.0f);
        EXPECT_EQ(v.diffuse >> 24, 200u);
    }
}

TEST_F(LevelMapDisc, WithoutARegionTheDiscIsBlack) {
    LevelMap map;
    const float local[2] = {0, 0};
    // With no region there is no texture to look up, yet the whole fan is drawn; the alpha of 0xFF
    // goes into the top byte over black.
    map.DrawDisc(nullptr, 10, 10, 0, 5, 900, 100, local, 0xFF);
    const std::vector<V3DTLVERTEX> fan = Fan();
    ASSERT_EQ(fan.size(), 60u);
    for (const V3DTLVERTEX& v : fan)
        EXPECT_EQ(v.diffuse, 0xFF000000u);
}

}  // namespace
