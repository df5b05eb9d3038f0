// String layout, drawing, hit testing and link activation, measured with the fake glyph metrics.
#include <string>

#include "gui/widgets/string.h"
#include "gui/widgets/tests/widgets_fixture.h"

namespace {

class LayoutTest : public wtest::WidgetTest {
protected:
    Glyph* Make(const char* text) {
        Glyph* s = String::CreateWithText(text);
        made_.push_back(s);
        return s;
    }
    static int32_t W(const char* text) { return V3D_GetStringWidth(text, DefaultFace()); }
    static std::vector<std::pair<int32_t, int32_t>> Lines(Glyph* s) {
        int32_t count = 0;
        const StringRun* runs = String::GetRuns(s, &count);
        std::vector<std::pair<int32_t, int32_t>> lines;
        for (int32_t i = 0; i < count; ++i) {
            if (lines.size() < size_t(runs[i].line))
                lines.push_back({runs[i].start, runs[i].end});
            else
                lines.back().second = runs[i].end;
        }
        return lines;
    }
};

TEST_F(LayoutTest, WrapBreaksAfterTheSpaceOrBeforeItWhenRightAligned) {
    // The width where the "w" would just reach the edge after "hello ".
    const int32_t width = W("hello w");
    ASSERT_LT(W("world"), width);
    Glyph* s = Make("hello world");
    String::SetWordWrap(s, 1);
    Glyph::Resize(s, width, 0);
    EXPECT_EQ(Lines(s), (std::vector<std::pair<int32_t, int32_t>>{{0, 5}, {6, 10}}));
    EXPECT_EQ(String::GetLineCount(s), 2);
    EXPECT_EQ(String::GetTextHeight(s), 2 * DefaultFace()->lineHeight);
    EXPECT_EQ(Glyph::GetHeight(s), 2 * DefaultFace()->lineHeight);

    String::SetAlignment(s, 2);
    EXPECT_EQ(Lines(s), (std::vector<std::pair<int32_t, int32_t>>{{0, 4}, {5, 10}}));
}

TEST_F(LayoutTest, ALongWordIsCutAndAUniformStringNeverWraps) {
    Glyph* s = Make("abcdefgh");
    String::SetWordWrap(s, 1);
    const int32_t width = W("abcd");
    Glyph::Resize(s, width, 0);
    const auto lines = Lines(s);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0].first, 0);
    // The first line ends at the last character after which the next one reaches the width.
    int32_t end = 0;
    while (W(std::string("abcdefgh").substr(0, size_t(end + 2)).c_str()) < width)
        ++end;
    EXPECT_EQ(lines[0].second, end);

    Glyph* u = String::CreateUniform("a very long uniform label");
    made_.push_back(u);
    Glyph::Resize(u, 5, 30);
    EXPECT_EQ(String::GetLineCount(u), 1);
    EXPECT_EQ(String::GetTextWidth(u), W("a very long uniform label"));
}

TEST_F(LayoutTest, EmptyStringHasOneRunTenWide) {
    Glyph* s = Make("");
    Glyph::Resize(s, 0, 0);
    EXPECT_EQ(Glyph::GetWidth(s), 0);
    EXPECT_EQ(Glyph::GetHeight(s), DefaultFace()->lineHeight);
    int32_t count = 0;
    const StringRun* runs = String::GetRuns(s, &count);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(runs[0].width, 10);
}

TEST_F(LayoutTest, TwoSizesShareABaseline) {
    const int32_t big = Font::Register("Arial", 20, 0);
    Glyph* s = Make("abcd");
    String::SetRangeFont(s, 2, 2, big);
    Glyph::Resize(s, 0, 0);
    int32_t count = 0;
    const StringRun* runs = String::GetRuns(s, &count);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(runs[0].lineAscent, Font::GetAscent(big));
    EXPECT_EQ(runs[1].lineAscent, Font::GetAscent(big));
    EXPECT_EQ(runs[0].lineHeight, Font::GetHeight(big));
    EXPECT_EQ(runs[1].x, runs[0].width);
}

TEST_F(LayoutTest, HitTestAtACharactersMiddleAndOnePixelRight) {
    Glyph* s = Make("bbbb");
    Glyph::Move(s, 100, 50);
    const int32_t cw = V3D_GetCharWidth(DefaultFace(), 'b');
    ASSERT_GE(cw, 2);
    int32_t pos = -1;
    // Second character: left edge 100 + cw, its middle cw / 2 further (between two pixels for an odd width: the
    // pixel left of it still gives the character, the next one the following position).
    EXPECT_EQ(String::HitTest(s, 100 + cw + cw / 2, 52, &pos), 1);
    EXPECT_EQ(pos, 1);
    EXPECT_EQ(String::HitTest(s, 100 + cw + cw / 2 + 1, 52, &pos), 1);
    EXPECT_EQ(pos, 2);
    EXPECT_EQ(String::HitTest(s, 99, 52, &pos), 0);
    EXPECT_EQ(pos, 0);
}

std::string g_linkText;
intptr_t g_linkValue = 0;
Glyph* g_linkParent = nullptr;
void TextCallback(Glyph* parent, intptr_t arg) {
    g_linkParent = parent;
    g_linkText = reinterpret_cast<const char*>(arg);
}
void ValueCallback(Glyph* parent, intptr_t arg) {
    g_linkParent = parent;
    g_linkValue = arg;
}

