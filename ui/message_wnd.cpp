// The Message Window: its placement, the notice queue and the per-frame drawing of the queue.
#include "ui/message_wnd.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "gui/glyph.h"
#include "gui/windows/window_services.h"
#include "platform/gfx/gfx_types.h"
#include "render/v3d_device.h"
#include "render/v3d_font.h"
#include "ui/ui_shell.h"

namespace {

constexpr float kFadeInMs = 1200.0f;
constexpr float kFadeOutStartMs = 7500.0f;
constexpr float kQueueGap = 50.0f;            // pixels an entry drifts before the next one enters
constexpr float kThirdEntryResume = 2681.0f;  // the held oldest entry resumes from about 50 px (at H = 150)
constexpr float kOldestCap = 100.0f;
constexpr float kAlphaPerPixel = 1.8f;
constexpr int32_t kTopMargin = 20;

// The drift of an entry that began drifting at start: the window's height in eight seconds.
float Rise(float now, float start, int32_t height) {
    return (now - start) * float(height) / MessageWnd::kLifeMs;
}

}  // namespace

void MessageWnd::Show(bool show, bool playSound) {
    // Only showing it places it: the UI manager hides the window right after making it, which must not make the
    // chosen place a stored one.
    if (show)
        defaultPosition = false;
    GameWindow::Show(show, playSound);
}

void MessageWnd::GetPlacement(WindowPlacement* placement) {
    GameWindow::GetPlacement(placement);
    if (placement && defaultPosition) {
        placement->x = -1;
        placement->y = -1;
    }
}

bool MessageWnd::Create(MessageWnd* window, Glyph* desktop, int32_t windowId, const char* title,
                        const WindowPlacement* placement) {
    if (!window)
        return false;
    WindowPlacement p = placement ? *placement : WindowPlacement{};
    if (p.width == -1 || p.height == -1) {
        p.width = kDefaultWidth;
        p.height = kDefaultHeight;
    }
    if (p.x == -1 || p.y == -1) {
        int32_t sw = 0, sh = 0;
        WindowService::ScreenSize(&sw, &sh);
        p.x = (sw - p.width) / 2;
        p.y = sh / 2 - 175;
        window->defaultPosition = true;
    }
    return BuildFrame(window, desktop, windowId, 0, &p, title) != nullptr;
}

void MessageWnd::AddMessage(const char* text, MessageWnd* window, uint32_t colour, uint8_t fontKind, int16_t sound) {
    if (!window)
        return;
    std::vector<MessageEntry>& queue = window->queue;
    if (!text) {
        if (!queue.empty())
            queue.erase(queue.begin());
        return;
    }
    MessageEntry entry;
    // The stored text is what later texts are compared with, so compare the cut form.
    std::snprintf(entry.text, sizeof entry.text, "%s", text);
    for (const MessageEntry& queued : queue)
        if (std::strcmp(queued.text, entry.text) == 0)
            return;
    if (queue.size() >= kMaxQueued)
        return;
    entry.fontKind = fontKind;
    entry.colour = colour;
    entry.sound = sound;
    queue.push_back(entry);
}

void MessageWnd::Clear(MessageWnd* window) {
    if (window)
        window->queue.clear();
}

int32_t MessageWnd::Opacity(float shownFor, float rise, int32_t clientHeight, int32_t lineHeight) {
    float w;
    if (shownFor <= kFadeInMs)
        w = shownFor * 255.0f / kFadeInMs;
    else if (shownFor < kFadeOutStartMs)
        w = 255.0f;
    else  // linear from 255 at 7.5 s to 0 at 8 s
        w = shownFor >= kLifeMs ? 0.0f : 255.0f * (kLifeMs - shownFor) / (kLifeMs - kFadeOutStartMs);
    float a = w - kAlphaPerPixel * rise;
    if (a <= -1500.0f || rise > float(clientHeight - lineHeight))
        a = 0.0f;
    // Below zero nothing is drawn: the caller never sees a wrapped byte.
    return a > 0.0f ? int32_t(a) : 0;
}

