// The vitals panel: controls placed from the skin's "Vitals" section and scaled, the bars and dials an attribute
// update shows, the low-health warning's timing, and what it passes on while the attributes window exists.
#include "ui/vitals_wnd.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/entities/actor.h"
#include "game/entities/entity_links.h"
#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/button.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/string.h"
#include "gui/widgets/widget_classes.h"
#include "ui/tests/ui_fixture.h"

namespace {

Actor*& ThePlayer() {
    static Actor* player = nullptr;
    return player;
}

std::vector<std::string>& Passed() {
    static std::vector<std::string> passed;
    return passed;
}

class VitalsTest : public uitest::UiTest {
protected:
    void SetUp() override {
        uitest::UiTest::SetUp();
        AddBitmap("vitals_bkgd", 300, 100);
        for (const char* bar : {"vitals_health", "vitals_stamina", "vitals_gamma"})
            AddBitmap(bar, 200, 20);
        AddBitmap("vitals_exp", 40, 40);
        AddBitmap("vitals_exp_fill", 60, 60);
        AddBitmap("vitals_btn_up", 24, 24);
        AddBitmap("vitals_btn_hvr", 24, 24);
        AddBitmap("vitals_mail_up", 30, 20);
        AddBitmap("vitals_mailactive_up", 30, 20);
        // The skin's texels are transparent: the panel's background picture refuses the pointer at the buttons.
        dir_.Write("Skins/Default/wnd.ini",
                   "[Vitals]\nFONT_COLOR=10AAFF\nHEALTH_X=10\nHEALTH_Y=20\nNUM_HEALTH_X=50\nNUM_HEALTH_Y=22\n"
                   "NAME_X=5\nNAME_Y=3\nLEVEL_X=100\nLEVEL_Y=60\nUNSPENT_AP_X=60\nUNSPENT_AP_Y=70\n"
                   "MAIL_X=20\nMAIL_Y=45\n");
        ui = std::make_unique<UIMgr>();
        ui->LoadSkin("Default");
        SetTheUIMgr(ui.get());
        player = std::make_unique<Actor>(UID{1, 1}, 1);
        ThePlayer() = player.get();
        PlayerLink().instance = [] { return ThePlayer(); };
        Passed().clear();
        ResetVitalsLinks();
        VitalsLinks().attributesAttribute = [](int32_t a, int32_t m, uint32_t v) {
            Passed().push_back("attributes " + std::to_string(a) + " " + std::to_string(m) + " " +
                               std::to_string(int32_t(v)));
        };
        VitalsLinks().factionAttribute = [](int32_t a, int32_t, uint32_t) {
            Passed().push_back("faction " + std::to_string(a));
        };
        VitalsLinks().gearInfoField = [](int32_t f, int32_t v) {
            Passed().push_back("gear " + std::to_string(f) + " " + std::to_string(v));
        };
        window = new VitalsWnd;
        ASSERT_TRUE(VitalsWnd::Create(window, nullptr, desktop_));
    }
    void TearDown() override {
        ResetVitalsLinks();
        PlayerLink().instance = nullptr;
        ThePlayer() = nullptr;
        SetTheUIMgr(nullptr);
        ui.reset();  // deletes the windows it holds before the window list goes
        uitest::UiTest::TearDown();
    }
    void SetPlayerAttribute(int number, int32_t value) {
        player->attributes[number] = value;
        player->MarkAttribute(number);
    }
    std::string Text(int32_t id) const { return String::GetText(window->Control(id)); }
    static std::string Tooltip(Glyph* owner) {
        Glyph* tip = owner ? Glyph::GetTooltip(owner) : nullptr;
        Glyph* text = tip ? Glyph::GetChild(Window::GetClient(tip), 0) : nullptr;
        return text && Glyph::IsOfClass(StringClassId, text) ? String::GetText(text) : "";
    }
    int32_t CropWidth(int32_t id) const {
        const PictureOverlay* o = Picture::GetOverlay(window->Control(id));
        return Picture::GetOverlayKind(window->Control(id)) == PO_CROP && o ? o->cropWidth : -1;
    }

