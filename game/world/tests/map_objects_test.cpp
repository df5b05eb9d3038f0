// Map object files: the reader's versions, keywords, blocks and slots with recording hooks, then the loader's
// handlers placing a level's instances and cameras and its files read from a folder.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/file_layer.h"
#include "core/log.h"
#include "game/entities/world_object.h"
#include "game/world/loader_hooks.h"
#include "game/world/map_objects.h"
#include "platform/os/temp_dir.h"

namespace {

// What the recording hooks saw, one line per call.
std::vector<std::string> g_calls;
std::vector<MapPlacementRecord> g_placements;
// Filled by the fixture's addObject hook in the order the lines are read, so an index here matches
// an instance line's place in the text.
std::vector<MapObjectPlacement> g_added;
std::vector<std::string> g_cameras;

// Prints a record in one fixed order (object, extra, offset, rotation, flags, text), whatever
// order the line's version used, so expected strings compare across versions. The version 0 line
// "instance 5 64 1 2 3 10 20 30" comes out as "5 -1 1 2 3 10 20 30 64 []": the flags move to the
// end and the absent extra shows as -1.
std::string Fields(const MapPlacementRecord* r) {
    char buf[400];
    std::snprintf(buf, sizeof buf, "%d %d %g %g %g %g %g %g %u [%s]", r->object, r->extra, r->offset[0], r->offset[1],
                  r->offset[2], r->rotation[0], r->rotation[1], r->rotation[2], r->flags, r->text);
    return buf;
}

// Installs hooks that append to g_calls and return 1. The musicregion slot is left empty on
// purpose: the row about an empty slot depends on it, so filling it here would break that row.
void RecordAll() {
    MapObjectHooks& h = MapHooks();
    h = MapObjectHooks{};
    h.instance = [](const MapPlacementRecord* r, void*) {
        g_calls.push_back("instance " + Fields(r));
        return 1;
    };
    h.actor = [](const MapPlacementRecord* r, void*) {
        g_calls.push_back("actor " + Fields(r));
        return 1;
    };
    h.testinstance = [](const char* name, void*) {
        g_calls.push_back(std::string("test ") + name);
        return 1;
    };
    h.camera = [](const MapCameraRecord* r, void*) {
        g_calls.push_back(std::string("camera ") + r->name + " " + std::to_string(int(r->rotation[1])));
        return 1;
    };
    h.defaultmusic = [](const char* a, const char* b, float v, int32_t n, void*) {
        // The value is scaled by ten before the cut to int, so 0.5 is recorded as 5 instead of
        // vanishing as 0.
        g_calls.push_back(std::string("music [") + a + "][" + b + "] " + std::to_string(int(v * 10)) + " " +
                          std::to_string(n));
        return 1;
    };
    h.soundemitter = [](const MapSoundEmitterRecord* r, void*) {
        g_calls.push_back(std::string("emitter [") + r->name + "] " + std::to_string(int(r->position[2])));
        return 1;
    };
}

// Clears the record first, so the result holds just the calls this text caused and rows cannot
// leak into each other.
std::vector<std::string> Read(const std::string& text) {
    g_calls.clear();
    MapObjectFile::ReadText(text.data(), text.size());
    return g_calls;
}

using Lines = std::vector<std::string>;

TEST(MapObjectReader, VersionsKeywordsAndBlocks) {
    RecordAll();
    struct Row {
        const char* name;
        std::string text;
        Lines calls;
    };
    // 25 characters of a complete instance line plus 260 spaces make 285, over the 255 limit.
    // Because the fields themselves are valid, a reader that accepted the line would show up as an
    // extra instance call.
    const std::string longLine = "instance 9 0 0 0 0 0 0 0 " + std::string(260, ' ');
    // The field order under test: version 0 is object, flags, offset, rotation; version 1 puts
    // extra between object and flags; version 2 puts extra last. So "5 7 64" in version 1 gives
    // extra 7 and flags 64, while "6 65 ... 9" in version 2 gives flags 65 and extra 9. The texts
    // also mix LF, CRLF, a lone CR and a last line with no ending.
    const Row rows[] = {
        {"no version: version 0 order, extra -1", "instance 5 64 1 2 3 10 20 30\n",
         {"instance 5 -1 1 2 3 10 20 30 64 []"}},
        {"versions 1 and 2 switch the order for the lines after them",
         "version 1\ninstance 5 7 64 1 2 3 10 20 30\nversion 2\r\nactor 6 65 1 2 3 10 20 30 9",
         {"instance 5 7 1 2 3 10 20 30 64 []", "actor 6 9 1 2 3 10 20 30 65 []"}},
        {"a word that begins with instance is an instance line; fields it lacks keep the last values",
         "instance 5 64 1 2 3 10 20 30\rinstancefoo\n",
         {"instance 5 -1 1 2 3 10 20 30 64 []", "instance 5 -1 1 2 3 10 20 30 64 []"}},
        {"testinstance names itself, then places like instance",
         "version 2\ntestinstance \"lamp post\" 5 64 1 2 3 10 20 30 4\ninstance 5 64 1 2 3 10 20 30 4\n",
         {"test lamp post", "instance 5 4 1 2 3 10 20 30 64 []", "instance 5 4 1 2 3 10 20 30 64 []"}},
        {"bit 0x100 reads the block, LF-joined, the last LF dropped",
         "instance 5 256 0 0 0 0 0 0\r\ntexturetextbegin\r\n{#FF0000#}\r\nsecond\r\ntexturetextend\r\n",
         {"instance 5 -1 0 0 0 0 0 0 256 [{#FF0000#}\nsecond]"}},
        {"without 0x100 the block's lines are ordinary lines",
         "instance 5 0 0 0 0 0 0 0\ntexturetextbegin\ninstance 6 0 0 0 0 0 0 0\ntexturetextend\n",
         {"instance 5 -1 0 0 0 0 0 0 0 []", "instance 6 -1 0 0 0 0 0 0 0 []"}},
        {"0x100 with no block consumes the next line",
         "instance 5 256 0 0 0 0 0 0\ninstance 6 0 0 0 0 0 0 0\n", {"instance 5 -1 0 0 0 0 0 0 256 []"}},
        {"_null_: empty for the music, kept for an emitter; a short line's value is -1",
         "defaultmusic _null_ theme 0.5\nsoundemitter _null_ 1 2 3 4\n",
         {"music [][theme] 5 -1", "emitter [_null_] 3"}},
        {"an empty musicregion slot skips its lines", "musicregion a b 1 0 0 0 1 1 1 5 6 3 2 1\n", {}},
        {"lines over 255 characters and names without both quotes are skipped",
         longLine + "\ncamera \"open 1 2 3 4 5 6\ncamera \"top\" 1 2 3 0 450 0\n", {"camera top 450"}},
        {"names are cut to 63 characters",
         "testinstance \"" + std::string(80, 'n') + "\" 5 0 0 0 0 0 0 0\n",
         {"test " + std::string(63, 'n'), "instance 5 -1 0 0 0 0 0 0 0 []"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Read(row.text), row.calls);
    }
    EXPECT_EQ(MapObjectFile::Read(nullptr), 0);
    // The hook table outlives the test and there is no fixture here to restore it, so the
    // recording hooks are removed by hand.
    MapHooks() = MapObjectHooks{};
}

// Runs the loader's handlers against a level object with a known position and heading, and catches
// what they hand to the loader hooks in g_added and g_cameras.
class MapHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        MapHooks() = MapObjectHooks{};
        ResetLoaderHooks();
        g_added.clear();
        g_cameras.clear();
        LoaderHookTable().addObject = [](const MapObjectPlacement& p) {
            g_added.push_back(p);
            g_added.back().text = "";  // the record's storage lives for the call only
        };
        LoaderHookTable().addCameraPoint = [](const char* name, const double pos[3], float h, float p, float b) {
            char buf[200];
            // One decimal hides the rounding noise that turning a position by the level's heading
            // leaves in the coordinates.
            std::snprintf(buf, sizeof buf, "%s %.1f %.1f %.1f %g %g %g", name, pos[0], pos[1], pos[2], h, p, b);
            g_cameras.push_back(buf);
        };
        level_.Pos = {1000.0, 2000.0, 50.0};
        level_.heading = 900.0f;  // a quarter turn: local x points along world y
    }
    // The map hook table also holds the context pointer, and level_ dies with the fixture, so the
    // whole table is replaced.
    void TearDown() override {
        MapHooks() = MapObjectHooks{};
        ResetLoaderHooks();
    }
    WorldObject level_{UID{77, 5}, 4};
};

