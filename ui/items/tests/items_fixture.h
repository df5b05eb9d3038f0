// Fixture of the item tests: the skin fixture as the interface skin ("icon_1", the "clothes" and "custom"
// palettes), a main archive of item icons in a temporary folder, and object definitions in the resource manager.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/file_layer.h"
#include "core/list.h"
#include "game/entities/object_model.h"
#include "game/world/resource.h"
#include "gui/glyph_class.h"
#include "gui/widgets/tests/skin_fixture.h"
#include "platform/os/temp_dir.h"
#include "tools/image_builders.h"
#include "ui/item_windows.h"

namespace itest {

// The texel every test icon is filled with (blue, green, red, alpha bytes).
inline constexpr uint8_t kIconTexel[4] = {200, 100, 40, 180};

class ItemsTest : public wtest::SkinTest {
protected:
    void SetUp() override {
        SkinTest::SetUp();
        GlyphClass::SetDefaultSkin(skin_);
        ResetItemWindows();
        archive_ = VF_OpenDirFile((std::string(dir_.path()) + "/data.dir").c_str());
        ASSERT_NE(archive_, nullptr);
        MainArchiveDir = archive_;
    }
    void TearDown() override {
        ResetItemWindows();
        Resource::DeleteInstance();
        MainArchiveDir = nullptr;
        VF_CloseDir(archive_);
        GlyphClass::SetDefaultSkin(nullptr);
        SkinTest::TearDown();
    }
    // A 4 x 4 icon file of the test texel, 32-bit ("icons\<n>.dds" or under "icons\internal\").
    void AddIcon(int32_t iconId, bool internal = false) {
        std::vector<uint8_t> texels;
        for (int i = 0; i < 16; ++i)
            texels.insert(texels.end(), kIconTexel, kIconTexel + 4);
        const std::string name =
            std::string(internal ? "icons\\internal\\" : "icons\\") + std::to_string(iconId) + ".dds";
        const std::vector<uint8_t> bytes = tools::MakeDdsArgb(4, 4, true, texels);
        ASSERT_EQ(VF_AddBuffer(archive_, bytes.data(), uint32_t(bytes.size()), name.c_str(), 0), 0) << name;
    }
    // An object definition: its two names, icon number and the dye channels it has (bit c: channel c + 1).
    void AddObject(int32_t id, const char* first, const char* second, int32_t iconId, int channels = 0) {
        ObjectDef def;
        def.id = id;
        std::snprintf(def.category, sizeof def.category, "%s", first);
        std::snprintf(def.type, sizeof def.type, "%s", second);
        def.iconId = iconId;
        for (int c = 0; c < 3; ++c)
            def.colors[c] = (channels >> c) & 1 ? 0x808080u : 0u;
        Resource::Instance()->objectDefs[id] = def;
    }
    // The first texel of the bitmap's texture (blue, green, red, alpha).
    static std::vector<uint8_t> FirstTexel(V3DBITMAP* bitmap) {
        void* bits = nullptr;
        int pitch = 0;
        if (!bitmap || !bitmap->texture || !V3D_LockTextureRead(bitmap->texture, 0, 0, &bits, &pitch))
            return {};
        const auto* p = static_cast<const uint8_t*>(bits);
        std::vector<uint8_t> out(p, p + 4);
        V3D_UnlockTexture(bitmap->texture, 0, 0);
        return out;
    }

    os::TempDir dir_{"zx_items"};
    VFDIR* archive_ = nullptr;
};

}  // namespace itest
