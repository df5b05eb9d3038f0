// Texture packs: page checks, level choice, base images, run-length sub-images (skip, copy, blend, tint), batches,
// lookups and damaged pages.
#include <string>
#include <vector>

#include "core/file_layer.h"
#include "platform/os/temp_dir.h"
#include "render/tests/render_test_support.h"
#include "render/texture_manager.h"
#include "render/texture_pack.h"
#include "tools/texture_pack_builder.h"

using namespace rtest;
using tools::LtfEntryData;
using tools::LtfPatch;
using tools::LtfRow;

namespace {

using Bytes = std::vector<uint8_t>;

// Builds small texture pack pages in a temporary directory, loads them through the V3D_Ltf calls
// and compares the resulting texels with worked values. The fixture puts that directory on the
// search path and owns one empty set. A typical test writes a page with Put, adds it by name,
// paints the base and draws sub-images over it, after which Texel reads the set's work texture
// back. Colour bytes in pages and expected texels run blue, green, red, while tint arguments run
// red, green, blue.
class TexturePackTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        VF_Init();
        Open();
        V3D_LtfSystemInit();
        prefix_ = tmp_.path() + "/";
        VF_PushPath(prefix_.c_str(), nullptr);
        set_ = V3D_LtfCreate();
        ASSERT_NE(set_, nullptr);
    }
    void TearDown() override {
        // Teardown runs against the order of SetUp: the set goes before the system it was created
        // under, and the device fixture goes last.
        V3D_LtfFree(set_);
        V3D_LtfSystemShutdown();
        VF_ClearPaths();
        DeviceTest::TearDown();
    }
    // Copying by iterators keeps zero bytes inside the page; building the string from a char
    // pointer would stop at the first one.
    void Put(const std::string& name, const Bytes& bytes) { tmp_.Write(name, std::string(bytes.begin(), bytes.end())); }
    // Blue, green, red, alpha of a texel of the work texture.
    std::vector<int> Texel(int level, int x, int y) {
        void* bits = nullptr;
        int pitch = 0;
        // EXPECT is used because ASSERT returns without a value, which does not compile in a
        // function that returns a vector.
        EXPECT_EQ(V3D_LockTextureRead(set_->work, level, 0, &bits, &pitch), 1);
        // Rows lie pitch bytes apart, which can be more than width x 4, so the row offset must
        // come from the lock and not from the texture width.
        const uint8_t* p = static_cast<const uint8_t*>(bits) + y * pitch + x * 4;
        std::vector<int> c = {p[0], p[1], p[2], p[3]};
        V3D_UnlockTexture(set_->work, level, 0);
        return c;
    }

    os::TempDir tmp_{"zx_ltf"};
    std::string prefix_;
    V3DLTF* set_ = nullptr;
};

// A one-level 128 x 2 page: solid base (blue 10, green 20, red 30) and the given sub-images.
Bytes SmallPage(uint32_t version, const std::vector<LtfEntryData>& images) {
    // The base takes the first entry of the page but is not counted as an image, so images[0] is
    // image 0 in the draw calls.
    std::vector<LtfEntryData> entries = {{"base", {tools::LtfSolidBase(version, false, 128, 2, 10, 20, 30)}}};
    entries.insert(entries.end(), images.begin(), images.end());
    return tools::BuildTexturePack(version, 128, 2, 1, entries);
}

