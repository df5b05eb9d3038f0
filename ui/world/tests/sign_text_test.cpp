// Text rendered into textures: the font list's names, the sign markup drawn into a locked texture (alignment, the
// vertical block, colours and sizes, the shared baseline, broken and unterminated groups), and the round trip of
// markup through the sign editor's rich-text edit.
#include "ui/world/sign_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/file_layer.h"
#include "gui/glyph.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/gui_font.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/control_helpers.h"
#include "render/v3d_font.h"
#include "render/v3d_format.h"
#include "render/v3d_texture.h"
#include "ui/tests/ui_fixture.h"

namespace {

struct Texel {
    int r, g, b, a;
};

class SignTextTest : public uitest::UiTest {
protected:
    void SetUp() override {
        uitest::UiTest::SetUp();
        fonts_.LoadFromText(kFontDat, std::strlen(kFontDat));
        texture_ = V3D_NewTexture(V3D_GetFormatByCode(V3D_FMT_A8R8G8B8));
        ASSERT_EQ(V3D_CreateTextureData(texture_, kWidth, kHeight, 1, 1), 1);
    }
    void TearDown() override {
        V3D_ReleaseTexture(texture_);
        uitest::UiTest::TearDown();
    }
    static V3DFONT* Face(int size) { return Font::GetFace(Font::Register("ast", size, 1), 0); }
    // The pixel width of the text in the font: the glyphs' spacing and cells, as the font holds them.
    static int Width(const char* text, int size) {
        const V3DFONT* f = Face(size);
        int w = 0;
        for (const char* c = text; *c; ++c) {
            const V3DGLYPH& g = f->glyphs[uint8_t(*c)];
            w += g.a + g.b + g.c;
        }
        return w;
    }
    // The middle of the glyph's box drawn with its pen at (x, top).
    static void BoxCentre(char c, int size, int x, int top, int* px, int* py) {
        const V3DFONT* f = Face(size);
        const V3DGLYPH& g = f->glyphs[uint8_t(c)];
        *px = x + g.a + g.b / 2;
        *py = top + f->ascent / 2;
    }
    Texel At(int x, int y) {
        void* bits = nullptr;
        int pitch = 0;
        EXPECT_EQ(V3D_LockTextureRead(texture_, 0, 0, &bits, &pitch), 1);
        uint32_t v = 0;
        std::memcpy(&v, static_cast<uint8_t*>(bits) + y * pitch + x * 4, 4);
        V3D_UnlockTexture(texture_, 0, 0);
        return {int(v >> 16 & 0xFF), int(v >> 8 & 0xFF), int(v & 0xFF), int(v >> 24)};
    }
    // Whether any texel of the rows [y0, y1) holds alpha.
    bool AnyInk(int y0, int y1) {
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < kWidth; ++x)
                if (At(x, y).a)
                    return true;
        return false;
    }
    bool Render(const char* markup) { return RenderSignText(fonts_, texture_, markup); }

    static constexpr const char* kFontDat = "ast_20_a.fnt\r\nast_30_a.fnt\r\n";
    static constexpr int kWidth = 128, kHeight = 64;
    FontList fonts_;
    V3DTEXTURE* texture_ = nullptr;
};

// ---- Font list ------------------------------------------------------------------------------------------------------

struct NameRow {
    const char* name;
    bool listed;
    const char* face;
    int size;
    int flags;
};

TEST(SignFontNames, FaceSizeAndFlagsComeFromTheFileName) {
    const NameRow rows[] = {
        {"Sans_20_a.fnt", true, "Sans", 20, 1}, {"Sans_12.fnt", true, "Sans", 12, 0},
        {"Sans_12.tga", false, "", 0, 0},       {"Sans_12.FNT", true, "Sans", 12, 0},
        {"Plain.fnt", true, "Plain", 0, 0},     {"my_face_14.fnt", true, "my_face", 14, 0},
        {"noextension", false, "", 0, 0},       {"a.fnt", true, "", 0, 1},
    };
    for (const NameRow& row : rows) {
        SCOPED_TRACE(row.name);
        SignFontRecord r;
        ASSERT_EQ(FontList::ParseName(row.name, &r), row.listed);
        if (!row.listed)
            continue;
        EXPECT_STREQ(r.fileName, row.name);
        EXPECT_STREQ(r.face, row.face);
        EXPECT_EQ(r.size, row.size);
        EXPECT_EQ(r.flags, row.flags);
    }
}

