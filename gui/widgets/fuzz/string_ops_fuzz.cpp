// Fuzz target: bytes drive String operations (set, insert, delete, split, join, links, styles, attribute-mode
// switches, suspended layout, resize, hit test) with any positions, on the recording device with the fake glyph
// rasteriser. After every step the links must lie inside the text and the runs must cover the text in order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/list.h"
#include "gui/glyph.h"
#include "gui/glyph_class.h"
#include "gui/widgets/string.h"
#include "platform/fonts/fonts.h"
#include "platform/gfx/record/record_backend.h"
#include "platform/os/debug_output.h"
#include "render/v3d_device.h"
#include "tools/widget_world.h"

namespace {

// Turns the fuzz input into operands. Reading past the end is allowed and yields zeros, so a step
// that starts on the last byte still gets all its values.
struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool More() const { return at < size; }
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    // Two bytes make one position: a signed value of -128 to 127, scaled by 300 when the other
    // byte leaves 3 modulo 4. That mixes positions near the short text with ones far outside it,
    // such as 100 * 300 = 30000 or -38400.
    int32_t Pos() { return int32_t(int8_t(Byte())) * (Byte() % 4 == 3 ? 300 : 1); }
    std::string Text() {
        // 0 to 11 characters from an alphabet of eight that includes a space and a tab, so word
        // breaks and tabs turn up often.
        std::string t;
        for (int n = Byte() % 12; n > 0; --n)
            t += "ab cd\tef"[Byte() % 8];
        return t;
    }
};

void Callback(Glyph*, intptr_t) {}

// Aborts when the string's records contradict its text. Links are checked in every state, runs
// only when a layout is current.
void Check(Glyph* s) {
    const StringData* d = String::Data(s);
    if (!d)
        return;
    if (d->links)
        for (V3DLISTNODE* n = d->links->head; n; n = n->next) {
            const auto* link = static_cast<const StringLink*>(n->data);
            // A record that lost every link character may wait for the next prune, but never reaches outside.
            if (link->start < 0 || (link->start <= link->end && link->end >= d->length && d->length > 0))
                abort();
        }
    // While layout is suspended or under way the runs may lag behind the text, so only the links
    // above can be judged.
    if (d->flags & (SF_LAYOUT_SUSPENDED | SF_IN_RELAYOUT))
        return;
    // A layout at width 0 is the one empty run, whatever the text.
    if (d->runCount == 1 && d->runs[0].empty)
        return;
    // Run ends are inclusive, so each run must start one past the previous end. For 11 characters,
    // runs 0..4 and 5..10 move next from 0 to 5 to 11, which equals the length.
    int32_t next = 0;
    for (int32_t i = 0; i < d->runCount; ++i) {
        const StringRun& r = d->runs[i];
        if (r.empty)
            continue;
        if (r.start != next || r.end < r.start || r.end >= d->length)
            abort();
        next = r.end + 1;
    }
    // Catches runs that stop short of the end of the text; gaps and overlaps were caught in the
    // loop.
    if (d->length > 0 && next != d->length)
        abort();
}

struct Setup {
    Setup() { ok = tools::StartWidgetWorld(); }
    bool ok = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Built on the first input and shared by all later ones; if the start failed, every input is
    // ignored.
    static Setup setup;
    if (!setup.ok)
        return 0;
    Reader r{data, size};
    Glyph* s = String::CreateWithText("hello world");
    V3DLIST* pieces = V3D_ListCreate();
    // The cap of 200 steps bounds the time a long input can take. Each step reads five bytes
    // before its operation's own operands.
    for (int steps = 0; r.More() && steps < 200; ++steps) {
        const int32_t a = r.Pos(), b = r.Pos();
        switch (r.Byte() % 20) {
            case 0:
                String::SetText(s, r.Text().c_str());
                break;
            case 1:
                String::InsertText(s, a, r.Text().c_str());
                break;
            case 2:
                String::DeleteRange(s, a, b);
                break;
            case 3:
                // The tail goes back in at b, which is unrelated to the split point and may lie
                // outside the shortened text.
                if (Glyph* tail = String::SplitAt(s, a))
                    String::InsertString(s, b, tail);
                break;
            case 4:
                String::AddLinkRange(s, a, b, Callback, 1);
                break;
            case 5:
                String::InsertLink(s, a, r.Text().c_str(), Callback, 2);
                break;
            case 6:
                String::SetRangeStyle(s, a, b, r.Byte());
                break;
            case 7:
                String::SetUniformAttributes(s, r.Byte() & 1);
                break;
            case 8:
                String::SetLayoutSuspended(s, r.Byte() & 1);
                break;
            case 9:
                // The masks make even negative operands valid sizes: -1 becomes 255 wide or 127
                // high. Width 0 remains possible and reaches the single empty run that Check
                // accepts.
                Glyph::Resize(s, a & 0xFF, b & 0x7F);
                break;
            case 10: {
                int32_t pos = 0;
                // A link is activated only when the point hits the text and the position found
                // lies in a link.
                if (String::HitTest(s, a, b, &pos) && String::FindLinkAt(s, pos))
                    String::ActivateLink(s, String::FindLinkAt(s, pos));
                break;
            }
            case 11:
                String::SetWordWrap(s, r.Byte() & 1);
                break;
            case 12:
                String::SetAlignment(s, r.Byte() % 4);
                break;
            case 13:
                String::SelectRange(s, a, b);
                break;
            case 14:
                String::SetRangeColor(s, a, b, 1, 2, 3, 4);
                break;
            case 15:
                String::SetMaxLength(s, a);
                break;
            case 16:
                String::SplitByDelimiter(s, r.Text().c_str(), pieces);
                break;
            case 17:
                String::SetIndent(s, a);
                break;
            case 18:
                String::SetLink(s, Callback, 3);
                break;
            case 19: {
                String::Draw(s);
                // The measured values are thrown away, so w can serve as two outputs; only the
                // calls themselves are under test.
                int32_t w, h;
                String::MeasureRange(s, a, b, &w, &h);
                String::GetPositionInfo(s, a, &w, &h);
                String::GetCaretPosition(s, a, &w, &h, &w);
                break;
            }
        }
        Check(s);
    }
    // The split pieces pile up in this list over all steps. They are freed before the list, whose
    // nodes hold the only pointers to them here.
    for (V3DLISTNODE* n = pieces->head; n; n = n->next)
        Glyph::Free(static_cast<Glyph*>(n->data));
    V3D_ListDestroy(pieces);
    Glyph::Free(s);
    gfx::record::ClearLog();  // the device log would otherwise grow over the whole run
    return 0;
}
