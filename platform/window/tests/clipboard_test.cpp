// The clipboard store: opening, formats by name, exact-size blocks, the CF_TEXT mirror to the system clipboard and
// what another program's change does to the private formats.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/window/clipboard.h"
#include "platform/window/headless/headless_window.h"
#include "platform/window/window.h"

namespace {

using namespace wnd;

class ClipboardStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SelectWindowBackend("headless"));
        headless::ResetState();
        ResetClipboard();
    }
    void TearDown() override { ResetClipboard(); }
    static std::string Bytes(uint32_t format) {
        size_t size = 0;
        const void* p = GetClipboardData(format, &size);
        return p ? std::string(static_cast<const char*>(p), size) : std::string("<none>");
    }
};

TEST_F(ClipboardStoreTest, OpenIsExclusiveAndOperationsNeedIt) {
    EXPECT_FALSE(SetClipboardData(CF_TEXT, "a", 2));
    EXPECT_FALSE(EmptyClipboard());
    EXPECT_FALSE(CloseClipboard());
    headless::GetState().clipboardBusy = true;
    EXPECT_FALSE(OpenClipboard(nullptr));
    headless::GetState().clipboardBusy = false;
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_FALSE(OpenClipboard(nullptr));
    EXPECT_TRUE(CloseClipboard());
}

TEST_F(ClipboardStoreTest, FormatsAreNumberedFromC000WithoutRegardToCase) {
    EXPECT_EQ(RegisterClipboardFormat("Rich"), kFirstRegisteredFormat);
    EXPECT_EQ(RegisterClipboardFormat("Other"), kFirstRegisteredFormat + 1);
    EXPECT_EQ(RegisterClipboardFormat("RICH"), kFirstRegisteredFormat);
    EXPECT_EQ(RegisterClipboardFormat(""), 0u);
    EXPECT_EQ(RegisterClipboardFormat(nullptr), 0u);
    EXPECT_EQ(CF_TEXT, 1u);
    EXPECT_EQ(CF_OEMTEXT, 7u);
    EXPECT_EQ(CF_DSPTEXT, 0x81u);
}

TEST_F(ClipboardStoreTest, BlocksKeepTheirExactSizeAndCfTextIsMirrored) {
    const uint32_t rich = RegisterClipboardFormat("Rich");
    ASSERT_TRUE(OpenClipboard(nullptr));
    const char block[] = {'a', 0, 'b', 0, 'c'};
    ASSERT_TRUE(SetClipboardData(rich, block, sizeof block));
    ASSERT_TRUE(SetClipboardData(CF_TEXT, "na\xEFve \x93q\x94\0tail", 14));
    EXPECT_EQ(Bytes(rich), std::string(block, sizeof block));
    EXPECT_EQ(Bytes(CF_TEXT).size(), 14u);
    EXPECT_EQ(Bytes(CF_OEMTEXT), "<none>");
    // The system sees the text up to its terminator, in UTF-8 (curly quotes are U+201C and U+201D).
    EXPECT_EQ(headless::GetState().clipboard, "na\xC3\xAFve \xE2\x80\x9Cq\xE2\x80\x9D");
    ASSERT_TRUE(CloseClipboard());
    // Reopening without an outside change keeps every format.
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_EQ(Bytes(rich), std::string(block, sizeof block));
    ASSERT_TRUE(CloseClipboard());
    // Another program copies: the private format goes, its text becomes CF_TEXT.
    headless::GetState().clipboard = "\xE2\x82\xAC 5 \xF0\x9F\x98\x80";
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_EQ(Bytes(rich), "<none>");
    EXPECT_EQ(Bytes(CF_TEXT), std::string("\x80 5 ?\0", 6));
    EXPECT_TRUE(EmptyClipboard());
    EXPECT_EQ(Bytes(CF_TEXT), "<none>");
    ASSERT_TRUE(CloseClipboard());
}

TEST(Cp1252Test, ConvertsBothWays) {
    struct Case {
        std::string cp1252;
        std::string utf8;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"\x80", "\xE2\x82\xAC"},          // euro sign U+20AC
        {"\x9F", "\xC5\xB8"},              // Y with diaeresis U+0178
        {"\xA0\xFF", "\xC2\xA0\xC3\xBF"},  // Latin-1 range
        {"\x81", "\xC2\x81"},              // unassigned: its C1 code point
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Cp1252ToUtf8(c.cp1252), c.utf8);
        EXPECT_EQ(Utf8ToCp1252(c.utf8), c.cp1252);
    }
    // Characters outside the code page and broken sequences become '?'.
    EXPECT_EQ(Utf8ToCp1252("\xE4\xB8\xAD"), "?");
    EXPECT_EQ(Utf8ToCp1252("a\xC3"), "a?");
    EXPECT_EQ(Utf8ToCp1252("\xC3(x"), "?(x");
}

}  // namespace
