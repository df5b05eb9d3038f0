// GUI frame cost: Desktop::ProcessEvents (a few pointer moves routed through the float lists and the tree) plus
// Desktop::Draw over 2,000 glyphs on the recording device, against a naive recursive walk of the same tree held in
// plain structs doing the same per-node work: the hit search of each move, and per drawn node the clip
// intersection, the renderer's clip rectangle and a paint call before and after its children. The goal is a
// toolkit frame within three times the naive walk.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/glyph_class.h"
#include "gui/glyph_message.h"
#include "gui/widgets/widget_classes.h"
#include "platform/gfx/record/record_backend.h"
#include "platform/os/debug_output.h"
#include "render/v3d_2d.h"
#include "render/v3d_device.h"

namespace {

constexpr int kWindows = 20;
constexpr int kPerWindow = 99;  // 20 windows + 1,980 buttons = 2,000 glyphs
constexpr int kMovesPerFrame = 4;

volatile int g_painted = 0;

__attribute__((noinline)) void PaintCall(int x, int y, int w, int h) {
    g_painted = g_painted + ((x ^ y ^ w ^ h) & 1) + 1;
}

int32_t PaintHandler(Glyph* g, GlyphMessage* m) {
    if (m->code == GM_PAINT || m->code == GM_PAINT_AFTER) {
        PaintCall(g->absX + g->scrollX, g->absY + g->scrollY, g->width, g->height);
        return 1;
    }
    return GlyphClass::CallHandler(GlyphClass::GetRootId(), g, m);
}

// Window i and button j placement, shared by both trees.
void WindowRect(int i, int* x, int* y) {
    *x = (i % 5) * 160;
    *y = (i / 5) * 150;
}
void ButtonRect(int j, int* x, int* y) {
    *x = (j % 11) * 14;
    *y = (j / 11) * 15;
}

// ---- The toolkit --------------------------------------------------------------------------------------------

struct Toolkit {
    Glyph* desktop = nullptr;
    bool Open() {
        os::SetDebugSink([](const char*, void*) {}, nullptr);
        gfx::record::Reset();
        if (V3D_Init() != 0 || V3D_CreateContext(0, 77, 800, 600, 22, 0, 75, 60, 0) != 0)
            return false;
        if (GlyphClass::RegisterAll() != 1)
            return false;
        const int32_t paint = GlyphClass::Register(nullptr, nullptr, -1, 0, PaintHandler);
        desktop = Glyph::Create(DesktopClassId, nullptr);
        Desktop::SetCurrent(desktop);
        Glyph::Resize(desktop, 800, 600);
        for (int i = 0; i < kWindows; ++i) {
            Glyph* w = Glyph::Create(paint, nullptr);
            int x, y;
            WindowRect(i, &x, &y);
            Glyph::SetPositionRaw(w, x, y);
            Glyph::SetSizeRaw(w, 155, 145);
            Glyph::AppendChild(w, desktop);
            for (int j = 0; j < kPerWindow; ++j) {
                Glyph* b = Glyph::Create(paint, nullptr);
                ButtonRect(j, &x, &y);
                Glyph::SetPositionRaw(b, x, y);
                Glyph::SetSizeRaw(b, 12, 13);
                Glyph::AppendChild(b, w);
            }
        }
        Desktop::ProcessEvents();
        return true;
    }
    void Frame(int frame) {
        for (int k = 0; k < kMovesPerFrame; ++k) {
            GlyphMessage m = MakeMessage(GM_POINTER_MOVE, 0, (frame * 37 + k * 101) % 800, (frame * 53 + k * 71) % 600);
            Desktop::PostEvent(desktop, &m);
        }
        Desktop::ProcessEvents();
        Desktop::Draw();
    }
    void Close() {
        Glyph::Free(desktop);
        GlyphClass::UnregisterAll();
        V3D_Shutdown();
    }
};

// ---- The naive walk -----------------------------------------------------------------------------------------

struct Node {
    int x, y, w, h;
    int absX = 0, absY = 0;
    std::vector<Node*> children;
    void (*paint)(int, int, int, int) = PaintCall;
};

struct Naive {
    std::vector<Node> nodes;
    Node root{0, 0, 800, 600};
    Node* hovered = nullptr;
    void Open() {
        nodes.reserve(kWindows * (kPerWindow + 1));
        for (int i = 0; i < kWindows; ++i) {
            int x, y;
            WindowRect(i, &x, &y);
            nodes.push_back(Node{x, y, 155, 145});
            Node* w = &nodes.back();
            root.children.push_back(w);
            for (int j = 0; j < kPerWindow; ++j) {
                ButtonRect(j, &x, &y);
                nodes.push_back(Node{x, y, 12, 13});
                w->children.push_back(&nodes.back());
            }
        }
        Layout(&root, 0, 0);
    }
    static void Layout(Node* n, int px, int py) {
        n->absX = px + n->x;
        n->absY = py + n->y;
        for (Node* c : n->children)
            Layout(c, n->absX, n->absY);
    }
    static Node* Hit(Node* n, int x, int y) {
        if (x < n->absX || y < n->absY || x >= n->absX + n->w || y >= n->absY + n->h)
            return nullptr;
        for (auto it = n->children.rbegin(); it != n->children.rend(); ++it)
            if (Node* h = Hit(*it, x, y))
                return h;
        return n;
    }
    static void Draw(Node* n, int cl, int ct, int cr, int cb) {
        const int l = std::max(n->absX, cl), t = std::max(n->absY, ct);
        const int r = std::min(n->absX + n->w, cr), b = std::min(n->absY + n->h, cb);
        if (l >= r || t >= b)
            return;
        V3D_SetClipRect(l, t, r - l, b - t);
        n->paint(n->absX, n->absY, n->w, n->h);
        for (Node* c : n->children)
            Draw(c, l, t, r, b);
        if (!n->children.empty())
            V3D_SetClipRect(l, t, r - l, b - t);
        n->paint(n->absX, n->absY, n->w, n->h);
    }
    void Frame(int frame) {
        for (int k = 0; k < kMovesPerFrame; ++k)
            hovered = Hit(&root, (frame * 37 + k * 101) % 800, (frame * 53 + k * 71) % 600);
        benchmark::DoNotOptimize(hovered);
        Draw(&root, 0, 0, 800, 600);
        V3D_ClearClipRect();
    }
};

Toolkit g_toolkit;
Naive g_naive;

void BM_DesktopFrame(benchmark::State& state) {
    int frame = 0;
    for (auto _ : state)
        g_toolkit.Frame(frame++);
    state.SetItemsProcessed(int64_t(state.iterations()) * kWindows * (kPerWindow + 1));
}
BENCHMARK(BM_DesktopFrame)->Unit(benchmark::kMicrosecond);

void BM_NaiveTreeWalk(benchmark::State& state) {
    int frame = 0;
    for (auto _ : state)
        g_naive.Frame(frame++);
    state.SetItemsProcessed(int64_t(state.iterations()) * kWindows * (kPerWindow + 1));
}
BENCHMARK(BM_NaiveTreeWalk)->Unit(benchmark::kMicrosecond);

// Keeps each benchmark's mean time per iteration for the ratio line.
class TimeReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (!run.error_occurred && run.run_type == Run::RT_Iteration)
                times_[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
    double Time(const std::string& name) const {
        auto it = times_.find(name);
        return it == times_.end() ? 0.0 : it->second;
    }

private:
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!g_toolkit.Open()) {
        std::fprintf(stderr, "gui_bench: the toolkit could not start on the recording device\n");
        return 1;
    }
    g_naive.Open();
    TimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double toolkit = reporter.Time("BM_DesktopFrame"), naive = reporter.Time("BM_NaiveTreeWalk");
    if (toolkit > 0 && naive > 0)
        std::printf("toolkit frame / naive walk: %.2fx (goal: within 3x)\n", toolkit / naive);
    benchmark::Shutdown();
    g_toolkit.Close();
    return 0;
}
