// Fuzz target: a ".fnt" record and its glyph sheet, mutated from a valid pair by the input, opened through the font
// loader on the recording device (from a folder on the file layer's search path), then drawn, measured and blitted
// into a texture.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/file_layer.h"
#include "platform/gfx/gfx.h"
#include "platform/gfx/record/record_backend.h"
#include "platform/os/byte_order.h"
#include "platform/os/temp_dir.h"
#include "render/v3d_2d.h"
#include "render/v3d_buffers.h"
#include "render/v3d_device.h"
#include "render/v3d_font.h"

namespace {

// One recording device and one folder for the whole run.
bool Device() {
    static const bool open = [] {
        gfx::SelectBackend("record");
        gfx::record::GetMachine().keepDrawData = false;
        return V3D_Init() == V3D_OK && V3D_CreateContext(0, 77, 256, 128, 22, 0, 75, 60, 0) == V3D_OK;
    }();
    return open;
}

// A valid pair to mutate: glyphs of 6 x 10 cells on a 16 x 16 sheet, two kerning pairs and an ascent; and an
// uncompressed 32-bit TGA of that sheet.
std::vector<uint8_t> BaseFnt() {
    std::vector<uint8_t> b(8208 + 16 + 4, 0);
    for (int i = 33; i < 256; ++i) {
        uint8_t* g = b.data() + 32 * i;
        os::StoreLE32(g, 1);
        os::StoreLE32(g + 4, 1);
        os::StoreLE32(g + 8, 6);
        os::StoreLE32(g + 12, 10);
        os::StoreLEFloat(g + 16, float(i % 2) * 0.5f);
        os::StoreLEFloat(g + 20, 0.25f);
        os::StoreLEFloat(g + 24, float(i % 2) * 0.5f + 0.375f);
        os::StoreLEFloat(g + 28, 0.875f);
    }
    os::StoreLE32(b.data() + 8192, 12);
    os::StoreLE32(b.data() + 8196, 12);
    os::StoreLE32(b.data() + 8200, 1);
    os::StoreLE32(b.data() + 8204, 2);
    os::StoreLE32(b.data() + 8224, 10);
    return b;
}
std::vector<uint8_t> BaseTga() {
    std::vector<uint8_t> t(18 + 16 * 16 * 4, 0x80);
    const uint8_t header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 0, 16, 0, 32, 8};
    std::copy(header, header + 18, t.begin());
    return t;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 || !Device())
        return 0;
    static os::TempDir tmp("font_fuzz");
    static const bool pushed = [] {
        tmp.Write("fonts/.keep", "");
        VF_PushPath((tmp.path() + "/").c_str(), nullptr);
        return true;
    }();
    (void)pushed;
    static const std::vector<uint8_t> baseFnt = BaseFnt(), baseTga = BaseTga();
    // Bytes 0-1: where the mutation starts in the pair; byte 2: how the pair is cut; the rest is XORed in.
    std::vector<uint8_t> pair(baseFnt);
    pair.insert(pair.end(), baseTga.begin(), baseTga.end());
    const size_t start = (size_t(data[0]) << 8 | data[1]) * 37 % pair.size();
    for (size_t i = 4; i < size && start + i - 4 < pair.size(); ++i)
        pair[start + i - 4] ^= data[i];
    size_t split = baseFnt.size();
    if (data[2] & 0x80)
        split = (split * data[2]) >> 8;  // a short record
    if (data[3] & 0x80)
        pair.resize(pair.size() - (data[3] & 0x7F) * 8);  // a cut sheet
    if (split > pair.size())
        split = pair.size();
    if (!WriteFile(tmp / "fonts/Fuzz_12_a.fnt", std::vector<uint8_t>(pair.begin(), pair.begin() + ptrdiff_t(split))) ||
        !WriteFile(tmp / "fonts/Fuzz_12_a.tga", std::vector<uint8_t>(pair.begin() + ptrdiff_t(split), pair.end())))
        return 0;
    V3D_FindOpenFont("Fuzz", 12, 1);  // composes the key the loader reads
    if (V3DFONT* font = V3D_LoadFontFile(nullptr)) {
        char text[64];
        for (size_t i = 0; i < sizeof text - 1; ++i)
            text[i] = char(data[(i * 131) % size] | 1);
        text[sizeof text - 1] = 0;
        V3D_DrawString(font, 3, 4, 0.0f, text);
        V3D_DrawStringTurned(int(data[0] & 3), font, 100, 60, 0.0f, text, 20);
        V3D_GetStringWidth(text, font);
        V3D_GetFittingChars(text, font, 90);
        V3D_FlushBatch();
        V3DTEXTURE* target = V3D_NewTexture(V3D_GetFormatByCode(V3D_FMT_A8R8G8B8));
        if (target && V3D_CreateTextureData(target, 64, 32, 1, 1) && V3D_BeginTextureText(target)) {
            V3D_SetTextureTextFont(font);
            V3D_BlitString(-5, 3, text);
            V3D_EndTextureText();
        }
        if (target)
            V3D_ReleaseTexture(target);
        V3D_FreeFont(font);
    }
    gfx::record::ClearLog();  // the recording device's log would grow without end
    return 0;
}
