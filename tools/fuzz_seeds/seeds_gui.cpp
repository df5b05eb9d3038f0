// Seeds of the user-interface targets: a form's tagged text and clipboard blocks written by the widgets themselves
// (on the recording device with the fake glyph rasteriser), and operation scripts for the event queue and String
// targets, laid out as those targets read their bytes.
#include <string>
#include <vector>

#include "core/list.h"
#include "gui/clipboard.h"
#include "gui/glyph.h"
#include "gui/glyph_class.h"
#include "gui/widgets/check_box.h"
#include "gui/widgets/combo_box.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/form.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/scroll_bar.h"
#include "gui/widgets/spinner.h"
#include "gui/widgets/widget_classes.h"
#include "platform/fonts/fonts.h"
#include "platform/gfx/record/record_backend.h"
#include "platform/os/debug_output.h"
#include "platform/window/clipboard.h"
#include "render/v3d_device.h"
#include "tools/fuzz_seeds/fuzz_seeds.h"
#include "tools/widget_world.h"

namespace fuzzseeds {

Glyph* TaggedTextForm() {
    if (!tools::StartWidgetWorld())
        return nullptr;
    Glyph* form = Glyph::Create(FormClassId, nullptr);
    if (!form)
        return nullptr;
    Glyph* client = Window::GetClient(form);
    const std::pair<const char*, int32_t*> controls[] = {
        {"combo", &ComboboxClassId}, {"check", &CheckBoxClassId}, {"radio", &RadioButtonClassId},
        {"ml", &MLEditClassId},      {"sl", &SLEditClassId},      {"mask", &MaskSLEditClassId},
        {"slider", &SliderClassId},  {"spin", &SpinnerClassId},
    };
    int32_t id = 1;
    for (const auto& [name, classId] : controls) {
        Glyph* g = Glyph::Create(*classId, nullptr);
        Glyph::AppendChild(g, client);
        Glyph::Resize(g, 100, 20);
        Glyph::SetControlId(g, id);
        V3D_ListAddTail(Form::GetNameList(form), name, id++, nullptr);
    }
    for (const char* row : {"a", "b"})
        ListBox::AddTextRow(Combobox::GetListBox(Form::FindControlByName(form, "combo")), row);
    return form;
}

std::vector<Seed> TaggedTextSeeds() {
    // The text is what the target's form writes, with its controls' first values and with others.
    Glyph* form = TaggedTextForm();
    if (!form)
        return {};
    std::vector<Glyph*> made;
    for (const char* name : {"combo", "check", "radio", "ml", "sl", "mask", "slider", "spin"})
        made.push_back(Form::FindControlByName(form, name));
    Glyph* list = Combobox::GetListBox(made[0]);
    std::vector<Seed> seeds;
    auto write = [&](const char* name) {
        char text[1024] = {};
        char error[64] = {};
        Form::WriteData(form, error, text, sizeof text, sizeof error);
        seeds.push_back({name, ToBytes(text)});
    };
    write("defaults.txt");
    ListBox::SetRowSelected(list, 1, 1);
    CheckBox::SetChecked(made[1], 1);
    CheckBox::SetChecked(made[2], 1);
    MLEdit::SetText(made[3], "first\nsecond");
    MLEdit::SetText(made[4], "hello");
    MLEdit::SetText(made[5], "123");
    ScrollBar::SetRange(made[6], 10, 0);
    ScrollBar::SetValue(made[6], 7);
    Spinner::SetRange(made[7], 0.0f, 10.0f);
    Spinner::SetValue(made[7], 2.5f);
    write("values.txt");
    Glyph::Free(form);
    return seeds;
}

std::vector<Seed> EditPasteSeeds() {
    // Bytes 0-2: the clipboard format (line, block, plain text), the edit options and the line limit; then the
    // clipboard's bytes, here as an edit's copy puts them there.
    if (!tools::StartWidgetWorld())
        return {};
    const uint32_t formats[3] = {Clipboard::GetLineFormat(), Clipboard::GetBlockFormat(), wnd::CF_TEXT};
    std::vector<Seed> seeds;
    struct Copy {
        const char* name;
        int32_t classId;
        const char* text;
        int32_t toLine, toColumn;
        uint8_t options;
    };
    const Copy copies[] = {
        {"ml_lines", MLEditClassId, "first line\nsecond line\nthird", 1, 6, 0x00},
        {"ml_wrapped", MLEditClassId, "a longer line that wraps in a narrow edit|and a token", 0, 40, 0x90},
        {"sl_word", SLEditClassId, "single line text", 0, 11, 0x40},
    };
    for (const Copy& c : copies) {
        Glyph* g = Glyph::Create(c.classId, nullptr);
        Glyph::Resize(g, 120, 60);
        Glyph* edit = MLEdit::GetEdit(g);
        MLEdit::SetText(g, c.text);
        Edit::SelectRange(edit, 0, c.toLine, 0, c.toColumn);
        Clipboard::Open();
        Clipboard::Empty();
        Clipboard::Close();
        Edit::Copy(edit);
        Clipboard::Open();
        for (uint8_t f = 0; f < 3; ++f) {
            size_t size = 0;
            const void* data = Clipboard::GetData(formats[f], &size);
            if (!data || size == 0)
                continue;
            const auto* bytes = static_cast<const uint8_t*>(data);
            Bytes seed = {f, c.options, 3};
            seed.insert(seed.end(), bytes, bytes + size);
            seeds.push_back({std::string(c.name) + "_format" + std::to_string(f) + ".bin", seed});
        }
        Clipboard::Close();
        Glyph::Free(g);
    }
    // Plain text with line ends, for the text path.
    seeds.push_back({"plain_text.bin", Prefixed({2, 0x00, 4}, ToBytes("pasted\r\ntext\tand more\n"))});
    return seeds;
}

std::vector<Seed> DesktopEventsSeeds() {
    // Byte 0: the handlers' answers, byte 1: the tooltip time, then 4 glyphs (x, y, width, height), then operations
    // (op % 18): 0-7 an input event 34-41 (x, y, third word, button), 8 a deferred free, 9/10 show/hide, 11 free,
    // 12 free later, 13/14 a frame and a clock step, 15 a flag, 16 a new glyph, 17 a tooltip.
    auto event = [](uint8_t code, uint8_t x, uint8_t y, uint8_t third, uint8_t button) {
        return Bytes{uint8_t(code - 34), x, y, third, button};
    };
    auto frame = [](uint8_t ms) { return Bytes{13, ms}; };
    auto join = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const Bytes& p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    const Bytes head = {0x3F, 1, 10, 10, 60, 40, 80, 20, 50, 50, 5, 5, 30, 30, 0, 0, 20, 20};
    // A drag: the first glyph drags itself and may be dropped on the second.
    const Bytes drag = join({head,
                             {15, 0, 0x80 | 0},
                             {15, 0, 0x80 | 4},
                             event(37, 20, 20, 0, 1),
                             frame(20),
                             event(40, 30, 25, 0, 1),
                             frame(20),
                             event(40, 90, 30, 0, 1),
                             frame(20),
                             event(39, 90, 30, 0, 1),
                             frame(20),
                             frame(200)});
    // Keys, characters, the wheel and a double click over a tree that changes under them.
    const Bytes keys = join({head,
                             event(34, 13, 0, 0, 0),
                             event(36, 0, 'a', 0, 0),
                             event(35, 13, 0, 0, 0),
                             event(38, 30, 30, int8_t(-3), 0),
                             event(41, 30, 30, 0, 1),
                             frame(10),
                             {16, 0, 5, 5, 40, 40, 1},
                             {9, 4},
                             {10, 1},
                             frame(10),
                             {8, 2},
                             {12, 3},
                             frame(10),
                             {11, 1},
                             frame(10)});
    // Hover and tooltips with the clock running past their delays.
    const Bytes tips = join({head,
                             {17, 0, 60},
                             {17, 1, 30},
                             {15, 1, 0x80 | 5},
                             event(40, 20, 20, 0, 0),
                             frame(100),
                             {14, 2},
                             event(40, 90, 30, 0, 0),
                             {14, 3},
                             event(40, 200, 200, 0, 0),
                             {14, 7}});
    return {{"drag.bin", drag}, {"keys_and_changes.bin", keys}, {"tooltips.bin", tips}};
}

std::vector<Seed> StringOpsSeeds() {
    // Steps of: position a (2 bytes), position b (2 bytes), the operation (% 20), then its own bytes (a text is a
    // length byte % 12 and that many bytes choosing among "ab cd\tef"; a value is one byte).
    auto step = [](int8_t a, int8_t b, uint8_t op, Bytes extra = {}) {
        Bytes s = {uint8_t(a), 0, uint8_t(b), 0, op};
        s.insert(s.end(), extra.begin(), extra.end());
        return s;
    };
    auto text = [](std::initializer_list<uint8_t> picks) {
        Bytes t = {uint8_t(picks.size())};
        t.insert(t.end(), picks.begin(), picks.end());
        return t;
    };
    auto join = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const Bytes& p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    const Bytes edits = join({step(0, 0, 0, text({0, 1, 2, 3, 4, 5, 6, 7})), step(2, 0, 1, text({1, 1, 2})),
                              step(1, 4, 2), step(3, 0, 3), step(0, 5, 4), step(2, 0, 5, text({0, 4})),
                              step(0, 3, 6, {1}), step(0, 0, 7, {1}), step(0, 4, 14), step(0, 0, 19)});
    const Bytes layout =
        join({step(0, 0, 11, {1}), step(40, 20, 9), step(0, 0, 12, {2}), step(5, 0, 17), step(0, 0, 8, {1}),
              step(0, 0, 1, text({0, 2, 1, 2, 3})), step(0, 0, 8, {0}), step(10, 5, 10), step(0, 6, 13), step(3, 0, 15),
              step(0, 0, 16, text({2})), step(0, 0, 18), step(0, 9, 19)});
    return {{"edits.bin", edits}, {"layout.bin", layout}};
}

std::vector<Seed> SignMarkupSeeds() {
    // The markup of the sign drawing's cases, after the list of "ast" in sizes 20 and 30.
    const std::string fonts = kSignFontList;
    const std::pair<const char*, const char*> rows[] = {
        {"right.bin", "[R]Hi"},
        {"bottom_two_lines.bin", "[B]A\nB"},
        {"red_30.bin", "[(FF000080){30}'ast']X"},
        {"baseline.bin", "A[{30}]B"},
        {"broken_group.bin", "Top\n[Q]hidden\nEnd"},
        {"unterminated.bin", "Hi\n[(FF0000FF\nMore"},
        {"editor_mix.bin", "[LM(FF000080){30}]Big[(FFFFFFFF){20}] small\n\nend"},
    };
    std::vector<Seed> seeds;
    for (const auto& [name, markup] : rows) {
        Bytes bytes{uint8_t(fonts.size())};
        for (const std::string& part : {fonts, std::string(markup)})
            bytes.insert(bytes.end(), part.begin(), part.end());
        seeds.push_back({name, bytes});
    }
    return seeds;
}

}  // namespace fuzzseeds