TEST_F(TexturePackTest, LevelsAboveTheLimitAreSkipped) {
    // 1024 x 1024 with 11 levels at a limit of 256: a 256 x 256 texture of 9 levels from file levels 2..10. The
    // skipped levels' blocks are never read, so they hold a single byte here.
    LtfEntryData base{"base", {}};
    for (int l = 0; l < 11; ++l) {
        int side = 1024 >> l;
        // Each real level stores its own file level number as its blue value, so a texel read
        // later tells which file level it came from.
        base.levels.push_back(l < 2 ? Bytes{0} : tools::LtfSolidBase(1, false, side, side, uint8_t(l), 0, 0));
    }
    // Every entry needs one block per level, so this image, which draws nothing, still carries
    // eleven empty patches.
    LtfEntryData image{"image", std::vector<Bytes>(11, LtfPatch(-1, 0, {}))};
    Put("big.ltf", tools::BuildTexturePack(1, 1024, 1024, 11, {base, image}));
    ASSERT_EQ(V3D_LtfAddPage(set_, nullptr, "big.ltf", nullptr), 1);
    V3D_LtfLoadBase(set_, 256);
    ASSERT_NE(set_->work->deviceTexture, nullptr);
    EXPECT_EQ(set_->work->width, 256);
    EXPECT_EQ(set_->work->height, 256);
    EXPECT_EQ(set_->work->levels, 9);
    for (int k = 0; k < 9; ++k) {
        int side = 256 >> k;
        // The last texel of each level is checked, so a level filled only in part would fail.
        // Texture level 0 must hold blue 2 (1024 >> 2 = 256), and level 8, a single texel, must
        // hold blue 10.
        EXPECT_EQ(Texel(k, side - 1, side - 1), (std::vector<int>{k + 2, 0, 0, 255})) << k;
    }
}

TEST_F(TexturePackTest, RunsSkipCopyAndBlend) {
    // Row 0: skip 64 (control 0x7F), copy one, blend one (0xC0) at alpha 128. Row 1: ends at once.
    const Bytes runs = {0x7F, 0x80, 1, 2, 3, 0xC0, 128, 200, 100, 50, 0};
    // The number in LtfRow is the column where the row's runs start. Row 1 starts at column 5 and
    // ends there, so column 5 is among those checked below.
    LtfEntryData patch{"patch", {LtfPatch(0, 0, {LtfRow{0, runs}, LtfRow{5, {0}}})}};
    Put("runs.ltf", SmallPage(2, {patch}));
    ASSERT_EQ(V3D_LtfAddPage(set_, nullptr, "runs.ltf", nullptr), 1);
    V3D_LtfLoadBase(set_, 0);
    V3D_LtfDrawImage(0, set_, 0);
    const std::vector<int> base = {10, 20, 30, 255};
    EXPECT_EQ(Texel(0, 63, 0), base);
    EXPECT_EQ(Texel(0, 64, 0), (std::vector<int>{1, 2, 3, 255}));
    // (destination x 127 + source x 128) >> 8: blue (1270 + 25600) >> 8 = 104, green 59, red 39.
    EXPECT_EQ(Texel(0, 65, 0), (std::vector<int>{104, 59, 39, 255}));
    // The texel after the blended one shows that the zero byte stopped the row.
    EXPECT_EQ(Texel(0, 66, 0), base);
    for (int x : {0, 5, 64, 127})
        EXPECT_EQ(Texel(0, x, 1), base);
}

TEST_F(TexturePackTest, TintMultipliesUnlessWhite) {
    // The same colour is stored once as a copy and once as a blend at alpha 255, so one draw shows
    // both paths side by side.
    const Bytes runs = {0x80, 200, 100, 50, 0xC0, 255, 200, 100, 50, 0};
    Put("tint.ltf", SmallPage(2, {{"copy", {LtfPatch(0, 0, {LtfRow{0, runs}})}}}));
    ASSERT_EQ(V3D_LtfAddPage(set_, nullptr, "tint.ltf", nullptr), 1);
    V3D_LtfLoadBase(set_, 0);
    V3D_LtfDrawImageTinted(0, set_, 0, 1, 255, 255, 255);
    EXPECT_EQ(Texel(0, 0, 0), (std::vector<int>{200, 100, 50, 255}));  // not darkened to 199
    // Full-alpha blend: (10 x 0 + 200 x 255) >> 8 = 199, (20 x 0 + 100 x 255) >> 8 = 99, 49.
    EXPECT_EQ(Texel(0, 1, 0), (std::vector<int>{199, 99, 49, 255}));
    // Repainting the base resets the texels changed by the white draw, so the second tint starts
    // from the same state.
    V3D_LtfLoadBase(set_, 0);
    // Red 64, green 128, blue 192: copy stores (source x tint) >> 8 per channel.
    V3D_LtfDrawImageTinted(0, set_, 0, 1, 64, 128, 192);
    // The tint arguments are red first but texels are blue first: blue 200 x 192 >> 8 = 150, green
    // 100 x 128 >> 8 = 50, red 50 x 64 >> 8 = 12.
    EXPECT_EQ(Texel(0, 0, 0), (std::vector<int>{150, 50, 12, 255}));
    // Blend: (source x 255 x tint) >> 8 then (0 + that) >> 8: blue (200 x 255 x 192 >> 8) >> 8 = 149.
    EXPECT_EQ(Texel(0, 1, 0), (std::vector<int>{149, 49, 12, 255}));
}

