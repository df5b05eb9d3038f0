// The Message Window: its default place, the queue's duplicates, cut and removal, the spacing and drift of queued
// notices at a 150-pixel client height, the expiry after eight seconds and the opacity rule.
#include "ui/message_wnd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ui/tests/ui_fixture.h"

namespace {

constexpr int32_t kHeights[2] = {20, 16};  // the two fonts' line heights

class MessageWndTest : public uitest::UiTest {
protected:
    void SetUp() override {
        uitest::UiTest::SetUp();
        window = new MessageWnd;
        ASSERT_TRUE(MessageWnd::Create(window, desktop_, MessageWnd::kWindowId, "Message Window", nullptr));
    }
    // One frame at now with the default 150-pixel client; the lines drawn.
    std::vector<MessageLine> Frame(float now) {
        std::vector<MessageLine> lines;
        MessageWnd::Advance(window, now, 150, kHeights, &lines);
        return lines;
    }
    void Add(const char* text, int16_t sound = 0) { MessageWnd::AddMessage(text, window, 0x00FF00u, 0, sound); }

    MessageWnd* window = nullptr;  // owned by the global window list
};

TEST_F(MessageWndTest, DefaultPlaceIsCentredAndNotStoredUntilShown) {
    int32_t x = 0, y = 0, w = 0, h = 0;
    GameWindow::GetPosition(window, &x, &y);
    GameWindow::GetClientSize(window, &w, &h);
    EXPECT_EQ(w, 460);
    EXPECT_EQ(h, 150);
    EXPECT_EQ(x, 170);  // (800 - 460) / 2
    EXPECT_EQ(y, 125);  // 600 / 2 - 175
    WindowPlacement p;
    window->GetPlacement(&p);
    EXPECT_EQ(p.x, -1);
    EXPECT_EQ(p.y, -1);
    EXPECT_EQ(p.width, 460);
    window->Show(false, false);  // hidden by the UI manager's build: still default-placed
    window->GetPlacement(&p);
    EXPECT_EQ(p.x, -1);
    window->Show(true, false);
    window->GetPlacement(&p);
    EXPECT_EQ(p.x, 170);
    EXPECT_EQ(p.y, 125);

    // A stored place is kept as it is.
    auto* placed = new MessageWnd;
    WindowPlacement stored;
    stored.x = 10;
    stored.y = 20;
    stored.width = 300;
    stored.height = 100;
    ASSERT_TRUE(MessageWnd::Create(placed, desktop_, MessageWnd::kWindowId, "Message Window", &stored));
    placed->GetPlacement(&p);
    EXPECT_EQ(p.x, 10);
    EXPECT_EQ(p.y, 20);
    EXPECT_EQ(p.height, 100);
}

TEST_F(MessageWndTest, DuplicatesAreDroppedLongTextsCutAndNullRemovesTheOldest) {
    Add("Welcome");
    Add("Welcome");
    ASSERT_EQ(window->Count(), 1u);
    Add("welcome");  // the comparison is case-sensitive
    EXPECT_EQ(window->Count(), 2u);

    const std::string longText(120, 'x');
    Add(longText.c_str());
    ASSERT_EQ(window->Count(), 3u);
    EXPECT_EQ(std::string(window->Entry(2).text), std::string(79, 'x'));
    // A longer text with the same first 79 characters is the same notice.
    Add((longText + "y").c_str());
    EXPECT_EQ(window->Count(), 3u);

    MessageWnd::AddMessage(nullptr, window, 0, 0, 0);
    ASSERT_EQ(window->Count(), 2u);
    EXPECT_STREQ(window->Entry(0).text, "welcome");
    MessageWnd::Clear(window);
    MessageWnd::AddMessage(nullptr, window, 0, 0, 0);  // nothing to remove
    EXPECT_EQ(window->Count(), 0u);

    // A flood of distinct notices stops at the cap.
    for (int i = 0; i < 100; ++i)
        Add(std::to_string(i).c_str());
    EXPECT_EQ(window->Count(), MessageWnd::kMaxQueued);
}

TEST_F(MessageWndTest, QueuedNoticesWaitFiftyPixelsAndTheOldestIsHeld) {
    Add("first", 3);
    Add("second", 4);
    // The first is shown at once (still transparent) and starts drifting; the second waits.
    auto lines = Frame(1000);
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(window->Entry(0).shown, 1000.0f);
    EXPECT_EQ(window->Entry(1).shown, 0.0f);
    EXPECT_EQ(uitest::Shell().sounds, (std::vector<std::string>{"event_03"}));
    // At 150 px in 8 s the gap of 50 px takes 2666.7 ms.
    lines = Frame(3666);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_STREQ(lines[0].text, "first");
    EXPECT_LT(lines[0].rise, 50.0f);
    lines = Frame(3667);  // the second enters (transparent on its first frame) with its sound
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(window->Entry(1).shown, 3667.0f);
    EXPECT_EQ(uitest::Shell().sounds, (std::vector<std::string>{"event_03", "event_04"}));
    EXPECT_FLOAT_EQ(lines[0].rise, 50.0f);  // stopped at 50 and held
    EXPECT_TRUE(window->Entry(0).held);
    lines = Frame(5000);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_FLOAT_EQ(lines[0].rise, 50.0f);
    EXPECT_FLOAT_EQ(lines[1].rise, 0.0f);

    // A third: the held oldest resumes from about 50 px (capped at 100), the middle one stops at 50.
    Add("third");
    lines = Frame(5100);
    ASSERT_EQ(lines.size(), 2u);  // the third waits for its own gap
    EXPECT_NEAR(lines[0].rise, 50.27f, 0.01f);
    EXPECT_FALSE(window->Entry(0).held);
    lines = Frame(7800);  // the third enters, transparent on its first frame
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_FLOAT_EQ(lines[0].rise, 100.0f);
    EXPECT_FLOAT_EQ(lines[1].rise, 50.0f);
    EXPECT_EQ(uitest::Shell().sounds.size(), 3u);  // the third's first frame
}

// Notices queued in one frame (as at world entry: the zone's name, a new mission, new skills) never share a line: in
// every frame the bands the drawn notices cover (a line or two of their font, above their drift) do not overlap, and
// each is drawn in its turn. With lines taller than the queue's 50 pixels hold (two lines of a large font), the
// notices wait for the room they need.
struct BurstCase {
    const char* name;
    int count;
    int32_t lineHeight;  // of the font the notices use
    bool twoLines;       // every notice after the first has two lines (as "Skill acquired!\n...")
};
class MessageWndBurstTest : public MessageWndTest, public ::testing::WithParamInterface<BurstCase> {};

TEST_P(MessageWndBurstTest, NoticesQueuedTogetherNeverOverlap) {
    const BurstCase& c = GetParam();
    const int32_t heights[2] = {c.lineHeight, c.lineHeight};
    for (int k = 0; k < c.count; ++k)
        Add(("notice " + std::to_string(k) + (c.twoLines && k > 0 ? "\nits second line" : "")).c_str());
    std::vector<bool> drawn(size_t(c.count), false);
    for (float now = 1000; now < 60000; now += 50) {
        std::vector<MessageLine> lines;
        MessageWnd::Advance(window, now, 150, heights, &lines);
        auto band = [&](const MessageLine& l) {
            const float tall = float(c.lineHeight) * (std::string(l.text).find('\n') == std::string::npos ? 1 : 2);
            return std::pair<float, float>{l.rise, l.rise + tall};  // measured up from the window's bottom
        };
        for (size_t a = 0; a < lines.size(); ++a) {
            drawn[size_t(lines[a].text[7] - '0')] = true;
            for (size_t b = a + 1; b < lines.size(); ++b) {
                const auto [aLow, aHigh] = band(lines[a]);
                const auto [bLow, bHigh] = band(lines[b]);
                EXPECT_FALSE(aLow < bHigh && bLow < aHigh)
                    << lines[a].text << " and " << lines[b].text << " at " << now << " ms";
            }
        }
    }
    for (int k = 0; k < c.count; ++k)
        EXPECT_TRUE(drawn[size_t(k)]) << "notice " << k;
}

INSTANTIATE_TEST_SUITE_P(
    Bursts, MessageWndBurstTest,
    ::testing::Values(BurstCase{"TwoOfALine", 2, 16, false}, BurstCase{"ThreeOfALine", 3, 16, false},
                      BurstCase{"FourOfALine", 4, 16, false}, BurstCase{"FiveOfALine", 5, 16, false},
                      BurstCase{"TwoLinesOfALargeFont", 4, 30, true}, BurstCase{"TwoLinesThatFit", 3, 24, true}),
    [](const ::testing::TestParamInfo<BurstCase>& info) { return info.param.name; });

TEST_F(MessageWndTest, ANoticeGoesEightSecondsAfterItWasShown) {
    Add("Level achieved!\nYou are now Power Level 2", 14);
    for (float now = 1000; now < 9000; now += 100) {
        Frame(now);
        ASSERT_EQ(window->Count(), 1u) << now;
    }
    Frame(9000);
    EXPECT_EQ(window->Count(), 0u);
    EXPECT_EQ(uitest::Shell().sounds, (std::vector<std::string>{"event_14"}));
    // Gone, the same text queues anew.
    Add("Level achieved!\nYou are now Power Level 2", 14);
    EXPECT_EQ(window->Count(), 1u);
}

TEST_F(MessageWndTest, NothingIsDrawnWhileTheInterfaceIsHidden) {
    Add("hidden");
    window->interfaceVisible = [] { return false; };
    MessageWnd::Draw(window);
    EXPECT_EQ(window->Entry(0).shown, 0.0f);  // not even stamped
    EXPECT_TRUE(uitest::Shell().sounds.empty());
}

TEST(MessageWndOpacity, FadesInHoldsFadesOutAndNeverWraps) {
    struct Case {
        float shownFor, rise;
        int32_t height;
        int32_t expected;
    } const cases[] = {
        {0, 0, 150, 0},      {600, 0, 150, 127}, {1200, 0, 150, 255}, {4000, 0, 150, 255},  {7499, 0, 150, 255},
        {7750, 0, 150, 127}, {8000, 0, 150, 0},  {9000, 0, 150, 0},   {4000, 100, 150, 75},  // 255 - 1.8 x 100
        {4000, 141, 300, 1},                                                                 // 255 - 253.8
        {4000, 142, 300, 0},  // below zero: nothing, not the low byte of -0.6
        {4000, 131, 150, 0},  // drifted past H - F (150 - 20)
        {600, 90, 150, 0},    // -34.5 during the fade-in
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.shownFor << " ms, " << c.rise << " px");
        EXPECT_EQ(MessageWnd::Opacity(c.shownFor, c.rise, c.height, 20), c.expected);
    }
}

}  // namespace
