// Painted head and body textures of characters over the asset cache's texture sets and the resource manager's
// composition slots (composed by hand, no loader thread), with layered files from the pack builder on the recording
// device: sharing by key, keeping the old picture until the new one is composed, heads without paint, the busy
// file, the far-distance rule, the body's stop-trying rule, the body layer words and the swap around drawing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/file_layer.h"
#include "core/log.h"
#include "game/entities/character.h"
#include "game/entities/entity_links.h"
#include "game/world/resource.h"
#include "game/world/resource_mgr.h"
#include "game/world/texture_streaming.h"
#include "platform/os/temp_dir.h"
#include "render/material.h"
#include "render/matlib.h"
#include "render/tests/render_test_support.h"
#include "render/texture_pack.h"
#include "render/v3d_texture.h"
#include "tools/texture_pack_builder.h"

namespace {

using tools::LtfEntryData;
using tools::LtfPatch;
using tools::LtfRow;

// The texture registry of the test: layered files by name.
std::map<std::string, V3DLTF*> g_registry;

// A head word painting the n-th layer of the first page in colour 0.
constexpr uint16_t Layer(int n) {
    return uint16_t(n);
}

class CharacterPaintTest : public rtest::DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        VF_Init();
        Open();
        V3D_LtfSystemInit();
        VF_PushPath((tmp_.path() + "/").c_str(), nullptr);
        logLevel_ = LogGetLevel();
        LogSetLevel(0);
        ResetEntityLinks();
        RegisterPaintLinks();
        PaintLink().findLayeredFile = [](const char* name) -> V3DLTF* {
            auto it = g_registry.find(name);
            return it != g_registry.end() ? it->second : nullptr;
        };
        g_registry.clear();
        mgr_ = std::make_unique<ResourceMgr>();
        Resource::Instance();
        g_registry["hmm_head00.tga"] = Pack("hmm_head00.ltf");
        g_registry["hmm_body.tga"] = Pack("hmm_body.ltf");
        g_registry["hmf_body.tga"] = Pack("hmf_body.ltf");
    }
    void TearDown() override {
        characters_.clear();  // their records go first
        Resource::DeleteInstance();
        mgr_.reset();
        for (V3DLTF* pack : packs_)
            V3D_LtfFree(pack);
        g_registry.clear();
        ResetEntityLinks();
        V3D_LtfSystemShutdown();
        VF_ClearPaths();
        LogSetLevel(logLevel_);
        DeviceTest::TearDown();
    }

    // A 128 x 2 page: a solid base, then layers "a", "b", "c", layer i painting column i of row 0 red.
    V3DLTF* Pack(const std::string& file) {
        std::vector<LtfEntryData> entries = {{"base", {tools::LtfSolidBase(2, false, 128, 2, 10, 20, 30)}}};
        for (uint16_t i = 0; i < 3; ++i)
            entries.push_back({std::string(1, char('a' + i)), {LtfPatch(0, 0, {LtfRow{i, {0x80, 0, 0, 255, 0}}})}});
        const std::vector<uint8_t> bytes = tools::BuildTexturePack(2, 128, 2, 1, entries);
        tmp_.Write(file, std::string(bytes.begin(), bytes.end()));
        V3DLTF* pack = V3D_LtfCreate();
        EXPECT_EQ(V3D_LtfAddPage(pack, nullptr, file.c_str(), nullptr), 1);
        packs_.push_back(pack);
        return pack;
    }

    // A character of the skeleton in view at the squared distance, with a painted head asked for.
    Character* Make(const char* skeleton, float distanceSq = 0, uint16_t firstLayer = Layer(1)) {
        characters_.push_back(std::make_unique<Character>(UID{uint32_t(characters_.size() + 1), 0x10}));
        Character* c = characters_.back().get();
        std::snprintf(c->animationSetName, sizeof c->animationSetName, "%s", skeleton);
        c->inView = 1;
        c->viewDistanceSq = distanceSq;
        c->headParams.skin = 4;
        c->headParams.skinTint = 7;
        c->headParams.age = 2;
        c->headParams.headLayers[0] = firstLayer;
        c->headTextureDirty = 1;
        return c;
    }

    // Two male characters sharing one composed head record.
    std::pair<Character*, Character*> TwoSharing() {
        Character* a = Make("hmm");
        Character* b = Make("hmm");
        a->UpdatePaintedTextures();
        b->UpdatePaintedTextures();
        Compose();
        return {a, b};
    }

    // The loader thread's composition and the next frame's completion.
    void Compose() {
        mgr_->Textures().ComposeLTFs();
        mgr_->Textures().CompleteLTFs();
    }

    // Which of the columns 0-2 of row 0 are painted red.
    static std::string Painted(V3DTEXTURE* t) {
        std::string out;
        void* bits = nullptr;
        int pitch = 0;
        if (!t || V3D_LockTextureRead(t, 0, 0, &bits, &pitch) != 1)
            return "no picture";
        for (int x = 0; x < 3; ++x) {
            const uint8_t* p = static_cast<const uint8_t*>(bits) + x * 4;
            out += p[2] == 255 && p[1] == 0 ? 'X' : '.';
        }
        V3D_UnlockTexture(t, 0, 0);
        return out;
    }

    std::string LogOf(const std::function<void()>& step) {
        os::TempDir logDir("paintlog");
        LogSetLevel(12);
        LogOpenFile((logDir.path() + "/log.txt").c_str());
        step();
        LogCloseFile();
        LogSetLevel(0);
        return logDir.Read("log.txt");
    }

    os::TempDir tmp_{"zx_paint"};
    int logLevel_ = 0;
    std::unique_ptr<ResourceMgr> mgr_;
    std::vector<V3DLTF*> packs_;
    std::vector<std::unique_ptr<Character>> characters_;
};