TEST_F(TexturePackTest, PagesMustShareTheFirstPagesSize) {
    Put("a.ltf", SmallPage(1, {{"one", {LtfPatch(-1, 0, {})}}}));
    // Only the width differs from the first page, 64 against 128, and that is enough for the page
    // to be refused.
    Put("b.ltf",
        tools::BuildTexturePack(
            1, 64, 2, 1, {{"base", {tools::LtfSolidBase(1, false, 64, 2, 0, 0, 0)}}, {"two", {LtfPatch(-1, 0, {})}}}));
    Put("junk.ltf", Bytes(200, 0x25));
    ASSERT_EQ(V3D_LtfAddPage(set_, nullptr, "a.ltf", nullptr), 1);
    EXPECT_EQ(V3D_LtfAddPage(set_, nullptr, "b.ltf", nullptr), 0);
    EXPECT_EQ(V3D_LtfAddPage(set_, nullptr, "junk.ltf", nullptr), 0);
    EXPECT_EQ(V3D_LtfAddPage(set_, nullptr, "missing.ltf", nullptr), 0);
    // Refused pages must leave no trace: after three failed adds the counts are still those of
    // a.ltf alone.
    EXPECT_EQ(V3D_LtfGetImageCount(set_), 1);
    EXPECT_EQ(V3D_LtfGetPageCount(set_), 1);
}

TEST_F(TexturePackTest, AlphaPagesReplaceAnOpaqueTextureButNotTheReverse) {
    LtfEntryData image{"img", {LtfPatch(-1, 0, {})}};
    Put("v1.ltf", SmallPage(1, {image}));
    Put("v2.ltf", SmallPage(2, {image}));
    ASSERT_EQ(V3D_LtfAddPage(set_, nullptr, "v1.ltf", nullptr), 1);
    V3DTEXTURE* opaque = V3D_LtfGetTexture(set_);
    ASSERT_NE(opaque, nullptr);
    EXPECT_EQ(opaque->format->desc.alpha.bits, 0);
    ASSERT_EQ(V3D_LtfAddPage(set_, nullptr, "v2.ltf", nullptr), 1);
    V3DTEXTURE* alpha = V3D_LtfGetTexture(set_);
    EXPECT_EQ(alpha->format->desc.alpha.bits, 8);
    // The work texture must follow the replacement, since later draws go into set_->work.
    EXPECT_EQ(set_->work, alpha);
    // The same file is added a second time and counts as a page of its own, which brings the image
    // count to 3.
    ASSERT_EQ(V3D_LtfAddPage(set_, nullptr, "v1.ltf", nullptr), 1);
    EXPECT_EQ(V3D_LtfGetTexture(set_), alpha);
    EXPECT_EQ(V3D_LtfGetImageCount(set_), 3);
    EXPECT_EQ(V3D_LtfReloadPages(set_), 1);
    // Reloading refreshes the pages in place; if it appended them the count would grow past 3.
    EXPECT_EQ(V3D_LtfGetImageCount(set_), 3);
}

