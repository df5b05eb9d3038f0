// Texture streaming (queueing, per-frame preparation and finishing, the slot scan and the scene's selection) and
// composed character textures (shared keys, slots, refusals, release, body layer names, specular colour), on the
// recording device with texture packs from the pack builder.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/file_layer.h"
#include "core/log.h"
#include "game/world/resource_mgr.h"
#include "game/world/texture_streaming.h"
#include "platform/os/temp_dir.h"
#include "render/image_readers.h"
#include "render/tests/render_test_support.h"
#include "render/texture_pack.h"
#include "render/v3d_texture.h"
#include "tools/texture_pack_builder.h"

namespace {

using tools::LtfEntryData;
using tools::LtfPatch;
using tools::LtfRow;

// An uncompressed 24-bit TGA of one grey.
std::string TgaFile(int width, int height) {
    std::string s(18, '\0');
    s[2] = 2;
    s[12] = char(width), s[13] = char(width >> 8), s[14] = char(height), s[15] = char(height >> 8);
    s[16] = 24;
    s += std::string(size_t(width * height * 3), '\x40');
    return s;
}

struct Selection {
    int asked = -1;
    std::vector<std::pair<V3DTEXTURE*, const char*>> fill;
    std::vector<V3DTEXTURE*> release;
};
Selection g_selection;

int Select(V3DSCENE*, const double*, V3DTEXLOAD* records, int count, V3DTEXTURE** release, int maxRelease,
           int* releaseCount) {
    g_selection.asked = count;
    int n = 0;
    for (auto& [texture, name] : g_selection.fill) {
        if (n == count)
            break;
        V3DTEXLOAD& r = records[n++];
        r = V3DTEXLOAD{};
        r.name = name;
        r.texture = texture;
        r.format = texture->format;
        r.width = r.height = 8;
        r.faces = r.levels = 1;
    }
    *releaseCount = 0;
    for (V3DTEXTURE* t : g_selection.release)
        if (*releaseCount < maxRelease)
            release[(*releaseCount)++] = t;
    return n;
}

V3DPALETTE* g_spec = nullptr;
const V3DPALETTE* FindPalette(const char* name) {
    return std::strcmp(name, "ltf_spec") == 0 ? g_spec : nullptr;
}

class TextureStreamingTest : public rtest::DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        VF_Init();
        Open();
        V3D_LtfSystemInit();
        prefix_ = tmp_.path() + "/";
        VF_PushPath(prefix_.c_str(), nullptr);
        logLevel_ = LogGetLevel();
        LogSetLevel(0);
        argb_ = V3D_GetFormatByCode(V3D_FMT_A8R8G8B8);
        mgr_ = std::make_unique<ResourceMgr>();
        g_selection = Selection{};
        TextureStreamHookTable() = TextureStreamHooks{};
    }
    void TearDown() override {
        LtfCache::Destroy(cache_);
        mgr_.reset();
        V3D_LtfFree(pack_);
        if (g_spec)
            V3D_FreePalette(g_spec);
        g_spec = nullptr;
        TextureStreamHookTable() = TextureStreamHooks{};
        V3D_LtfSystemShutdown();
        VF_ClearPaths();
        LogSetLevel(logLevel_);
        DeviceTest::TearDown();
    }
    TextureStreamer& S() { return mgr_->Textures(); }
    void Put(const std::string& name, const std::vector<uint8_t>& bytes) {
        tmp_.Write(name, std::string(bytes.begin(), bytes.end()));
    }
    V3DTEXLOAD Entry(V3DTEXTURE* t, const char* name) {
        V3DTEXLOAD e{};
        e.name = name;
        e.texture = t;
        e.format = argb_;
        e.width = e.height = 8;
        e.faces = e.levels = 1;
        return e;
    }
    // A 128 x 2 pack page: a solid base, then one-pixel red sub-images, sub-image i painting column i of row 0.
    void MakePack(const std::vector<std::string>& names) {
        std::vector<LtfEntryData> entries = {{"base", {tools::LtfSolidBase(2, false, 128, 2, 10, 20, 30)}}};
        for (size_t i = 0; i < names.size(); ++i)
            entries.push_back({names[i], {LtfPatch(0, 0, {LtfRow{uint16_t(i), {0x80, 0, 0, 255, 0}}})}});
        Put("pack.ltf", tools::BuildTexturePack(2, 128, 2, 1, entries));
        pack_ = V3D_LtfCreate();
        ASSERT_EQ(V3D_LtfAddPage(pack_, nullptr, "pack.ltf", nullptr), 1);
        cache_ = LtfCache::Create(pack_);
    }
    // Columns 0..n-1 of row 0 of a composed texture: true where the red layer was drawn.
    std::vector<bool> Painted(V3DTEXTURE* t, int n) {
        std::vector<bool> out;
        void* bits = nullptr;
        int pitch = 0;
        EXPECT_EQ(V3D_LockTextureRead(t, 0, 0, &bits, &pitch), 1);
        for (int x = 0; x < n && bits; ++x) {
            const uint8_t* p = static_cast<const uint8_t*>(bits) + x * 4;
            out.push_back(p[2] == 255 && p[1] == 0);
        }
        V3D_UnlockTexture(t, 0, 0);
        return out;
    }
    void RunLtfFrame() {
        S().ComposeLTFs();
        S().CompleteLTFs();
    }

    const uint8_t key35_[kLtfBodyKeyBytes] = {};
    os::TempDir tmp_{"zx_texstream"};
    std::string prefix_;
    int logLevel_ = 0;
    const V3DFORMAT* argb_ = nullptr;
    std::unique_ptr<ResourceMgr> mgr_;
    V3DLTF* pack_ = nullptr;
    LtfCache* cache_ = nullptr;
};

