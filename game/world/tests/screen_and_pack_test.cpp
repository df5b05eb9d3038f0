// The loading screen's bar modes and frames, and the thumbnail pack's index, textures and checks, on the recording
// device.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/file_layer.h"
#include "game/world/asset_hooks.h"
#include "game/world/loading_screen.h"
#include "game/world/thumbnail_pack.h"
#include "platform/os/temp_dir.h"
#include "render/media_owners.h"
#include "render/tests/render_test_support.h"
#include "render/v3d_texture.h"
#include "tools/thumbnail_pack_builder.h"

namespace {

int g_outstanding = 0;
int g_screens = 0;

class ScreenTest : public rtest::DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        Open();
        ResetAssetHooks();
        g_outstanding = 0;
        g_screens = 0;
        AssetOwnerHooks().outstandingObjects = [] { return int32_t(g_outstanding); };
        AssetShellHooks().drawScreen = [](float) { ++g_screens; };
    }
    void TearDown() override {
        LoadingScreen::DeleteInstance();
        Thumbnail_FreePack();
        ResetAssetHooks();
        DeviceTest::TearDown();
    }
    static int Presents() {
        int n = 0;
        for (const auto& call : gfx::record::GetLog())
            n += call.text.rfind("Present", 0) == 0;
        return n;
    }
};

TEST_F(ScreenTest, StepModeFillsOnlyAtTheLastStepAndStatusChangesPresentFrames) {
    LoadingScreen* s = LoadingScreen::Instance();
    EXPECT_EQ(s->barY, 600 - 95);
    s->BeginLobby();
    EXPECT_EQ(Presents(), 0);  // no redraw yet
    for (int i = 0; i < 15; ++i)
        s->Step();
    EXPECT_EQ(Presents(), 15);
    EXPECT_EQ(g_screens, 15);
    LoadingScreen::Bar bar = s->UpdateBar(0);
    EXPECT_EQ(bar.total, 20);
    EXPECT_EQ(bar.fill, 15 * 600 / 20);
    EXPECT_EQ(bar.x, (800 - 600) / 2);
    // 19 of 20 is not full (the step mode never fills early); the 20th is.
    for (int i = 0; i < 4; ++i)
        s->Step();
    EXPECT_EQ(s->UpdateBar(0).fill, 19 * 600 / 20);
    s->Step();
    EXPECT_EQ(s->UpdateBar(0).fill, 600);
    // An empty status hides the text line, keeps the bar and counts a step while the bar shows.
    s->SetStatus("");
    EXPECT_EQ(s->showText, 0);
    EXPECT_EQ(s->showBar, 1);
    EXPECT_EQ(s->step, 21);
    s->Hide();
    EXPECT_EQ(s->visible, 0);
    EXPECT_EQ(s->UpdateBar(0).total, 0);
}

TEST_F(ScreenTest, TimeModeIsHalfFullAfterAMinuteAndQueueModeGrowsByTheWholeNewCount) {
    LoadingScreen* s = LoadingScreen::Instance();
    s->BeginTimed(0.0f);
    LoadingScreen::Bar bar = s->UpdateBar(60.0f);
    EXPECT_EQ(bar.done, 600);
    EXPECT_EQ(bar.total, 1200);
    EXPECT_EQ(bar.fill, 300);

    s->Hide();
    g_outstanding = 100;
    s->BeginQueue();
    EXPECT_EQ(s->barTotal, 100);
    g_outstanding = 60;
    bar = s->UpdateBar(0);
    EXPECT_EQ(bar.done, 40);
    EXPECT_EQ(bar.fill, 40 * 600 / 100);
    // A rise above the highest count seen adds the whole new count (130), not the rise (30).
    g_outstanding = 130;
    bar = s->UpdateBar(0);
    EXPECT_EQ(s->barTotal, 230);
    EXPECT_EQ(bar.done, 100);
    // Within 5 of the total the bar is drawn full, and drawing it full refreshes once (not re-entered).
    g_outstanding = 5;
    bar = s->UpdateBar(0);
    EXPECT_EQ(bar.done, bar.total);
    EXPECT_EQ(bar.fill, 600);
    gfx::record::ClearLog();
    s->Draw(0);
    EXPECT_EQ(Presents(), 1);
}