TEST_F(TexturePackTest, LookupsRunOverPagesInOrder) {
    // Only the addresses matter: the set hands back the pointer given with each page, and the
    // values are never read.
    int paletteA = 1, paletteB = 2;
    Put("p0.ltf", SmallPage(1, {{"hat", {LtfPatch(-1, 0, {})}}, {"coat", {LtfPatch(-1, 0, {})}}}));
    Put("p1.ltf", SmallPage(1, {{"boot", {LtfPatch(-1, 0, {})}}, {"coat", {LtfPatch(-1, 0, {})}}}));
    ASSERT_EQ(V3D_LtfAddPage(set_, nullptr, "p0.ltf", &paletteA), 1);
    ASSERT_EQ(V3D_LtfAddPage(set_, nullptr, "p1.ltf", &paletteB), 1);
    // Image numbers run on across pages: hat 0 and coat 1 from p0, then boot 2 and coat 3 from p1.
    // A lookup by name returns the lowest match, so the second coat can be reached only by number.
    EXPECT_EQ(V3D_LtfFindTexture(set_, "coat"), 1);  // the earlier page's
    EXPECT_EQ(V3D_LtfFindTexture(set_, "boot"), 2);
    EXPECT_EQ(V3D_LtfFindTexture(set_, "Coat"), -1);
    EXPECT_STREQ(V3D_LtfGetEntry(3, set_)->name, "coat");
    EXPECT_EQ(V3D_LtfGetEntry(4, set_), nullptr);
    EXPECT_EQ(V3D_LtfGetImageUser(set_, 2), &paletteB);
    EXPECT_EQ(V3D_LtfGetPageUser(set_, 0), &paletteA);
    int first = -1;
    // The return value is the number of images on the page, and the number of its first image goes
    // to the last argument. A page number past the end gives 0.
    EXPECT_EQ(V3D_LtfGetPageRange(set_, 1, &first), 2);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(V3D_LtfGetPageRange(set_, 2, &first), 0);
    std::string page = V3D_LtfGetPageName(set_, 1);
    // Only the ending is compared, so the test does not depend on what comes before the file name.
    EXPECT_EQ(page.substr(page.size() - 6), "p1.ltf");
    EXPECT_EQ(V3D_LtfGetWidth(set_), 128);
    EXPECT_EQ(V3D_LtfGetHeight(set_), 2);
    EXPECT_EQ(V3D_LtfGetPageName(nullptr, 0), nullptr);
}

TEST_F(TexturePackTest, BatchPaintsBaseThenRequestsInOrder) {
    // 0x81 copies two pixels, so red covers columns 0 and 1. Green then starts at column 1 and
    // must win there, which proves the order of requests.
    LtfEntryData red{"red", {LtfPatch(0, 0, {LtfRow{0, {0x81, 0, 0, 255, 0, 0, 255, 0}}})}};
    LtfEntryData green{"green", {LtfPatch(0, 0, {LtfRow{1, {0x80, 0, 255, 0, 0}}})}};
    Put("batch.ltf", SmallPage(2, {red, green}));
    ASSERT_EQ(V3D_LtfAddPage(set_, nullptr, "batch.ltf", nullptr), 1);
    int user = 5;
    V3DLTFBATCH* batch = V3D_LtfComposeBegin(set_, 0, &user);
    ASSERT_NE(batch, nullptr);
    EXPECT_EQ(V3D_LtfComposeBegin(set_, 0, nullptr), nullptr);  // the work texture is locked
    EXPECT_NE(V3D_LtfComposeAdd(batch, 0), nullptr);
    EXPECT_NE(V3D_LtfComposeAddTinted(batch, 1, 255, 255, 255), nullptr);
    // A request for an image that does not exist is refused on its own, and the batch goes on to
    // draw the two valid ones.
    EXPECT_EQ(V3D_LtfComposeAdd(batch, 9), nullptr);
    // Drawn on another thread (a loader's), through that thread's own read buffer.
    std::thread([batch] { V3D_LtfComposeDraw(batch); }).join();
    EXPECT_EQ(V3D_LtfComposeEnd(batch), &user);
    EXPECT_EQ(set_->work->lockCount, 0);
    EXPECT_EQ(Texel(0, 0, 0), (std::vector<int>{0, 0, 255, 255}));
    EXPECT_EQ(Texel(0, 1, 0), (std::vector<int>{0, 255, 0, 255}));  // painted over
    EXPECT_EQ(Texel(0, 2, 0), (std::vector<int>{10, 20, 30, 255}));
}

