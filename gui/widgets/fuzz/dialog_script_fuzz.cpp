// Fuzz target: arbitrary bytes as a dialog script, built as resource 1 by the file variant (which frees everything
// on failure) or by the main-script variant (which keeps what it built before a syntax error). Nothing may crash,
// hang or leak; a result is attached to nothing.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/lexer.h"
#include "core/list.h"
#include "gui/glyph.h"
#include "gui/glyph_class.h"
#include "gui/widgets/dialog_script.h"
#include "platform/fonts/fonts.h"
#include "platform/gfx/record/record_backend.h"
#include "platform/os/debug_output.h"
#include "render/v3d_device.h"
#include "tools/memory_lex_source.h"
#include "tools/widget_world.h"

namespace {

std::string g_script;

// The script comes from memory whatever path the loader asks for.
LexSource* OpenMemory(VFDIR*, const char*) {
    return new tools::MemoryLexSource(g_script);
}

struct Setup {
    Setup() {
        ok = tools::StartWidgetWorld();
        V3D_LexSetSourceOpener(OpenMemory);
    }
    bool ok = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
    if (!setup.ok || size < 1)
        return 0;
    const bool mainScript = (data[0] & 1) != 0;
    g_script.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    V3DLIST* themes = V3D_ListCreate();
    Glyph* g = mainScript
                   ? DialogScript::BuildDialog(1)
                   : DialogScript::BuildDialogFromFile("dlg", "fuzz.kxr", 1, -1, themes, nullptr, nullptr, nullptr);
    if (g && g->parent)
        abort();
    Glyph::Free(g);
    // Themes are never loaded here (the reader finds no library file): the cache stays empty.
    if (themes->count != 0)
        abort();
    V3D_ListDestroy(themes);
    return 0;
}