TEST_F(SignTextTest, TheListIsReadFromFontDatAndFoundWithoutRegardToCase) {
    // The test's folder on the search path.
    VF_PushPath((dir_.path() + "/").c_str(), nullptr);
    EXPECT_EQ(fonts_.Load(nullptr), 0);  // no file: an empty list
    dir_.Write("fonts/font.dat", "  Sans_20_a.fnt \r\n\r\nreadme.txt\r\nast_30_a.fnt");
    const int32_t count = fonts_.Load(nullptr);
    VF_PopPath();
    ASSERT_EQ(count, 2);
    EXPECT_EQ(fonts_.At(0).flags, 1);
    ASSERT_NE(fonts_.Find("SANS", 20), nullptr);
    EXPECT_STREQ(fonts_.Find("sans", 20)->face, "Sans");
    EXPECT_EQ(fonts_.Find("Sans", 12), nullptr);
    EXPECT_NE(Font::Find("Sans", 20, 1), -1);  // registered as it was read
    EXPECT_NE(fonts_.Find("ast", 30), nullptr);
}

// ---- Drawing --------------------------------------------------------------------------------------------------------

TEST_F(SignTextTest, RightAlignedTextEndsAtTheTexturesRightEdge) {
    ASSERT_TRUE(Render("[R]Hi"));
    const int x = kWidth - Width("Hi", 20);
    int px, py;
    BoxCentre('H', 20, x, 0, &px, &py);
    const Texel ink = At(px, py);
    EXPECT_EQ(ink.a, 255);
    EXPECT_EQ(ink.r + ink.g + ink.b, 3 * 255);
    BoxCentre('i', 20, x + Width("H", 20), 0, &px, &py);
    EXPECT_EQ(At(px, py).a, 255);
    EXPECT_EQ(At(x - 1, py).a, 0);
    EXPECT_FALSE(AnyInk(Face(20)->lineHeight, kHeight));
}

TEST_F(SignTextTest, BottomAlignmentPutsTheBlockOnTheLowerEdgeLineByLine) {
    ASSERT_TRUE(Render("[B]A\nB"));
    const int h = Face(20)->lineHeight;
    const int y0 = kHeight - 2 * h;
    int px, py;
    BoxCentre('A', 20, (kWidth - Width("A", 20)) / 2, y0, &px, &py);
    EXPECT_EQ(At(px, py).a, 255);
    BoxCentre('B', 20, (kWidth - Width("B", 20)) / 2, y0 + h, &px, &py);
    EXPECT_EQ(At(px, py).a, 255);
    EXPECT_FALSE(AnyInk(0, y0));
}

TEST_F(SignTextTest, AColourAndSizeGroupDrawsHalfTransparentRedInTheListedFont) {
    ASSERT_TRUE(Render("[(FF000080){30}'ast']X"));
    const V3DFONT* f = Face(30);
    const int x = (kWidth - Width("X", 30)) / 2;
    int px, py;
    BoxCentre('X', 30, x, 0, &px, &py);
    const Texel ink = At(px, py);
    EXPECT_EQ(ink.r, 255);
    EXPECT_EQ(ink.g, 0);
    EXPECT_EQ(ink.b, 0);
    EXPECT_EQ(ink.a, 255 * 0x80 / 256);
    // The run's rectangle takes the colour at alpha 0: the glyph's spacing after its box, and below the ascent.
    const V3DGLYPH& g = f->glyphs[uint8_t('X')];
    const Texel space = At(x + g.a + g.b + g.c - 1, py);
    EXPECT_EQ(space.r, 255);
    EXPECT_EQ(space.g, 0);
    EXPECT_EQ(space.a, 0);
    const Texel below = At(px, f->lineHeight - 1);
    EXPECT_EQ(below.g, 0);
    EXPECT_EQ(below.a, 0);

    // Without the size in the list nothing is drawn for it.
    FontList only20;
    only20.LoadFromText("ast_20_a.fnt", 12);
    ASSERT_TRUE(RenderSignText(only20, texture_, "[(FF000080){30}]X"));
    EXPECT_FALSE(AnyInk(0, kHeight));
}

TEST_F(SignTextTest, RunsOfTwoSizesShareOneBaseline) {
    ASSERT_TRUE(Render("A[{30}]B"));
    const V3DFONT *f20 = Face(20), *f30 = Face(30);
    const int x = (kWidth - Width("A", 20) - Width("B", 30)) / 2;
    const int lower = f30->ascent - f20->ascent;
    ASSERT_GT(lower, 0);
    const int column = x + f20->glyphs[uint8_t('A')].a + f20->glyphs[uint8_t('A')].b / 2;
    // The box's edge rows are partly covered (the sheet is averaged down from a finer raster).
    EXPECT_EQ(At(column, lower - 1).a, 0);
    EXPECT_GT(At(column, lower).a, 0);
    EXPECT_GT(At(column, f30->ascent - 1).a, 0);  // both boxes end on the baseline
    EXPECT_EQ(At(column, f30->ascent).a, 0);
    int px, py;
    BoxCentre('B', 30, x + Width("A", 20), 0, &px, &py);
    EXPECT_GT(At(px, 0).a, 0);
    EXPECT_EQ(At(px, f30->ascent).a, 0);
}