TEST_F(CharacterPaintTest, EqualParametersShareARecordAndAChangeComposesASecondWhileTheFirstKeepsItsPicture) {
    Character* a = Make("hmm");
    Character* b = Make("hmm");
    a->UpdatePaintedTextures();
    b->UpdatePaintedTextures();
    LtfRequest* shared = a->headConfigData;
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(b->headConfigData, shared);
    EXPECT_EQ(shared->refs, 2);
    EXPECT_EQ(shared->texture, nullptr) << "nothing to show before it is composed";
    EXPECT_EQ(mgr_->Textures().SlotState(0), 1) << "the male head's slot";
    EXPECT_EQ(a->headTextureDirty, 0);
    Compose();
    EXPECT_EQ(Painted(shared->texture), "X..");

    // a paints its second layer: a record of its own, showing the shared picture until its own is composed.
    a->headParams.headLayers[0] = Layer(2);
    a->headTextureDirty = 1;
    const std::string log = LogOf([&] { a->UpdatePaintedTextures(); });
    LtfRequest* own = a->headConfigData;
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, shared);
    EXPECT_EQ(shared->refs, 1);
    EXPECT_EQ(own->refs, 1);
    EXPECT_EQ(own->texture, shared->texture) << "the old picture stays meanwhile";
    EXPECT_NE(log.find("[Character::CreateHeadLTF]"), std::string::npos) << log;
    EXPECT_NE(log.find("RefCount:2 Texture Destroy:YES"), std::string::npos) << log;
    Compose();
    EXPECT_NE(own->texture, shared->texture);
    EXPECT_EQ(Painted(own->texture), ".X.");
    EXPECT_EQ(Painted(shared->texture), "X..") << "b's picture is untouched";

    // b follows a: the same key finds a's record.
    b->headParams.headLayers[0] = Layer(2);
    b->headTextureDirty = 1;
    b->UpdatePaintedTextures();
    EXPECT_EQ(b->headConfigData, own);
    EXPECT_EQ(own->refs, 2);
}

