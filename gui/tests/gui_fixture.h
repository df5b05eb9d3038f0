// Shared fixture of the toolkit tests: a recording device of 800 x 600, a stepped clock, the registry started, and a
// logging widget class whose answers a test can script per glyph and message.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/glyph_class.h"
#include "gui/glyph_message.h"
#include "gui/widgets/widget_classes.h"
#include "platform/gfx/record/record_backend.h"
#include "platform/os/debug_output.h"
#include "platform/os/time_source.h"
#include "platform/window/clipboard.h"
#include "render/v3d_device.h"

namespace guitest {

struct Sent {
    Glyph* glyph;
    int code;
    intptr_t args[6];
};

// Every message that reaches a glyph of the logging class (before the class chain handles it).
inline std::vector<Sent>& Sends() {
    static std::vector<Sent> sends;
    return sends;
}

// Scripted handling: (glyph, code) -> function returning the answer (the class chain is then skipped).
using Script = std::function<int32_t(Glyph*, GlyphMessage*)>;
inline std::map<std::pair<Glyph*, int>, Script>& Scripts() {
    static std::map<std::pair<Glyph*, int>, Script> scripts;
    return scripts;
}

inline int32_t& LoggingClassId() {
    static int32_t id = -1;
    return id;
}

// Glyphs of the logging class freed so far (an address leaves the set when a new glyph takes it).
inline std::map<const Glyph*, bool>& Freed() {
    static std::map<const Glyph*, bool> freed;
    return freed;
}
inline int32_t LoggingInit(Glyph* glyph, Glyph*) {
    Freed().erase(glyph);
    return 1;
}
inline void LoggingDestroy(Glyph* glyph) {
    Freed()[glyph] = true;
}

inline int32_t LoggingHandler(Glyph* glyph, GlyphMessage* m) {
    Sent s{glyph, int(m->code), {}};
    for (int i = 0; i < 6; ++i)
        s.args[i] = m->args[i];
    Sends().push_back(s);
    auto it = Scripts().find({glyph, int(m->code)});
    if (it != Scripts().end())
        return it->second(glyph, m);
    return GlyphClass::CallHandler(GlyphClass::GetParentId(LoggingClassId()), glyph, m);
}

// The codes a glyph received, in order (optionally only those in `only`).
inline std::vector<int> CodesOf(const Glyph* g, const std::vector<int>& only = {}) {
    std::vector<int> out;
    for (const Sent& s : Sends()) {
        if (s.glyph != g)
            continue;
        if (only.empty() || std::find(only.begin(), only.end(), s.code) != only.end())
            out.push_back(s.code);
    }
    return out;
}

inline std::vector<Sent> SentOf(const Glyph* g, int code) {
    std::vector<Sent> out;
    for (const Sent& s : Sends())
        if (s.glyph == g && s.code == code)
            out.push_back(s);
    return out;
}

class GuiTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The registry's per-class debug lines are not wanted in the test output.
        os::SetDebugSink([](const char*, void*) {}, nullptr);
        gfx::record::Reset();
        ASSERT_EQ(V3D_Init(), 0);
        ASSERT_EQ(V3D_CreateContext(0, 77, 800, 600, 22, 0, 75, 60, 0), 0);
        os::SetTimeSource(&clock_);
        clock_.SetCounter(1000000);
        wnd::ResetClipboard();
        ASSERT_EQ(GlyphClass::RegisterAll(), 1);
        LoggingClassId() =
            GlyphClass::Register(LoggingDestroy, LoggingInit, GlyphClass::GetRootId(), 16, LoggingHandler);
        Sends().clear();
        Scripts().clear();
        Freed().clear();
    }
    void TearDown() override {
        if (desktop_ && Desktop::GetCurrent() == desktop_)
            Glyph::Free(desktop_);
        std::map<Glyph*, bool> done;
        for (auto it = made_.rbegin(); it != made_.rend(); ++it)
            if (!done[*it] && Alive(*it) && (*it)->parent == nullptr) {
                done[*it] = true;
                Glyph::Free(*it);
            }
        Scripts().clear();
        GlyphClass::UnregisterAll();
        V3D_Shutdown();
        os::SetTimeSource(nullptr);
        os::SetDebugSink(nullptr, nullptr);
    }

    // A shown glyph of the logging class at (x, y, w, h), under a parent when given. Freed at the end when it is
    // still a top glyph.
    Glyph* Make(Glyph* parent, int x, int y, int w, int h) {
        Glyph* g = Glyph::Create(LoggingClassId(), nullptr);
        Glyph::SetPositionRaw(g, x, y);
        Glyph::SetSizeRaw(g, w, h);
        if (parent)
            Glyph::AppendChild(g, parent);
        made_.push_back(g);
        return g;
    }

    // The desktop, current, at 800 x 600, tooltips on.
    Glyph* MakeDesktop() {
        desktop_ = Glyph::Create(DesktopClassId, nullptr);
        Desktop::SetCurrent(desktop_);
        Glyph::Resize(desktop_, 800, 600);
        Glyph::SetDragContainer(desktop_, 1);
        Desktop::EnableTooltips();
        return desktop_;
    }

    void Post(int code, intptr_t a0 = 0, intptr_t a1 = 0, intptr_t a2 = 0, intptr_t button = 0) {
        GlyphMessage m = MakeMessage(code, 0, a0, a1, a2, 0, 0, button);
        Desktop::PostEvent(desktop_, &m);
    }
    // A press and release of the left button over the middle of the glyph (where it shows, scrolled), through the
    // desktop's queue.
    void Click(const Glyph* g) {
        ASSERT_NE(g, nullptr);
        int32_t sx = 0, sy = 0;
        Glyph::GetScrolledPosition(g, &sx, &sy);
        const int x = g->absX + (sx - g->x) + g->width / 2, y = g->absY + (sy - g->y) + g->height / 2;
        Post(GM_BUTTON_DOWN, x, y, 0, 1);
        Desktop::ProcessEvents();
        Post(GM_BUTTON_UP, x, y, 0, 1);
        Desktop::ProcessEvents();
    }
    // One frame: drain the queue, draw, then step the clock.
    void Frame(uint32_t stepMs = 0) {
        Desktop::ProcessEvents();
        Desktop::Draw();
        clock_.AdvanceMilliseconds(stepMs);
    }

    static bool Alive(const Glyph* g) { return Freed().count(g) == 0; }

    os::ManualTimeSource clock_;
    Glyph* desktop_ = nullptr;
    std::vector<Glyph*> made_;
};

}  // namespace guitest
