// Fuzz target: the first byte gives the length of a "fonts/font.dat" prefix read as the sign font list; the rest is
// sign markup drawn into a 128 x 64 texture locked on the processor, then loaded into an MLEdit and turned back into
// markup. Nothing may crash or write outside the texture; markup made from the edit stays below 255 characters and
// draws again.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "gui/glyph.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/widget_classes.h"
#include "render/v3d_format.h"
#include "render/v3d_texture.h"
#include "tools/widget_world.h"
#include "ui/world/sign_text.h"

namespace {

struct Setup {
    Setup() {
        ok = tools::StartWidgetWorld();
        texture = V3D_NewTexture(V3D_GetFormatByCode(V3D_FMT_A8R8G8B8));
        ok = ok && texture && V3D_CreateTextureData(texture, 128, 64, 1, 1);
        editor = Glyph::Create(MLEditClassId, nullptr);
        ok = ok && editor;
        if (editor)
            Glyph::Resize(editor, 400, 200);
    }
    bool ok = false;
    V3DTEXTURE* texture = nullptr;
    Glyph* editor = nullptr;
};

// One input: the font list, two renders and the editor's round trip.
void RunInput(Setup& setup, const uint8_t* data, size_t size) {
    const size_t prefix = std::min<size_t>(data[0], size - 1);
    FontList fonts;
    fonts.LoadFromText(reinterpret_cast<const char*>(data + 1), prefix);
    if (fonts.Count() > FontList::kMaxFonts)
        std::abort();
    // Sign text arrives in fields of at most 256 bytes; a little more exercises the bounds.
    const size_t rest = std::min<size_t>(size - 1 - prefix, 600);
    const std::string markup(reinterpret_cast<const char*>(data + 1 + prefix), rest);
    if (!RenderSignText(fonts, setup.texture, markup.c_str()))
        std::abort();  // the texture always locks here

    int32_t vertical = 0;
    char face[32];
    int32_t firstSize = 0;
    SignText::LoadIntoEditor(fonts, setup.editor, markup.c_str(), face, &firstSize, &vertical);
    std::string back;
    if (SignText::BuildFromEditor(fonts, &back, setup.editor, vertical)) {
        if (back.empty() || back.size() >= 255)
            std::abort();
        if (!RenderSignText(fonts, setup.texture, back.c_str()))
            std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
    if (!setup.ok || size < 1)
        return 0;
    RunInput(setup, data, size);
    return 0;
}