void MessageWnd::Advance(MessageWnd* window, float now, int32_t clientHeight, const int32_t lineHeights[2],
                         std::vector<MessageLine>* lines) {
    if (!window)
        return;
    std::vector<MessageEntry>& queue = window->queue;
    const float h = float(clientHeight);
    // How far the entry before queue[j] must have drifted for queue[j] to fit under it: the 50 pixels of the queue,
    // or the entry's own height when its lines are taller (a notice of two lines in a large font): the notices never
    // share a line.
    auto spacing = [&](size_t j) {
        const MessageEntry& e = queue[j];
        const float lineHeight = float(lineHeights[e.fontKind == 1 ? 0 : 1]);
        return std::max(kQueueGap, std::strchr(e.text, '\n') ? 2.0f * lineHeight : lineHeight);
    };
    float previousRise = 0;  // how far the entry before this one has drifted in this frame
    for (size_t i = 0; i < queue.size(); ++i) {
        const size_t n = queue.size();
        MessageEntry& e = queue[i];
        if (e.queued == 0)
            e.queued = now;
        // A newer entry waits the gap's time after it was queued, and until the one before it has drifted the gap:
        // notices queued together (the zone's name, a new mission and new skills at world entry) come one after
        // another instead of all at once on the same line.
        const float gap = i > 0 ? spacing(i) : kQueueGap;
        if (i > 0 && e.shown == 0 && (Rise(now, e.queued, clientHeight) < gap || previousRise < gap))
            break;
        const int32_t lineHeight = lineHeights[e.fontKind == 1 ? 0 : 1];
        if (e.shown == 0) {
            e.shown = now;
            char sound[32];
            std::snprintf(sound, sizeof sound, "event_%02d", int(e.sound));
            UiShellCall::PlaySound(sound);
        }
        const bool newest = i + 1 == n;
        float rise = 0;
        if (!newest && (n > 1 || e.scrolling)) {
            if (!e.scrolling) {
                e.scrolling = true;
                e.scrollStart = now;
            }
            rise = Rise(now, e.scrollStart, clientHeight);
            // The caps keep the entries a spacing apart (50 and 100 pixels for notices of a line or two that fit).
            if (n == 2 && i == 0 && rise >= spacing(1)) {
                rise = spacing(1);
                e.held = true;
            } else if (n == 3 && i == 0) {
                if (e.held) {
                    // It goes on from where it was held (about 2.7 s of drift at H = 150 for the 50 pixels).
                    e.scrollStart = now - kThirdEntryResume * spacing(1) / kQueueGap;
                    e.held = false;
                    rise = Rise(now, e.scrollStart, clientHeight);
                }
                rise = std::min(rise, std::max(kOldestCap, spacing(1) + spacing(2)));
            } else if (n == 3 && i == 1) {
                rise = std::min(rise, spacing(2));
            }
        }
        previousRise = rise;
        const float shownFor = now - e.shown;
        const int32_t alpha = Opacity(shownFor, rise, clientHeight, lineHeight);
        if (alpha > 0 && lines) {
            MessageLine line;
            std::memcpy(line.text, e.text, sizeof line.text);
            line.colour = e.colour;
            line.fontKind = e.fontKind;
            line.offset = e.offset;
            line.rise = rise;
            line.alpha = alpha;
            lines->push_back(line);
        }
        // The oldest goes (the walk still moves on to the next index).
        if (shownFor >= kLifeMs || rise >= h - float(kTopMargin))
            queue.erase(queue.begin());
    }
}

void MessageWnd::Draw(MessageWnd* window) {
    if (!window)
        return;
    window->drawLines_.clear();
    if (window->queue.empty() || (window->interfaceVisible && !window->interfaceVisible()))
        return;
    const Glyph* client = window->client;
    if (!client)
        return;
    const int32_t width = client->width, height = client->height;
    int32_t x = client->x, y = client->y;
    Glyph::ParentToScreen(client, &x, &y);
    const int32_t lineHeights[2] = {window->fonts[0] ? V3D_GetFontHeight(window->fonts[0]) : 0,
                                    window->fonts[1] ? V3D_GetFontHeight(window->fonts[1]) : 0};
    std::vector<MessageLine>& lines = window->drawLines_;
    Advance(window, WindowService::Now(), height, lineHeights, &lines);
    if (lines.empty())
        return;

    V3D_SetRenderState(gfx::RS_ALPHATESTENABLE, 0);
    V3D_SetBlendFunc(gfx::BLEND_SRCALPHA, gfx::BLEND_INVSRCALPHA);
    for (const MessageLine& line : lines) {
        V3DFONT* font = window->fonts[line.fontKind == 1 ? 0 : 1];
        if (!font)
            continue;
        const int32_t f = lineHeights[line.fontKind == 1 ? 0 : 1];
        // One line feed splits the notice into two centred lines.
        char first[80];
        std::memcpy(first, line.text, sizeof first);
        const char* second = nullptr;
        if (char* feed = std::strchr(first, '\n')) {
            *feed = '\0';
            second = feed + 1;
        }
        const int32_t bottom = y + height - f - int32_t(line.rise) - line.offset;
        const int32_t firstY = second ? bottom - f : bottom;
        const uint32_t a = uint32_t(line.alpha) << 24;
        const uint32_t rgb = ((line.colour & 0xFF) << 16) | (line.colour & 0xFF00) | ((line.colour >> 16) & 0xFF);
        for (int pass = 0; pass < 2; ++pass) {
            const int32_t shift = pass == 0 ? 1 : 0;
            V3D_SetTextColor(a | (pass == 0 ? 0u : rgb));
            V3D_DrawString(font, x + (width - V3D_GetStringWidth(first, font)) / 2 + shift, firstY + shift, 0.0f,
                           first);
            if (second)
                V3D_DrawString(font, x + (width - V3D_GetStringWidth(second, font)) / 2 + shift, bottom + shift, 0.0f,
                               second);
        }
    }
    V3D_DisableBlend();
    V3D_SetRenderState(gfx::RS_ALPHATESTENABLE, 1);
}