// A character alone on its record hands the texture over: the new composition is copied into the picture it shows.
TEST_F(CharacterPaintTest, ALoneUserHandsItsPictureOverToItsNextRecord) {
    Character* a = Make("hmm");
    a->UpdatePaintedTextures();
    Compose();
    LtfRequest* first = a->headConfigData;
    ASSERT_NE(first, nullptr);
    V3DTEXTURE* picture = first->texture;
    ASSERT_NE(picture, nullptr);

    a->headParams.headLayers[0] = Layer(3);
    a->headTextureDirty = 1;
    const std::string log = LogOf([&] { a->UpdatePaintedTextures(); });
    EXPECT_NE(log.find("RefCount:1 Texture Destroy:NO"), std::string::npos) << log;
    ASSERT_NE(a->headConfigData, nullptr);
    EXPECT_EQ(a->headConfigData->texture, picture);
    EXPECT_EQ(Painted(picture), "X..");
    Compose();
    EXPECT_EQ(a->headConfigData->texture, picture) << "composed into the texture it took over";
    EXPECT_EQ(Painted(picture), "..X");
}

// A borrowed picture stays valid when its lender goes: the borrower holds a reference of its own.
TEST_F(CharacterPaintTest, ABorrowedPictureOutlivesItsLender) {
    auto [a, b] = TwoSharing();
    V3DTEXTURE* picture = a->headConfigData->texture;
    a->headParams.headLayers[0] = Layer(2);
    a->headTextureDirty = 1;
    a->UpdatePaintedTextures();                  // borrows the picture b still uses
    characters_.erase(characters_.begin() + 1);  // b goes, and with it the lender's last user
    ASSERT_EQ(a->headConfigData->texture, picture);
    EXPECT_EQ(Painted(picture), "X..");
    Compose();
    EXPECT_EQ(Painted(a->headConfigData->texture), ".X.");
}

// A forced skeleton change and the end of a character give their records up; the last user's going frees it.
TEST_F(CharacterPaintTest, ASkeletonChangeAndTheEndOfACharacterGiveTheirRecordsUp) {
    auto [a, b] = TwoSharing();
    LtfCache* heads = PaintLink().findSet(kLtfHead, "hmm");
    ASSERT_NE(heads, nullptr);
    ASSERT_EQ(heads->requests.size(), 1u);
    EXPECT_EQ(heads->requests[0]->refs, 2);
    a->SetAnimationSetName("hmf", true);
    EXPECT_EQ(a->headConfigData, nullptr);
    EXPECT_EQ(heads->requests[0]->refs, 1);
    characters_.erase(characters_.begin() + 1);
    EXPECT_TRUE(heads->requests.empty());
}

TEST_F(CharacterPaintTest, HeadsFrom200OnAreUnpainted) {
    struct Row {
        int head;
        bool painted;
    };
    for (const Row& r : std::vector<Row>{{0, true}, {199, true}, {200, false}, {255, false}}) {
        SCOPED_TRACE(r.head);
        Character* c = Make("hmm");
        c->head = uint8_t(r.head);
        c->UpdatePaintedTextures();
        EXPECT_EQ(c->headConfigData != nullptr, r.painted);
        Compose();
    }
    // A painted head renumbered to 200 loses its record (and its picture with its last user).
    Character* c = Make("hmm", 0, Layer(3));
    c->UpdatePaintedTextures();
    Compose();
    ASSERT_NE(c->headConfigData, nullptr);
    c->head = 200;
    c->headTextureDirty = 1;
    c->UpdatePaintedTextures();
    EXPECT_EQ(c->headConfigData, nullptr);
}

// While the layered file composes one key, no record is made for another; the next frame after it is done is.
TEST_F(CharacterPaintTest, NoRecordWhileTheLayeredFileIsBusy) {
    Character* a = Make("hmm", 0, Layer(1));
    Character* b = Make("hmm", 0, Layer(2));
    a->UpdatePaintedTextures();
    b->UpdatePaintedTextures();
    ASSERT_NE(a->headConfigData, nullptr);
    EXPECT_EQ(b->headConfigData, nullptr);
    EXPECT_EQ(b->headTextureDirty, 1) << "asks again";
    Compose();
    b->UpdatePaintedTextures();
    ASSERT_NE(b->headConfigData, nullptr);
    EXPECT_NE(b->headConfigData, a->headConfigData);
    Compose();
    EXPECT_EQ(Painted(b->headConfigData->texture), ".X.");
}

