// The effects window: icons made only for defined effects with an icon, the buff and debuff layout, stack counts,
// the sweep's start outside the world, tooltips on a stepped clock, the cancel click and hiding when empty.
#include "ui/social/effects_wnd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/log.h"
#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/string.h"
#include "gui/windows/tests/windows_fixture.h"
#include "ui/character/effects_mgr.h"

namespace {

double& Now() {
    static double now = 0;
    return now;
}
bool& InWorld() {
    static bool in = true;
    return in;
}
std::vector<int32_t>& Removed() {
    static std::vector<int32_t> removed;
    return removed;
}
std::vector<int32_t>& Stances() {
    static std::vector<int32_t> stances;
    return stances;
}

class EffectsWndTest : public gwtest::WindowTest {
protected:
    void SetUp() override {
        gwtest::WindowTest::SetUp();
        logLevel_ = LogGetLevel();
        LogSetLevel(0);
        AddBitmap("icon12", 28, 28);
        Now() = 1000;
        InWorld() = true;
        Removed().clear();
        Stances().clear();
        EffectsWndLinks& l = EffectsWnd::Links();
        l.now = [] { return Now(); };
        l.inWorld = [] { return InWorld(); };
        l.sendRemoveEffect = [](int32_t id) { Removed().push_back(id); };
        l.setPlayerStance = [](int32_t stance) { Stances().push_back(stance); };
        l.mayResetStance = [] { return true; };
        w = new EffectsWnd;
        ASSERT_TRUE(EffectsWnd::Build(w, nullptr, desktop_));
    }
    void TearDown() override {
        EffectsMgr::Instance()->Clear();
        EffectsWnd::Links() = EffectsWndLinks{};
        LogSetLevel(logLevel_);
        gwtest::WindowTest::TearDown();
    }
    static void Define(int32_t id, uint32_t flags, int32_t icon = 12, double duration = 0) {
        EffectsMgr::Instance()->DefineEffect(id, icon, flags, "Name", "Text", 0, 0, duration);
    }
    EffectsWnd* w = nullptr;
    int logLevel_ = 0;
};

TEST_F(EffectsWndTest, OnlyDefinedEffectsWithAnIconShowAndTheWindowHidesWhenEmpty) {
    EXPECT_FALSE(GameWindow::IsVisible(w));
    Define(2, 0, 0);
    EXPECT_FALSE(w->AddOrUpdate(1, 1, 2000));  // never defined
    EXPECT_FALSE(w->AddOrUpdate(2, 1, 2000));  // no icon
    EXPECT_TRUE(w->entries.empty());
    EXPECT_FALSE(GameWindow::IsVisible(w));
    Define(3, 0);
    ASSERT_TRUE(w->AddOrUpdate(3, 1, 2000));
    EXPECT_TRUE(GameWindow::IsVisible(w));
    // A second add of the same id only updates it.
    ASSERT_TRUE(w->AddOrUpdate(3, 1, 3000));
    ASSERT_EQ(w->entries.size(), 1u);
    EXPECT_DOUBLE_EQ(w->entries[0]->expiry, 3000);
    w->Remove(3);
    EXPECT_TRUE(w->entries.empty());
    EXPECT_FALSE(GameWindow::IsVisible(w));
}

TEST_F(EffectsWndTest, DebuffsSitBelowTheBuffRows) {
    Define(100, 0x4);  // the debuff arrives first, among the buffs
    ASSERT_TRUE(w->AddOrUpdate(100, 1, 2000));
    for (int32_t id = 1; id <= 9; ++id) {
        Define(id, 0);
        ASSERT_TRUE(w->AddOrUpdate(id, 1, 2000));
    }
    EXPECT_EQ(w->debuffCount, 1);
    const EffectEntry* debuff = w->FindEntry(100);
    ASSERT_NE(debuff, nullptr);
    // 9 buffs in rows of 8: the debuff top is 1 x 28 + 38.
    EXPECT_EQ(debuff->icon->x, 0);
    EXPECT_EQ(debuff->icon->y, 66);
    EXPECT_EQ(w->FindEntry(8)->icon->x, 7 * 28);
    EXPECT_EQ(w->FindEntry(9)->icon->x, 0);
    EXPECT_EQ(w->FindEntry(9)->icon->y, 28);
    // Removing a buff moves the next ones up; the debuff stays below one row.
    w->Remove(1);
    EXPECT_EQ(w->FindEntry(9)->icon->y, 0);
    EXPECT_EQ(w->FindEntry(100)->icon->y, 38 + 28);
    w->Remove(9);
    EXPECT_EQ(w->FindEntry(100)->icon->y, 38);
}

TEST_F(EffectsWndTest, StackCountsFromTwoAndAKeptLabelBlanked) {
    Define(4, 0);
    ASSERT_TRUE(w->AddOrUpdate(4, 1, 2000));
    EXPECT_EQ(w->entries[0]->countLabel, nullptr);
    ASSERT_TRUE(w->AddOrUpdate(4, 3, 2000));
    Glyph* label = w->entries[0]->countLabel;
    ASSERT_NE(label, nullptr);
    EXPECT_STREQ(String::GetText(label), "3");
    EXPECT_EQ(label->x, 16);
    EXPECT_EQ(label->y, 16);
    ASSERT_TRUE(w->AddOrUpdate(4, 1, 2000));
    EXPECT_EQ(w->entries[0]->countLabel, label);
    EXPECT_STREQ(String::GetText(label), "");
}

TEST_F(EffectsWndTest, SweepStartsAFullDurationBeforeTheExpiryOutsideTheWorld) {
    Define(5, 0, 12, 600);  // 60 seconds in tenths
    InWorld() = false;
    ASSERT_TRUE(w->AddOrUpdate(5, 1, 1030));
    const PictureOverlay* o = Picture::GetOverlay(w->entries[0]->icon);
    ASSERT_NE(o, nullptr);
    EXPECT_DOUBLE_EQ(o->start, 970);
    EXPECT_DOUBLE_EQ(o->end, 1030);
    InWorld() = true;
    ASSERT_TRUE(w->AddOrUpdate(5, 1, 1030));
    EXPECT_DOUBLE_EQ(Picture::GetOverlay(w->entries[0]->icon)->start, 1000);
}

TEST_F(EffectsWndTest, TooltipCountsDownThenReadsExpired) {
    EffectsMgr::Instance()->DefineEffect(6, 12, 0, "Haste", "Faster", 2, 0, 0);
    ASSERT_TRUE(w->AddOrUpdate(6, 1, 1090));
    EXPECT_EQ(w->TooltipText(*w->entries[0], Now()), "Haste\nFaster\nEffect Level: 2\nTime Remaining: 1 min 30 secs");
    Now() = 1090;
    EXPECT_EQ(w->TooltipText(*w->entries[0], Now()), "Haste\nFaster\nEffect Level: 2\nTime Remaining: Expired");
    w->RefreshTooltips();
    EXPECT_NE(Glyph::GetTooltip(w->entries[0]->icon), nullptr);
}

// A hidden tooltip is left as it was by the refresh every second and shows the time left as soon as it is drawn; a
// shown one follows every refresh.
TEST_F(EffectsWndTest, HiddenTooltipCatchesUpWhenItShows) {
    EffectsMgr::Instance()->DefineEffect(6, 12, 0, "Haste", "Faster", 2, 0, 0);
    ASSERT_TRUE(w->AddOrUpdate(6, 1, 1090));
    Glyph* tip = Glyph::GetTooltip(w->entries[0]->icon);
    ASSERT_NE(tip, nullptr);
    auto shows = [&](const char* time) {
        Glyph* label = Glyph::GetChild(Window::GetClient(tip), 0);
        char text[256] = "";
        Edit::GetText(label, text, sizeof text);
        return std::string(text).find(std::string("Time Remaining: ") + time) != std::string::npos;
    };
    EXPECT_TRUE(shows("1 min 30 secs"));
    Now() = 1030;
    w->RefreshTooltips();
    EXPECT_TRUE(shows("1 min 30 secs"));
    // The pointer rests on the icon past the tooltip delay (tooltips on, as the program has them): the desktop takes
    // its tooltip, and the window's paint brings it up to date.
    Desktop::EnableTooltips();
    Glyph* icon = w->entries[0]->icon;
    int32_t x = icon->x + icon->width / 2, y = icon->y + icon->height / 2;
    Glyph::ParentToScreen(icon, &x, &y);
    Post(GM_POINTER_MOVE, x, y, 0, 0);
    Frame(100);
    Post(GM_POINTER_MOVE, x + 1, y, 0, 0);
    for (int i = 0; i < 3; ++i)
        Frame(1000);
    ASSERT_EQ(Desktop::GetData(Desktop::GetCurrent())->tooltipGlyph, tip);
    EXPECT_TRUE(shows("1 min")) << "drawn with the time left";
    EXPECT_FALSE(shows("1 min 30 secs"));
    Now() = 1060;
    w->RefreshTooltips();
    EXPECT_TRUE(shows("30 secs"));
}

// Expiries from a broken server: the sweep and the tooltip convert nothing out of range; NaN reads as expired and a
// huge time as the longest one shown (2^31 - 1 seconds).
TEST_F(EffectsWndTest, ExpiriesThatAreNotFiniteOrHugeShowWithoutFault) {
    EffectsMgr::Instance()->DefineEffect(6, 12, 0, "Haste", "Faster", 2, 0, 0);
    struct ExpiryRow {
        const char* name;
        double expiry;
        const char* time;
    };
    const ExpiryRow rows[] = {
        {"not a number", std::nan(""), "Expired"},
        {"1e300", 1e300, "24855 days 3 hours 14 mins"},
        {"-1e300", -1e300, "Expired"},
        {"infinite", INFINITY, "24855 days 3 hours 14 mins"},
    };
    for (const ExpiryRow& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_TRUE(w->AddOrUpdate(6, 1, r.expiry));
        Picture::UpdateSweep(w->entries[0]->icon, Now());  // as each paint does
        EXPECT_EQ(w->TooltipText(*w->entries[0], Now()),
                  std::string("Haste\nFaster\nEffect Level: 2\nTime Remaining: ") + r.time);
    }
}

TEST_F(EffectsWndTest, ReleaseCancelsOnlyACancellableEffectAndStanceEffectsSetTheStance) {
    Define(7, 0x0);
    Define(8, 0x1 | 0x80);
    ASSERT_TRUE(w->AddOrUpdate(7, 1, 2000));
    ASSERT_TRUE(w->AddOrUpdate(8, 1, 2000));
    EXPECT_EQ(Stances(), std::vector<int32_t>{133});
    for (EffectEntry* e : {w->FindEntry(7), w->FindEntry(8)}) {
        GlyphMessage up = MakeMessage(GM_BUTTON_UP, 0, 1, 1, 0, 0, 0, 0);
        EXPECT_EQ(Glyph::SendMessage(e->icon, &up), 1);  // consumed either way
    }
    EXPECT_EQ(Removed(), std::vector<int32_t>{8});
    w->Remove(8);
    EXPECT_EQ(Stances(), (std::vector<int32_t>{133, 0}));
}

}  // namespace
