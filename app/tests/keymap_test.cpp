// Tests of KeyMap: the binding files, the binding rules, dispatch, the held test, saving and the key texts.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "app/input_actions.h"
#include "app/keymap.h"
#include "app/tests/key_codes.h"
#include "platform/os/temp_dir.h"
#include "platform/window/main_window.h"
#include "platform/window/window.h"
#include "tools/test_rows.h"

namespace {

// Virtual-key codes used below.
using keycodes::kA, keycodes::kD, keycodes::kE, keycodes::kQ, keycodes::kS, keycodes::kW, keycodes::kSpace;
// F1 to F10 have consecutive codes, so F10 is 0x70 + 9 = 0x79.
constexpr uint16_t kF1 = 0x70, kF10 = 0x79;
constexpr uint16_t kComma = 0xBC, kLeftArrow = 0x25, kCapsLock = 0x14, kRMouse = 2;
// Codes of the modifier keys themselves, to be fed to SetAsyncKeyState. A binding carries its
// modifiers as kKeyMod bits instead, so the two kinds of value cannot be swapped.
constexpr uint16_t kVkShift = 0x10, kVkControl = 0x11, kVkMenu = 0x12;

// Which handler ran, by the action it belongs to.
std::vector<int> g_fired;
// Each handler appends its action's id, so g_fired shows which handlers ran, how often and in
// which order.
void Fire1() {
    g_fired.push_back(1);
}
void Fire10() {
    g_fired.push_back(10);
}
void Fire20() {
    g_fired.push_back(20);
}
void Fire60() {
    g_fired.push_back(60);
}
void Fire63() {
    g_fired.push_back(63);
}

// A KeyMap with a handful of registered actions and files in a temporary folder.
class KeyMapTest : public ::testing::Test {
protected:
    // The fired list and the key state are globals that outlive a test, so both are cleared before
    // the map is used. No key is bound here: a test binds its own keys or loads them from a file.
    void SetUp() override {
        g_fired.clear();
        wnd::ClearAsyncKeyState();
        map_.RegisterAction(1, "Forward", "Movement", &Fire1, nullptr);
        // Backward has no handler on purpose: a later test checks that a press of its key is still
        // consumed.
        map_.RegisterAction(2, "Backward", "Movement", nullptr, nullptr);
        map_.RegisterAction(10, "Auto-Run", "Movement", &Fire10, nullptr);
        map_.RegisterAction(20, "Aim Mode", "Combat", &Fire20, nullptr);
        map_.RegisterAction(60, "Activate", "General", &Fire60, nullptr);
        map_.RegisterAction(63, "Zoom In", "General", &Fire63, nullptr);
        map_.SetUserKeymapPath(dir_ / "keymap.ini");
    }
    // Clears the keys again, so that a key left down by this test is not seen by a test that runs
    // without the fixture.
    void TearDown() override { wnd::ClearAsyncKeyState(); }

    // The last argument, true, makes the lines default bindings. They have to be loaded before the
    // user file, whose lines replace the defaults of their action.
    bool LoadDefaults(const std::string& text) {
        return map_.LoadKeymapFile(dir_.Write("default_keymap.ini", text).c_str(), nullptr, true);
    }
    // Writes the same file that SetUserKeymapPath names in SetUp, so a later SaveUserKeymap
    // replaces what was loaded here.
    bool LoadUser(const std::string& text) {
        return map_.LoadKeymapFile(dir_.Write("keymap.ini", text).c_str(), nullptr, false);
    }
    // Reads the bindings in index order and packs each key with its modifiers into one value.
    // Comparing the result with a vector therefore checks the count, the order and the modifiers
    // at once.
    std::vector<KeyBinding> Bindings(int32_t a) {
        std::vector<KeyBinding> out;
        for (int i = 0; i < map_.GetBindingCount(a); ++i) {
            uint16_t k = 0, c = 0;
            map_.GetBinding(a, i, &k, &c);
            out.push_back(MakeKeyBinding(k, c));
        }
        return out;
    }

