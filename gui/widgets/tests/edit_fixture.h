// Fixture of the Edit tests: an Edit under a logging parent (which records the notifications that bubble up),
// helpers that read the lines back and send input messages straight to the Edit.
#pragma once

#include <string>
#include <vector>

#include "gui/widgets/edit.h"
#include "gui/widgets/tests/widgets_fixture.h"

namespace wtest {

class EditFixture : public WidgetTest {
protected:
    // An Edit at (10, 20), w x h, under a logging parent covering the screen.
    Glyph* MakeEdit(int32_t w = 200, int32_t h = 100) {
        parent_ = Make(desktop_, 0, 0, 800, 600);
        Glyph* edit = Glyph::Create(EditClassId, nullptr);
        Glyph::SetPositionRaw(edit, 10, 20);
        Glyph::AppendChild(edit, parent_);
        Glyph::Resize(edit, w, h);
        guitest::Sends().clear();
        return edit;
    }
    static std::vector<std::string> Lines(const Glyph* edit) {
        std::vector<std::string> lines;
        for (int32_t i = 0; i < Edit::GetLineCount(edit); ++i)
            lines.emplace_back(String::GetText(Edit::GetLine(edit, i)));
        return lines;
    }
    static std::pair<int32_t, int32_t> Caret(const Glyph* edit) {
        return {Edit::GetCaretLine(edit), Edit::GetCaretColumn(edit)};
    }
    static std::string Selected(const Glyph* edit) {
        std::string out;
        for (int32_t i = 0; i < Edit::GetLineCount(edit); ++i) {
            Glyph* s = Edit::GetLine(edit, i);
            for (int32_t p = 0; p < String::GetLength(s); ++p)
                if (String::GetCharStyle(s, p) & STR_SELECTED)
                    out += String::GetText(s)[p];
        }
        return out;
    }
    static int32_t Send(Glyph* g, int code, intptr_t a0 = 0, intptr_t a1 = 0, intptr_t button = 0) {
        GlyphMessage m = MakeMessage(code, 0, a0, a1, 0, 0, 0, button);
        return Glyph::SendMessage(g, &m);
    }
    static void Key(Glyph* edit, int32_t vk) {
        Send(edit, GM_KEY_DOWN, vk);
        Send(edit, GM_KEY_UP, vk);
    }
    static void Type(Glyph* edit, const std::string& text) {
        for (char c : text)
            Send(edit, GM_CHARACTER, 0, uint8_t(c));
    }
    // Ctrl held around one key.
    static void Ctrl(Glyph* edit, char key) {
        Send(edit, GM_KEY_DOWN, 17);
        Send(edit, GM_KEY_DOWN, key);
        Send(edit, GM_KEY_UP, key);
        Send(edit, GM_KEY_UP, 17);
    }
    static void Shift(Glyph* edit, int32_t vk, int times = 1) {
        Send(edit, GM_KEY_DOWN, 16);
        for (int i = 0; i < times; ++i)
            Send(edit, GM_KEY_DOWN, vk);
        Send(edit, GM_KEY_UP, 16);
    }
    static void Tokens(Glyph* edit) {
        Edit::AddLineBreakToken(edit, "\r\n");
        Edit::AddLineBreakToken(edit, "\r");
        Edit::AddLineBreakToken(edit, "\n");
    }

    Glyph* parent_ = nullptr;
};

}  // namespace wtest