TEST_F(MapHandlerTest, InstancesAndCamerasArePlacedByTheLevelObject) {
    InstallMapInstanceHook();
    InstallMapCameraHook();
    SetMapHookContext(&level_);
    // Restarts the numbering, so the 256 expected below does not depend on which tests ran
    // earlier.
    ResetMapSubIds();
    const std::string text =
        "version 2\n"
        "instance 11 64 100 0 0 10 20 30 0\n"
        "instance 12 0 0 0 10 0 0 0 0\n"
        "instance 13 65 0 0 0 0 0 0 0\n"
        "camera \"up\" 0 0 0 0 3000 0\n"
        "camera \"down\" 0 100 0 0 1200 0\n";
    MapObjectFile::ReadText(text.data(), text.size());
    // Stops the test on a wrong count, since the checks below index g_added directly.
    ASSERT_EQ(g_added.size(), 3u);
    const MapObjectPlacement& a = g_added[0];
    EXPECT_EQ(a.uid, (UID{77, 5})) << "map instances share their level object's UID";
    EXPECT_NEAR(a.position[0], 1000.0, 1e-3);
    // The line's offset (100, 0, 0) is turned by the level's quarter turn to (0, 100, 0), then
    // added to the level's position: 2000 + 100.
    EXPECT_NEAR(a.position[1], 2100.0, 1e-3);
    EXPECT_NEAR(a.position[2], 50.0, 1e-3);
    // The level's 900 plus the line's 10.
    EXPECT_EQ(a.heading, 910.0f);
    EXPECT_EQ(a.pitch, 20.0f);
    EXPECT_EQ(a.bank, 30.0f);
    EXPECT_EQ(a.flags, 64u | 0x8000u);
    EXPECT_EQ(a.subId, 256);
    EXPECT_EQ(a.mode, 2);
    // The line with flags 0 gets sub id 0 and takes no number from the counter, which is why the
    // third instance below has 257 and not 258.
    EXPECT_EQ(g_added[1].subId, 0);
    EXPECT_EQ(g_added[1].mode, 0);
    EXPECT_NEAR(g_added[1].position[2], 60.0, 1e-3);
    EXPECT_EQ(g_added[2].subId, 257);
    EXPECT_EQ(g_added[2].flags, 65u | 0x8000u) << "bit 0 kept: a level object of its own";
    // Pitch 3000 is past half a turn and becomes 3000 - 3600 = -600, while 1200 is held at 900.
    // The second camera's local y of 100 points along negative world x after the quarter turn,
    // hence 1000 - 100 = 900.
    EXPECT_EQ(g_cameras, (Lines{"up 1000.0 2000.0 50.0 900 -600 0", "down 900.0 2000.0 50.0 900 900 0"}));
    SetMapHookContext(nullptr);
    const MapPlacementRecord empty;
    EXPECT_EQ(OnMapInstance(&empty, nullptr), 0);
}