TEST_F(TextureStreamingTest, QueuedTexturesArePreparedDecodedAndFinishedOnce) {
    tmp_.Write("rock.tga", TgaFile(8, 8));
    V3DTEXTURE* rock = V3D_NewTexture(argb_);
    V3DTEXTURE* white = V3D_NewTexture(argb_);
    V3DTEXLOAD model[] = {Entry(rock, "rock.tga"), Entry(white, "maps\\white.pcx"), Entry(rock, "rock.tga"),
                          Entry(nullptr, "none.tga"), Entry(rock, nullptr)};
    S().QueueTextures(model, 5);
    EXPECT_EQ(S().ToPrepare(), 1);  // the shared texture once; "white.pcx", no target, no name skipped
    EXPECT_EQ(V3D_GetTextureUseCount(rock), 2);
    EXPECT_EQ(V3D_GetTextureUseCount(white), 0);
    S().QueueTextures(model, 1);  // another model using it: only the count grows
    EXPECT_EQ(S().ToPrepare(), 1);
    EXPECT_EQ(V3D_GetTextureUseCount(rock), 3);

    S().FinishTextures();
    EXPECT_EQ(S().ToPrepare(), 0);
    EXPECT_EQ(S().ToLoad(), 1);
    S().LoadNextTexture();
    EXPECT_EQ(S().Loaded(), 1);
    S().FinishTextures();
    EXPECT_EQ(S().Loaded(), 0);
    EXPECT_EQ(rock->width, 8);
    EXPECT_EQ(rock->lockCount, 0);

    // A missing file is still finished (its levels unlocked); an already loaded texture is dropped unprepared.
    V3DTEXTURE* lost = V3D_NewTexture(argb_);
    V3DTEXTURE* other = V3D_NewTexture(argb_);
    ASSERT_EQ(V3D_CreateTextureData(other, 8, 8, 1, 1), 1);
    V3DTEXLOAD more[] = {Entry(lost, "lost.tga"), Entry(other, "rock.tga")};
    S().QueueTextures(more, 2);
    S().FinishTextures();
    EXPECT_EQ(S().ToLoad(), 1);
    S().LoadNextTexture();
    S().FinishTextures();
    EXPECT_EQ(S().Loaded(), 0);
    EXPECT_EQ(lost->lockCount, 0);
}

