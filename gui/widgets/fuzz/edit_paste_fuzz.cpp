// Fuzz target: arbitrary bytes on the clipboard under the styled line format, the block format or plain text,
// pasted into an MLEdit (with a line limit) and an SLEdit with input filters, line-break tokens and rejected
// inputs chosen by the first bytes. Nothing may crash or read past the block; the SLEdit keeps one line and the
// MLEdit no more lines than its limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "gui/clipboard.h"
#include "gui/glyph.h"
#include "gui/glyph_class.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/widget_classes.h"
#include "platform/fonts/fonts.h"
#include "platform/gfx/record/record_backend.h"
#include "platform/os/debug_output.h"
#include "platform/window/clipboard.h"
#include "render/v3d_device.h"
#include "tools/widget_world.h"

namespace {

struct Setup {
    Setup() { ok = tools::StartWidgetWorld(); }
    bool ok = false;
};

void Configure(Glyph* edit, uint8_t options) {
    if (options & 0x01)
        Edit::SetUpperCase(edit);
    if (options & 0x02)
        Edit::SetLettersOnly(edit, 1);
    if (options & 0x04)
        Edit::SetDigitsOnly(edit, 1);
    if (options & 0x08)
        Edit::AddRejectedInput(edit, "ab");
    if (options & 0x10)
        Edit::SetWordWrap(edit, 1);
    if (options & 0x20)
        Edit::SetUniformText(edit, 1);
    if (options & 0x40)
        Edit::SetMaxLineLength(edit, 7);
}

// The bytes go on the clipboard under one format, exactly as given (no terminator added).
void PutOnClipboard(uint32_t format, const uint8_t* data, size_t size) {
    Clipboard::Open();
    Clipboard::Empty();
    if (size > 0)
        wnd::SetClipboardData(format, data, size);
    Clipboard::Close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
    if (!setup.ok || size < 3)
        return 0;
    const uint32_t formats[3] = {Clipboard::GetLineFormat(), Clipboard::GetBlockFormat(), wnd::CF_TEXT};
    const uint32_t format = formats[data[0] % 3];
    const uint8_t options = data[1];
    const int32_t maxLines = 1 + data[2] % 4;
    data += 3;
    size -= 3;

    Glyph* ml = Glyph::Create(MLEditClassId, nullptr);
    Glyph* sl = Glyph::Create(SLEditClassId, nullptr);
    Glyph::Resize(ml, 120, 60);
    Glyph::Resize(sl, 120, 20);
    Glyph* mlEdit = MLEdit::GetEdit(ml);
    Glyph* slEdit = MLEdit::GetEdit(sl);
    Configure(mlEdit, options);
    Configure(slEdit, options);
    if (options & 0x80)
        Edit::AddLineBreakToken(mlEdit, "|");
    Edit::SetMaxLines(mlEdit, maxLines);
    MLEdit::SetText(ml, "one\ntwo");
    MLEdit::SetText(sl, "single");
    Edit::SetCaret(mlEdit, 0, 2);
    Edit::SetCaret(slEdit, 0, 3);

    PutOnClipboard(format, data, size);
    for (Glyph* edit : {mlEdit, slEdit}) {
        Edit::Paste(edit);
        Edit::Paste(edit);
        // Selected text copied and pasted back goes through the same reader.
        Edit::SelectFirstLine(edit);
        Edit::Copy(edit);
        Edit::Paste(edit);
    }
    if (Edit::GetLineCount(slEdit) != 1 || Edit::GetLineCount(mlEdit) > maxLines)
        abort();
    char buffer[64];
    Edit::GetText(mlEdit, buffer, sizeof buffer);
    Glyph::Free(ml);
    Glyph::Free(sl);
    return 0;
}
