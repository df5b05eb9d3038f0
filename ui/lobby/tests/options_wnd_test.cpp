// The options window: the binding kinds against stored values, resolution labels, the restart and skin notices,
// Cancel (no file read when nothing changed; the switches the reload gave survive the refresh), tab bounds, the
// controls whose change reaches the server, the Flash bridge's bounds and the browser cache that never follows links.
#include "ui/lobby/options_wnd.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/button.h"
#include "gui/widgets/check_box.h"
#include "gui/widgets/combo_box.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/scroll_bar.h"
#include "gui/widgets/string.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/tests/windows_fixture.h"
#include "gui/windows/tooltips.h"

namespace {

// Backing memory for the settings. The fixture points OptionsStore at these fields, so a test can
// plant a value before the window opens and read what a control wrote afterwards. Some defaults
// match the fixture's lists: 1280 x 1024 is row 1 of the display modes and "Default" is row 0 of
// the skins.
struct Stored {
    uint32_t flags1 = 0, flags2 = 0;
    uint8_t video[32] = {};
    uint8_t textureQuality = 2, textureRange = 2, anisotropy = 4, distance[5] = {100, 100, 100, 100, 100};
    uint8_t terrain = 2, dynamicLights = 8, antialiasLevel = 4, overallSetting = 2;
    uint16_t width = 1280, height = 1024;
    uint8_t anisotropicFiltering = 0, antialias = 0, fullScreen = 1, lod = 1;
    float gamma = 1.0f;
    char skin[128] = "Default";
    uint8_t convFontSize = 2;
    int16_t duelEmote = 0, voiceVolume[2] = {50, 50};
    float toolDelay = 0.5f, doubleClickTime = 0.5f;
    uint8_t sensitivity[2] = {6, 6}, levels[5] = {80, 80, 80, 80, 80};
};

// What the window asked of the program through its hooks. Lists are kept rather than last values,
// so a test can prove both the order and the number of calls, and that an unchanged setting sent
// nothing.
struct Calls {
    int reloads = 0, saves = 0;
    std::vector<int> viewDistances;
    std::vector<bool> profanity, guildNotify;
    std::vector<std::string> sounds, chat;
};

// One object for the whole run: its address stays valid for the pointers in the store, and hooks
// without captures can reach it.
Stored& St() {
    static Stored s;
    return s;
}
Calls& C() {
    static Calls c;
    return c;
}

// SetUp wires the window to St() for its values and to C() for its calls. Open builds the window,
// and Toggle, Slide and Pick then imitate the player by changing a control and handing the window
// the matching message. Results are read back from St(), C() or the controls.
class OptionsWndTest : public gwtest::WindowTest {
protected:
    void SetUp() override {
        gwtest::WindowTest::SetUp();
        // Assigned in place, so the values return to their defaults while the addresses taken
        // below remain the same.
        St() = Stored{};
        C() = Calls{};
        OptionsWnd::ResetFamily();
        OptionsStore& s = OptionsSettings();
        // Emptied before it is filled, so no pointer set by an earlier test lives on. The hooks
        // below are treated the same way, and a test adds just the extra ones it needs.
        s = OptionsStore{};
        Stored& t = St();
        s.flags1 = &t.flags1;
        s.flags2 = &t.flags2;
        s.textureQuality = &t.textureQuality;
        s.textureRange = &t.textureRange;
        s.anisotropy = &t.anisotropy;
        s.distance = t.distance;
        s.terrain = &t.terrain;
        s.dynamicLights = &t.dynamicLights;
        s.antialiasLevel = &t.antialiasLevel;
        s.overallSetting = &t.overallSetting;
        s.width = &t.width;
        s.height = &t.height;
        s.anisotropicFiltering = &t.anisotropicFiltering;
        s.antialias = &t.antialias;
        s.fullScreen = &t.fullScreen;
        s.gamma = &t.gamma;
        s.lod = &t.lod;
        s.videoRecord = t.video;
        s.videoRecordSize = sizeof t.video;
        s.skin = t.skin;
        s.convFontSize = &t.convFontSize;
        s.duelEmote = &t.duelEmote;
        s.toolDelay = &t.toolDelay;
        s.doubleClickTime = &t.doubleClickTime;
        s.sensitivity[0] = &t.sensitivity[0];
        s.sensitivity[1] = &t.sensitivity[1];
        s.voiceVolume = t.voiceVolume;
        for (int i = 0; i < 5; ++i)
            s.soundLevel[i] = &t.levels[i];
        OptionsLinks& l = OptionsHooks();
        l = OptionsLinks{};
        l.reloadSettings = [] { ++C().reloads; };
        l.saveSettings = [] { ++C().saves; };
        l.sendViewDistance = [](uint8_t v) { C().viewDistances.push_back(v); };
        l.sendProfanityFilter = [](bool on) { C().profanity.push_back(on); };
        l.sendGuildNotify = [](bool on) { C().guildNotify.push_back(on); };
        l.playSound = [](const char* name) { C().sounds.push_back(name); };
        l.chatLine = [](const char* text) { C().chat.push_back(text); };
        // The row order matters to the tests: ResolutionRow() is expected to find the stored 1280
        // x 1024 at index 1.
        l.displayModes = [] {
            return std::vector<OptionsDisplayMode>{{1024, 768, 4}, {1280, 1024, 8}, {1920, 1080, 8}};
        };
        l.skins = [] { return std::vector<std::string>{"Default", "Dark"}; };
    }
    // Tooltips and windows go first, while the store and the hooks they may use are still filled
    // in. The base fixture comes last, because the windows were created on its desktop.
    void TearDown() override {
        FreeAllTooltips();
        GameWindow::DestroyAllWindows();
        OptionsSettings() = OptionsStore{};
        OptionsHooks() = OptionsLinks{};
        OptionsWnd::ResetFamily();
        gwtest::WindowTest::TearDown();
    }

