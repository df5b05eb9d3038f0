// GUI frame cost: Desktop::ProcessEvents (a few pointer moves routed through the float lists and the tree) plus
// Desktop::Draw over 2,000 glyphs on the recording device, against a naive recursive walk of the same tree held in
// plain structs doing the same per-node work: the hit search of each move, and per drawn node the clip
// intersection, the renderer's clip rectangle and a paint call before and after its children. The goal is a
// toolkit frame within three times the naive walk.
// Chat history: appending one line to an MLEdit that holds 2,000 lines (its limit, so the oldest line goes) against
// the same at 20 lines. Only the visible lines are laid out, so 100 times the lines may cost at most 5 times as much.
// ListBox scrolling: one scroll step (message 78 and the row layout it causes) of a 4-column ListBox of 5,000 rows
// against the same at 50 rows. Only the visible rows get their cells laid out; the goal is at most 10 times.
// TextBox scrolling: the same scroll step of a TextBox of 5,000 lines against 50 lines, goal at most 10 times.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/rate_reporter.h"
#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/glyph_class.h"
#include "gui/glyph_message.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/string.h"
#include "gui/widgets/text_box.h"
#include "gui/widgets/view_ctrl.h"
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

// ---- Chat history ---------------------------------------------------------------------------------------------

// An MLEdit of 300 x 200 on the toolkit's desktop, filled to its line limit, that gets one more line per iteration.
void ChatAppend(benchmark::State& state, int32_t lines) {
    Glyph* ml = Glyph::Create(MLEditClassId, nullptr);
    Glyph::SetPositionRaw(ml, 400, 300);
    Glyph::AppendChild(ml, g_toolkit.desktop);
    Glyph::Resize(ml, 300, 200);
    Glyph* edit = MLEdit::GetEdit(ml);
    Edit::SetMaxLines(edit, lines);
    Edit::SetWordWrap(edit, 1);
    for (int32_t i = 0; i < lines; ++i)
        Edit::AppendLines(edit, "[Guild] Someone: a line of chat that is long enough to wrap once or twice here");
    Edit::CaretToTextEnd(edit);
    int n = 0;
    for (auto _ : state) {
        const std::string line = "[Say] Player" + std::to_string(n++ % 97) + ": one more line of chat";
        Edit::AppendLines(edit, line.c_str());
    }
    if (Edit::GetLineCount(edit) != lines)
        state.SkipWithError("the line limit did not hold");
    state.SetItemsProcessed(int64_t(state.iterations()));
    Glyph::Free(ml);
}
void BM_ChatAppend20(benchmark::State& state) {
    ChatAppend(state, 20);
}
BENCHMARK(BM_ChatAppend20)->Unit(benchmark::kMicrosecond);
void BM_ChatAppend2000(benchmark::State& state) {
    ChatAppend(state, 2000);
}
BENCHMARK(BM_ChatAppend2000)->Unit(benchmark::kMicrosecond);

// ---- ListBox scrolling ----------------------------------------------------------------------------------------

// A 4-column ListBox of 300 x 200 with `rows` rows of text cells, scrolled one row down and back up per iteration
// from the middle of the list.
void ListBoxScroll(benchmark::State& state, int32_t rows) {
    Glyph* lb = Glyph::Create(ListBoxClassId, nullptr);
    Glyph::SetPositionRaw(lb, 50, 50);
    Glyph::AppendChild(lb, g_toolkit.desktop);
    Glyph::Resize(lb, 300, 200);
    ListBox::SetColumnCount(lb, 4);
    for (int32_t id = 0; id < 4; ++id)
        ListBox::SetColumnWidth(lb, id, 70);
    ListBox::BeginUpdate(lb);
    char text[32];
    for (int32_t i = 0; i < rows; ++i) {
        std::snprintf(text, sizeof text, "row %d", i);
        ListBox::AddRow(lb, {String::CreateWithText(text), String::CreateWithNumber(i), String::CreateWithText("abc"),
                             String::CreateWithNumber(rows - i)});
    }
    ListBox::EndUpdate(lb);
    const int32_t rowHeight = std::max(ListBox::GetRow(lb, 0)->height, 1);
    ViewCtrl::ScrollTo(lb, 0, rowHeight * (rows / 2));
    int step = 0;
    for (auto _ : state)
        ViewCtrl::ScrollBy(lb, 0, (step++ & 1) ? rowHeight : -rowHeight);
    if (ListBox::GetRowCount(lb) != rows)
        state.SkipWithError("rows went missing");
    state.SetItemsProcessed(int64_t(state.iterations()));
    Glyph::Free(lb);
}
void BM_ListBoxScroll50(benchmark::State& state) {
    ListBoxScroll(state, 50);
}
BENCHMARK(BM_ListBoxScroll50)->Unit(benchmark::kMicrosecond);
void BM_ListBoxScroll5000(benchmark::State& state) {
    ListBoxScroll(state, 5000);
}
BENCHMARK(BM_ListBoxScroll5000)->Unit(benchmark::kMicrosecond);