TEST_F(LayoutTest, PositionInfoIgnoresRunsLeftFromATextChangedUnderSuspendedLayout) {
    Glyph* s = Make("hello world");
    String::SetWordWrap(s, 1);
    Glyph::Resize(s, W("hello w"), 0);
    ASSERT_EQ(Lines(s), (std::vector<std::pair<int32_t, int32_t>>{{0, 5}, {6, 10}}));
    String::SetLayoutSuspended(s, 1);
    String::SetText(s, "ab");  // the runs still describe "hello world": none lies inside "ab"
    int32_t w = -1, h = -1;
    EXPECT_EQ(String::GetPositionInfo(s, 1, &w, &h), 0);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    String::SetLayoutSuspended(s, 0);
    EXPECT_EQ(String::GetPositionInfo(s, 0, &w, &h), 1);
    EXPECT_EQ(w, W("ab"));
    EXPECT_EQ(h, DefaultFace()->lineHeight);
}

TEST_F(LayoutTest, CaretIgnoresRunsLeftFromATextChangedUnderSuspendedLayout) {
    Glyph* s = Make("hello world");
    String::SetWordWrap(s, 1);
    Glyph::Resize(s, W("hello w"), 0);
    ASSERT_EQ(Lines(s), (std::vector<std::pair<int32_t, int32_t>>{{0, 5}, {6, 10}}));
    String::SetLayoutSuspended(s, 1);
    String::SetText(s, "ab");  // the runs still describe "hello world": none lies inside "ab"
    for (int32_t pos : {0, 2, 7, 11}) {
        int32_t x = -1, y = -1, h = -1;
        String::GetCaretPosition(s, pos, &x, &y, &h);
        EXPECT_EQ(x, 0) << pos;
        EXPECT_EQ(y, 0) << pos;
        EXPECT_EQ(h, Glyph::GetHeight(s)) << pos;
    }
    // Laid out again, a caret at the end of the text stands after its last character.
    String::SetLayoutSuspended(s, 0);
    int32_t x = -1, y = -1, h = -1;
    String::GetCaretPosition(s, 2, &x, &y, &h);
    EXPECT_EQ(x, W("ab"));
    EXPECT_EQ(y, 0);
    EXPECT_EQ(h, DefaultFace()->lineHeight);
}

TEST_F(LayoutTest, ANewTextIsAnnouncedToTheParentOnlyWhenItChangesTheSize) {
    Glyph* parent = WidgetTest::Make(nullptr, 0, 0, 200, 50);
    // Empty, a string keeps the width of its text: none.
    Glyph* s = Make("");
    Glyph::AppendChild(s, parent);
    Glyph::Resize(s, 0, 0);
    ASSERT_EQ(Glyph::GetWidth(s), 0);
    struct Case {
        const char* text;
        int32_t width;  // the string's after the text
        size_t notices;
    };
    // The first text gives the width; the string keeps it for a shorter one, which is still laid out.
    const Case cases[] = {{"abc", W("abc"), 1}, {"ab", W("abc"), 0}, {"abc", W("abc"), 0}};
    for (const Case& c : cases) {
        guitest::Sends().clear();
        String::SetText(s, c.text);
        EXPECT_EQ(Glyph::GetWidth(s), c.width) << c.text;
        EXPECT_EQ(Glyph::GetHeight(s), DefaultFace()->lineHeight) << c.text;
        const auto notices = guitest::SentOf(parent, GM_CHILD_RESIZED);
        ASSERT_EQ(notices.size(), c.notices) << c.text;
        for (const auto& n : notices)
            EXPECT_EQ(ArgGlyph(n.args[0]), s) << c.text;
        int32_t count = 0;
        const StringRun* runs = String::GetRuns(s, &count);
        ASSERT_EQ(count, 1) << c.text;
        EXPECT_EQ(runs[0].width, W(c.text)) << c.text;
    }
}

TEST_F(LayoutTest, LinkPassesAtMost31CharactersOrItsUserData) {
    const std::string text(40, 'k');
    Glyph* s = String::CreateLink(text.c_str(), TextCallback, 5);
    made_.push_back(s);
    String::SetLinkPassesText(s, 1);
    String::ActivateLink(s, String::FindLinkAt(s, 10));
    EXPECT_EQ(g_linkText, std::string(31, 'k'));

    Glyph* v = String::CreateLink("go", ValueCallback, intptr_t(1) << 40);
    made_.push_back(v);
    Glyph::Move(v, 10, 10);
    // A press on the link through the class handler.
    GlyphMessage m = MakeMessage(GM_BUTTON_DOWN, 0, 11, 11);
    EXPECT_EQ(Glyph::SendMessage(v, &m), 1);
    EXPECT_EQ(g_linkValue, intptr_t(1) << 40);
}

TEST_F(LayoutTest, DisabledDrawsGreyWithItsOwnAlphaAndLinksUnderline) {
    Glyph* s = Make("link");
    String::SetColor(s, 10, 20, 30, 200);
    Glyph::Enable(s, 0);
    wtest::WidgetTest::Drawn();
    String::Draw(s);
    EXPECT_EQ(V3D_GetTextColor(), 0xC8808080u);

    // A link with underlining draws a one-pixel line under the run in the text colour.
    Glyph* l = String::CreateLink("abc", ValueCallback, 1);
    made_.push_back(l);
    String::SetColor(l, 0, 0, 255, 255);
    String::SetLinkUnderline(l, 1);
    Drawn();
    String::Draw(l);
    const auto v = Drawn();
    bool underline = false;
    const float y = float(DefaultFace()->ascent + 1);
    for (size_t i = 0; i + 5 < v.size(); i += 6)
        if (v[i].diffuse == 0xFF0000FFu && std::abs(v[i].y - y) < 0.6f && std::abs(v[i + 2].y - (y + 1)) < 0.6f)
            underline = true;
    EXPECT_TRUE(underline);
}

}  // namespace
