// The sign fonts' ".fnt" and ".tga" pairs of the sample data ("ast" in sizes 20 and 30, which "fonts/font.dat" names),
// rasterised and written by the engine's own font writer on the recording device.
#include <map>
#include <string>
#include <vector>

#include "platform/gfx/gfx.h"
#include "platform/os/temp_dir.h"
#include "render/v3d_device.h"
#include "render/v3d_font.h"
#include "tools/image_builders.h"
#include "tools/sample_data/sample_world.h"

namespace sample_data {

std::map<std::string, std::vector<uint8_t>> SignFontPairs() {
    std::map<std::string, std::vector<uint8_t>> files;
    const bool device = gfx::SelectBackend("record") && V3D_Init() == V3D_OK &&
                        V3D_CreateContext(0, 77, 256, 256, 22, 0, 75, 60, 0) == V3D_OK;
    os::TempDir folder("signfonts");
    for (const int size : kSignFontSizes) {
        const std::string key = std::string(kSignFontFace) + "_" + std::to_string(size) + "_a";
        V3DFONT* font = device ? V3D_CreateFontAntialiased(kSignFontFace, size) : nullptr;
        if (font && V3D_SaveFont(font, (folder / kSignFontFace).c_str()))
            for (const char* extension : {".fnt", ".tga"})
                files["fonts\\" + key + extension] = tools::ReadFileBytes(folder / (key + extension));
        if (font)
            V3D_FreeFont(font);
    }
    if (device) {
        V3D_CloseAllFonts();
        V3D_DestroyContext();
        V3D_Shutdown();
    }
    return files;
}

}  // namespace sample_data
