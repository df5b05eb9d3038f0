// Fuzzes the light definition file: the bytes up to the first NUL are "lights.kxm", the rest "inc.kxm" (which the
// first may include). Every load must end with its search paths balanced and only well-formed styles entered.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/file_layer.h"
#include "core/list.h"
#include "scene/lights/tests/memory_files.h"
#include "scene/lights/v3d_lights.h"

namespace {

int SearchPathCount() {
    V3DLIST* paths = VF_GetSearchPaths();
    return paths ? paths->count : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const size_t cut = bytes.find('\0');
    lighttest::Files().clear();
    lighttest::Files()["lights.kxm"] = bytes.substr(0, cut);
    if (cut != std::string::npos)
        lighttest::Files()["inc.kxm"] = bytes.substr(cut + 1);
    V3D_LexSetSourceOpener(lighttest::OpenMemory);
    // One manager for the whole run (its spatial hash is large); each input's styles are freed after it.
    static V3DLIGHTMAN* manager = [] {
        V3D_LightInit();
        V3DLIGHTMAN* m = V3D_CreateLightManager();
        V3D_SetLightManager(m);
        return m;
    }();
    const int paths = SearchPathCount();
    char message[512];
    V3D_LoadLightDefs(nullptr, message, sizeof message);
    if (SearchPathCount() != paths)
        std::abort();
    for (int i = 0; i < V3D_GetLightStyleCount(manager); ++i) {
        V3DLIGHTSTYLE* style = nullptr;
        V3D_GetLightStyleByIndex(&style, manager, i);
        if (!style || style->count < 1 || style->count > 64 || !std::isfinite(style->rate) || style->rate <= 0 ||
            !std::isfinite(style->period))
            std::abort();
        // Sampling any time stays among the steps.
        (void)V3D_SampleLightStyle(style, -12.5f);
    }
    while (V3D_GetLightStyleCount(manager) > 0) {
        V3DLIGHTSTYLE* style = nullptr;
        V3D_GetLightStyleByIndex(&style, manager, 0);
        V3D_RemoveLightStyle(style, manager);
        V3D_FreeLightStyle(style);
    }
    V3D_LexSetSourceOpener(nullptr);
    return 0;
}
