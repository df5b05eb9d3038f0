// The physics-runtime backend table, the selection of one backend by name and the loader calls that go to it.
#include "platform/os/backend_table.h"
#include "platform/physics_sdk/bullet/bullet_backend.h"
#include "platform/physics_sdk/physics_sdk.h"
#include "platform/physics_sdk/record/record_backend.h"

namespace nx {
namespace {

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
    if (sdk) {
        g_live = sdk;
        g_owner = g_selected;
    }
    return sdk;
}

void ReleasePhysicsSDK(PhysicsSDK* sdk) {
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
