// The layout file's per-window keys in the order the writer emits them: each key's window, its extras, its older
// (legacy) value form and its quirks. Shared by the reader, the writer and the UI manager's save; nobody else
// includes it.
#pragma once

#include <cstdint>

#include "ui/ui_windows.h"

class WindowLayout;
struct WindowPlacement;

enum class ExtraType : uint8_t { kU8, kI16, kU32, kI32 };

// One comma-prefixed extra of a window line: its token, the record field, its width, and whether any non-zero
// number is stored as 1.
struct LayoutExtra {
    const char* token;  // ",gv" etc.
    ExtraType type;
    bool flag;
    void* (*field)(WindowLayout& layout);
};

// Older value forms: a fixed list of signed 16-bit numbers.
enum class LegacyForm : uint8_t {
    kNone,           // read as the keyed form whatever it begins with
    kIgnored,        // a legacy line is skipped (ACTIONBAR)
    kMinAlpha,       // minX, minY, alphas
    kMinShownAlpha,  // minX, minY, shown and minimised, alphas (PACK)
    kMin,            // minX, minY
    kMinSizeAlpha,   // minX, minY, width, height, alphas (MAP, CHAT)
    kMinRadarAlpha,  // minX, minY, radar rotation, alphas (RADAR)
};

// Special rows of the writer's order.
enum class LayoutRowKind : uint8_t { kWindow, kChat, kActionBar, kHelpTips };

struct LayoutKeyRow {
    const char* key;
    LayoutRowKind kind;
    UiWin window;  // UiWin::kCount: none
    LegacyForm legacy;
    const LayoutExtra* extras;  // null-token terminated, or null
    // Alphas 0 or 1 after the line become this (0 for none).
    uint16_t alphaFix;
    bool guildWarOnly;
};

// The rows in writer order (STARTMENU first, HELPTIPS last) and their count.
extern const LayoutKeyRow kLayoutKeyRows[];
extern const int kLayoutKeyRowCount;

// The row of a key, null for any other word.
const LayoutKeyRow* FindLayoutKeyRow(const char* key, int length);