    std::unique_ptr<UIMgr> ui;
    std::unique_ptr<Actor> player;
    VitalsWnd* window = nullptr;  // owned by the global window list
};

TEST_F(VitalsTest, ControlsArePlacedFromTheSkinAndScaled) {
    int32_t w = 0, h = 0;
    GameWindow::GetClientSize(window, &w, &h);
    EXPECT_EQ(w, 300);
    EXPECT_EQ(h, 100);
    EXPECT_EQ(window->GetScale(), 2);  // no scale in the placement
    EXPECT_TRUE(window->glyph->flags & GF_SHOWN);
    const Glyph* bar = window->Control(VitalsWnd::kHealthBar);
    EXPECT_EQ(bar->x, 10);
    EXPECT_EQ(bar->y, 20);
    EXPECT_EQ(bar->width, 200);
    EXPECT_EQ(window->Control(VitalsWnd::kHealthNumber)->width, 160);  // numbers: 40 narrower than their bar
    const Glyph* name = window->Control(VitalsWnd::kName);
    EXPECT_EQ(name->y, 2);  // NAME_Y - 1
    EXPECT_EQ(name->width, 120);
    EXPECT_EQ(name->height, 14);
    EXPECT_EQ(window->Control(VitalsWnd::kLevel)->width, 40);
    EXPECT_EQ(window->Control(VitalsWnd::kUnspent)->width, 24);
    EXPECT_FALSE(window->Control(VitalsWnd::kMailActive)->flags & GF_SHOWN);
    EXPECT_TRUE(window->Control(VitalsWnd::kMail)->flags & GF_SHOWN);
    EXPECT_FALSE(window->Control(VitalsWnd::kSubstatus)->flags & GF_SHOWN);  // no grade

    window->SetScale(5);  // clamped to 3: 1.0775
    EXPECT_EQ(window->GetScale(), 3);
    EXPECT_FLOAT_EQ(window->ScaleFactor(), 1.0775f);
    GameWindow::GetClientSize(window, &w, &h);
    EXPECT_EQ(w, 323);
    EXPECT_EQ(h, 108);
    EXPECT_EQ(bar->x, 11);
    EXPECT_EQ(bar->y, 22);
    EXPECT_EQ(bar->width, 216);
    window->SetScale(-4);  // clamped to 1: 0.9225
    EXPECT_EQ(window->GetScale(), 1);
    EXPECT_EQ(bar->width, 185);

    // A placement's scale is kept; a negative place becomes 0.
    auto* scaled = new VitalsWnd;
    WindowPlacement p;
    p.x = -30;
    p.y = 40;
    p.scale = 3;
    ASSERT_TRUE(VitalsWnd::Create(scaled, &p, desktop_));
    EXPECT_EQ(scaled->GetScale(), 3);
    int32_t x = -1, y = -1;
    GameWindow::GetPosition(scaled, &x, &y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 40);
}

// The panel takes its pictures from the skin its glyphs are made with, not from its parent's: while the world's
// windows are built the desktop still wears the lobby's skin, which goes once the world stands.
TEST_F(VitalsTest, PicturesComeFromTheNewGlyphsSkinNotTheParents) {
    V3DMATLIB* lobby = V3D_MatLib_New(nullptr, nullptr, nullptr, nullptr);
    V3DBITMAP* lobbyBackground = V3D_NewBitmap(texture_, 50, 10);
    ASSERT_TRUE(V3D_MatLib_Add(lobby, V3D_ML_BITMAPS, "vitals_bkgd", lobbyBackground));
    Glyph::SetSkin(desktop_, lobby);
    auto* panel = new VitalsWnd;
    ASSERT_TRUE(VitalsWnd::Create(panel, nullptr, desktop_));
    Glyph::SetSkin(desktop_, skin_);
    V3D_MatLib_Free(lobby);  // the lobby's skin goes: the panel keeps nothing of it
    EXPECT_EQ(Picture::GetPicture(panel->client), V3D_MatLib_FindBitmap(skin_, "vitals_bkgd"));
    int32_t w = 0, h = 0;
    GameWindow::GetClientSize(panel, &w, &h);
    EXPECT_EQ(w, 300);
    EXPECT_EQ(h, 100);
}

TEST_F(VitalsTest, BarsAndDialsShowTheUpdate) {
    struct Case {
        const char* name;
        int32_t attribute, maximum, value;
        int32_t progress, overflow, threshold;  // the player's own experience values
        int32_t control;
        const char* number;  // the number string (bars)
        const char* tooltip;
        int32_t crop;  // bars: the cut width; dials: the level dial's angle
        int32_t subAngle;
    } const cases[] = {
        {"HalfHealth", 13, 100, 50, 0, 0, 0, VitalsWnd::kHealthBar, "50 / 100", "Health: 50 / 100", 100, 0},
        {"NoMaximum", 13, 0, 7, 0, 0, 0, VitalsWnd::kHealthBar, "7 / 0", "Health: 7 / 0", -1, 0},
        {"StaminaAboveMaximum", 12, 80, 120, 0, 0, 0, VitalsWnd::kStaminaBar, "120 / 80", "Stamina: 120 / 80", 200, 0},
        {"NegativeGamma", 14, 100, -5, 0, 0, 0, VitalsWnd::kGammaBar, "-5 / 100", "Gamma: -5 / 100", 0, 0},
        {"Progress", 15, 0, 2500, 0, 0, 10000, VitalsWnd::kLevelDial, nullptr, "Next Level: 25%", 90, 180},
        {"OverflowAndThresholdZero", 22, 0, 3, 2500, 0, 0, VitalsWnd::kLevelDial, nullptr,
         "Next Level: 25% Overflow: 3", 90, 180},
        {"Threshold", 213, 0, 200, 150, 0, 0, VitalsWnd::kLevelDial, nullptr, "Next Level: 75%", 270, 180},
        {"PastThreshold", 15, 0, 12000, 0, 0, 10000, VitalsWnd::kLevelDial, nullptr, "Next Level: 120%", 360, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetPlayerAttribute(15, c.progress);
        SetPlayerAttribute(22, c.overflow);
        SetPlayerAttribute(213, c.threshold);
        SetPlayerAttribute(10, 100);
        SetPlayerAttribute(13, 100);
        Picture::ClearOverlay(window->Control(c.control));
        VitalsWnd::OnAttribute(window, c.attribute, c.maximum, uint32_t(c.value));
        EXPECT_EQ(Tooltip(window->Control(c.control)), c.tooltip);
        if (c.number) {
            EXPECT_EQ(Text(c.control + 1), c.number);
            EXPECT_EQ(CropWidth(c.control), c.crop);
        } else {
            EXPECT_EQ(window->levelDialAngle, c.crop);
            EXPECT_EQ(window->subLevelDialAngle, c.subAngle);
        }
    }
    EXPECT_EQ(Tooltip(window->Control(VitalsWnd::kSubLevelDial)), "Next Sub Level: 0%");
}

TEST_F(VitalsTest, LowHealthWarnsOnceInFifteenSeconds) {
    SetPlayerAttribute(10, 100);
    auto health = [&](int32_t value) {
        VitalsWnd::OnAttribute(window, 13, 100, uint32_t(value));
        SetPlayerAttribute(13, value);  // the actor stores it after the panel saw it
    };
    health(40);
    health(25);  // falls below 30 %: the warning
    EXPECT_EQ(uitest::Shell().sounds, (std::vector<std::string>{"event_41"}));
    health(50);
    gwtest::Clock() += 14000;
    health(20);  // again below, but within 15 s
    EXPECT_EQ(uitest::Shell().sounds.size(), 1u);
    health(28);  // still below: no new fall
    health(60);
    gwtest::Clock() += 1500;
    health(10);
    EXPECT_EQ(uitest::Shell().sounds, (std::vector<std::string>{"event_41", "event_41"}));

    // Without a known maximum the first update only records it.
    SetPlayerAttribute(10, 0);
    SetPlayerAttribute(13, 90);
    gwtest::Clock() += 20000;
    VitalsWnd::OnAttribute(window, 13, 250, 10);
    EXPECT_EQ(player->GetAttribute(10), 250);
    EXPECT_EQ(uitest::Shell().sounds.size(), 2u);
}

TEST_F(VitalsTest, PassesOnWhileTheAttributesWindowExists) {
    VitalsWnd::OnAttribute(window, 40, 5, 6);   // no attributes window: kept
    VitalsWnd::OnAttribute(window, 207, 0, 9);  // the gear window's third field always
    EXPECT_EQ(Passed(), (std::vector<std::string>{"gear 3 9"}));
    Passed().clear();

    ui->SetWindow(UiWin::kAttributes, new GameWindow);
    VitalsWnd::OnAttribute(window, 40, 5, 6);
    VitalsWnd::OnAttribute(window, 23, 0, 4);  // no faction window: the gear window's second field
    VitalsWnd::OnAttribute(window, 19, 0, 12);
    EXPECT_EQ(Text(VitalsWnd::kTotal), "12");
    ui->SetWindow(UiWin::kFactions, new GameWindow);
    VitalsWnd::OnAttribute(window, 23, 0, 5);
    VitalsWnd::OnAttribute(window, 130, 0, 1);
    EXPECT_EQ(Passed(), (std::vector<std::string>{"attributes 40 5 6", "gear 2 4", "attributes 19 0 12", "faction 23",
                                                  "gear 2 5", "faction 130"}));

    // In the world new unspent points pulse as "+n"; the pulse ends at a faint moment after 9 s with the player's
    // count. Outside the world the label takes the value at once.
    Glyph* label = Button::GetLabel(window->Control(VitalsWnd::kUnspent));
    auto labelText = [label] {
        char text[16] = {};
        Edit::GetText(label, text, sizeof text);
        return std::string(text);
    };
    EXPECT_EQ(labelText(), "0");
    SetPlayerAttribute(18, 2);
    VitalsWnd::OnAttribute(window, 18, 0, 5);
    EXPECT_EQ(labelText(), "5");
    EXPECT_EQ(window->pulseStart, 0.0f);
    UiShell().gameState = [] { return uint8_t(11); };
    VitalsWnd::OnAttribute(window, 18, 0, 5);
    EXPECT_EQ(labelText(), "+3");
    EXPECT_EQ(window->pulseStart, gwtest::Clock());
    SetPlayerAttribute(18, 5);
    const float start = gwtest::Clock();
    VitalsWnd::UpdatePulse(window, start + 2827);  // 3 pi x 600: faint, but not yet 9 s
    EXPECT_EQ(labelText(), "+3");
    VitalsWnd::UpdatePulse(window, start + 9425);  // 5 pi x 600
    EXPECT_EQ(labelText(), "5");
    EXPECT_EQ(window->pulseStart, 0.0f);
    EXPECT_EQ(window->newPoints, 0);
}

TEST_F(VitalsTest, MailAndVoiceIndicators) {
    VitalsWnd::SetNewMail(UID{7, 0x100}, window);
    EXPECT_TRUE(window->Control(VitalsWnd::kMailActive)->flags & GF_SHOWN);
    EXPECT_FALSE(window->Control(VitalsWnd::kMail)->flags & GF_SHOWN);
    VitalsWnd::SetNewMail(UID{}, window);
    EXPECT_FALSE(window->Control(VitalsWnd::kMailActive)->flags & GF_SHOWN);
    VitalsWnd::SetVoiceIndicator(0x8, window);
    EXPECT_TRUE(window->Control(VitalsWnd::kVoice)->flags & GF_SHOWN);
    VitalsWnd::SetVoiceIndicator(0x4, window);
    EXPECT_FALSE(window->Control(VitalsWnd::kVoice)->flags & GF_SHOWN);
}

// The panel's buttons take the pointer: a desktop hit test at a button finds the button, and a press and release
// there reaches the panel's handler (the mailbox, the mail window, the attributes window).
TEST_F(VitalsTest, ButtonsTakeThePointersClicks) {
    static std::vector<std::string> opened;
    opened.clear();
    VitalsLinks().openMailbox = [] { opened.push_back("mailbox"); };
    VitalsLinks().openMailWindow = [] { opened.push_back("mail window"); };
    VitalsLinks().openAttributesWindow = [] { opened.push_back("attributes"); };
    Desktop::ProcessEvents();
    auto click = [&](int32_t id) {
        SCOPED_TRACE(id);
        Glyph* button = window->Control(id);
        ASSERT_NE(button, nullptr);
        ASSERT_FALSE(button->flags & GF_HIDDEN);
        const int32_t x = button->absX + button->width / 2, y = button->absY + button->height / 2;
        Glyph* hit = Desktop::FindGlyphAt(desktop_, x, y);
        EXPECT_TRUE(hit == button || Glyph::IsDescendantOf(hit, button)) << "hit class " << (hit ? hit->classId : -1)
                                                                           << " id " << (hit ? hit->controlId : -1);
        Post(GM_BUTTON_DOWN, x, y, 0, 1);
        Desktop::ProcessEvents();
        Post(GM_BUTTON_UP, x, y, 0, 1);
        Desktop::ProcessEvents();
    };
    click(VitalsWnd::kMail);
    click(VitalsWnd::kUnspent);
    VitalsWnd::SetNewMail(UID{7, 0x100}, window);
    click(VitalsWnd::kMailActive);
    click(VitalsWnd::kMailActive);  // the mailbox opens the first time only; then the envelope opens or closes
    EXPECT_EQ(opened, (std::vector<std::string>{"mail window", "attributes", "mailbox", "mail window"}));
}

}  // namespace

