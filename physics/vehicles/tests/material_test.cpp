// Materials: defaults, the 40-byte block and its edge cases, and the instance's update through the engine.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "physics/engine/file_stream.h"
#include "physics/engine/physics_engine.h"
#include "physics/engine/physics_engine_impl.h"
#include "physics/vehicles/physics_material.h"
#include "platform/physics_sdk/record/record_backend.h"
#include "tools/physics_test_scenes.h"

namespace {

// Bytes in memory: reads past the end fail.
class MemoryStream final : public IPhysicsFileStream {
public:
    bool Read(void* buffer, uint32_t size) override {
        if (at + size > bytes.size())
            return false;
        std::memcpy(buffer, bytes.data() + at, size);
        at += size;
        return true;
    }
    bool Write(const void* data, uint32_t size) override {
        const auto* p = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + size);
        return true;
    }
    bool ReadString(char*, uint32_t) override { return false; }
    bool WriteString(const char*) override { return false; }
    const std::string& GetName() const override { return name; }
    std::vector<uint8_t> bytes;
    size_t at = 0;
    std::string name = "memory";
};

float FloatAt(const std::vector<uint8_t>& bytes, size_t offset) {
    uint32_t v = uint32_t(bytes[offset]) | uint32_t(bytes[offset + 1]) << 8 | uint32_t(bytes[offset + 2]) << 16 |
                 uint32_t(bytes[offset + 3]) << 24;
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

TEST(PhysicsMaterial, DefaultsBlockAndAnisotropy) {
    PhysicsMaterialImpl material;
    EXPECT_EQ(material.GetStaticFriction(), 1000000.0f);
    EXPECT_EQ(material.GetDynamicFriction(), 1000000.0f);
    EXPECT_EQ(material.GetRestitution(), 0.0f);
    EXPECT_EQ(material.Desc().restitutionCombineMode, nx::kCombineMin);
    EXPECT_EQ(material.Desc().frictionCombineMode, nx::kCombineAverage);
    const float dir[3] = {1, 0, 0};
    material.SetDirOfAnisotropy(dir);
    material.SetAnisotropic(true);
    float back[3];
    EXPECT_EQ(material.GetDirOfAnisotropy(back), back);
    EXPECT_FLOAT_EQ(back[0], 1.0f);
    MemoryStream stream;
    ASSERT_TRUE(material.Save(&stream));
    ASSERT_EQ(stream.bytes.size(), 40u);
    EXPECT_EQ(stream.bytes[0], 1);  // version
    EXPECT_EQ(stream.bytes[4], 1);  // anisotropic flag
    EXPECT_EQ(FloatAt(stream.bytes, 8), 1000000.0f);
    EXPECT_EQ(FloatAt(stream.bytes, 16), 0.0f);
    EXPECT_EQ(FloatAt(stream.bytes, 28), 0.01f);

    // Any version reads the same 40 bytes; the combine modes keep their values.
    stream.bytes[0] = 7;
    stream.bytes[8] = stream.bytes[9] = stream.bytes[10] = 0;
    stream.bytes[11] = 0x3F;  // 0.5
    PhysicsMaterialImpl loaded;
    ASSERT_TRUE(loaded.Load(&stream));
    EXPECT_EQ(loaded.GetStaticFriction(), 0.5f);
    EXPECT_TRUE(loaded.IsAnisotropic());
    EXPECT_EQ(loaded.Desc().restitutionCombineMode, nx::kCombineMin);

    // A cut block answers false and leaves the material as it was.
    MemoryStream cut;
    cut.bytes.assign(stream.bytes.begin(), stream.bytes.begin() + 39);
    PhysicsMaterialImpl kept;
    kept.SetRestitution(0.25f);
    EXPECT_FALSE(kept.Load(&cut));
    EXPECT_EQ(kept.GetRestitution(), 0.25f);
    EXPECT_EQ(kept.GetStaticFriction(), 1000000.0f);
}

class MaterialInstances : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(nx::SelectBackend("record"));
        nx::record::Reset();
        physics_tools::InstallTestScenes();
        ASSERT_TRUE(IPhysicsEngine::Instance()->Initialize(nullptr, "", 10000.0f, false));
        const double origin[3] = {0, 0, 0};
        scene_ = IPhysicsEngine::Instance()->CreateScene(origin, nullptr, 0);
        ASSERT_NE(scene_, nullptr);
        IPhysicsEngine::Instance()->Update(0.0f);
    }
    void TearDown() override {
        IPhysicsEngine::Instance()->Shutdown();
        nx::SelectBackend("bullet");
    }
    IPhysicsScene* scene_ = nullptr;
};

TEST_F(MaterialInstances, ValuesReachTheRuntimeAtTheDrainAndNotWhenDiscardedOrTheSceneIsGone) {
    PhysicsMaterialInstanceImpl none(nullptr, scene_);
    EXPECT_EQ(none.GetIndex(), 0xFFFF);
    nx::Material* sdkMaterial = scene_->GetSdkScene()->getMaterialFromIndex(1);  // "ladder"
    ASSERT_NE(sdkMaterial, nullptr);
    PhysicsMaterialInstanceImpl instance(sdkMaterial, scene_);
    EXPECT_EQ(instance.GetIndex(), 1u);
    PhysicsMaterialImpl bouncy;
    bouncy.SetRestitution(0.75f);
    instance.SetMaterial(&bouncy);
    EXPECT_EQ(instance.GetMaterial(), &bouncy);
    nx::MaterialDesc desc;
    sdkMaterial->saveToDesc(desc);
    EXPECT_EQ(desc.restitution, 0.5f);  // not before the drain
    IPhysicsEngine::Instance()->Update(0.0f);
    sdkMaterial->saveToDesc(desc);
    EXPECT_EQ(desc.restitution, 0.75f);

    // Posted, then the engine shuts down: the discard leaves the runtime material alone (it is gone with the scene).
    bouncy.SetRestitution(0.1f);
    instance.SetMaterial(&bouncy);
    auto* impl = static_cast<PhysicsEngineImpl*>(IPhysicsEngine::Instance());
    impl->DrainEvents(true);
    sdkMaterial->saveToDesc(desc);
    EXPECT_EQ(desc.restitution, 0.75f);

    // Posted, then the scene goes (and its runtime materials with it): the drain writes nothing (the address
    // checker would catch a write to the freed material).
    instance.SetMaterial(&bouncy);
    IPhysicsEngine::Instance()->DestroyScene(scene_);
    delete scene_;
    scene_ = nullptr;
    IPhysicsEngine::Instance()->Update(0.0f);
}

}  // namespace