    OptionsWnd* Open(bool shift = false) {
        // Static because the hook below captures nothing. The hook reads it when called, so the
        // latest Open decides the answer for every window.
        static bool held;
        held = shift;
        // Must be in place before Create, since the window decides on its FX tab from the Shift
        // state while it is being built.
        OptionsHooks().shiftDown = [] { return held; };
        // The caller need not delete the window: TearDown destroys those still open. A test that
        // wants a second window may delete the first one itself.
        auto* w = new OptionsWnd;
        EXPECT_TRUE(w->Create(nullptr, desktop_));
        w->Show(true, false);
        return w;
    }
    // The first control on the page whose text (check box label) or preceding String reads text.
    static Glyph* CheckBoxOn(Glyph* page, const char* text) {
        for (int32_t i = 0; i < Glyph::GetChildCount(page); ++i) {
            Glyph* c = Glyph::GetChild(page, i);
            // Toggle controls are skipped even when they pass the check box test, so a tab or
            // similar button with the same text cannot be returned.
            if (Glyph::IsOfClass(CheckBoxClassId, c) && Glyph::IsOfClass(ToggleClassId, c) == 0 && GlyphText(c) == text)
                return c;
        }
        return nullptr;
    }
    // The control placed right after the String of that text (a combo box or a slider).
    static Glyph* AfterLabel(Glyph* page, const char* text) {
        // Stops one short of the last child, so that i + 1 is valid, and an empty page runs no
        // round. The lookup relies on the page's child order: a control must directly follow its
        // label.
        for (int32_t i = 0; i + 1 < Glyph::GetChildCount(page); ++i)
            if (GlyphText(Glyph::GetChild(page, i)) == text)
                return Glyph::GetChild(page, i + 1);
        return nullptr;
    }
    // Gives an empty string for a glyph that is neither a check box nor a String, so the searches
    // above can call it on any child of a page.
    static std::string GlyphText(Glyph* g) {
        char buffer[128] = {};
        if (Glyph::IsOfClass(CheckBoxClassId, g)) {
            Edit::GetText(Button::GetLabel(g), buffer, sizeof buffer);
            return buffer;
        }
        if (Glyph::IsOfClass(StringClassId, g))
            if (StringData* s = String::Data(g))
                return s->text ? s->text : "";
        return "";
    }
    // Calls the handler directly instead of posting, so its effects are there on return. It does
    // not alter the control, whose state must be set beforehand.
    static void Click(OptionsWnd* w, Glyph* control) {
        intptr_t args[16] = {0, GlyphArg(control)};
        w->OnEvent(w->client, GM_CLICKED, args);
    }
    // The box is set first because the message carries only the control, not its state. Toggling
    // to the state it already has still sends the click, which is how a test checks that nothing
    // is sent twice.
    static void Toggle(OptionsWnd* w, Glyph* box, bool on) {
        CheckBox::SetChecked(box, on ? 1 : 0);
        Click(w, box);
    }
    // As with a click, the new value is not in the message, so it has to be on the slider before
    // the handler runs.
    static void Slide(OptionsWnd* w, Glyph* slider, int32_t value) {
        ScrollBar::SetValue(slider, value);
        intptr_t args[16] = {0, GlyphArg(slider)};
        w->OnEvent(w->client, GM_SCROLL_VALUE, args);
    }
    // Selects the row in the combo's inner list box first, then reports it once by hand, with the
    // combo in args[1] and the row in args[2].
    static void Pick(OptionsWnd* w, Glyph* combo, int32_t row) {
        ListBox::SetRowSelectedQuiet(Combobox::GetListBox(combo), row, 1);
        intptr_t args[16] = {0, GlyphArg(combo), row};
        w->OnEvent(w->client, GM_SELECTION_CHANGED, args);
    }
};

TEST(OptionsBindingTest, EachKindReadsItsStoredValue) {
    uint8_t byte = 3, zero = 0, font = 3;
    int32_t row = 7;
    float tenths = 1.26f;
    uint32_t word = 0x40;
    // Each kind interprets the target in its own way. Kinds 1 and 2 read a byte as a switch and as
    // its inverse, so 3 gives 1 and 0. Kind 5 with extra 1 turns 3 into 2. Kind 6 counts in tenths
    // and rounds: 1.26 is 12.6 tenths and gives 13, not 12. Kind 7 reports a masked bit as 1
    // rather than 0x40. A null target reads as 0.
    struct Case {
        int32_t kind;
        void* target;
        uint32_t mask;
        int32_t extra;
        int32_t expected;
    } cases[] = {
        {1, &byte, 0, 0, 1},    {1, &zero, 0, 0, 0},    {2, &byte, 0, 0, 0}, {2, &zero, 0, 0, 1},
        {3, &row, 0, 0, 7},     {4, &byte, 0, 0, 3},    {5, &font, 0, 1, 2}, {6, &tenths, 0, 0, 13},
        {7, &word, 0x40, 0, 1}, {8, &word, 0x80, 0, 0}, {9, &byte, 0, 0, 0}, {4, nullptr, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // A fresh binding for each row, so no field carries over from the row before.
        SettingBinding b;
        b.kind = c.kind;
        b.target = c.target;
        b.mask = c.mask;
        b.extra = c.extra;
        EXPECT_EQ(OptionsWnd::ReadValue(b), c.expected) << "kind " << c.kind;
    }
}

TEST(OptionsBindingTest, ResolutionLabelsFollowTheAspectRatio) {
    // The label comes from the ratio of width to height, matched within a margin. 124 / 100 is
    // 1.24, close to 5x4 (1.25) yet outside its margin, so it gets no suffix. A height of 0 has no
    // ratio and must give the plain size instead of a division by zero.
    const struct {
        int32_t w, h;
        const char* label;
    } rows[] = {{1280, 1024, "1280 x 1024 (5x4)"},
                {1920, 1080, "1920 x 1080 (16x9 wide)"},
                {1680, 1050, "1680 x 1050 (16x10 wide)"},
                {1366, 768, "1366 x 768 (16x9 wide)"},  // r = 1.7786 lies inside 1.76..1.78
                {1024, 768, "1024 x 768 (4x3)"},
                {1280, 768, "1280 x 768 (5x3)"},
                {124, 100, "124 x 100"},
                {640, 0, "640 x 0"}};
    for (const auto& r : rows)
        EXPECT_EQ(OptionsWnd::ResolutionLabel(r.w, r.h), r.label);
    // The unit 's' takes its value in tenths, so 15 is shown as 1.5; the other units show the
    // whole number.
    EXPECT_EQ(OptionsWnd::FormatSliderValue(15, 's'), "1.5s");
    EXPECT_EQ(OptionsWnd::FormatSliderValue(60, '%'), "60%");
    EXPECT_EQ(OptionsWnd::FormatSliderValue(8, 'x'), "8x");
}

TEST_F(OptionsWndTest, BuildsTheTabsPagesAndButtons) {
    OptionsWnd* w = Open();
    EXPECT_FALSE(w->HasFxTab());
    // Without Shift there are five tabs. Tab t has id 1000 + t and its page 1010 + t, and only the
    // first page starts visible.
    for (int32_t t = 0; t < 5; ++t) {
        ASSERT_NE(w->Tab(t), nullptr);
        EXPECT_EQ(Glyph::GetControlId(w->Tab(t)), 1000 + t);
        EXPECT_EQ(Glyph::GetControlId(w->Page(t)), 1010 + t);
        EXPECT_EQ(Glyph::IsVisible(w->Page(t)) != 0, t == 0);
    }
    // The selected tab is 18 high and the others 15; SelectTab has to swap these heights together
    // with the pages.
    EXPECT_EQ(w->Tab(0)->height, 18);
    EXPECT_EQ(w->Tab(1)->height, 15);
    ASSERT_NE(w->Control(OptionsWnd::kOkId), nullptr);
    EXPECT_EQ(w->Control(OptionsWnd::kOkId)->x, 130);
    EXPECT_EQ(w->Control(OptionsWnd::kCancelId)->x, 270);
    // The resolution row of the back buffer is selected.
    EXPECT_EQ(OptionsWnd::ResolutionRow(), 1);
    EXPECT_EQ(OptionsWnd::SkinRow(), 0);
}

TEST_F(OptionsWndTest, FxTabOnlyWithShiftAndTabSelectionStaysInBounds) {
    OptionsWnd* w = Open();
    // Without the FX tab 5 is already out of range, like -1, 6 and 7, and 0 is the tab in use.
    // None of them may change the tab or play the sound.
    for (int32_t index : {-1, 5, 6, 7, 0}) {
        w->SelectTab(index);
        EXPECT_EQ(w->CurrentTab(), 0) << index;
    }
    EXPECT_TRUE(C().sounds.empty());
    w->SelectTab(3);
    EXPECT_EQ(w->CurrentTab(), 3);
    EXPECT_EQ(C().sounds, std::vector<std::string>{"tab_select"});
    EXPECT_TRUE(Glyph::IsVisible(w->Page(3)));
    EXPECT_FALSE(Glyph::IsVisible(w->Page(0)));
    EXPECT_EQ(w->Tab(3)->height, 18);
    EXPECT_EQ(w->Tab(0)->height, 15);
    // The FX tab is settled when a window is built, so holding Shift needs a new window; the old
    // one goes first.
    delete w;

    OptionsWnd* fx = Open(true);
    ASSERT_TRUE(fx->HasFxTab());
    fx->SelectTab(5);
    EXPECT_EQ(fx->CurrentTab(), 5);
    EXPECT_NE(fx->Control(1050), nullptr);
    EXPECT_NE(fx->Control(1059), nullptr);
}

TEST_F(OptionsWndTest, ActorDistanceSendsTheViewDistanceAndMarksCustom) {
    OptionsWnd* w = Open();
    Glyph* slider = AfterLabel(w->Page(0), "Actor Distance:");
    ASSERT_NE(slider, nullptr);
    ASSERT_TRUE(w->IsPresetControl(slider));
    Slide(w, slider, 60);
    EXPECT_EQ(C().viewDistances, std::vector<int>{60});
    // One slider feeds several stored distances, so entries 1 and 4 must follow entry 0.
    EXPECT_EQ(St().distance[0], 60);
    EXPECT_EQ(St().distance[1], 60);
    EXPECT_EQ(St().distance[4], 60);
    // 255 stands for no preset: moving any one preset control by hand means that the stored values
    // no longer match a named row.
    EXPECT_EQ(St().overallSetting, 255);
    EXPECT_TRUE(w->changed());
}

TEST_F(OptionsWndTest, OverallRowAppliesItsPresetAndRefreshesThePresetControls) {
    // Static so that the hook, which has no captures, can reach it. It is cleared because it would
    // otherwise keep its entries when the test is repeated in one process.
    static std::vector<std::string> sections;
    sections.clear();
    // The preset's section lowers the actor distance; the refreshed slider's callback sends it.
    OptionsHooks().readPresetSection = [](const char*, const char* section) {
        sections.push_back(section);
        St().distance[0] = 40;
    };
    OptionsWnd* w = Open();
    Glyph* overall = w->Control(OptionsWnd::kOverallId);
    ASSERT_NE(overall, nullptr);
    // The overall row must not count as a preset control itself, or picking a preset would at once
    // mark the setting as custom.
    EXPECT_FALSE(w->IsPresetControl(overall));
    Pick(w, overall, 0);
    EXPECT_EQ(sections, std::vector<std::string>{"LOW"});
    EXPECT_EQ(St().overallSetting, 0);
    // The refresh moves preset controls, and their callbacks would mark the setting custom; the
    // chosen row and the stored 0 must survive that.
    EXPECT_EQ(ListBox::GetSelectedIndex(Combobox::GetListBox(overall)), 0);
    EXPECT_EQ(C().viewDistances, std::vector<int>{40});
    // The row already chosen applies nothing again.
    Pick(w, overall, 0);
    EXPECT_EQ(sections.size(), 1u);
}

TEST_F(OptionsWndTest, CheckBoxesChangeTheirBitsAndSendOnlyChanges) {
    // Set before Open so that the box starts checked and clearing it is a real change.
    St().flags1 = 1u << 22;
    OptionsWnd* w = Open();
    Glyph* profanity = CheckBoxOn(w->Page(3), "Profanity Filter");
    ASSERT_NE(profanity, nullptr);
    EXPECT_TRUE(CheckBox::IsChecked(profanity));
    Toggle(w, profanity, false);
    // The second click finds the bit already clear, so the list checked next holds one entry and
    // not two.
    Toggle(w, profanity, false);
    EXPECT_EQ(C().profanity, std::vector<bool>{false});
    EXPECT_EQ(St().flags1 & (1u << 22), 0u);

    // A bit-only row: Player Names is bit 1 of word 2.
    Glyph* names = CheckBoxOn(w->Page(3), "Player Names");
    ASSERT_NE(names, nullptr);
    Toggle(w, names, true);
    EXPECT_EQ(St().flags2 & 0x2u, 0x2u);

    // Run in a Window clears V-Sync and disables its box.
    St().flags1 |= 1u << 7;
    // The V-Sync bit was changed behind the window's back, so the controls must be refreshed
    // before the test goes on to show that windowed mode clears it.
    w->RefreshAllControls();
    Glyph* windowed = CheckBoxOn(w->Page(0), "Run in a Window");
    Glyph* vsync = w->Control(OptionsWnd::kVSyncId);
    ASSERT_NE(windowed, nullptr);
    Toggle(w, windowed, true);
    // The box is stored inverted: checked means fullScreen is 0.
    EXPECT_EQ(St().fullScreen, 0);
    EXPECT_EQ(St().flags1 & (1u << 7), 0u);
    EXPECT_FALSE(CheckBox::IsChecked(vsync));
    EXPECT_FALSE(Glyph::IsEffectivelyEnabled(vsync));
    EXPECT_TRUE(w->RestartNoticeShown());
}

// What each control hands the program: the effect's name and value after the player's change.
std::vector<std::pair<std::string, float>>& Effects() {
    // Static for the same reason as St() and C(): the hooks that fill it carry no captures.
    static std::vector<std::pair<std::string, float>> calls;
    return calls;
}

// Brings bool, integer and float arguments to one form, so that a single table can check every
// effect.
void RecordOption(const char* name, float value) {
    Effects().emplace_back(name, value);
}

TEST_F(OptionsWndTest, ControlsReachTheirEffects) {
    OptionsLinks& l = OptionsHooks();
    // The capability hooks must answer before the window is built, because they decide whether
    // advanced post effects can be offered.
    l.shaderModel2 = [] { return true; };
    l.advancedPassExists = [] { return true; };
    l.setShadows = [](bool on) { RecordOption("shadows", on); };
    l.setAdvancedPostFx = [](bool on) { RecordOption("advanced", on); };
    l.setLightLimit = [](int32_t limit) { RecordOption("lights", float(limit)); };
    l.playerLightOn = [] { return true; };
    l.setTerrainDetail = [](float factor) { RecordOption("terrain", factor); };
    l.setTextureRange = [](float range) { RecordOption("texture range", range); };
    l.setTreesDistance = [](float distance) { RecordOption("trees", distance); };
    l.setScrubDistance = [](int32_t percent) { RecordOption("scrub", float(percent)); };
    l.lockHotkeyBars = [](bool lock) { RecordOption("lock bars", lock); };
    l.rebuildChatTabs = [] { RecordOption("chat tabs", 1); };
    l.toggleSecondaryBar = [](bool on) { RecordOption("bar 2", on); };
    l.vehicleDebris = [](bool on) { RecordOption("debris", on); };
    l.setGlowMode = [](int32_t mode) { RecordOption("glow", float(mode)); };
    St().flags1 |= 1u << 5;  // Post FX on: Advanced Post FX is enabled
    OptionsWnd* w = Open();
    enum How { kCheck, kSlide, kPick };
    // One window serves all rows, so changes add up, and each row picks a value that differs from
    // the current one. The expected number is what the hook receives, not what the control shows:
    // row 3 of the terrain list gives a factor of 2.5, and 60 percent of trees gives 30000, which
    // is 500 for each percent.
    const struct Row {
        int32_t page;
        const char* control;
        How how;
        int32_t value;
        const char* effect;
        float expected;
    } rows[] = {
        {0, "Shadows", kCheck, 1, "shadows", 1},
        {0, "Advanced Post FX", kCheck, 1, "advanced", 1},
        // The player's own light keeps one dynamic light.
        {0, "Dynamic Lights:", kSlide, 0, "lights", 1},
        {0, "Dynamic Lights:", kSlide, 5, "lights", 5},
        {0, "Terrain Quality:", kPick, 3, "terrain", 2.5f},
        {0, "Texture Range:", kPick, 3, "texture range", 6500},
        {0, "Trees Distance:", kSlide, 60, "trees", 30000},
        // A share of the ground cover's own far distance.
        {0, "Scrub Distance:", kSlide, 40, "scrub", 40},
        {2, "Lock Hotkey Bars", kCheck, 1, "lock bars", 1},
        {2, "New Tab for Private Messages", kCheck, 1, "chat tabs", 1},
        {2, "Secondary Hotkey Bar", kCheck, 1, "bar 2", 1},
        {3, "Vehicle Debris", kCheck, 1, "debris", 1},
        {3, "NPC Glow", kCheck, 1, "glow", 1},
    };
    for (const Row& r : rows) {
        // Drops the calls made while opening and by earlier rows. The comparison below takes the
        // whole list, so a row also fails if its control triggers a second effect or repeats the
        // first.
        Effects().clear();
        Glyph* page = w->Page(r.page);
        // A check box carries its own label, while sliders and combo boxes are found through the
        // String before them.
        Glyph* control = r.how == kCheck ? CheckBoxOn(page, r.control) : AfterLabel(page, r.control);
        ASSERT_NE(control, nullptr) << r.control;
        if (r.how == kCheck)
            Toggle(w, control, r.value != 0);
        else if (r.how == kSlide)
            Slide(w, control, r.value);
        else
            Pick(w, control, r.value);
        const std::vector<std::pair<std::string, float>> expected = {{r.effect, r.expected}};
        EXPECT_EQ(Effects(), expected) << r.control << " " << r.value;
    }
}

TEST_F(OptionsWndTest, FxSlidersStartFromTheGradingAndApplyAllFive) {
    static float applied[5];
    // Supplies the starting values when the window asks for them. All five differ, so a slider
    // wired to the wrong place would show up.
    OptionsHooks().colourAdjustment = [](float values[5]) {
        const float kept[5] = {30, 80, 100, 120, 10};
        std::copy(kept, kept + 5, values);
    };
    OptionsHooks().setColourAdjustment = [](const float values[5]) { std::copy(values, values + 5, applied); };
    OptionsWnd* w = Open(true);
    ASSERT_TRUE(w->HasFxTab());
    EXPECT_EQ(ScrollBar::GetValue(w->Control(1052)), 80);
    // Control 1052 showed the second value, 80, and 1056 holds the fourth. Moving it from 120 to
    // 150 must send the whole set again with the other four unchanged.
    Slide(w, w->Control(1056), 150);
    EXPECT_EQ(std::vector<float>(applied, applied + 5), (std::vector<float>{30, 80, 100, 150, 10}));
}

TEST_F(OptionsWndTest, NoticesFollowTheSnapshot) {
    OptionsWnd* w = Open();
    // Each change is compared with the values the window noted earlier, and only those needing a
    // restart count. The antialias level going from 4 to 8 gives no notice while the switch is
    // off, whereas turning the switch on does. The last row needs a restart because this test
    // supplies no advancedPassExists hook.
    struct Case {
        const char* what;
        void (*change)();
        bool restart;
    } cases[] = {
        {"nothing", [] {}, false},
        {"texture quality", [] { St().textureQuality = 0; }, true},
        {"resolution", [] { St().width = 1920; }, true},
        {"full screen", [] { St().fullScreen = 0; }, true},
        {"v-sync", [] { St().flags1 ^= 1u << 7; }, true},
        {"antialias level while off", [] { St().antialiasLevel = 8; }, false},
        {"antialias switch", [] { St().antialias = 1; }, true},
        {"advanced post fx without its pass", [] { St().flags1 |= 1u << 6; }, true},
    };
    for (const Case& c : cases) {
        // Restoring the whole record after each row keeps the cases apart: every one differs from
        // the snapshot by its own change alone.
        const Stored saved = St();
        c.change();
        // The values were written directly and not through a control, so the window has to be told
        // to compare again.
        w->UpdateRestartNotice();
        EXPECT_EQ(w->RestartNoticeShown(), c.restart) << c.what;
        St() = saved;
    }
    EXPECT_FALSE(w->SkinNoticeShown());
    Glyph* skin = AfterLabel(w->Page(2), "UI Skin:");
    ASSERT_NE(skin, nullptr);
    // Row 1 is "Dark" in the fixture's list. The choice is stored at once, but takes effect later,
    // hence the notice and the chat line.
    Pick(w, skin, 1);
    EXPECT_STREQ(St().skin, "Dark");
    EXPECT_TRUE(w->SkinNoticeShown());
    EXPECT_EQ(C().chat, std::vector<std::string>{"The new skin will be loaded upon re-entry."});
}

TEST_F(OptionsWndTest, CancelReadsTheFilesOnlyAfterAChange) {
    OptionsWnd* w = Open();
    w->Cancel();
    // Cancel still hides the window, but with nothing changed there is nothing to restore from the
    // files.
    EXPECT_EQ(C().reloads, 0);
    EXPECT_FALSE(GameWindow::IsVisible(w));

    // The reload gives Anti-Alias off with level 4: the level's callback switches it on during the refresh, and the
    // file's switch is put back afterwards.
    w->Show(true, false);
    Glyph* antialias = w->Control(OptionsWnd::kAntiAliasId);
    // A real change, without which Cancel would skip the reload that the rest of the test is
    // about.
    Toggle(w, antialias, true);
    EXPECT_EQ(St().antialias, 1);
    // Replaces the fixture's hook, so it must keep counting the reloads itself.
    OptionsHooks().reloadSettings = [] {
        ++C().reloads;
        St().antialias = 0;
        St().antialiasLevel = 4;
    };
    w->Cancel();
    EXPECT_EQ(C().reloads, 1);
    EXPECT_EQ(St().antialias, 0);
    EXPECT_FALSE(CheckBox::IsChecked(antialias));
    // Cancel has to clear the mark last, since refreshing the controls runs callbacks that could
    // set it again.
    EXPECT_FALSE(w->changed());
}

TEST_F(OptionsWndTest, OkSavesOnlyWhenChanged) {
    OptionsWnd* w = Open();
    // Closing an untouched window must not write the settings.
    w->Close();
    EXPECT_EQ(C().saves, 0);
    w->Show(true, false);
    Toggle(w, CheckBoxOn(w->Page(3), "NPC Names"), true);
    w->Close();
    EXPECT_EQ(C().saves, 1);
    // The mark is cleared with the save, so closing again without another change has nothing to
    // write.
    EXPECT_FALSE(w->changed());
}

TEST_F(OptionsWndTest, FlashSettersAreClampedAndUnknownNamesIgnored) {
    EXPECT_FALSE(SetOptionFromFlash("nosuch", 1));
    // Values from Flash are forced into each setting's own range: 1000 becomes 100 for a volume, 9
    // becomes 3 for the texture quality, and -5 becomes 1 for the sensitivity.
    EXPECT_TRUE(SetOptionFromFlash("musicvolume", 1000));
    EXPECT_EQ(St().levels[0], 100);
    EXPECT_TRUE(SetOptionFromFlash("texture", 9));
    EXPECT_EQ(St().textureQuality, 3);
    EXPECT_TRUE(SetOptionFromFlash("sensitivityx", -5));
    EXPECT_EQ(St().sensitivity[0], 1);
    // "window" takes the windowed state.
    St().fullScreen = 1;
    OptionsFlashCommand(nullptr, "window", "1");
    EXPECT_EQ(St().fullScreen, 0);
    // This number has 20 digits and does not fit even in 64 bits. It must still count as on,
    // instead of wrapping to some other value or being refused.
    OptionsFlashCommand(nullptr, "profanityfilter", "99999999999999999999");
    EXPECT_EQ(C().profanity, std::vector<bool>{true});
    int count = 0;
    const OptionSetter* table = OptionSetterTable(&count);
    // The count is asserted before the table is indexed, so that entry 20 is known to exist.
    ASSERT_EQ(count, 21);
    EXPECT_STREQ(table[0].name, "window");
    EXPECT_STREQ(table[20].name, "uisoundvolume");
}

TEST(OptionsBrowserCacheTest, DeletesTheCacheButNeverFollowsLinks) {
    namespace fs = std::filesystem;
    // The process id keeps test runs going on at the same time apart, and the removal below clears
    // what an earlier run with the same id may have left.
    const fs::path root = fs::temp_directory_path() / ("options_cache_" + std::to_string(::getpid()));
    fs::remove_all(root);
    const fs::path cache = root / "browser" / "v3dweb" / "Cache";
    fs::create_directories(cache / "sub");
    fs::create_directories(root / "keep");
    std::ofstream(root / "keep" / "precious.txt") << "x";
    std::ofstream(cache / "sub" / "page.html") << "y";
    // The link sits inside the cache but leads to a folder outside it. Deleting the cache must
    // remove the link itself and leave precious.txt alone.
    fs::create_directory_symlink(root / "keep", cache / "link");
    EXPECT_TRUE(OptionsWnd::ClearBrowserCache(root.string()));
    EXPECT_FALSE(fs::exists(cache));
    EXPECT_TRUE(fs::exists(root / "keep" / "precious.txt"));
    // Only the Cache folder goes; its parent stays in place.
    EXPECT_TRUE(fs::exists(root / "browser" / "v3dweb"));
    // A second call finds no cache and reports false, so true means that something was really
    // deleted.
    EXPECT_FALSE(OptionsWnd::ClearBrowserCache(root.string()));
    EXPECT_FALSE(OptionsWnd::ClearBrowserCache(""));
    fs::remove_all(root);
}

}  // namespace
