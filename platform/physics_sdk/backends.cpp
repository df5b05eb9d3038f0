// The physics-runtime backend table, the selection of one backend by name and the loader calls that go to it.
#include "platform/os/backend_table.h"
#include "platform/physics_sdk/bullet/bullet_backend.h"
#include "platform/physics_sdk/physics_sdk.h"
#include "platform/physics_sdk/record/record_backend.h"

namespace nx {
namespace {

// Routes the loader calls to one of two interchangeable backends, each a row of function pointers,
// with an all-null row ending the table. A selection decides who makes the next SDK and who
// answers cooking requests, while release follows the backend that made the live SDK. A second
// creation fails until the first SDK is released. The pose and height-field helpers beside them
// share no state.
const Backend kBackends[] = {
    {"bullet", bullet::CreateSdk, bullet::ReleaseSdk, bullet::GetCooking},
    {"record", record::CreateSdk, record::ReleaseSdk, record::GetCooking},
    {nullptr, nullptr, nullptr, nullptr},
};

const Backend* g_selected = &kBackends[0];
// The backend that made the live SDK (one SDK at a time), so its release goes back to it.
const Backend* g_owner = nullptr;
PhysicsSDK* g_live = nullptr;

}  // namespace

Mat34 IdentityPose() {
    return TranslationPose(0, 0, 0);
}

Mat34 TranslationPose(float x, float y, float z) {
    Mat34 pose{};
    pose.m[0][0] = pose.m[1][1] = pose.m[2][2] = 1.0f;
    pose.t = {x, y, z};
    return pose;
}

// The result applies b first and then a, so b's translation goes through the whole of a, not only
// its rotation.
Mat34 MultiplyPose(const Mat34& a, const Mat34& b) {
    Mat34 out{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out.m[r][c] = a.m[r][0] * b.m[0][c] + a.m[r][1] * b.m[1][c] + a.m[r][2] * b.m[2][c];
    out.t = TransformPoint(a, b.t);
    return out;
}

uint32_t PackHeightFieldSample(const HeightFieldSample& sample) {
    // The uint16_t cast keeps a negative height from sign-extending over the upper fields. Height
    // -2, materials 3 and 5 and a set flag give 0x0583FFFE; bit 31 stays 0.
    return static_cast<uint16_t>(sample.height) | uint32_t(sample.materialIndex0 & 0x7F) << 16 |
           uint32_t(sample.tessFlag ? 1 : 0) << 23 | uint32_t(sample.materialIndex1 & 0x7F) << 24;
}

HeightFieldSample UnpackHeightFieldSample(uint32_t packed) {
    HeightFieldSample sample;
    // The cast to int16_t brings the sign back: 0xFFFE becomes -2.
    sample.height = static_cast<int16_t>(packed & 0xFFFF);
    sample.materialIndex0 = static_cast<uint8_t>(packed >> 16 & 0x7F);
    sample.tessFlag = (packed >> 23 & 1) != 0;
    sample.materialIndex1 = static_cast<uint8_t>(packed >> 24 & 0x7F);
    return sample;
}

const Backend* Backends() {
    return kBackends;
}

bool SelectBackend(const char* name) {
    return os::SelectNamedRow(kBackends, name, &g_selected);
}

const char* SelectedBackend() {
    return g_selected->name;
}

PhysicsSDK* CreatePhysicsSDK(uint32_t version, UserAllocator* allocator, UserOutputStream* output,
                             const SdkDesc& desc) {
    if (version != kSdkVersion) {
        if (output)
            output->reportError(kErrInvalidParameter, "runtime version mismatch", __FILE__, __LINE__);
        return nullptr;
    }
    if (g_live) {
        if (output)
            output->reportError(kErrInvalidOperation, "a physics SDK exists already", __FILE__, __LINE__);
        return nullptr;
    }
    PhysicsSDK* sdk = g_selected->createSdk(version, allocator, output, desc);
    // A failed creation records nothing, so the caller may try again or select another backend
    // first.
    if (sdk) {
        g_live = sdk;
        g_owner = g_selected;
    }
    return sdk;
}

void ReleasePhysicsSDK(PhysicsSDK* sdk) {
    // Also makes a second release of the same pointer a no-op, because g_live is cleared below.
    if (!sdk || sdk != g_live)
        return;
    g_owner->releaseSdk(sdk);
    g_live = nullptr;
    g_owner = nullptr;
}

CookingInterface* GetCookingLib(uint32_t version) {
    if (version != kSdkVersion)
        return nullptr;
    return g_selected->getCooking(version);
}

}  // namespace nx
