// The effects wiring's frame step: each open effect offer's countdown is rewritten every frame, an expired offer's
// box is closed without an answer, and registering the wiring again does not step the offers twice a frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/effects_wiring.h"
#include "app/game_readers.h"
#include "app/login_hooks.h"
#include "core/frame_timer.h"
#include "game/entities/uid.h"
#include "ui/character/achievements.h"
#include "ui/character/effects_mgr.h"
#include "ui/character_links.h"
#include "ui/flash_panels.h"
#include "ui/hud_upkeep.h"
#include "ui/social/effects_wnd.h"
#include "ui/ui_windows.h"

namespace {

// Drives the effects wiring with a hand-set clock and checks what it asks of an offer's box.
// Register installs the real wiring, then swaps some offer links for ones that read the clock
// from, or append to, the shared Record, and FrameTimer::UpdateAll plays one frame. The fixture
// puts the global link tables back after each test.
struct Record {
    double now = 100.0;
    std::vector<std::string> calls;
};

Record& R() {
    static Record r;
    return r;
}

// A made-up non-null address: the replaced links ignore the glyph they get, so nothing may
// dereference it.
Glyph* const kBox = reinterpret_cast<Glyph*>(0x40);

class EffectsWiringTest : public ::testing::Test {
protected:
    void SetUp() override {
        R() = Record{};
        FrameTimer::ReleaseAll();
    }
    void TearDown() override {
        FrameTimer::ReleaseAll();
        // Cleared before the links are restored, so a box closed here reaches the recording link
        // and not a real one handed kBox.
        if (EffectsMgr::Exists())
            EffectsMgr::Instance()->ClearOffers();
        EffectsMgr::Links() = savedMgr_;
        EffectsWnd::Links() = savedWnd_;
        AchievementsWnd::Links() = savedAchievements_;
        CharacterWindows() = savedCharacter_;
        HudUpkeepLink() = savedUpkeep_;
        GameReaders() = savedReaders_;
        FlashPanels() = savedPanels_;
        WorldEntry() = savedEntry_;
        UiWindowCalls() = savedCalls_;
        UiWindows() = savedFactories_;
    }
    // The real wiring, then recording stand-ins for the clock, the box and the answer.
    static void Register() {
        RegisterEffectsWiring();
        EffectsMgrLinks& m = EffectsMgr::Links();
        m.now = [] { return R().now; };
        m.openOfferDialog = [](const char*, EffectOffer*) { return kBox; };
        m.setOfferDialogText = [](Glyph*, const char* text) { R().calls.push_back(text); };
        m.freeOfferDialog = [](Glyph*) { R().calls.push_back("closed"); };
        // An answer sent by mistake would add an entry and break the final count.
        m.sendOfferAnswer = [](int32_t, const UID&, bool) { R().calls.push_back("2064"); };
    }

    // These copies are made at construction, before the test body calls Register, so they hold the
    // tables as they were before the wiring.
    EffectsMgrLinks savedMgr_ = EffectsMgr::Links();
    EffectsWndLinks savedWnd_ = EffectsWnd::Links();
    AchievementsLinks savedAchievements_ = AchievementsWnd::Links();
    CharacterWindowLinks savedCharacter_ = CharacterWindows();
    HudUpkeepLinks savedUpkeep_ = HudUpkeepLink();
    GameReaderLinks savedReaders_ = GameReaders();
    FlashPanelLinks savedPanels_ = FlashPanels();
    WorldEntryServices savedEntry_ = WorldEntry();
    UiWindowCallTable savedCalls_ = UiWindowCalls();
    UiWindowRegistry savedFactories_ = UiWindows();
};

TEST_F(EffectsWiringTest, OffersCountDownEveryFrameAndCloseSilentlyWhenExpired) {
    Register();
    Register();  // a second world entry: still one step a frame
    EffectsMgr::Instance()->OfferEffect(UID{7, 0}, 99, "Doc", 102.5);
    FrameTimer::UpdateAll(0.016f);
    // 102.5 - 100.0 leaves 2.5 seconds, shown rounded up as 3. Comparing the whole list also
    // catches a doubled step, which would write the text twice.
    EXPECT_EQ(R().calls, std::vector<std::string>{"Doc used an effect on you.\nThis effect will expire in 3 seconds."});
    R().now = 101.6;
    FrameTimer::UpdateAll(0.016f);
    ASSERT_EQ(R().calls.size(), 2u);
    EXPECT_EQ(R().calls[1], "Doc used an effect on you.\nThis effect will expire in 1 second.");
    // Half a second past the expiry at 102.5.
    R().now = 103.0;
    FrameTimer::UpdateAll(0.016f);
    FrameTimer::UpdateAll(0.016f);
    EXPECT_EQ(R().calls.back(), "closed");
    // Two texts and one close: the second frame after expiry adds nothing.
    EXPECT_EQ(R().calls.size(), 3u);
}

}  // namespace