    // Declared before map_ and so destroyed after it: the folder object outlives the map that was
    // given a path inside it.
    os::TempDir dir_{"keymap"};
    KeyMap map_;
};

TEST_F(KeyMapTest, DefaultFileBindsUpToTwoKeysPerAction) {
    // The load still succeeds with unknown keywords and key names in the text; such lines only
    // bind nothing.
    ASSERT_TRUE(
        LoadDefaults("[Keys]\r\n"
                     "# KEYMAP_JUMP=Space\r\n"
                     "; KEYMAP_JUMP=Space\r\n"
                     "KEYMAP_FORWARD=W,UpArrow\r\n"
                     "KEYMAP_BACKWARD=Shift+Ctrl+S\r\n"
                     "KEYMAP_AUTORUN=*Num Lock\r\n"
                     "KEYMAP_TOGGLEAIM=Q,E,F1\r\n"
                     "NOT_A_KEYWORD=A\r\n"
                     "KEYMAP_ACTIVATE=Bogus+Z,Alt+NoSuchKey\r\n"));
    // "W,UpArrow" is split at the comma, and the file's order is kept: W at index 0, UpArrow
    // (0x26) at index 1.
    EXPECT_EQ(Bindings(1), (std::vector<KeyBinding>{MakeKeyBinding(kW, 0), MakeKeyBinding(0x26, 0)}));
    EXPECT_EQ(Bindings(2), (std::vector<KeyBinding>{MakeKeyBinding(kS, kKeyModShift | kKeyModCtrl)}));
    // "*" before a key name is ignored.
    EXPECT_EQ(Bindings(10), (std::vector<KeyBinding>{MakeKeyBinding(0x90, 0)}));
    // The second comma stays inside the second half, which then names no key.
    EXPECT_EQ(Bindings(20), (std::vector<KeyBinding>{MakeKeyBinding(kQ, 0)}));
    // Unknown modifier or key names bind nothing; the comment and section lines bound nothing either.
    EXPECT_EQ(map_.GetBindingCount(60), 0);
    EXPECT_EQ(map_.GetBindingCount(9), 0);
    // The line with the unknown keyword left A free. 0 is the answer for a key that no action
    // owns.
    EXPECT_EQ(map_.GetActionForKey(kA, 0), 0);
    EXPECT_EQ(map_.GetDefaultBindingCount(1), 2);
    EXPECT_TRUE(map_.IsBindingDefault(1, 0));
}

TEST_F(KeyMapTest, MissingFileIsReportedAndLaterKeywordLineWins) {
    // An absent file gives false and leaves the map usable, as the load after it shows.
    EXPECT_FALSE(map_.LoadKeymapFile((dir_ / "absent.ini").c_str(), nullptr, true));
    // The second line replaces the first instead of adding to it: Forward ends with A alone, and W
    // has no owner.
    ASSERT_TRUE(LoadDefaults("KEYMAP_FORWARD=W\r\nKEYMAP_FORWARD=A\r\n"));
    EXPECT_EQ(Bindings(1), (std::vector<KeyBinding>{MakeKeyBinding(kA, 0)}));
    EXPECT_EQ(map_.GetActionForKey(kW, 0), 0);
}

TEST_F(KeyMapTest, BadLinesAreSkippedAndTheRestStillLoads) {
    // Three kinds of bad line follow: a keyword of 300 characters, a value of 300 characters and
    // an empty value. The good lines between and after them must still bind, including the last
    // one, which has no line end at all.
    std::string longWord(300, 'X');
    std::string longValue = "KEYMAP_BACKWARD=" + std::string(300, 'S') + "\r\n";
    // Bare LF line ends: an empty value must not swallow the next line.
    ASSERT_TRUE(
        LoadDefaults(longWord + "=W\r\n" + longValue + "KEYMAP_AUTORUN=\nKEYMAP_FORWARD=W\nKEYMAP_TOGGLEAIM=Q"));
    EXPECT_EQ(Bindings(1), (std::vector<KeyBinding>{MakeKeyBinding(kW, 0)}));
    EXPECT_EQ(Bindings(20), (std::vector<KeyBinding>{MakeKeyBinding(kQ, 0)}));
    // The overlong value of S characters is dropped whole. It is not cut down to something that
    // names the S key.
    EXPECT_EQ(map_.GetBindingCount(2), 0);
    EXPECT_EQ(map_.GetBindingCount(10), 0);
}

TEST_F(KeyMapTest, UserLineReplacesAllDefaultsOfItsAction) {
    // Three actions for three outcomes of the user file: Forward gets another key, Backward
    // repeats its default, and Auto-Run gets an empty value.
    ASSERT_TRUE(LoadDefaults("KEYMAP_FORWARD=W,UpArrow\r\nKEYMAP_BACKWARD=S\r\nKEYMAP_AUTORUN=Q\r\n"));
    ASSERT_TRUE(LoadUser("KEYMAP_FORWARD=E\r\nKEYMAP_BACKWARD=S\r\nKEYMAP_AUTORUN=\r\n"));
    EXPECT_EQ(Bindings(1), (std::vector<KeyBinding>{MakeKeyBinding(kE, 0)}));
    // UpArrow and W both go, although the user line names only one key: the line replaces the
    // action's whole list, not one index of it.
    EXPECT_EQ(map_.GetActionForKey(kW, 0), 0);
    EXPECT_TRUE(map_.HasUserBinding(1));
    // Naming one of the action's own defaults keeps it a default binding.
    EXPECT_EQ(Bindings(2), (std::vector<KeyBinding>{MakeKeyBinding(kS, 0)}));
    EXPECT_FALSE(map_.HasUserBinding(2));
    // S came in through the user file and still counts as a default in use, so the comparison is
    // by key and modifiers, not by the file that was read last.
    EXPECT_EQ(map_.CountDefaultBindingsInUse(2), 1);
    // An empty value clears the action.
    EXPECT_EQ(map_.GetBindingCount(10), 0);
    EXPECT_EQ(map_.GetActionForKey(kQ, 0), 0);
}

TEST_F(KeyMapTest, KeyMovesToItsNewOwnerButDefaultsNeverTakeUserKeys) {
    // A key with its modifiers belongs to one action at a time. Binding W to action 2 takes it
    // from action 1, whose count falls to 0, so no press can be answered by both.
    map_.BindUser(1, kW, 0);
    map_.BindUser(2, kW, 0);
    EXPECT_EQ(map_.GetActionForKey(kW, 0), 2);
    EXPECT_EQ(map_.GetBindingCount(1), 0);
    EXPECT_EQ(map_.GetBindingCount(2), 1);

    // The default does not take W from the user binding, but it is recorded: action 10 has no
    // active binding, while HasDefaultBinding knows W. The restore further down relies on that
    // record.
    map_.BindDefault(10, kW, 0);
    EXPECT_EQ(map_.GetActionForKey(kW, 0), 2);
    EXPECT_EQ(map_.GetBindingCount(10), 0);
    EXPECT_TRUE(map_.HasDefaultBinding(10, kW, 0));

    // Restoring defaults puts the default back once the user binding is gone.
    map_.UnbindKey(kW, 0);
    map_.RestoreActionDefaults(10);
    EXPECT_EQ(map_.GetActionForKey(kW, 0), 10);
    EXPECT_TRUE(map_.IsBindingDefault(10, 0));
}

// The key lookup and an action's list of bindings can differ. After UnbindUserKey the default W
// finds no action, yet action 1 still lists it; the user key S leaves both places.
TEST_F(KeyMapTest, UnbindUserKeyKeepsDefaultBindingsListed) {
    map_.BindDefault(1, kW, 0);
    map_.BindUser(2, kS, 0);
    map_.UnbindUserKey(kW, 0);
    map_.UnbindUserKey(kS, 0);
    EXPECT_EQ(map_.GetActionForKey(kW, 0), 0);
    EXPECT_EQ(map_.GetBindingCount(1), 1);
    EXPECT_EQ(map_.GetBindingCount(2), 0);
    // The restore makes W find action 1 again without listing it twice: the count stays at 1.
    map_.RestoreAllDefaults();
    EXPECT_EQ(map_.GetActionForKey(kW, 0), 1);
    EXPECT_EQ(map_.GetBindingCount(1), 1);
}

// One row: the modifiers that D is bound with, those held when it is pressed, and whether the
// handler must run. Both modifier fields are kKeyMod bits, with 0 for none.
struct DispatchCase {
    const char* name;
    uint16_t boundModifiers;
    uint16_t pressed;
    bool fires;
};

// Joins the fixture's map and handlers with one table row. Run expects g_fired to hold exactly one
// 1 or nothing, so SetUp has to have cleared the list for the row.
class KeyDispatchTest : public KeyMapTest, public testrows::WithRow<DispatchCase> {
public:
    void Run() {
        const DispatchCase& p = GetParam();
        map_.BindUser(1, kD, p.boundModifiers);
        // The return value and the fired list are checked separately, since DispatchKey also
        // returns true for an action without a handler.
        EXPECT_EQ(map_.DispatchKey(kD, p.pressed), p.fires);
        EXPECT_EQ(g_fired, p.fires ? std::vector<int>{1} : std::vector<int>{});
    }
};

// A press without an exact match can still fire a binding that shares a held modifier: Shift+Alt
// fires on Shift+Ctrl through Shift, while Alt shares nothing with Shift+Ctrl and stays silent. A
// binding without modifiers has none to share, so bare D does not fire while Shift is held.
const DispatchCase kKeyDispatchCases[] = {
    DispatchCase{"BareKeyBare", 0, 0, true},
    DispatchCase{"BareKeyWithShiftHeld", 0, kKeyModShift, false},
    DispatchCase{"ShiftKeyBare", kKeyModShift, 0, false},
    DispatchCase{"ShiftAltWithShiftCtrl", kKeyModShift | kKeyModAlt, kKeyModShift | kKeyModCtrl, true},
    DispatchCase{"ShiftWithShiftCtrl", kKeyModShift, kKeyModShift | kKeyModCtrl, true},
    DispatchCase{"AltWithShiftCtrl", kKeyModAlt, kKeyModShift | kKeyModCtrl, false},
    DispatchCase{"CtrlAltExact", kKeyModCtrl | kKeyModAlt, kKeyModCtrl | kKeyModAlt, true}};

// TEST uses the name only as a label. The class of the same name is handed to ForEachRow, which
// goes through the table.
TEST(KeyDispatchTest, FiresExactThenLowerCombinationsSharingAHeldModifier) {
    testrows::ForEachRow<KeyDispatchTest>(kKeyDispatchCases, testrows::kRowName);
}

// Pressing Shift+Ctrl+D could also reach the Shift binding through the shared modifier. The exact
// one wins and only one handler runs per press, which gives 10 and then 1.
TEST_F(KeyMapTest, DispatchPrefersTheExactCombination) {
    map_.BindUser(1, kD, kKeyModShift);
    map_.BindUser(10, kD, kKeyModShift | kKeyModCtrl);
    EXPECT_TRUE(map_.DispatchKey(kD, kKeyModShift | kKeyModCtrl));
    EXPECT_TRUE(map_.DispatchKey(kD, kKeyModShift));
    EXPECT_EQ(g_fired, (std::vector<int>{10, 1}));
}

// The result of DispatchKey says whether the press was consumed, not whether a handler ran. It is
// false for the unregistered id 7 and true for Backward, though g_fired stays empty in both cases.
TEST_F(KeyMapTest, UnregisteredOrHandlerlessActionsAreHandledDifferently) {
    // Id 7 has a keyword but no action: stored, held, passed over by dispatch.
    ASSERT_TRUE(LoadDefaults("KEYMAP_UP=D\r\nKEYMAP_BACKWARD=S\r\n"));
    EXPECT_EQ(map_.GetActionForKey(kD, 0), 7);
    EXPECT_FALSE(map_.DispatchKey(kD, 0));
    wnd::SetAsyncKeyState(kD, true);
    EXPECT_TRUE(map_.IsActionHeld(7, false));
    // A registered action without a handler consumes the press.
    EXPECT_TRUE(map_.DispatchKey(kS, 0));
    EXPECT_TRUE(g_fired.empty());
}

TEST_F(KeyMapTest, HeldTestIgnoresPrintableKeysWhileTyping) {
    // The second argument of IsActionHeld tells whether the player is typing. The keys are chosen
    // for it: W counts as printable, while the right mouse button (2) and Caps Lock (0x14) do not.
    map_.BindUser(1, kW, 0);
    map_.BindUser(1, kRMouse, 0);
    map_.BindUser(2, kF1, kKeyModCtrl);
    map_.BindUser(10, kCapsLock, 0);

    wnd::SetAsyncKeyState(kW, true);
    EXPECT_TRUE(map_.IsActionHeld(1, false));
    EXPECT_FALSE(map_.IsActionHeld(1, true));
    // W is still down and still ignored while typing; the second binding alone makes Forward held.
    // One binding that counts is enough.
    wnd::SetAsyncKeyState(kRMouse, true);
    EXPECT_TRUE(map_.IsActionHeld(1, true));

    // Ctrl+F1: F1's code 0x70 lies in the printable range, so it does not count while typing.
    wnd::SetAsyncKeyState(kF1, true);
    // F1 is down, but the binding also needs Ctrl, which is not.
    EXPECT_FALSE(map_.IsActionHeld(2, false));
    wnd::SetAsyncKeyState(kVkControl, true);
    wnd::SetAsyncKeyState(kVkShift, true);  // extra modifiers do not matter
    EXPECT_TRUE(map_.IsActionHeld(2, false));
    EXPECT_FALSE(map_.IsActionHeld(2, true));

    wnd::SetAsyncKeyState(kCapsLock, true);
    EXPECT_TRUE(map_.IsActionHeld(10, true));
    // Aim Mode has no binding here, so no key can hold it.
    EXPECT_FALSE(map_.IsActionHeld(20, false));
}

// IsActionKeyDown is given no map and still answers for the fixture's map_, whose binding and
// pressed key must pass the gate first.
TEST_F(KeyMapTest, GateStopsHeldActionsAndModifierKeys) {
    map_.BindUser(1, kRMouse, 0);
    wnd::SetAsyncKeyState(kRMouse, true);
    wnd::SetAsyncKeyState(kVkMenu, true);
    // Set before the first checks: the expected Alt belongs to an active main window, and once the
    // window is inactive the modifiers read as 0 although Alt is still down.
    wnd::MainWindow().active = true;
    EXPECT_TRUE(IsActionKeyDown(1));
    EXPECT_EQ(wnd::GetModifierKeys(), kKeyModAlt);

    // Static, so that the two lambdas, which capture nothing, can read the flags and see each
    // later change.
    static bool capture = false, active = true;
    ActionKeyGate gate;
    gate.isKeyCaptureActive = [] { return capture; };
    gate.isMainWindowActive = [] { return active; };
    SetActionKeyGate(gate);
    // The two conditions are tried one at a time. First capture is on while the window counts as
    // active, then capture is off and the window is inactive; each alone must stop the action.
    capture = true;
    EXPECT_FALSE(IsActionKeyDown(1));
    capture = false;
    active = false;
    wnd::MainWindow().active = false;
    EXPECT_FALSE(IsActionKeyDown(1));
    EXPECT_EQ(wnd::GetModifierKeys(), 0);
    // The gate is global. Without this reset, later tests would still be answered by the lambdas
    // of this one.
    SetActionKeyGate(ActionKeyGate{});
}

// A key pressed and released between two slow frames is held for the frame that reads it (for the shortest tap's
// time), and for no later frame.
TEST_F(KeyMapTest, AKeyTappedBetweenTwoFramesIsHeldForOneFrame) {
    map_.BindUser(1, kW, 0);
    // Ends the frame before the tap, so that press and release both fall into one fresh frame.
    wnd::EndKeyFrame();
    wnd::SetAsyncKeyState(kW, true);
    wnd::SetAsyncKeyState(kW, false);
    EXPECT_TRUE(map_.IsActionHeld(1, false));
    EXPECT_FALSE(map_.IsActionHeld(1, true)) << "typed, not held";
    // With 0.4 passed in, the tap counts for kShortestKeyTapSeconds and not for the full 0.4.
    // After the next EndKeyFrame the time is exactly 0.
    EXPECT_NEAR(map_.ActionHeldSeconds(1, false, 0.4), wnd::kShortestKeyTapSeconds, 1e-9);
    wnd::EndKeyFrame();
    EXPECT_FALSE(map_.IsActionHeld(1, false));
    EXPECT_EQ(map_.ActionHeldSeconds(1, false, 0.4), 0.0);
}

TEST_F(KeyMapTest, SaveWritesOnlyWhatDiffersFromTheDefaults) {
    ASSERT_TRUE(
        LoadDefaults("KEYMAP_FORWARD=W\r\nKEYMAP_BACKWARD=S\r\nKEYMAP_AUTORUN=Q\r\nKEYMAP_ACTIVATE=E\r\nKEYMAP_"
                     "IPROFCURSORSELECT=A\r\n"));
    // Backward now differs from its default S, and Auto-Run is emptied, which also frees Q for the
    // binding of action 85 below.
    ASSERT_TRUE(LoadUser("KEYMAP_BACKWARD=Shift+Ctrl+Comma,D\r\nKEYMAP_AUTORUN=\r\n"));
    map_.BindUser(20, kF10, kKeyModAlt);
    // Forward keeps its default and gains a key: holding every default, it is not written.
    map_.BindUser(1, kF1, kKeyModShift);
    map_.BindUser(50, kF1, 0);  // Achievements has no keyword: never written
    // Cleared first, so that Q becomes its only binding, as the last expected line shows.
    map_.UnbindAction(85);
    map_.BindUser(85, kQ, 0);
    map_.AddModifierVariants();  // Activate gets Shift+E; still not written
    ASSERT_TRUE(map_.SaveUserKeymap());
    // The lines come in order of action id: 2, 10, 20, 85. Auto-Run's empty line has to be
    // written, since without it the next load would bring back its default Q.
    EXPECT_EQ(dir_.Read("keymap.ini"),
              "KEYMAP_BACKWARD=Shift+Ctrl+Comma,D\r\n"
              "KEYMAP_AUTORUN=\r\n"
              "KEYMAP_TOGGLEAIM=Alt+F10\r\n"
              "KEYMAP_IPROFCURSOREXPAND=Q\r\n");

    // What was saved reads back to the same bindings.
    KeyMap* reloaded = new KeyMap();
    // No actions are registered in this map. The files still load, because bindings are stored by
    // keyword and do not need a registered action.
    reloaded->SetUserKeymapPath(dir_ / "keymap.ini");
    reloaded->LoadKeymapFile((dir_ / "default_keymap.ini").c_str(), nullptr, true);
    reloaded->LoadKeymapFile((dir_ / "keymap.ini").c_str(), nullptr, false);
    // Only the default W comes back: Forward's line was not written, so the added Shift+F1 is not
    // in the file.
    EXPECT_EQ(reloaded->GetBindingCount(1), 1);
    for (int32_t a : {2, 10, 20, 85}) {
        EXPECT_EQ(reloaded->GetBindingCount(a), map_.GetBindingCount(a)) << a;
        for (int i = 0; i < map_.GetBindingCount(a); ++i) {
            uint16_t k1 = 0, c1 = 0, k2 = 0, c2 = 0;
            map_.GetBinding(a, i, &k1, &c1);
            reloaded->GetBinding(a, i, &k2, &c2);
            EXPECT_EQ(MakeKeyBinding(k1, c1), MakeKeyBinding(k2, c2)) << a;
        }
    }
    delete reloaded;
}

TEST_F(KeyMapTest, SaveFailsWhenTheFileCannotBeCreated) {
    map_.BindUser(1, kW, 0);
    // Neither folder exists. Saving does not create them, and reports failure through its result.
    map_.SetUserKeymapPath(dir_ / "missing/folder/keymap.ini");
    EXPECT_FALSE(map_.SaveUserKeymap());
}

TEST_F(KeyMapTest, StartUpAddsModifierVariantsThatFireWithTheExtraModifier) {
    // StartUp is given no folder, so the files lie where it looks for them relative to the working
    // directory: the defaults at the top, the user's file under Settings.
    dir_.Write("default_keymap.ini", "KEYMAP_ACTIVATE=E\r\nKEYMAP_ZOOMINCAM=WheelUp\r\nKEYMAP_FORWARD=W\r\n");
    dir_.Write("Settings/keymap.ini", "KEYMAP_FORWARD=A\r\n");
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    KeyMap* map = new KeyMap();
    map->StartUp(nullptr);
    // The old directory is restored before the checks, so a failing check cannot leave the rest of
    // the process in the temporary folder.
    ASSERT_EQ(chdir(cwd), 0);

    // The file binds only bare E and bare WheelUp. Their Shift and Alt combinations were added by
    // StartUp, and only for some actions: Forward's W gets no Shift variant.
    EXPECT_EQ(map->GetActionForKey(kE, kKeyModShift), 60);
    EXPECT_EQ(map->GetActionForKey(kKeyWheelUp, kKeyModAlt), 63);
    EXPECT_EQ(map->GetActionForKey(kW, kKeyModShift), 0);
    EXPECT_EQ(map->GetActionForKey(kA, 0), 1);
    // StartUp registers the actions itself; this map got none of the fixture's registrations.
    EXPECT_EQ(map->GetActionName(69), "Free Camera");
    EXPECT_EQ(map->GetActionForKey(kW, 0), 0);
    // Activate fires with Shift held; Forward, bound without modifiers, does not.
    EXPECT_TRUE(map->DispatchKey(kE, kKeyModShift));
    EXPECT_FALSE(map->DispatchKey(kA, kKeyModShift));
    delete map;
}

TEST_F(KeyMapTest, FirstRegistrationWinsAndNullConditionIsAlwaysListed) {
    // The second registration is ignored as a whole. Had its condition been taken, action 1 would
    // no longer be listed, and had its handler been taken, the press below would record 10 instead
    // of 1.
    map_.RegisterAction(1, "Other", "Other", &Fire10, [](int32_t) { return false; });
    char name[64], category[64];
    ASSERT_TRUE(map_.GetActionInfo(1, name, category));
    EXPECT_STREQ(name, "Forward");
    EXPECT_STREQ(category, "Movement");
    EXPECT_TRUE(map_.IsActionListed(1));
    map_.BindUser(1, kW, 0);
    map_.DispatchKey(kW, 0);
    EXPECT_EQ(g_fired, std::vector<int>{1});
    EXPECT_FALSE(map_.GetActionInfo(999, name, category));
    EXPECT_STREQ(name, "");
    // An empty name is allowed, so callers must tell an unknown id by the result of GetActionInfo
    // and not by an empty text.
    map_.RegisterAction(30, "", "", nullptr, nullptr);
    EXPECT_TRUE(map_.GetActionInfo(30, name, category));
    EXPECT_STREQ(name, "");
}

struct AbbreviationCase {
    const char* name;
    const char* expected;
};

// In these rows a single word shrinks to three letters, and two words become the first capital,
// the second capital and the last letter: "PageUp" gives P, U, p. A digit or mark is kept, as in
// "NumPad 1" to "NP1", and "F10" is short enough to stay.
const AbbreviationCase kAbbreviationCases[] = {
    AbbreviationCase{"Space", "Spc"},     AbbreviationCase{"Enter", "Ent"},    AbbreviationCase{"PageUp", "PUp"},
    AbbreviationCase{"NumPad 1", "NP1"},  AbbreviationCase{"NumPad *", "NP*"}, AbbreviationCase{"Caps Lock", "CLk"},
    AbbreviationCase{"LeftArrow", "LAw"}, AbbreviationCase{"Mouse4", "M4"},    AbbreviationCase{"WheelUp", "WUp"},
    AbbreviationCase{"F10", "F10"}};

// AbbreviateKeyName is static, so this test needs neither the fixture nor a KeyMap.
TEST(AbbreviateTest, KeepsMarksAndConsonants) {
    for (const AbbreviationCase& c : kAbbreviationCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KeyMap::AbbreviateKeyName(c.name), c.expected);
    }
}

