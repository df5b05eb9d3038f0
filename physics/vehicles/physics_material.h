// Surface materials: a serialisable set of friction and restitution values (IPhysicsMaterial) and one runtime
// material of one scene carrying such a set (IPhysicsMaterialInstance).
#pragma once

#include <cstdint>

#include "platform/physics_sdk/physics_sdk.h"

class IPhysicsFileStream;

class IPhysicsMaterial {
public:
    virtual ~IPhysicsMaterial() = default;
    // The 40-byte material block (little-endian): version, flags, static and dynamic friction, restitution, the two
    // anisotropic frictions and the stored direction of anisotropy. Load answers false, the material unchanged, when
    // the block is cut short.
    virtual bool Load(IPhysicsFileStream* stream) = 0;
    virtual bool Save(IPhysicsFileStream* stream) = 0;
    virtual bool IsAnisotropic() const = 0;
    virtual void SetAnisotropic(bool on) = 0;
    virtual float GetRestitution() const = 0;
    virtual void SetRestitution(float value) = 0;
    virtual float GetStaticFriction() const = 0;
    virtual void SetStaticFriction(float value) = 0;
    virtual float GetDynamicFriction() const = 0;
    virtual void SetDynamicFriction(float value) = 0;
    virtual float GetStaticFrictionV() const = 0;
    virtual void SetStaticFrictionV(float value) = 0;
    virtual float GetDynamicFrictionV() const = 0;
    virtual void SetDynamicFrictionV(float value) = 0;
    // Game units: stored x 0.01, answered x 100.
    virtual float* GetDirOfAnisotropy(float out[3]) const = 0;
    virtual void SetDirOfAnisotropy(const float direction[3]) = 0;
};

class PhysicsMaterialImpl final : public IPhysicsMaterial {
public:
    // With a runtime material: its values; without: frictions 1000000, everything else 0, restitution combined by
    // the minimum.
    explicit PhysicsMaterialImpl(const nx::Material* material = nullptr);
    bool Load(IPhysicsFileStream* stream) override;
    bool Save(IPhysicsFileStream* stream) override;
    bool IsAnisotropic() const override { return (desc_.flags & nx::kMaterialFlagAnisotropic) != 0; }
    void SetAnisotropic(bool on) override;
    float GetRestitution() const override { return desc_.restitution; }
    void SetRestitution(float value) override { desc_.restitution = value; }
    float GetStaticFriction() const override { return desc_.staticFriction; }
    void SetStaticFriction(float value) override { desc_.staticFriction = value; }
    float GetDynamicFriction() const override { return desc_.dynamicFriction; }
    void SetDynamicFriction(float value) override { desc_.dynamicFriction = value; }
    float GetStaticFrictionV() const override { return desc_.staticFrictionV; }
    void SetStaticFrictionV(float value) override { desc_.staticFrictionV = value; }
    float GetDynamicFrictionV() const override { return desc_.dynamicFrictionV; }
    void SetDynamicFrictionV(float value) override { desc_.dynamicFrictionV = value; }
    float* GetDirOfAnisotropy(float out[3]) const override;
    void SetDirOfAnisotropy(const float direction[3]) override;
    const nx::MaterialDesc& Desc() const { return desc_; }

private:
    nx::MaterialDesc desc_;
};

class IPhysicsMaterialInstance {
public:
    virtual ~IPhysicsMaterialInstance() = default;
    virtual IPhysicsMaterial* GetMaterial() const = 0;
    // Keeps the material and has its values reach the runtime material at the next event drain.
    virtual void SetMaterial(IPhysicsMaterial* material) = 0;
    // 0xFFFF without a runtime material.
    virtual uint16_t GetIndex() const = 0;
};

class IPhysicsScene;

// The runtime material (owned by its scene) of one scene, named there.
class PhysicsMaterialInstanceImpl final : public IPhysicsMaterialInstance {
public:
    PhysicsMaterialInstanceImpl(nx::Material* material, IPhysicsScene* scene) : sdkMaterial_(material), scene_(scene) {}
    IPhysicsMaterial* GetMaterial() const override { return material_; }
    void SetMaterial(IPhysicsMaterial* material) override;
    uint16_t GetIndex() const override { return sdkMaterial_ ? sdkMaterial_->getMaterialIndex() : 0xFFFF; }

private:
    nx::Material* sdkMaterial_;
    IPhysicsScene* scene_;
    IPhysicsMaterial* material_ = nullptr;
};