// ---- TextBox scrolling ----------------------------------------------------------------------------------------

// A TextBox of 300 x 200 with `rows` lines, every third one indented, scrolled one row down and back up per
// iteration from the middle.
void TextBoxScroll(benchmark::State& state, int32_t rows) {
    Glyph* tb = Glyph::Create(TextBoxClassId, nullptr);
    Glyph::SetPositionRaw(tb, 50, 50);
    Glyph::AppendChild(tb, g_toolkit.desktop);
    Glyph::Resize(tb, 300, 200);
    std::string text;
    char line[48];
    for (int32_t i = 0; i < rows; ++i) {
        std::snprintf(line, sizeof line, i % 3 ? "\tentry %d of the list\n" : "heading %d\n", i);
        text += line;
    }
    TextBox::SetText(tb, text.c_str(), 0);
    const int32_t rowHeight = std::max(TextBox::GetRow(tb, 0)->height, 1);
    ViewCtrl::ScrollTo(tb, 0, rowHeight * (rows / 2));
    int step = 0;
    for (auto _ : state)
        ViewCtrl::ScrollBy(tb, 0, (step++ & 1) ? rowHeight : -rowHeight);
    if (TextBox::GetRowCount(tb) != rows)
        state.SkipWithError("rows went missing");
    state.SetItemsProcessed(int64_t(state.iterations()));
    Glyph::Free(tb);
}
void BM_TextBoxScroll50(benchmark::State& state) {
    TextBoxScroll(state, 50);
}
BENCHMARK(BM_TextBoxScroll50)->Unit(benchmark::kMicrosecond);
void BM_TextBoxScroll5000(benchmark::State& state) {
    TextBoxScroll(state, 5000);
}
BENCHMARK(BM_TextBoxScroll5000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // Three repetitions of each benchmark in random order, compared in processor time: a change in the machine's
    // load between two back-to-back runs put it on one side of a ratio only.
    int count = 0;
    std::vector<char*> args = WithInterleavedRepetitions(argc, argv, &count);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    if (!g_toolkit.Open()) {
        std::fprintf(stderr, "gui_bench: the toolkit could not start on the recording device\n");
        return 1;
    }
    g_naive.Open();
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const char* a, const char* b) { return Ratio(reporter.CpuTime(a), reporter.CpuTime(b)); };
    RatioTable()
        .AtMost("toolkit frame of 2,000 glyphs / naive tree walk (processor time)",
                ratio("BM_DesktopFrame", "BM_NaiveTreeWalk"), 3.0)
        .AtMost("chat line appended at 2,000 lines / at 20 lines (processor time)",
                ratio("BM_ChatAppend2000", "BM_ChatAppend20"), 5.0)
        .AtMost("ListBox scroll step at 5,000 rows / at 50 rows (processor time)",
                ratio("BM_ListBoxScroll5000", "BM_ListBoxScroll50"), 10.0)
        .AtMost("TextBox scroll step at 5,000 rows / at 50 rows (processor time)",
                ratio("BM_TextBoxScroll5000", "BM_TextBoxScroll50"), 10.0)
        .Print();
    benchmark::Shutdown();
    g_toolkit.Close();
    return 0;
}