TEST_F(KeyMapTest, BindingTextsLongAndShort) {
    EXPECT_EQ(map_.GetBindingText(kComma, kKeyModShift | kKeyModCtrl), "Shift+Ctrl+Comma");
    EXPECT_EQ(map_.GetBindingText(kF10, kKeyModShift | kKeyModCtrl | kKeyModAlt), "Shift+Ctrl+Alt+F10");
    // The modifier's short form depends on the room left. With the two characters of F1 it stays
    // "Alt", with the three of F10 it shrinks to "A", and two modifiers shrink to one letter each
    // even before a single W.
    EXPECT_EQ(map_.GetShortBindingText(kF10, kKeyModAlt), "A+F10");
    EXPECT_EQ(map_.GetShortBindingText(kComma, kKeyModShift), "Sft+,");
    EXPECT_EQ(map_.GetShortBindingText(kW, kKeyModShift | kKeyModCtrl), "S+C+W");
    EXPECT_EQ(map_.GetShortBindingText(kF10, kKeyModCtrl), "C+F10");
    EXPECT_EQ(map_.GetShortBindingText(kF1, kKeyModAlt), "Alt+F1");
    EXPECT_EQ(map_.GetShortBindingText(kSpace, 0), "Spc");
    EXPECT_EQ(map_.GetKeyShortName(0xDE), "\"");
    // A code without a name gives an empty text, not a placeholder.
    EXPECT_EQ(map_.GetKeyShortName(0xFF), "");
    EXPECT_EQ(map_.GetKeyName(0xA7), "Broswer Forward");

    char buffer[32];
    // Without a binding the result is false and the buffer is emptied, so the caller never shows
    // an old text.
    EXPECT_FALSE(map_.GetKeyText(1, buffer, sizeof(buffer)));
    EXPECT_STREQ(buffer, "");
    map_.BindUser(1, kLeftArrow, kKeyModShift);
    // "Shift+LeftArrow" has to fit into 8 bytes: seven characters and the terminating zero.
    ASSERT_TRUE(map_.GetKeyText(1, buffer, 8));
    EXPECT_STREQ(buffer, "Shift+L");  // cut to size - 1
    // This call takes no size, so the caller must provide a buffer large enough for the short
    // text.
    ASSERT_TRUE(map_.GetShortKeyText(1, buffer));
    EXPECT_STREQ(buffer, "S+LAw");
}