TEST_F(MapHandlerTest, LevelFilesAreReadFromMapsAndServerNamesStayInside) {
    os::TempDir dir("mapobj");
    dir.Write("Maps/town_03.mof", "version 2\ninstance 1 64 0 0 0 0 0 0 0\n");
    dir.Write("Maps/town_03.mcf", "instance 2 64 0 0 0 0 0 0 0\nmusicregion a b 1 0 0 0 1 1 1 5 6 3 2 1\n");
    VF_PushPath((dir.path() + "/").c_str(), nullptr);
    int regions = 0;
    // A static can be used in the hook's lambda without a capture, so the count reaches the local
    // through this pointer.
    static int* regionCount = nullptr;
    regionCount = &regions;
    LoaderHookTable().musicRegion = [](WorldObject*, const char* second, const char*, float, const double*,
                                       const double*, float, float, int32_t flags, float, int32_t last) {
        EXPECT_STREQ(second, "b");
        EXPECT_EQ(flags, 3);
        EXPECT_EQ(last, 1);
        ++*regionCount;
    };
    // No handler or context is installed by this test: the call does that itself. The name and
    // number form the stem "town_03", and the level's third file, absent from the folder, does not
    // make the read fail.
    EXPECT_TRUE(ReadLevelObjectFiles(&level_, "town", 3, nullptr));
    ASSERT_EQ(g_added.size(), 2u);
    EXPECT_EQ(g_added[0].subId, 256);
    EXPECT_EQ(g_added[1].subId, 257) << "one counter across the level's three files";
    EXPECT_EQ(regions, 1);
    EXPECT_EQ(MapHooks().context, &level_);

    // Emptied here so the check at the end covers both the missing level and the refused names.
    g_added.clear();
    // A level without its ".mof" says so at log level 10 (a detail line, not an error).
    for (const int level : {9, 10}) {
        SCOPED_TRACE(level);
        const int previous = LogGetLevel();
        // Each pass gets its own folder, so a message logged in one pass cannot be found by the
        // other.
        os::TempDir logDir("maplog");
        LogSetLevel(level);
        LogOpenFile((logDir.path() + "/log.txt").c_str());
        EXPECT_FALSE(ReadLevelObjectFiles(&level_, "town", 4, nullptr)) << "no .mof";
        // Closed before the text is read back and before the folder goes away at the end of the
        // pass.
        LogCloseFile();
        LogSetLevel(previous);
        // Compares two truth values: the message must be absent at level 9 and present at level
        // 10.
        EXPECT_EQ(logDir.Read("log.txt").find("Failed to load map level objects!") != std::string::npos, level >= 10);
    }
    // Names with a path separator or a drive colon, and the empty name, are refused with false and
    // place nothing.
    for (const char* bad : {"..\\town", "../town", "Maps/town", "c:town", ""})
        EXPECT_FALSE(ReadLevelObjectFiles(&level_, bad, 3, nullptr)) << bad;
    EXPECT_TRUE(g_added.empty());
    VF_PopPath();
}

}  // namespace
