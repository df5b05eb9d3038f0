// Fuzz target of the weather's files: byte 0 (modulo 4) picks "water.def", "sunshaft.inf", "clouds.inf" or
// "noise.raw"; the rest is the file. Each is read as the world reads it, then used once: every water type looked at,
// the sun-shaft curve evaluated over the day, the cloud texture built from the layer's values or noise. The noise
// file is the rest repeated to its full 1,048,576 bytes (a shorter file is all -1, which the tests cover), so that
// the fuzzer's small inputs reach the values.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/file_layer.h"
#include "environment/v3d_clouds.h"
#include "environment/v3d_water_draw.h"
#include "game/entities/entity_links.h"
#include "game/entities/world_environment.h"
#include "platform/gfx/record/record_backend.h"
#include "platform/os/temp_dir.h"
#include "render/shaders/post/key_track.h"
#include "render/v3d_device.h"

namespace {

struct Fixture {
    os::TempDir dir{"weather_files_fuzz"};
    V3DCLOUDS* clouds = nullptr;
    V3DCLOUDS defaults{};
    std::vector<uint8_t> texels = std::vector<uint8_t>(size_t(V3D_CLOUD_SIZE) * V3D_CLOUD_SIZE * 4);
    std::vector<uint8_t> noise = std::vector<uint8_t>(V3D_CLOUD_NOISE_BYTES);  // the "noise.raw" of an input
    bool noiseGiven = false;  // the clouds hold an input's noise, not the missing file's
};

Fixture& Setup() {
    static Fixture fixture;
    static const bool ready = [] {
        VF_Init();
        VF_PushPath((fixture.dir.path() + "/").c_str(), nullptr);
        gfx::record::Reset();
        gfx::record::GetMachine().keepDrawData = false;
        gfx::record::GetMachine().keepLog = false;  // nothing reads it; kept, it grows with every input
        V3D_Init();
        V3D_CreateContext(0, 77, 800, 600, 22, 0, 75, 60, 0);
        fixture.clouds = V3D_CreateClouds();
        fixture.defaults = *fixture.clouds;
        // The world's hand-over of the file's values.
        ResourceLink().setCloudParameters = [](void* clouds, const float values[5]) {
            V3D_SetCloudFileValues(static_cast<V3DCLOUDS*>(clouds), values);
        };
        ResourceLink().setCloudColours = [](void* clouds, const int first[3], const int second[3]) {
            V3D_SetCloudFileColours(static_cast<V3DCLOUDS*>(clouds), first, second);
        };
        return true;
    }();
    (void)ready;
    return fixture;
}

void BuildClouds(Fixture& f) {
    V3D_BuildCloudTexels(f.clouds, f.texels.data(), V3D_CLOUD_SIZE * 4);
    // Back to the defaults for the next input (the noise buffer itself is kept).
    float* noise = f.clouds->noise;
    V3DTEXTURE* texture = f.clouds->texture;
    *f.clouds = f.defaults;
    f.clouds->noise = noise;
    f.clouds->texture = texture;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    Fixture& f = Setup();
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 4) {
        case 0:
            V3D_LoadWaterTypesFromText(rest.data(), rest.size());
            for (int i = 0; i < V3D_WATER_TYPES; ++i)
                if (!V3D_GetWaterType(i))
                    __builtin_trap();
            break;
        case 1: {
            f.dir.Write("sunshaft.inf", rest);
            V3D_LoadSunShaftTrack(nullptr);  // the search path: the folder
            double values[6];
            for (int t = -10; t <= 250; t += 5)
                V3D_EvaluateGlobalTrack(double(t), values);
            break;
        }
        case 2:
            if (f.noiseGiven)  // the missing noise of the world without "noise.raw"
                V3D_SetCloudNoise(f.clouds, nullptr, 0);
            f.noiseGiven = false;
            f.dir.Write("clouds.inf", rest);
            ReadCloudsInf(f.clouds, nullptr);
            BuildClouds(f);
            break;
        default: {
            if (rest.empty())
                break;
            // The rest once, then the filled part copied after itself until the file is full.
            std::vector<uint8_t>& noise = f.noise;
            size_t filled = std::min(rest.size(), noise.size());
            std::memcpy(noise.data(), rest.data(), filled);
            while (filled < noise.size()) {
                const size_t n = std::min(filled, noise.size() - filled);
                std::memcpy(noise.data() + filled, noise.data(), n);
                filled += n;
            }
            V3D_SetCloudNoise(f.clouds, noise.data(), int(noise.size()));
            f.noiseGiven = true;
            BuildClouds(f);
            break;
        }
    }
    return 0;
}