// Far away a dirty texture is built once from the skin group alone (one record for the group); near, the full one
// follows and the far picture stays until it is composed.
TEST_F(CharacterPaintTest, FarCharactersShowTheSkinGroupUntilTheyComeNear) {
    struct Row {
        const char* what;
        float distanceSq;
        bool low;
    };
    const std::vector<Row> rows = {{"just inside", 999999.0f, false}, {"at the limit", 1000000.0f, true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Character* c = Make("hmm", r.distanceSq);
        c->headParams.skin = 1;  // group 0, apart from the group below
        c->UpdatePaintedTextures();
        ASSERT_NE(c->headConfigData, nullptr);
        EXPECT_EQ(c->headConfigData->key[0], r.low ? 0 : 1);
        EXPECT_EQ(c->headConfigData->key[27], r.low ? 0 : 1);
        EXPECT_EQ((c->appearanceFlags & kAppearHeadTextureLow) != 0, r.low);
        EXPECT_EQ(c->headTextureDirty, r.low ? 1 : 0);
        Compose();
    }

    // Skins 3 and 5 are one group: far away they share the group's record, its key naming skin 3 alone.
    Character* far1 = Make("hmm", 4000000.0f);
    Character* far2 = Make("hmm", 4000000.0f, Layer(2));
    far2->headParams.skin = 3;
    far1->headParams.skin = 5;
    far1->UpdatePaintedTextures();
    far2->UpdatePaintedTextures();
    LtfRequest* group = far1->headConfigData;
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(far2->headConfigData, group);
    const uint8_t groupKey[kLtfHeadKeyBytes] = {3};
    EXPECT_EQ(std::memcmp(group->key, groupKey, sizeof groupKey), 0);
    Compose();
    far1->UpdatePaintedTextures();
    EXPECT_EQ(far1->headConfigData, group) << "built once while far";
    EXPECT_EQ(group->refs, 2);

    // Near: the full record, showing the group's picture until composed.
    far1->viewDistanceSq = 10000.0f;
    far1->UpdatePaintedTextures();
    ASSERT_NE(far1->headConfigData, group);
    EXPECT_EQ(far1->headConfigData->texture, group->texture);
    EXPECT_EQ(far1->appearanceFlags & kAppearHeadTextureLow, 0);
    EXPECT_EQ(far1->headTextureDirty, 0);
    Compose();
    EXPECT_NE(far1->headConfigData->texture, group->texture);

    // The body's limit is 2,250,000.
    Character* body = Make("hmm", 2250000.0f);
    body->headTextureDirty = 0;
    body->bodyTextureDirty = 1;
    body->UpdatePaintedTextures();
    ASSERT_NE(body->bodyConfigData, nullptr);
    EXPECT_EQ(body->bodyConfigData->key[34], 0);
    EXPECT_NE(body->appearanceFlags & kAppearBodyTextureLow, 0);
}

// The body goes to slot 2 (male) or 3 (female); a skeleton without a body file stops asking after one try, a player
// skeleton keeps asking.
TEST_F(CharacterPaintTest, BodySlotsAndTheStopTryingRule) {
    g_registry.erase("hmf_body.tga");
    g_registry["zom_body.tga"] = Pack("zom_body.ltf");
    struct Row {
        const char* skeleton;
        bool record;
        int slot;  // -1: no slot holds it
        uint8_t dirtyAfter;
    };
    const std::vector<Row> rows = {
        {"hmm", true, 2, 0},
        {"hmf", false, -1, 1},  // a player without a body file asks again next frame
        {"orc", false, -1, 0},  // anyone else stops trying
        {"zom", true, -1, 0},   // a record, but no slot composes it
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.skeleton);
        Character* c = Make(r.skeleton);
        c->headTextureDirty = 0;
        c->bodyTextureDirty = 1;
        c->UpdatePaintedTextures();
        EXPECT_EQ(c->bodyConfigData != nullptr, r.record);
        EXPECT_EQ(c->bodyTextureDirty, r.dirtyAfter);
        for (int slot = 0; slot < kLtfSlotCount; ++slot)
            EXPECT_EQ(mgr_->Textures().SlotState(slot), slot == r.slot ? 1 : 0) << slot;
        Compose();
    }
    g_registry["hmf_body.tga"] = Pack("hmf_body.ltf");
    Character* female = Make("hmf");
    female->headTextureDirty = 0;
    female->bodyTextureDirty = 1;
    female->UpdatePaintedTextures();
    EXPECT_EQ(mgr_->Textures().SlotState(3), 1);
    Compose();
    EXPECT_NE(female->bodyConfigData->texture, nullptr);
}

