// Materials, their 40-byte block, and the event that hands their values to a scene's runtime material.
#include "physics/vehicles/physics_material.h"

#include <cstring>
#include <new>

#include "physics/engine/file_stream.h"
#include "physics/engine/physics_engine.h"
#include "physics/engine/physics_events.h"
#include "physics/engine/physics_scene.h"
#include "physics/vehicles/vehicle_local.h"

namespace {

// Keeps a material's values in an nx descriptor, converts them to and from a fixed 40-byte block,
// and passes them to a scene's runtime material. Loading and the setters change only the
// descriptor. The runtime material gets the values when PhysicsMaterialInstanceImpl::SetMaterial
// posts an event and the event is executed. The block is written byte by byte, lowest byte first,
// so its layout does not depend on the machine's byte order.
constexpr int32_t kMaterialBlockVersion = 1;

void PutU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t GetU32(const uint8_t* p) {
    // Each byte is widened to unsigned before its shift; a byte of 0x80 or more shifted by 24 as a
    // plain int would reach the sign bit.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void PutF32(uint8_t* p, float f) {
    uint32_t v;
    // Copies the bit pattern, so a float comes back from GetF32 bit for bit without a pointer cast
    // that breaks aliasing rules.
    std::memcpy(&v, &f, 4);
    PutU32(p, v);
}
float GetF32(const uint8_t* p) {
    const uint32_t v = GetU32(p);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

// Carries a copy of the values, so a material deleted before the drain cannot be read; writes only while the scene
// that owns the runtime material still exists.
class UpdateMaterialEvent final : public IPhysicsEvent {
public:
    UpdateMaterialEvent(nx::Material* material, const nx::MaterialDesc& desc, const IPhysicsScene* scene)
        : material_(material), desc_(desc), scene_(scene) {}
    void Execute(bool discard) override {
        // A pointer to a destroyed runtime material would still pass the null test, so the scene
        // check has to come before the write.
        if (discard || !material_ || !IsSceneAlive(scene_))
            return;
        material_->loadFromDesc(desc_);
    }

private:
    nx::Material* material_;
    nx::MaterialDesc desc_;
    const IPhysicsScene* scene_;
};

}  // namespace

// A given runtime material is read once and no link to it is kept. Without one, friction is set
// very high, and the min mode uses the lower restitution of two touching materials: 0.2 against
// 0.6 gives 0.2.
PhysicsMaterialImpl::PhysicsMaterialImpl(const nx::Material* material) {
    if (material) {
        material->saveToDesc(desc_);
        return;
    }
    desc_ = nx::MaterialDesc{};
    desc_.dirOfAnisotropy = {1, 0, 0};
    desc_.dynamicFriction = desc_.staticFriction = 1000000.0f;
    desc_.restitutionCombineMode = nx::kCombineMin;
}

void PhysicsMaterialImpl::SetAnisotropic(bool on) {
    desc_.flags = on ? (desc_.flags | nx::kMaterialFlagAnisotropic) : (desc_.flags & ~nx::kMaterialFlagAnisotropic);
}

float* PhysicsMaterialImpl::GetDirOfAnisotropy(float out[3]) const {
    out[0] = desc_.dirOfAnisotropy.x * 100.0f;
    out[1] = desc_.dirOfAnisotropy.y * 100.0f;
    out[2] = desc_.dirOfAnisotropy.z * 100.0f;
    return out;
}

void PhysicsMaterialImpl::SetDirOfAnisotropy(const float direction[3]) {
    // Stored at a hundredth of the caller's scale, the inverse of the getter: {100, 0, 0} is kept
    // as {1, 0, 0} and read back as 100. The length is not normalised.
    desc_.dirOfAnisotropy = {direction[0] * 0.01f, direction[1] * 0.01f, direction[2] * 0.01f};
}

bool PhysicsMaterialImpl::Load(IPhysicsFileStream* stream) {
    uint8_t block[kMaterialBlockBytes];
    // A cut block leaves the material as it was (the version word is read and not tested).
    if (!stream || !stream->Read(block, kMaterialBlockBytes))
        return false;
    // Offsets must match Save: ten 4-byte words, the last at 36. The combine modes are not in the
    // block and keep their present values.
    desc_.flags = GetU32(block + 4);
    desc_.staticFriction = GetF32(block + 8);
    desc_.dynamicFriction = GetF32(block + 12);
    desc_.restitution = GetF32(block + 16);
    desc_.staticFrictionV = GetF32(block + 20);
    desc_.dynamicFrictionV = GetF32(block + 24);
    desc_.dirOfAnisotropy = {GetF32(block + 28), GetF32(block + 32), GetF32(block + 36)};
    return true;
}

bool PhysicsMaterialImpl::Save(IPhysicsFileStream* stream) {
    if (!stream)
        return false;
    uint8_t block[kMaterialBlockBytes];
    PutU32(block, static_cast<uint32_t>(kMaterialBlockVersion));
    PutU32(block + 4, desc_.flags);
    PutF32(block + 8, desc_.staticFriction);
    PutF32(block + 12, desc_.dynamicFriction);
    PutF32(block + 16, desc_.restitution);
    PutF32(block + 20, desc_.staticFrictionV);
    PutF32(block + 24, desc_.dynamicFrictionV);
    PutF32(block + 28, desc_.dirOfAnisotropy.x);
    PutF32(block + 32, desc_.dirOfAnisotropy.y);
    PutF32(block + 36, desc_.dirOfAnisotropy.z);
    stream->Write(block, kMaterialBlockBytes);
    return true;
}

void PhysicsMaterialInstanceImpl::SetMaterial(IPhysicsMaterial* material) {
    material_ = material;
    auto* impl = dynamic_cast<PhysicsMaterialImpl*>(material);
    // A null material or one of another class is stored but posts nothing, so the runtime material
    // keeps its last values.
    if (!impl || !sdkMaterial_)
        return;
    // The event copies the descriptor now, so later edits to the material need another SetMaterial
    // call to get through.
    IPhysicsEngine::Instance()->PostEvent(new (std::nothrow) UpdateMaterialEvent(sdkMaterial_, impl->Desc(), scene_));
}
