// Chat routing cost: ChatMgr::AddMessage of a kind-0 line that three chat windows of 1,000 lines each accept (the
// filter, the formatting, the colour and the insertion into each text view, the oldest line dropped) against three
// raw Edit insertions of the same formatted line into three text views of 1,000 lines. The goal is at most 1.5 times
// the raw insertions.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/rate_reporter.h"
#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/glyph_class.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/widget_classes.h"
#include "platform/gfx/record/record_backend.h"
#include "platform/os/debug_output.h"
#include "render/v3d_device.h"
#include "ui/chat/chat_channel.h"
#include "ui/chat/chat_manager.h"
#include "ui/chat/chat_window.h"
#include "ui/ui_shell.h"
#include "ui/window_layout.h"

namespace {

constexpr int kWindows = 3;
// Serves as the prefill of both benchmarks, as the raw views' line limit and as the bound checked
// on the chat window.
constexpr int kLines = 1000;
const char* const kText = "a line of chat that is long enough to be a typical one";

// Set by Open, used as the parent of the raw views, and freed by main once both benchmarks are
// done.
Glyph* g_desktop = nullptr;

// Brings up the toolkit on the recording device: device and context, then the glyph classes, then
// a desktop created from one of those classes. Returns false at the first step that fails, and
// main then ends without running a benchmark.
bool Open() {
    // The empty sink swallows debug output, so printing it can't add to the timings.
    os::SetDebugSink([](const char*, void*) {}, nullptr);
    gfx::record::Reset();
    // Success is 0 for these two calls but 1 for RegisterAll below, so the tests differ.
    if (V3D_Init() != 0 || V3D_CreateContext(0, 77, 1024, 768, 22, 0, 75, 60, 0) != 0)
        return false;
    if (GlyphClass::RegisterAll() != 1)
        return false;
    g_desktop = Glyph::Create(DesktopClassId, nullptr);
    Desktop::SetCurrent(g_desktop);
    Glyph::Resize(g_desktop, 1024, 768);
    // The lambda reads the global when called, so it captures nothing and follows any later change
    // of the pointer.
    UiShell().desktop = [] { return g_desktop; };
    return true;
}

void BM_ChatAddMessage(benchmark::State& state) {
    auto* chat = new ChatMgr(nullptr);
    for (int i = 0; i < kWindows; ++i) {
        ChatWindowSettings settings;
        std::snprintf(settings.name, sizeof settings.name, "Tab%d", i);
        chat->CreateChatWindow(settings);
    }
    // Fills the windows to their limit untimed, so the loop below measures the steady state in
    // which a new line pushes out an old one.
    for (int i = 0; i < kLines; ++i)
        chat->AddMessage("Bob", kText, 0, 49, UID{1, 1}, 0);
    for (auto _ : state)
        chat->AddMessage("Bob", kText, 0, 49, UID{1, 1}, 0);
    // If the first window held more than 1,000 lines, the text would grow during the run and the
    // cost per line would no longer be comparable. The run is then reported as an error.
    if (chat->GetWindowAt(0)->ViewLineCount() > kLines)
        state.SkipWithError("the line limit did not hold");
    state.SetItemsProcessed(int64_t(state.iterations()));
    delete chat;
}
BENCHMARK(BM_ChatAddMessage)->Unit(benchmark::kMicrosecond);

void BM_RawEditInsert(benchmark::State& state) {
    Glyph* views[kWindows];
    // Iterating by reference to the pointer stores the new glyphs in the array that the insertion
    // and the cleanup use later.
    for (Glyph*& view : views) {
        view = Glyph::Create(MLEditClassId, nullptr);
        Glyph::AppendChild(view, g_desktop);
        Glyph::Resize(view, 449, 279);
        // The view is a container. Wrapping, line limit, caret and text belong to the Edit inside
        // it, which GetEdit returns.
        Glyph* edit = MLEdit::GetEdit(view);
        Edit::SetWordWrap(edit, 1);
        Edit::SetMaxLines(edit, kLines);
    }
    // Built once, outside the timing, so the raw side pays for insertion alone while the chat side
    // also formats its line.
    const std::string line = std::string("[Bob] says: ") + kText + "\n";
    auto insert = [&] {
        for (Glyph* view : views) {
            Glyph* edit = MLEdit::GetEdit(view);
            // The caret goes to the end first so that the line is appended there.
            Edit::CaretToTextEnd(edit);
            Edit::InsertText(edit, line.c_str());
        }
    };
    for (int i = 0; i < kLines; ++i)
        insert();
    for (auto _ : state)
        insert();
    state.SetItemsProcessed(int64_t(state.iterations()));
    for (Glyph* view : views)
        Glyph::Free(view);
}
BENCHMARK(BM_RawEditInsert)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!Open()) {
        std::fprintf(stderr, "chat_bench: the toolkit could not start on the recording device\n");
        return 1;
    }
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // One iteration on either side feeds three views, so the two times divide directly with no
    // scaling by items.
    RatioTable()
        .AtMost("chat line to three 1,000-line windows / three raw Edit insertions (time)",
                Ratio(reporter.Time("BM_ChatAddMessage"), reporter.Time("BM_RawEditInsert")), 1.5)
        .Print();
    benchmark::Shutdown();
    // Teardown runs against Open's order: channels and desktop go while their classes are still
    // registered, and the device goes last.
    ChatChannel::DestroyAll();
    Glyph::Free(g_desktop);
    GlyphClass::UnregisterAll();
    V3D_Shutdown();
    return 0;
}