TEST_F(CharacterPaintTest, BodyLayersKeepSixteenBitsAndTheHairVariantFollowsTheSkinGroup) {
    struct Row {
        const char* what;
        int variants;
        bool withLayers;
        uint8_t variant;
        uint16_t word0;
    };
    const std::vector<Row> rows = {
        {"one variant: none chosen", 1, true, 0, 0x4321},
        {"three variants: the skin group", 3, true, 2, 0x4321},
        {"no words: only variant and tint", 3, false, 2, 0x0055},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        static int s_variants;
        s_variants = r.variants;
        PaintLink().bodyHairVariants = [] { return s_variants; };
        Character* c = Make("hmm");
        c->headParams.skin = 7;  // group 2
        c->bodyParams.bodyLayers[0] = 0x0055;
        int32_t layers[13] = {0x7654321};
        c->SetBodyLayers(r.withLayers ? layers : nullptr);
        EXPECT_EQ(c->bodyParams.bodyHairVariant, r.variant);
        EXPECT_EQ(c->bodyParams.skinTint, 7);
        EXPECT_EQ(c->bodyParams.bodyLayers[0], r.word0);
        EXPECT_EQ(c->bodyTextureDirty, 1);
    }
}

// Drawing shows the composed picture on the body material and on the head model's "head" material, only for the
// draw and only once there is one.
TEST_F(CharacterPaintTest, TheMaterialsShowThePicturesOnlyWhileDrawn) {
    tmp_.Write("parts.mat", "MATERIAL head {\n  SHINE (1)\n}\nMATERIAL body {\n  SHINE (1)\n}\n");
    char error[128] = {};
    const V3DFORMAT* argb = V3D_GetFormatByCode(V3D_FMT_A8R8G8B8);
    V3DMATLIB* library =
        V3D_MatLib_Parse("parts.mat", nullptr, nullptr, error, sizeof error, argb, argb, argb, argb, nullptr);
    ASSERT_NE(library, nullptr) << error;
    ObjectModel headModel;
    headModel.materialLibrary = library;
    Character* c = Make("hmm");
    c->bodyMaterial = V3D_MatLib_FindMaterial(library, "body");
    c->headModel = &headModel;
    c->bodyTextureDirty = 1;
    c->UpdatePaintedTextures();
    struct Row {
        const char* material;
        PaintedTextureSwap (Character::*swap)();
        LtfRequest* Character::*record;
    };
    const std::vector<Row> rows = {{"head", &Character::SwapInHeadTexture, &Character::headConfigData},
                                   {"body", &Character::SwapInBodyTexture, &Character::bodyConfigData}};
    for (int composed = 0; composed < 2; ++composed) {
        for (const Row& r : rows) {
            SCOPED_TRACE(std::string(r.material) + (composed ? " composed" : " waiting"));
            V3DMATERIAL* material = V3D_MatLib_FindMaterial(library, r.material);
            ASSERT_NE(material, nullptr);
            ASSERT_NE(c->*r.record, nullptr);
            V3DTEXTURE* own = material->texture;
            const PaintedTextureSwap swap = (c->*r.swap)();
            EXPECT_EQ(material->texture, composed ? (c->*r.record)->texture : own);
            Character::RestorePaintedTexture(swap);
            EXPECT_EQ(material->texture, own);
        }
        // The head's slot composes this frame, the body's (another slot) too.
        Compose();
        ASSERT_NE(c->headConfigData->texture, nullptr);
        ASSERT_NE(c->bodyConfigData->texture, nullptr);
    }
    c->bodyMaterial = nullptr;
    c->headModel = nullptr;
    V3D_MatLib_Free(library);
}

}  // namespace
