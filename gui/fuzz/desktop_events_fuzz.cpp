// Fuzz target: bytes become queued input events (34-41) and deferred frees (7), mixed with showing, hiding,
// freeing, flag changes and new glyphs on a small tree under the desktop, drained and drawn frame by frame on the
// recording device with a stepped clock. The handlers' answers to the questions of drags, moves and activation come
// from the input too. Everything is freed at the end, so a glyph kept by mistake shows as a leak.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/glyph_class.h"
#include "gui/glyph_message.h"
#include "gui/widgets/widget_classes.h"
#include "platform/fonts/fonts.h"
#include "platform/gfx/record/record_backend.h"
#include "platform/os/debug_output.h"
#include "platform/os/time_source.h"
#include "render/v3d_device.h"

namespace {

std::vector<Glyph*> g_glyphs;  // live glyphs of the fuzz class
uint32_t g_answers = 0;        // bit per question: the handlers' answers
int32_t g_class = -1;

int32_t Handler(Glyph* glyph, GlyphMessage* m) {
    switch (m->code) {
        case GM_DRAG_MAY_BEGIN:
            return (g_answers >> 0) & 1;
        case GM_MAY_DROP:
            return (g_answers >> 1) & 1;
        case GM_DROPPED:
            return (g_answers >> 2) & 1;
        case GM_DEACTIVATED:
            return (g_answers >> 3) & 1;
        case GM_MOVE_REQUEST:
            return (g_answers >> 4) & 1 ? 0 : 1;
        case GM_DRAGGED:
            return (g_answers >> 5) & 1;
        default:
            return GlyphClass::CallHandler(GlyphClass::GetRootId(), glyph, m);
    }
}

int32_t Init(Glyph* glyph, Glyph*) {
    g_glyphs.push_back(glyph);
    return 1;
}

void Destroy(Glyph* glyph) {
    g_glyphs.erase(std::remove(g_glyphs.begin(), g_glyphs.end(), glyph), g_glyphs.end());
}

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool More() const { return at < size; }
    uint8_t Byte() { return at < size ? data[at++] : 0; }
};

Glyph* Pick(Reader& r, Glyph* desktop) {
    const uint8_t i = r.Byte();
    if (g_glyphs.empty() || i == 255)
        return desktop;
    return g_glyphs[i % g_glyphs.size()];
}

const uint32_t kFlags[] = {GF_SELF_DRAG,      GF_COPY_DRAG,      GF_DRAG_CONTAINER, GF_AUTO_REPEAT,
                           GF_DRAG_THRESHOLD, GF_HOVER_TRACKED,  GF_NO_HIT,         GF_DRAW_LAST,
                           GF_KEEP_GRAB,      GF_CUSTOM_TOOLTIP, GF_TOOLTIP_FOLLOWS};

// The classes are registered once: registering per input opened the default font again each time (a TrueType face
// rasterised into a new sheet), which cost most of an input's time.
struct Setup {
    os::ManualTimeSource clock;
    Setup() {
        os::SetDebugSink([](const char*, void*) {}, nullptr);
        os::SetTimeSource(&clock);
        fonts::SelectBackend("fake");
        gfx::record::Reset();
        V3D_Init();
        V3D_CreateContext(0, 77, 256, 256, 22, 0, 75, 60, 0);
        ok = GlyphClass::RegisterAll() == 1;
        g_class = GlyphClass::Register(Destroy, Init, -1, 24, Handler);
    }
    bool ok = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
    if (!setup.ok || g_class < 0)
        return 0;
    Reader r{data, size};
    g_answers = r.Byte();
    Glyph* desktop = Glyph::Create(DesktopClassId, nullptr);
    Desktop::SetCurrent(desktop);
    Glyph::Resize(desktop, 256, 256);
    Glyph::SetDragContainer(desktop, 1);
    Desktop::EnableTooltips();
    Desktop::SetTooltipDuration(desktop, float(r.Byte() % 4));
    for (int i = 0; i < 4; ++i) {
        Glyph* g = Glyph::Create(g_class, nullptr);
        Glyph::Move(g, r.Byte(), r.Byte());
        Glyph::Resize(g, r.Byte(), r.Byte());
        Glyph::AppendChild(g, i < 2 || g_glyphs.size() < 2 ? desktop : g_glyphs[0]);
    }
    std::vector<Glyph*> tips;  // standalone tooltip glyphs, freed at the end
    while (r.More()) {
        const uint8_t op = r.Byte() % 18;
        if (op <= 7) {
            // Input events 34 to 41: x, y, a third word, the button.
            GlyphMessage m = MakeMessage(GM_KEY_DOWN + op, 0, r.Byte(), r.Byte(), int8_t(r.Byte()), 0, 0, r.Byte() % 6);
            Desktop::PostEvent(desktop, &m);
        } else if (op == 8) {
            GlyphMessage m = MakeMessage(GM_FREE_GLYPH, 0, GlyphArg(Pick(r, desktop)));
            Desktop::PostEvent(desktop, &m);
        } else if (op == 9 || op == 10) {
            Glyph::Show(Pick(r, desktop), op == 9);
        } else if (op == 11) {
            Glyph* g = Pick(r, desktop);
            if (g != desktop)
                Glyph::Free(g);
        } else if (op == 12) {
            Glyph* g = Pick(r, desktop);
            if (g != desktop)
                Glyph::DestroyLater(g);
        } else if (op == 13 || op == 14) {
            Desktop::ProcessEvents();
            V3D_BeginFrame(1, 1, 0);
            Desktop::Draw();
            V3D_EndFrame(0);
            setup.clock.AdvanceMilliseconds(op == 13 ? r.Byte() : 1000u * (r.Byte() % 8));
        } else if (op == 15) {
            Glyph* g = Pick(r, desktop);
            const uint8_t f = r.Byte();
            if (g != desktop)
                Glyph::SetFlag(g, kFlags[f % (sizeof kFlags / sizeof kFlags[0])], f & 0x80);
        } else if (op == 16 && g_glyphs.size() < 32) {
            Glyph* parent = Pick(r, desktop);
            Glyph* g = Glyph::Create(g_class, nullptr);
            Glyph::Move(g, int8_t(r.Byte()), int8_t(r.Byte()));
            Glyph::Resize(g, r.Byte(), r.Byte());
            if (r.Byte() & 1)
                Glyph::SetUnclipped(g);
            Glyph::AppendChild(g, parent);
        } else if (op == 17 && tips.size() < 4) {
            Glyph* owner = Pick(r, desktop);
            Glyph* tip = Glyph::Create(RowClassId, nullptr);
            Glyph::Resize(tip, r.Byte(), 12);
            tips.push_back(tip);
            Glyph::SetTooltip(owner, tip);
        }
    }
    Desktop::ProcessEvents();
    Desktop::Draw();
    // The desktop goes with its subtree; glyphs that left it (drag ghosts on their way out, detached ones) after.
    Glyph::Free(desktop);
    while (!g_glyphs.empty()) {
        Glyph* g = g_glyphs.back();
        while (g->parent)
            g = g->parent;
        Glyph::Free(g);
    }
    for (Glyph* t : tips)
        Glyph::Free(t);
    gfx::record::ClearLog();  // the device log would otherwise grow over the whole run
    return 0;
}