TEST_F(TextureStreamingTest, SlotScanAsksForTheFreeRunAndPrepareFailureGivesTheReferenceBack) {
    tmp_.Write("far.tga", TgaFile(8, 8));
    TextureStreamHookTable().selectTextures = &Select;
    S().streaming = true;
    // Slot 5 busy: prepared, not decoded yet.
    V3DTEXTURE* busy = V3D_NewTexture(argb_);
    S().Slot(5) = Entry(busy, "far.tga");
    ASSERT_EQ(V3D_TexLoad_Prepare(&S().Slot(5)), 1);

    V3DTEXTURE* wanted = V3D_NewTexture(argb_);
    V3DTEXTURE* loaded = V3D_NewTexture(argb_);  // already at 8 x 8: its preparation fails
    ASSERT_EQ(V3D_CreateTextureData(loaded, 8, 8, 1, 1), 1);
    V3DTEXTURE* dropped = V3D_NewTexture(argb_);
    V3D_AddTextureUse(dropped);
    g_selection.fill = {{wanted, "far.tga"}, {loaded, "far.tga"}};
    g_selection.release = {dropped};
    S().StreamTextures(nullptr, nullptr);
    EXPECT_EQ(g_selection.asked, 5);
    EXPECT_EQ(S().ToLoad(), 1);
    EXPECT_EQ(V3D_GetTextureUseCount(wanted), 1);
    EXPECT_EQ(V3D_GetTextureUseCount(loaded), 0);  // given back
    EXPECT_EQ(loaded->width, 0);                   // and its device data unloaded
    EXPECT_EQ(V3D_GetTextureUseCount(dropped), 0);

    // Both decode; the next scan finishes them in their slots and the whole row is free again.
    S().LoadNextTexture();
    EXPECT_EQ(S().Loaded(), 0);  // slot records are finished by the scan, not the loaded queue
    ASSERT_EQ(V3D_TexLoad_SafeLoad(nullptr, &S().Slot(5)), 1);
    g_selection.fill.clear();
    g_selection.release.clear();
    S().StreamTextures(nullptr, nullptr);
    EXPECT_EQ(g_selection.asked, TextureStreamer::kSlots);
    EXPECT_EQ(wanted->width, 8);
    EXPECT_EQ(wanted->lockCount, 0);
    EXPECT_EQ(busy->lockCount, 0);
    EXPECT_EQ(S().Slot(0).texture, nullptr);

    S().streaming = false;  // the option off: no scan at all
    g_selection.asked = -1;
    S().StreamTextures(nullptr, nullptr);
    EXPECT_EQ(g_selection.asked, -1);
}

TEST_F(TextureStreamingTest, EqualHeadKeysComposeOnceAndTakeTheSpecularColour) {
    MakePack({"a", "b", "c"});
    g_spec = V3D_NewPalette(&argb_->desc);
    ASSERT_NE(g_spec, nullptr);
    V3D_SetPaletteColor(7, g_spec, 11, 22, 33, 255);
    TextureStreamHookTable().findPalette = &FindPalette;
    uint8_t key[kLtfHeadKeyBytes] = {};
    key[0] = 0, key[1] = 7;  // base layer "a", specular colour 7
    key[3] = 3, key[4] = 0;  // page 1, texture 3: "c"
    LtfComposite* first = nullptr;
    LtfComposite* second = nullptr;
    LtfRequest* a = LtfCache::GetHeadRequest(cache_, key, &first);
    LtfRequest* b = LtfCache::GetHeadRequest(cache_, key, &second);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->refs, 2);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(second, nullptr);  // untouched
    uint8_t otherKey[kLtfHeadKeyBytes] = {1};
    LtfComposite* blocked = nullptr;
    EXPECT_EQ(LtfCache::GetHeadRequest(cache_, otherKey, &blocked), nullptr);  // the pack composes already

    ASSERT_TRUE(S().AddLTF(LtfSlotFor(1, 1), first));
    EXPECT_EQ(S().SlotState(1), 1);
    S().ComposeLTFs();
    EXPECT_EQ(S().SlotState(1), 2);
    S().CompleteLTFs();
    EXPECT_EQ(S().SlotState(1), 0);
    ASSERT_NE(a->texture, nullptr);
    EXPECT_EQ(Painted(a->texture, 3), (std::vector<bool>{true, false, true}));
    int red = 0, green = 0, blue = 0;
    EXPECT_EQ(V3D_GetTextureColorKey(a->texture, &red, &green, &blue), 1);
    EXPECT_EQ(std::vector<int>({red, green, blue}), std::vector<int>({11, 22, 33}));
    LtfCache::Release(cache_, b, false);
    EXPECT_EQ(cache_->requests.size(), 1u);
    LtfCache::Release(cache_, a, true);
    EXPECT_TRUE(cache_->requests.empty());
}