TEST_F(SignTextTest, BrokenAndUnterminatedGroups) {
    const int h = Face(20)->lineHeight;
    // Q in a group ends its line; the next line is drawn below it.
    ASSERT_TRUE(Render("Top\n[Q]hidden\nEnd"));
    EXPECT_TRUE(AnyInk(0, h));
    int px, py;
    BoxCentre('E', 20, (kWidth - Width("End", 20)) / 2, h, &px, &py);
    EXPECT_EQ(At(px, py).a, 255);
    // The broken line has no runs: nothing between the two lines.
    EXPECT_FALSE(AnyInk(2 * h, kHeight));
    // Text before the Q on its line is drawn.
    ASSERT_TRUE(Render("ab[Q]cd"));
    BoxCentre('a', 20, (kWidth - Width("ab", 20)) / 2, 0, &px, &py);
    EXPECT_EQ(At(px, py).a, 255);
    // An open colour code ends the whole text: the first line stays, nothing after it.
    ASSERT_TRUE(Render("Hi\n[(FF0000FF\nMore"));
    EXPECT_TRUE(AnyInk(0, h));
    EXPECT_FALSE(AnyInk(h, kHeight));
    for (const char* open : {"[", "['ast", "[{20", "x[R"}) {
        ASSERT_TRUE(Render(open)) << open;
        EXPECT_FALSE(AnyInk(0, kHeight)) << open;
    }
}

TEST_F(SignTextTest, NothingToDrawOnIsAFailure) {
    EXPECT_FALSE(RenderSignText(fonts_, nullptr, "Hi"));
    EXPECT_FALSE(RenderSignText(fonts_, texture_, nullptr));
    // A texture locked by another pass cannot take the text.
    ASSERT_EQ(V3D_BeginTextureText(texture_), 1);
    EXPECT_FALSE(Render("Hi"));
    V3D_EndTextureText();
}

// ---- The editor round trip ------------------------------------------------------------------------------------------

class SignEditorTextTest : public SignTextTest {
protected:
    void SetUp() override {
        SignTextTest::SetUp();
        editor_ = CreateControl(desktop_, MLEditClassId, 400, 200, 0, 0, 1, nullptr, nullptr, nullptr);
        ASSERT_NE(MLEdit::GetEdit(editor_), nullptr);
    }
    Glyph* editor_ = nullptr;
};

TEST_F(SignEditorTextTest, MarkupComesBackFromTheEditor) {
    const char* rows[] = {
        "Hi", "[R]Hi\nthere", "[L(FF000080){30}]Big[(FFFFFFFF){20}] small", "[B]A\n\nB", "[RM]x", "[(00FF00FF)]green",
    };
    for (const char* markup : rows) {
        SCOPED_TRACE(markup);
        int32_t vertical = 0;
        SignText::LoadIntoEditor(fonts_, editor_, markup, nullptr, nullptr, &vertical);
        std::string back;
        ASSERT_TRUE(SignText::BuildFromEditor(fonts_, &back, editor_, vertical));
        EXPECT_EQ(back, markup);
    }
}

TEST_F(SignEditorTextTest, LoadingReportsTheFirstFontAndRefusesMarkupCharacters) {
    char face[32] = "x";
    int32_t size = -1, vertical = 0;
    SignText::LoadIntoEditor(fonts_, editor_, "[{30}B]Big[{20}]small", face, &size, &vertical);
    EXPECT_STREQ(face, "ast");
    EXPECT_EQ(size, 30);
    EXPECT_EQ(vertical, SignText::kBottom);
    Glyph* edit = MLEdit::GetEdit(editor_);
    EXPECT_EQ(Font::GetSize(String::GetCharFont(Edit::GetLine(edit, 0), 0)), 30);
    Edit::CaretToTextEnd(edit);
    Edit::InsertText(edit, "[a]{b}");
    char text[64];
    Edit::GetText(edit, text, sizeof text);
    EXPECT_STREQ(text, "Bigsmallab");
}

TEST_F(SignEditorTextTest, EmptyOrTooLongEditsGiveNoMarkup) {
    std::string back = "kept";
    SignText::LoadIntoEditor(fonts_, editor_, "", nullptr, nullptr, nullptr);
    EXPECT_FALSE(SignText::BuildFromEditor(fonts_, &back, editor_, SignText::kTop));
    for (const auto& [length, made] : {std::pair{254, true}, {255, false}, {300, false}}) {
        SignText::LoadIntoEditor(fonts_, editor_, std::string(size_t(length), 'x').c_str(), nullptr, nullptr, nullptr);
        EXPECT_EQ(SignText::BuildFromEditor(fonts_, &back, editor_, SignText::kTop), made) << length;
    }
    EXPECT_EQ(back, std::string(254, 'x'));
}

}  // namespace