TEST_F(TexturePackTest, DamagedBlocksWriteNothingOutsideTheLevel) {
    struct Case {
        const char* name;
        Bytes block;
        int changed;  // texels of the 128 x 2 level that differ from the base afterwards
    };
    // In "copy past the row" four pixels start at column 127 of 128, so just the first fits and
    // one texel changes. "run past the block" starts at column 120, where eight pixels would fit,
    // yet none is written as the data is absent. In "rows past the level" each row skips 64 + 64 =
    // 128 columns before its copy, so even rows 0 and 1, which exist, stay as they were.
    const Case cases[] = {
        {"row below the image", LtfPatch(0, 1000, {LtfRow{0, {0x80, 1, 1, 1, 0}}}), 0},
        {"run past the block", LtfPatch(0, 1, {LtfRow{120, {0xBF, 0}}}), 0},  // 64 pixels promised, none there
        {"copy past the row", LtfPatch(0, 1, {LtfRow{127, Bytes{0x83, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 0}}}), 1},
        {"column far right", LtfPatch(0, 0, {LtfRow{60000, {0x80, 1, 1, 1, 0}}}), 0},
        {"truncated", Bytes{0, 0, 0}, 0},
        {"rows past the level", LtfPatch(0, 0, std::vector<LtfRow>(50, LtfRow{0, {0x7F, 0x7F, 0x80, 9, 9, 9, 0}})), 0},
    };
    for (const Case& c : cases) {
        Put("bad.ltf", SmallPage(2, {{"bad", {c.block}}}));
        // A fresh set per case makes the damaged block image 0 each time and leaves set_ without
        // pages for the checks after the loop.
        V3DLTF* set = V3D_LtfCreate();
        ASSERT_EQ(V3D_LtfAddPage(set, nullptr, "bad.ltf", nullptr), 1) << c.name;
        V3D_LtfLoadBase(set, 0);
        V3D_LtfDrawImage(0, set, 0);
        void* bits = nullptr;
        int pitch = 0;
        // Texel reads only set_, so this local set is locked and scanned here.
        ASSERT_EQ(V3D_LockTextureRead(set->work, 0, 0, &bits, &pitch), 1);
        int changed = 0;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 128; ++x) {
                const uint8_t* p = static_cast<const uint8_t*>(bits) + y * pitch + x * 4;
                changed += !(p[0] == 10 && p[1] == 20 && p[2] == 30 && p[3] == 255);
            }
        V3D_UnlockTexture(set->work, 0, 0);
        EXPECT_EQ(changed, c.changed) << c.name;
        V3D_LtfFree(set);
    }
    // Entry tables that run past the file and absurd sizes are refused at once.
    Bytes page = SmallPage(1, {});
    page[24] = 0xFF, page[25] = 0xFF, page[26] = 0xFF;  // entry count
    Put("count.ltf", page);
    EXPECT_EQ(V3D_LtfAddPage(set_, nullptr, "count.ltf", nullptr), 0);
    Bytes levels = SmallPage(1, {});
    // A 128 x 2 page has at most 8 levels (128 down to 1); 13 would need a side of 4096.
    levels[20] = 13;
    Put("levels.ltf", levels);
    EXPECT_EQ(V3D_LtfAddPage(set_, nullptr, "levels.ltf", nullptr), 0);
    // Offsets past the end of the file: the page loads, the block is skipped.
    Bytes offsets = SmallPage(1, {{"far", {LtfPatch(-1, 0, {})}}});
    // 28 + 68 steps over the header and the base's entry, so only the entry of "far" is spoiled
    // and the base can still be painted.
    offsets[28 + 68 + 16 + 4] = 0xFF, offsets[28 + 68 + 16 + 5] = 0xFF;
    Put("offsets.ltf", offsets);
    ASSERT_EQ(V3D_LtfAddPage(set_, nullptr, "offsets.ltf", nullptr), 1);
    V3D_LtfLoadBase(set_, 0);
    V3D_LtfDrawImage(0, set_, 0);
}

}  // namespace