// The manager's reset ends the composition of every busy slot and names each such slot at log level 12; free slots
// say nothing.
TEST_F(TextureStreamingTest, ResetNamesAndFreesTheBusySlots) {
    MakePack({"a", "b"});
    uint8_t key[kLtfHeadKeyBytes] = {0};
    LtfComposite* composite = nullptr;
    LtfRequest* request = LtfCache::GetHeadRequest(cache_, key, &composite);
    ASSERT_NE(request, nullptr);
    ASSERT_TRUE(S().AddLTF(2, composite));
    os::TempDir logDir("ltflog");
    const int previous = LogGetLevel();
    LogSetLevel(12);
    LogOpenFile((logDir.path() + "/log.txt").c_str());
    mgr_->Reset();
    LogCloseFile();
    LogSetLevel(previous);
    const std::string log = logDir.Read("log.txt");
    EXPECT_NE(log.find("ResourceMgr::Reset [LTF:2]"), std::string::npos) << log;
    for (const char* freeSlot : {"[LTF:0]", "[LTF:1]", "[LTF:3]"})
        EXPECT_EQ(log.find(freeSlot), std::string::npos) << freeSlot;
    EXPECT_EQ(S().SlotState(2), 0);
    EXPECT_EQ(pack_->work->lockCount, 0) << "its composition ended";
    LtfCache::Release(cache_, request, true);
}

TEST_F(TextureStreamingTest, SlotsRefuseEndAndReleaseCompositions) {
    MakePack({"a", "b"});
    EXPECT_EQ(LtfSlotFor(-1, 2), -1);  // an unknown skeleton gets no slot
    EXPECT_EQ(LtfSlotFor(0, 2), 2);
    EXPECT_EQ(LtfSlotFor(1, 2), 3);
    uint8_t k1[kLtfHeadKeyBytes] = {0}, k2[kLtfHeadKeyBytes] = {1};
    LtfComposite* c1 = nullptr;
    LtfRequest* r1 = LtfCache::GetHeadRequest(cache_, k1, &c1);
    ASSERT_TRUE(S().AddLTF(0, c1));
    S().ComposeLTFs();
    S().CompleteLTFs();  // frees the pack for the next key
    LtfComposite* c3 = nullptr;
    LtfRequest* r3 = LtfCache::GetHeadRequest(cache_, k2, &c3);
    ASSERT_NE(r3, nullptr);
    ASSERT_TRUE(S().AddLTF(0, c3));

    uint8_t k4[kLtfHeadKeyBytes] = {0, 0, 9};
    LtfComposite* c4 = nullptr;
    LtfRequest* r4 = nullptr;
    S().ComposeLTFs();
    EXPECT_EQ(S().SlotState(0), 2);
    EXPECT_EQ(LtfCache::GetHeadRequest(cache_, k4, &c4), nullptr);  // still locked until completion
    LtfCache::Release(cache_, r3, true);                            // releasing a composed request ends it
    EXPECT_EQ(S().SlotState(0), 0);
    r4 = LtfCache::GetHeadRequest(cache_, k4, &c4);
    ASSERT_NE(r4, nullptr);
    ASSERT_TRUE(S().AddLTF(0, c4));
    LtfComposite* c5 = nullptr;
    uint8_t k5[kLtfHeadKeyBytes] = {0, 0, 5};
    EXPECT_EQ(LtfCache::GetHeadRequest(cache_, k5, &c5), nullptr);
    // A second composition for the occupied slot (begun on a second pack) is refused and ended: that pack is free
    // again and the refused request has left its cache.
    V3DLTF* pack2 = V3D_LtfCreate();
    ASSERT_EQ(V3D_LtfAddPage(pack2, nullptr, "pack.ltf", nullptr), 1);
    LtfCache* cache2 = LtfCache::Create(pack2);
    LtfRequest* r6 = LtfCache::GetHeadRequest(cache2, k5, &c5);
    ASSERT_NE(r6, nullptr);
    EXPECT_FALSE(S().AddLTF(0, c5));
    EXPECT_EQ(pack2->work->lockCount, 0);  // ended
    EXPECT_TRUE(cache2->requests.empty());
    LtfComposite* c7 = nullptr;
    LtfRequest* r7 = LtfCache::GetHeadRequest(cache2, k5, &c7);  // the same key composes afresh
    ASSERT_NE(r7, nullptr);
    EXPECT_NE(r7, r6);
    EXPECT_FALSE(S().AddLTF(4, c7));  // no such slot: ended as well
    EXPECT_EQ(pack2->work->lockCount, 0);
    LtfCache::Release(cache2, r6, true);
    LtfCache::Release(cache2, r7, true);

    // Releasing the last reference of a still queued request ends its composition and frees the slot.
    EXPECT_EQ(S().SlotState(0), 1);
    LtfCache::Release(cache_, r4, true);
    EXPECT_EQ(S().SlotState(0), 0);
    EXPECT_EQ(pack_->work->lockCount, 0);
    LtfCache::Release(cache_, r1, true);

    // A cache destroyed while a composition of its own is queued ends it: no slot keeps a freed request.
    LtfComposite* c8 = nullptr;
    ASSERT_NE(LtfCache::GetBodyRequest(cache2, key35_, &c8), nullptr);
    ASSERT_TRUE(S().AddLTF(2, c8));
    LtfCache::Destroy(cache2);
    EXPECT_EQ(S().SlotState(2), 0);
    EXPECT_EQ(pack2->work->lockCount, 0);
    S().ComposeLTFs();
    V3D_LtfFree(pack2);
}