TEST_F(ScreenTest, ThumbnailPackLoadsFindsAndRefusesDamagedFiles) {
    os::TempDir dir("zx_world_thumbs");
    VF_PushPath((dir.path() + "/").c_str(), nullptr);
    // A 0 x 0 record still takes one block; two entries of one hash: the first wins; a DXT5 record of 16 x 8.
    const std::vector<tools::ThumbnailData> thumbs = {{0, 0, 1, 0x11}, {16, 8, 5, 0x22}, {4, 4, 1, 0x33}};
    const std::string good = tools::BuildThumbnailPack(thumbs, {{0x40, 1}, {0x40, 2}, {0x7F, 0}, {0x81, 2}});
    dir.Write("minpack.vtn", good);
    Thumbnail_LoadPack();
    ASSERT_EQ(Thumbnail_Count(), 3);
    V3DTEXTURE* t1 = Thumbnail_Find(0x40, "a");
    ASSERT_NE(t1, nullptr);
    EXPECT_EQ(t1->width, 16);
    EXPECT_EQ(t1->height, 8);
    V3DTEXTURE* t0 = Thumbnail_Find(0x7F, "b");
    ASSERT_NE(t0, nullptr);
    EXPECT_EQ(t0->width, 4);  // rounded up to one block
    EXPECT_EQ(Thumbnail_Find(0x81, "c"), Thumbnail_Find(0x81, "c"));
    EXPECT_EQ(Thumbnail_Find(0x1234, "missing"), nullptr);
    Thumbnail_InstallOwner(true);
    EXPECT_EQ(V3D_ThumbnailOwner().find(0x40, "a"), t1);
    Thumbnail_InstallOwner(false);

    // Damaged files: each leaves an empty pack and reads nothing outside the bytes.
    auto patch = [&](size_t at, uint32_t v) {
        std::string s = good;
        for (int i = 0; i < 4; ++i)
            s[at + size_t(i)] = char(v >> (8 * i));
        return s;
    };
    const size_t dataSize = good.size() - 8 - 64 * 8 - 4 * 8;
    const struct {
        const char* name;
        std::string bytes;
    } bad[] = {
        {"count 0", patch(good.size() - 8, 0)},
        {"count above the cap", patch(good.size() - 8, 70000)},
        {"data size past the file", patch(good.size() - 4, uint32_t(good.size()))},
        {"bucket past the entries", patch(dataSize + (0x40 & 63) * 8 + 4, 9)},
        {"entry number past the count", patch(dataSize + 64 * 8 + 4, 3)},
        {"variant 0", std::string(1, '\0') + std::string(1, '\0') + good.substr(2)},
        {"more records than data", patch(good.size() - 8, 4)},
        {"short file", good.substr(0, 5)},
    };
    for (const auto& row : bad) {
        SCOPED_TRACE(row.name);
        dir.Write("minpack.vtn", row.bytes);
        Thumbnail_LoadPack();
        EXPECT_EQ(Thumbnail_Count(), 0);
        EXPECT_EQ(Thumbnail_Find(0x40, "a"), nullptr);
    }
    VF_PopPath();
}

}  // namespace

// The thumbnail name hash: values worked by hand from h = 1518, h = h x 31 + c; capitals and '/' fold to the
// same name.
TEST(ThumbnailNameHash, HandWorkedValuesAndFoldedTwins) {
    struct Row {
        const char* path;
        uint32_t hash;
        uint32_t bucket;
    };
    const Row rows[] = {{"", 1518u, 46u}, {"a", 47155u, 51u}, {"abc", 45319092u, 52u}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(Thumbnail_NameHash(row.path), row.hash);
        EXPECT_EQ(row.hash % 64u, row.bucket);
    }
    EXPECT_EQ(Thumbnail_NameHash("Textures/Grass.DDS"), Thumbnail_NameHash("textures\\grass.dds"));
    EXPECT_EQ(Thumbnail_NameHash("ABC"), 45319092u);
    EXPECT_EQ(Thumbnail_FindIndex("abc"), -1);  // no pack loaded
}

TEST_F(ScreenTest, ThumbnailFindIndexWalksTheHashBucketInPackOrder) {
    os::TempDir dir("zx_world_thumb_index");
    VF_PushPath((dir.path() + "/").c_str(), nullptr);
    // "ba" and "a\x80" share a hash (98 x 31 + 97 = 97 x 31 + 128): both find the entry listed first.
    const uint32_t shared = Thumbnail_NameHash("ba");
    ASSERT_EQ(shared, Thumbnail_NameHash("a\x80"));
    const std::vector<tools::ThumbnailData> thumbs = {{4, 4, 1, 0x11}, {4, 4, 1, 0x22}, {4, 4, 1, 0x33}};
    dir.Write("minpack.vtn", tools::BuildThumbnailPack(thumbs, {{Thumbnail_NameHash("maps/x.dds"), 2},
                                                                {shared, 1},
                                                                {shared, 0}}));
    Thumbnail_LoadPack();
    ASSERT_EQ(Thumbnail_Count(), 3);
    EXPECT_EQ(Thumbnail_FindIndex("Maps\\X.dds"), 2);
    EXPECT_EQ(Thumbnail_FindIndex("ba"), 1);
    EXPECT_EQ(Thumbnail_FindIndex("a\x80"), 1);
    EXPECT_EQ(Thumbnail_FindIndex("maps/y.dds"), -1);
    Thumbnail_FreePack();
    EXPECT_EQ(Thumbnail_FindIndex("ba"), -1);
    VF_PopPath();
}
