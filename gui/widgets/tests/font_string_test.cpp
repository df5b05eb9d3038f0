// The GUI font registry and the String text, attribute, edit and link model.
#include <string>
#include <vector>

#include "core/list.h"
#include "gui/widgets/string.h"
#include "gui/widgets/tests/widgets_fixture.h"
#include "tools/test_rows.h"

namespace {

using wtest::WidgetTest;

// Exercises font ids and the per-character model of String glyphs by calling their static
// functions and reading back ids, text, attributes and link positions. Font tests share one
// registry, so each expected id depends on what was registered earlier in the same test. String
// tests build a glyph from plain text, change it, then check the public getters and, where the
// storage itself matters, the fields behind String::Data. Character positions start at 0, and link
// and run ends are inclusive throughout.
class FontTest : public WidgetTest {};

TEST_F(FontTest, IdsAreSharedByFaceSizeAndFlagsAndNeverReused) {
    // The default font ("Arial" 9/0) was registered by the class table.
    const int32_t arial = GlyphClass::GetDefaultFont();
    // Valid ids start at 1, and -1 is the answer for a font that is not found or cannot be
    // registered.
    ASSERT_GE(arial, 1);
    EXPECT_EQ(Font::Register("Arial", 9, 0), arial);
    EXPECT_EQ(Font::Register("ARIAL", 9, 0), arial);
    EXPECT_EQ(Font::Find("arial", 9, 0), arial);
    // The flags and the size are both part of the key, so changing either one takes the next free
    // id. The face name is compared without regard to case.
    const int32_t aa = Font::Register("Arial", 9, 1);
    const int32_t big = Font::Register("Arial", 10, 0);
    EXPECT_EQ(aa, arial + 1);
    EXPECT_EQ(big, arial + 2);
    EXPECT_EQ(Font::Find("Arial", 11, 0), -1);
    EXPECT_EQ(Font::Register(nullptr, 9, 0), -1);
    EXPECT_EQ(Font::GetFlags(aa), 1);
    EXPECT_STREQ(Font::GetFaceName(big), "Arial");

    // Ids continue after the registry is torn down.
    Font::UnregisterAll();
    EXPECT_EQ(Font::Find("Arial", 9, 0), -1);
    // The same face, size and flags get a new id after the teardown, so an id kept from before it
    // does not quietly name the new entry.
    EXPECT_EQ(Font::Register("Arial", 9, 0), big + 1);
}

TEST_F(FontTest, ARestartedToolkitNumbersItsFontsFromTheStartAgain) {
    // Strings keep font ids in one byte: a toolkit started many times must not count past it.
    const int32_t first = GlyphClass::GetDefaultFont();
    Font::Register("Arial", 30, 0);
    // Each pass tears down and rebuilds the whole toolkit, unlike Font::UnregisterAll alone, which
    // lets the numbering go on. With 300 passes, a counter that kept running would end above 255,
    // the largest value one byte holds.
    for (int i = 0; i < 300; ++i) {
        GlyphClass::UnregisterAll();
        ASSERT_EQ(GlyphClass::RegisterAll(), 1);
    }
    EXPECT_EQ(GlyphClass::GetDefaultFont(), first);
}

TEST_F(FontTest, IdsStayWithinAStringsFontByteAcrossManyTeardowns) {
    // A String keeps its font id in one byte: after hundreds of registry teardowns (one per test fixture, or per
    // restart of the toolkit) a new id must still fit.
    for (int i = 0; i < 300; ++i) {
        // Only the registry is emptied here, so ids move forward on each pass and must come round
        // to 1 or more before they exceed 255.
        Font::UnregisterAll();
        const int32_t id = Font::Register("Arial", 9, 0);
        ASSERT_GE(id, 1) << i;
        ASSERT_LE(id, 255) << i;
    }
    Glyph* s = String::CreateWithText("x");
    const int32_t big = Font::Register("Arial", 50, 0);
    String::SetFont(s, big);
    EXPECT_EQ(String::GetCharFont(s, 0), big);
    Glyph::Free(s);
    // While registered an id is never handed out twice: 255 fonts fill every id, the next one is refused.
    std::vector<bool> used(256, false);
    int32_t count = 0;
    // Sizes start at 101 and so never match the registered 9 and 50, nor the 99 tried at the end.
    // Each pass must yield an id not seen before in this loop. The loop stops at 253 new fonts,
    // which with the two existing ones makes 255.
    for (int32_t size = 1; count < 255; ++size) {
        const int32_t id = Font::Register("Arial", 100 + size, 0);
        if (id < 0)
            break;
        ASSERT_FALSE(used[size_t(id)]) << id;
        if (Font::Find("Arial", 100 + size, 0) == id && !used[size_t(id)])
            ++count;
        used[size_t(id)] = true;
        if (count + 2 >= 255)  // "Arial" 9 and 50 hold two ids
            break;
    }
    EXPECT_EQ(Font::Register("Arial", 99, 0), -1);
}

TEST_F(FontTest, StylesUseTheLowTwoBitsAndOpenOnFirstUse) {
    const int32_t id = Font::Register("Arial", 12, 0);
    V3DFONT* regular = Font::GetFace(id, 0);
    ASSERT_NE(regular, nullptr);
    EXPECT_EQ(Font::GetLoadedStyle(id), 0);
    // Only the low two bits choose the face: 4 & 3 is 0, the regular face, and 7 & 3 is 3, the
    // same face as style 3.
    EXPECT_EQ(Font::GetFace(id, 4), regular);
    V3DFONT* boldItalic = Font::GetFace(id, 7);
    ASSERT_NE(boldItalic, nullptr);
    EXPECT_EQ(Font::GetFace(id, 3), boldItalic);
    EXPECT_EQ(Font::GetLoadedStyle(id), 3);
    // The loaded style follows the latest GetFace request, so it can go down from 3 to 1 as well
    // as up.
    Font::GetFace(id, 1);
    EXPECT_EQ(Font::GetLoadedStyle(id), 1);
    Font::GetFace(id, 2);
    EXPECT_EQ(Font::GetLoadedStyle(id), 2);
    EXPECT_EQ(Font::GetHeight(id), regular->lineHeight);
    EXPECT_EQ(Font::GetAscent(id), regular->ascent);
}

// Measurements of an unknown id are 0, so they add nothing to a layout sum, while flags and style
// answer -1 because 0 is a valid value for both.
TEST_F(FontTest, UnregisteredIdsAnswerDefaults) {
    EXPECT_EQ(Font::GetHeight(-1), 0);
    EXPECT_EQ(Font::GetAscent(-1), 0);
    EXPECT_EQ(Font::GetFlags(-1), -1);
    EXPECT_EQ(Font::GetFaceName(-1), nullptr);
    EXPECT_EQ(Font::GetLoadedStyle(-1), -1);
    EXPECT_EQ(Font::GetFace(12345, 0), nullptr);
}

class StringTest : public WidgetTest {
protected:
    // Records each string in made_; glyphs that come from other calls, such as SplitAt, are added
    // to that list by the test itself.
    Glyph* Make(const char* text) {
        Glyph* s = String::CreateWithText(text);
        made_.push_back(s);
        return s;
    }
    // The characters of s whose text colour is red.
    static std::string Red(Glyph* s) {
        std::string out;
        for (int32_t i = 0; i < String::GetLength(s); ++i) {
            int32_t r = 0, g = 0, b = 0, a = 0;
            String::GetCharColor(s, i, &r, &g, &b, &a);
            if (r == 255 && g == 0)
                out += char(String::GetChar(s, i));
        }
        return out;
    }
};

struct RangeCase {
    const char* name;
    int32_t start, count;
    const char* coloured;
};

// A negative count covers the characters before start and leaves start itself out: 5 with -3
// colours 2 to 4, "cde". Ranges are cut at both ends of the text, so 2 with -5 colours 0 and 1,
// and 4 with 10 colours 4 and 5. A start equal to the length colours nothing.
const RangeCase kStringRangeTestCases[] = {
    RangeCase{"BackFromFive", 5, -3, "cde"}, RangeCase{"BackPastStart", 2, -5, "ab"},
    RangeCase{"StartAtLength", 6, 1, ""}, RangeCase{"CountPastEnd", 4, 10, "ef"}};

class StringRangeTestRow : public StringTest {
public:
    void RangeColourClampsLikeTheTable(const RangeCase& param) {
        Glyph* s = Make("abcdef");
        String::SetRangeColor(s, param.start, param.count, 255, 0, 0, 255);
        EXPECT_EQ(Red(s), param.coloured);
    }
};

TEST(StringRangeTest, RangeColourClampsLikeTheTable) {
    for (const RangeCase& param : kStringRangeTestCases) {
        SCOPED_TRACE(param.name);
        // Each row runs on its own fixture, so colours or strings from one case cannot affect the
        // next.
        testrows::OnFreshFixture<StringRangeTestRow>(
            [&](StringRangeTestRow& row) { row.RangeColourClampsLikeTheTable(param); });
    }
}

TEST_F(StringTest, RangeStyleKeepsLowBitsPerCharacter) {
    Glyph* s = Make("abcdef");
    // The string's own style keeps the full 0x23, but the per-character entries lose the 0x20 bit
    // and hold 0x03. Start 1 and count 2 touch characters 1 and 2 only.
    String::SetRangeStyle(s, 1, 2, 0x23);
    EXPECT_EQ(String::Data(s)->style, 0x23);
    EXPECT_EQ(String::Data(s)->styles[1], 0x03);
    EXPECT_EQ(String::Data(s)->styles[2], 0x03);
    EXPECT_EQ(String::Data(s)->styles[3], 0x00);
}

// Stands in where AddLinkRange wants a callback; these tests look at link positions and do not
// follow a link.
void NoCallback(Glyph*, intptr_t) {}

TEST_F(StringTest, InsertInsideALinkExtendsIt) {
    Glyph* s = Make("abcdefgh");
    // Start 2 and count 4 cover characters 2 to 5. Two characters inserted at 3 fall inside, so
    // the start stays at 2 and the end moves to 7.
    ASSERT_NE(String::AddLinkRange(s, 2, 4, NoCallback, 1), nullptr);
    EXPECT_EQ(String::InsertText(s, 3, "xy"), 2);
    EXPECT_STREQ(String::GetText(s), "abcxydefgh");
    StringLink* link = String::GetLinkAt(s, 0);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(String::GetLinkStart(s, link), 2);
    EXPECT_EQ(String::GetLinkEnd(s, link), 7);
    EXPECT_EQ(String::FindLinkAt(s, 3), link);
    EXPECT_EQ(String::FindLinkAt(s, 8), nullptr);

    // At the link's first character the insert does not join it from the left.
    String::InsertText(s, 2, "z");
    EXPECT_EQ(String::GetLinkStart(s, link), 3);
    EXPECT_EQ(String::FindLinkAt(s, 2), nullptr);
}

TEST_F(StringTest, InsertAtMaxLengthTakesOnlyTheFont) {
    Glyph* s = Make("abc");
    String::SetMaxLength(s, 3);
    // No room is left, so 0 characters go in, yet the font argument is still stored as the
    // string's font.
    EXPECT_EQ(String::InsertTextWithFont(s, 1, "zz", 7), 0);
    EXPECT_STREQ(String::GetText(s), "abc");
    EXPECT_EQ(String::Data(s)->font, 7);
    // A text longer than the limit is cut when set.
    EXPECT_EQ(String::SetText(s, "abcdef"), 3);
    EXPECT_STREQ(String::GetText(s), "abc");
}

TEST_F(StringTest, DeleteKeepsTheSurvivingLinkCharacters) {
    Glyph* s = Make("0123456789");
    String::AddLinkRange(s, 3, 4, NoCallback, 1);  // 3-6
    // Removes characters 2 to 4, which takes the link's first two. Its survivors, the old 5 and 6,
    // now sit at 2 and 3, so the link shrinks and moves instead of being dropped.
    EXPECT_EQ(String::DeleteRange(s, 2, 3), 1);
    EXPECT_STREQ(String::GetText(s), "0156789");
    ASSERT_EQ(String::GetLinkCount(s), 1);
    StringLink* link = String::GetLinkAt(s, 0);
    EXPECT_EQ(link->start, 2);
    EXPECT_EQ(link->end, 3);
    EXPECT_NE(String::FindLinkAt(s, 2), nullptr);
    EXPECT_EQ(String::FindLinkAt(s, 4), nullptr);
    // The text is now 7 long, so position 7 is just past the last character and nothing is
    // deleted.
    EXPECT_EQ(String::DeleteRange(s, 7, 1), 0);
}

TEST_F(StringTest, UniformRoundTripDropsTheLinkBit) {
    Glyph* s = Make("abc");
    String::SetUniformAttributes(s, 1);
    String::SetColor(s, 255, 0, 0, 255);
    String::SetStyle(s, STR_BOLD | STR_LINK);
    // A uniform string has no per-character style array. Switching back creates one and fills
    // every entry from the single style, without STR_LINK, since no link range stands behind that
    // bit.
    EXPECT_EQ(String::Data(s)->styles, nullptr);
    String::SetUniformAttributes(s, 0);
    EXPECT_EQ(Red(s), "abc");
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(String::Data(s)->styles[i], STR_BOLD);
}

TEST_F(StringTest, TextSettersAndGetters) {
    Glyph* s = Make("");
    EXPECT_EQ(String::GetLength(s), 0);
    EXPECT_EQ(String::GetLineCount(s), 1);
    // The count is an upper limit: the copy ends at the terminator after 3 characters, not at 10.
    EXPECT_EQ(String::SetTextN(s, "abc", 10), 3);
    // The position just past the text reads as the terminator, 0, while a negative position
    // answers 255. GetCharPtr gives null at the same end position.
    EXPECT_EQ(String::GetChar(s, 3), 0);
    EXPECT_EQ(String::GetChar(s, -1), 255);
    EXPECT_EQ(String::GetCharPtr(s, 3), nullptr);
    EXPECT_EQ(String::CountChars(s, 1, 10), 2);
    EXPECT_EQ(String::CountChars(s, 3, 10), -1);
    // Splitting at 0 would leave nothing in front, so it is refused. A split at 1 keeps "a" in the
    // original and returns the rest as a new glyph, which is added to made_.
    EXPECT_EQ(String::SplitAt(s, 0), nullptr);
    Glyph* tail = String::SplitAt(s, 1);
    made_.push_back(tail);
    EXPECT_STREQ(String::GetText(s), "a");
    EXPECT_STREQ(String::GetText(tail), "bc");
    EXPECT_EQ(String::CreateFormatted(nullptr, 1.0f), nullptr);
    Glyph* f = String::CreateFormatted("%.2f", 1.5f);
    made_.push_back(f);
    EXPECT_STREQ(String::GetText(f), "1.50");
}

TEST_F(StringTest, InsertStringFromAUniformStringUsesItsValues) {
    Glyph* s = Make("ad");
    Glyph* other = String::CreateUniform("bc");
    // The source has one colour and one style for its whole text, so the insert must spread them
    // over the two new characters. The neighbours "a" and "d" keep their own attributes.
    String::SetColor(other, 255, 0, 0, 255);
    String::SetStyle(other, STR_ITALIC);
    EXPECT_EQ(String::InsertString(s, 1, other), 2);
    EXPECT_STREQ(String::GetText(s), "abcd");
    EXPECT_EQ(Red(s), "bc");
    EXPECT_EQ(String::GetCharStyle(s, 1), STR_ITALIC);
    EXPECT_EQ(String::GetCharStyle(s, 3), 0);
}

TEST_F(StringTest, SplitByDelimiter) {
    Glyph* s = Make("a,b,,c");
    V3DLIST* list = V3D_ListCreate();
    // A part is listed for each delimiter found, including the empty one between two commas. The
    // text after the last delimiter, "c", is not put in the list.
    EXPECT_EQ(String::SplitByDelimiter(s, ",", list), 1);
    std::vector<std::string> parts;
    for (V3DLISTNODE* n = list->head; n; n = n->next) {
        parts.push_back(String::GetText(static_cast<Glyph*>(n->data)));
        // The list holds plain pointers, so the new strings are freed here before V3D_ListClear
        // drops the nodes.
        Glyph::Free(static_cast<Glyph*>(n->data));
    }
    EXPECT_EQ(parts, (std::vector<std::string>{"a", "b", ""}));
    V3D_ListClear(list);
    // An empty delimiter adds nothing (and does not loop).
    EXPECT_EQ(String::SplitByDelimiter(s, "", list), 1);
    EXPECT_EQ(list->count, 0);
    V3D_ListDestroy(list);
}

TEST_F(StringTest, LongTextsKeepExactPositions) {
    // 40000 is above 32767, so a position kept in a signed 16-bit field would turn negative. The
    // link at 35000 and the last run's end both lie in that upper part.
    std::string text(40000, 'a');
    Glyph* s = Make(text.c_str());
    ASSERT_EQ(String::GetLength(s), 40000);
    String::AddLinkRange(s, 35000, 100, NoCallback, 1);
    EXPECT_NE(String::FindLinkAt(s, 35050), nullptr);
    int32_t count = 0;
    const StringRun* runs = String::GetRuns(s, &count);
    ASSERT_GT(count, 0);
    EXPECT_EQ(runs[count - 1].end, 39999);
}

}  // namespace