TEST_F(TextureStreamingTest, BodyLayersAreFoundByPartNames) {
    // Sub-image i paints column i.
    MakePack({"skin", "ng_cstu_03", "ng_ramb_02", "ng_ramu_tr01", "ng_ramu_tr02", "ng_ramu_02", "ng_llgl_01"});
    struct Row {
        const char* what;
        uint16_t entries[12];
        std::vector<bool> painted;  // columns 0-6
    };
    const Row rows[] = {
        {"upper right arm: a run from tr01",
         {3, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0},
         {true, true, false, false, true, false, false}},
        {"merged right arm: 'b'",
         {0, 0, 0, 0, 2, 0xFFFF, 0, 0, 0, 0, 0, 0},
         {true, false, true, false, false, false, false}},
        {"lower left leg 'l' with its parameter",
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1 | (5 << 10)},
         {true, false, false, false, false, false, true}},
        {"missing names draw nothing",
         {7, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         {true, false, false, false, false, false, false}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        uint8_t key[kLtfBodyKeyBytes] = {};
        for (int j = 0; j < 12; ++j) {
            key[10 + 2 * j] = uint8_t(row.entries[j]);
            key[11 + 2 * j] = uint8_t(row.entries[j] >> 8);
        }
        LtfComposite* c = nullptr;
        LtfRequest* r = LtfCache::GetBodyRequest(cache_, key, &c);
        ASSERT_NE(r, nullptr);
        ASSERT_TRUE(S().AddLTF(LtfSlotFor(0, 2), c));
        RunLtfFrame();
        ASSERT_NE(r->texture, nullptr);
        EXPECT_EQ(Painted(r->texture, 7), row.painted);
        LtfCache::Release(cache_, r, true);
    }
}

TEST_F(TextureStreamingTest, ALoaderThreadDecodesAndComposesWhileFramesRun) {
    tmp_.Write("t.tga", TgaFile(8, 8));
    MakePack({"a", "b"});
    std::vector<V3DTEXTURE*> textures;
    std::vector<V3DTEXLOAD> entries;
    for (int i = 0; i < 30; ++i) {
        textures.push_back(V3D_NewTexture(argb_));
        entries.push_back(Entry(textures.back(), "t.tga"));
    }
    std::atomic<bool> stop{false};
    std::thread loader([&] {
        while (!stop.load()) {
            S().LoadNextTexture();
            S().ComposeLTFs();
            std::this_thread::yield();
        }
    });
    S().QueueTextures(entries.data(), int(entries.size()));
    uint8_t key[kLtfBodyKeyBytes] = {1};
    LtfComposite* c = nullptr;
    LtfRequest* r = LtfCache::GetBodyRequest(cache_, key, &c);
    ASSERT_NE(r, nullptr);
    ASSERT_TRUE(S().AddLTF(2, c));
    bool done = false;
    // Bounded by frames; each frame does real work or hands the loader its turn.
    for (int frame = 0; frame < 200000 && !done; ++frame) {
        S().FinishTextures();
        S().CompleteLTFs();
        // A record the loader is decoding is in no queue: wait for every texture to be finished.
        done = S().ToPrepare() == 0 && S().Loaded() == 0 && r->texture != nullptr;
        for (V3DTEXTURE* t : textures)
            done = done && t->width == 8 && t->lockCount == 0;
        std::this_thread::yield();
    }
    stop = true;
    loader.join();
    EXPECT_TRUE(done);
    for (V3DTEXTURE* t : textures) {
        EXPECT_EQ(t->width, 8);
        EXPECT_EQ(t->lockCount, 0);
    }
    EXPECT_EQ(S().SlotState(2), 0);
    LtfCache::Release(cache_, r, true);
}

}  // namespace