// Before the start-up has made the key map, the key queries answer "nothing" and make none: a map made by a query
// would stay behind and answer for the one built later.
TEST(KeyQueriesTest, QueriesBeforeTheKeyMapExistsMakeNone) {
    // Holds only while no KeyMap is alive. The fixture's map goes with its test, and the maps made
    // with new are deleted, so a test that leaves one behind would fail here.
    ASSERT_FALSE(KeyMap::Exists());
    // Starts non-empty, so that the empty text checked below must have been written by the
    // queries.
    char buffer[32] = "x";
    EXPECT_FALSE(IsActionKeyDown(1));
    EXPECT_FALSE(DispatchActionKey(kW, 0));
    EXPECT_FALSE(GetActionKeyText(1, buffer, sizeof(buffer)));
    EXPECT_FALSE(GetActionShortKeyText(buffer, 1));
    EXPECT_STREQ(buffer, "");
    EXPECT_FALSE(IsGameMasterOrUserBound(100));  // the physics rows' listing asks for a user binding
    EXPECT_FALSE(KeyMap::Exists());
}

TEST_F(KeyMapTest, ShortKeyTextIsCutToTheActionBarWidth) {
    // The full text has 7 glyphs of 6 pixels, 42 in all. Five take 30 and fit into 34, six would
    // take 36, so "Aw" is cut off.
    map_.BindUser(1, kLeftArrow, kKeyModShift | kKeyModCtrl);  // "S+C+LAw"
    SetKeyTextGlyphWidth([](unsigned char) { return 6; });     // five glyphs fit in 34 pixels, six do not
    char buffer[16];
    EXPECT_TRUE(GetActionShortKeyText(buffer, 1));
    EXPECT_STREQ(buffer, "S+C+L");
    // Without a width function the text is not cut. The setting is global, so this also clears it
    // for later tests.
    SetKeyTextGlyphWidth(nullptr);
    EXPECT_TRUE(GetActionShortKeyText(buffer, 1));
    EXPECT_STREQ(buffer, "S+C+LAw");
}

}  // namespace
