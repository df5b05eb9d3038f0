// The character selection against recorded application steps: the offline samples, a character list played at
// once, the lineup after a frame, deletion through the typed confirmation and the layout file rule, creation,
// and the status lines.
#include "ui/lobby/char_select_screen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "gui/glyph_message.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/message_box.h"
#include "platform/os/path.h"
#include "gui/widgets/edit.h"
#include "platform/movie/movie.h"
#include "ui/lobby/appearance_config.h"
#include "ui/lobby/char_select_services.h"
#include "ui/lobby/head_panel.h"
#include "ui/lobby/lobby_character.h"
#include "ui/lobby/tests/lobby_fixture.h"

namespace {

using lobby::CharSelectView;
using namespace lobbytest;

// A record as the application hands it over.
struct StoredSlot {
    // Appearance data stays inside the record, because the view that the application's reader
    // fills borrows these arrays instead of copying them.
    int32_t model;
    std::string name;
    uint8_t look[40] = {};
    uint8_t layers[26] = {};
    int32_t boltOns[32] = {};
    int32_t tints[32] = {};
};

// Shared state between a test and the action hooks. The hooks append what the screen asked for to
// calls, and read the other fields as the application's answers, so a test steers the screen by
// changing them, mostly before Open.
struct Seen {
    std::vector<std::string> calls;
    int slots = 6;
    int lastPlayed = -1;
    bool pending = false;
    std::string guild = "Iron Wolves";
};
// The hooks are lambdas without captures, so they can't hold a reference to the fixture; a
// function-local static is reachable from them and from the test body alike. SetUp assigns a fresh
// Seen, which keeps one test's log out of the next.
Seen& S() {
    static Seen seen;
    return seen;
}

class CharSelectTest : public LobbyTest {
protected:
    // The tables are reset before the hooks go in, so the screen sees just the hooks set here plus
    // those a test adds itself. Tests that need another answer change S() or replace a hook after
    // this has run.
    void SetUp() override {
        LobbyTest::SetUp();
        S() = Seen();
        lobby::ResetCharSelectTables();
        lobby::CharSelectActions& a = lobby::CharSelectActionTable();
        // Fills the view with pointers into the StoredSlot: name is the string's own buffer and
        // the four arrays are borrowed. The record must therefore stay at its address, with its
        // name unchanged, as long as the screen may read it.
        a.readRecord = [](const void* p, lobby::SlotRecordView* out) {
            const auto* r = static_cast<const StoredSlot*>(p);
            out->model = r->model;
            out->name = r->name.c_str();
            out->appearance = r->look;
            out->bodyLayers = r->layers;
            out->boltOns = r->boltOns;
            out->tints = r->tints;
            return true;
        };
        a.slotCount = [] { return S().slots; };
        a.lastPlayedSlot = [] { return S().lastPlayed; };
        a.requestPending = [] { return S().pending; };
        // Marks the request as pending, as an application waiting for the server would. Nothing in
        // the hooks clears the flag again, so a second Play in the same test runs into
        // requestPending.
        a.submitChoice = [](const char* name) {
            S().calls.push_back(std::string("play ") + name);
            S().pending = true;
        };
        a.playOffline = [](int slot) { S().calls.push_back("offline " + std::to_string(slot)); };
        a.sendDelete = [](const char* name) { S().calls.push_back(std::string("93 ") + name); };
        // A null character means that the slot is being emptied and is logged as "empty";
        // otherwise the name follows the slot, as in "record 0 Nova".
        a.storeRecord = [](int slot, const lobby::LobbyCharacter* c) {
            S().calls.push_back("record " + std::to_string(slot) + (c ? " " + c->name : " empty"));
        };
        // Knows three texts and answers null for other ids, which is how the tests reach the
        // screen's "Unknown String" fallback. The %s in 259 is left for the screen to fill with
        // the guild name.
        a.stringResource = [](int id) -> const char* {
            switch (id) {
                case 251: return "You are about to permanently delete this character. If you are sure, press 'Confirm'.";
                case 253: return "Your character has failed to load";
                case 259: return "You must first disband your %s or select a new leader before deleting this character.";
                default: return nullptr;
            }
        };
        // The returned pointer belongs to the static Seen, so it outlives the call and holds until
        // guild is assigned again.
        a.setting = [](const char* key) -> const char* {
            return std::string(key) == "Guild Name" ? S().guild.c_str() : nullptr;
        };
        // Online is the starting state of these tests; the offline test has to switch it off
        // before Open, since the screen puts in its samples while opening.
        Recorded().online = true;
    }
    // Hooks go before the base fixture is torn down, so that stubs set by one test, such as the
    // flat projection, are not left for the next one.
    void TearDown() override {
        lobby::ResetCharSelectTables();
        LobbyTest::TearDown();
    }

    // Shows the screen and takes it through the application's opening steps in order: enter the
    // selection, then refresh the list. Online the slots are still empty afterwards, and a test
    // hands over its records with AddCharacter.
    CharSelectView* Open() {
        auto* screen = Show<CharSelectView>(LobbyScreenKind::kCharSelect);
        screen->EnterSelection();
        screen->RefreshCharacterList();
        return screen;
    }
    bool Enabled(CharSelectView* s, int32_t id) { return Glyph::TestFlag(s->Control(id), GF_ENABLED) != 0; }
    bool Visible(CharSelectView* s, int32_t id) { return Glyph::IsVisible(s->Control(id)) != 0; }

    // The screen keeps the address of each record, as CharacterRecord shows. Growing the vector
    // after AddCharacter could move the elements and leave those addresses dangling, so the tests
    // bring it to its full size first.
    std::vector<StoredSlot> records_;
};

// Needs no records: offline the screen supplies two characters of its own. The test then follows
// them through the footer layout, playing with Enter and the release of the scene.
TEST_F(CharSelectTest, OfflineShowsTwoSamplesWithTheFirstSelected) {
    Recorded().online = false;
    CharSelectView* s = Open();
    ASSERT_NE(s->Character(0), nullptr);
    ASSERT_NE(s->Character(1), nullptr);
    EXPECT_EQ(s->Character(0)->name, "Male");
    EXPECT_EQ(s->Character(1)->model, lobby::kFemaleModel);
    EXPECT_EQ(s->selectedSlot, 0);
    EXPECT_TRUE(Enabled(s, lobby::kPlayButton));
    EXPECT_TRUE(Visible(s, lobby::kBackButton));
    EXPECT_FALSE(Visible(s, lobby::kExitButton));
    EXPECT_EQ(s->ready, 1);
    // The skin has no "cr_" pictures: every footer button still has the footer's size (the play picture's
    // stand-in width 122) at its place, so that a click reaches it.
    const int32_t w = s->root->width, h = s->root->height;
    // Expected left edges, with 60 as margin and gap. Delete and Create lie on either side of the
    // middle, and just their gap scales with the width: at 1024 they start at 330 and 572, at 800
    // at 231 and 446 after the cast cuts the fraction. Confirm leaves room for two buttons and two
    // gaps, so at 1024 it starts at 660, left of Cancel at 842. Back shares its place with Exit,
    // and Play with Cancel.
    const struct {
        int32_t id, x;
    } footer[] = {{lobby::kBackButton, 60},
                  {lobby::kExitButton, 60},
                  {lobby::kDeleteButton, static_cast<int32_t>(w / 2 - 122 - 60 * (w / 1024.0))},
                  {lobby::kCreateButton, static_cast<int32_t>(w / 2 + 60 * (w / 1024.0))},
                  {lobby::kPlayButton, w - 122 - 60},
                  {lobby::kConfirmButton, w - 2 * 122 - 120},
                  {lobby::kCancelButton, w - 122 - 60}};
    for (const auto& f : footer) {
        SCOPED_TRACE(f.id);
        const Glyph* b = s->Control(f.id);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->x, f.x);
        // With a height of 40, a top edge 55 above the bottom leaves 15 pixels below the buttons.
        EXPECT_EQ(b->y, h - 55);
        EXPECT_EQ(b->width, 122);
        EXPECT_EQ(b->height, 40);
    }
    // Key 13 is Enter and plays the selected slot. Offline this reaches playOffline with the slot
    // number instead of submitChoice with a name.
    s->OnKey(13, false);
    EXPECT_EQ(S().calls, (std::vector<std::string>{"offline 0"}));

    // Entering the world deletes what the scene owns, with the characters.
    struct Tree final : LockedObject {
        ~Tree() override { S().calls.push_back("tree deleted"); }
    };
    // Add hands the object over to the screen, so the test must not delete it. Its destructor
    // writes to the log, which makes the deletion inside ReleaseScene visible.
    ASSERT_TRUE(s->OwnedObjects().Add("tree", new Tree));
    s->ReleaseScene(nullptr);
    EXPECT_EQ(s->OwnedObjects().Count(), 0);
    EXPECT_EQ(s->Character(0), nullptr);
    EXPECT_EQ(S().calls.back(), "tree deleted");
}

// Slot 4 is named as last played before the screen opens, so the selection has to end there
// although slots 0 to 3 are filled earlier.
TEST_F(CharSelectTest, SixCharactersStandAtTheirLineupPointsAndTheLastPlayedIsSelected) {
    records_.resize(6);
    S().lastPlayed = 4;
    CharSelectView* s = Open();
    // Create is still off right after opening online, before a character has arrived. Once the
    // loop has filled all six slots it must stay off, now because there is no free slot.
    EXPECT_FALSE(Enabled(s, lobby::kCreateButton));
    for (int i = 0; i < 6; ++i) {
        records_[i].model = i % 2 ? lobby::kFemaleModel : lobby::kMaleModel;
        records_[i].name = "Hero" + std::to_string(i);
        s->AddCharacter(i, &records_[i]);
    }
    s->AddCharacter(2, &records_[2]);  // occupied: refused
    EXPECT_EQ(s->CharacterRecord(2), &records_[2]);
    EXPECT_EQ(s->selectedSlot, 4);
    EXPECT_FALSE(Enabled(s, lobby::kCreateButton));
    // The lineup points are read after a frame, since Update is what puts the characters in place.
    s->Update(0.016f);
    // The expected points come from the screen's own lineup functions with the default view, six
    // slots and no slot singled out. This checks that slot i gets offset i on the right circle;
    // the click test below works out one position in plain numbers.
    const lobby::LineupCircle circle = lobby::LineupCircleFor(6, false);
    for (int i = 0; i < 6; ++i) {
        const lobby::LineupSpot spot = lobby::LineupPlace(lobby::kDefaultViewX, lobby::kDefaultViewY,
                                                          lobby::kDefaultViewHeading, circle,
                                                          lobby::LineupOffset(i, 6, false, lobby::kNoSlot));
        EXPECT_DOUBLE_EQ(s->Character(i)->x, spot.x) << i;
        EXPECT_DOUBLE_EQ(s->Character(i)->y, spot.y) << i;
    }
    // Zoom stops at the six-slot limit and at 0.
    s->OnWheel(1000);
    EXPECT_EQ(s->zoomTarget, 400);
    s->OnWheel(-1000);
    EXPECT_EQ(s->zoomTarget, 0);
}

// A flat stand-in projection: screen x follows world x (1000 at the anchor), screen y the height (feet at 500).
bool FlatProjection(double x, double, double z, int32_t* sx, int32_t* sy) {
    *sx = static_cast<int32_t>(std::lround(x - lobby::kDefaultViewX)) + 1000;
    *sy = 500 - static_cast<int32_t>(std::lround(z));
    return true;
}

// Its pick ray: straight along +y through the screen point's world x and height.
bool FlatPickRay(int32_t x, int32_t y, double origin[3], double direction[3]) {
    origin[0] = lobby::kDefaultViewX + x - 1000;
    // Starts far in front of the lineup, whose circle has a radius of just 525, so the ray meets
    // the bodies on its way along +y. Screen point (1050, 420) gives a ray 50 right of the anchor
    // at height 80, the reverse of FlatProjection.
    origin[1] = lobby::kDefaultViewY - 100000;
    origin[2] = 500 - y;
    direction[0] = direction[2] = 0;
    direction[1] = 1;
    return true;
}

// The cursor hooks write to the same log as the other calls, so the order of hiding, centring and
// showing can be compared as one list. Projection and pick ray are replaced as a pair, which makes
// the screen positions computable by hand.
TEST_F(CharSelectTest, ClickSelectsAPressedCharacterIsDraggedWithTheHiddenPointerAndCtrlYRunsTheDebugAction) {
    records_.resize(6);
    S().lastPlayed = 0;
    lobby::CharSelectSceneTable().project = FlatProjection;
    lobby::CharSelectSceneTable().pickRay = FlatPickRay;
    lobby::CharSelectActions& a = lobby::CharSelectActionTable();
    a.showCursor = [](bool show) { S().calls.push_back(show ? "show" : "hide"); };
    a.moveCursor = [](int32_t x, int32_t y) {
        S().calls.push_back("move " + std::to_string(x) + "," + std::to_string(y));
    };
    a.setCursor = [](int index, int32_t hx, int32_t hy) {
        S().calls.push_back("cursor " + std::to_string(index) + " " + std::to_string(hx) + "," + std::to_string(hy));
    };
    a.debugKey = [] { S().calls.push_back("debug"); };
    CharSelectView* s = Open();
    for (int i = 0; i < 6; ++i) {
        records_[i].model = lobby::kMaleModel;
        records_[i].name = "Hero" + std::to_string(i);
        s->AddCharacter(i, &records_[i]);
    }
    // A frame has to run before the first click, because the bodies reach their lineup points in
    // Update.
    s->Update(0.016f);
    ASSERT_EQ(s->selectedSlot, 0);
    // Slot 1 stands at k = 1 on the six-slot circle: angle 95 + 800 + 1750 tenths, radius 525.
    const double pi = std::acos(-1.0);
    // The angle is 2645 tenths, or 264.5 degrees, with a cosine of about -0.0958. Times -525 that
    // is 50.3, which rounds to 50, so the body stands at screen x 1050.
    const int32_t x1 = 1000 + static_cast<int32_t>(std::lround(-525 * std::cos((95 + 800 + 1750) * pi / 1800)));
    ASSERT_EQ(x1, 1050);

    // A click on it selects it; the pointer resting on the selected body turns into cursor 8, once.
    s->OnPointerDown(x1, 420, false);
    s->OnPointerUp();
    EXPECT_EQ(s->selectedSlot, 1);
    s->OnPointerMove(x1 + 5, 430, false);
    s->Update(0.016f);
    s->Update(0.016f);

    // Pressed on the selected body for more than half a second: drag mode hides the pointer and centres it; each move
    // from the centre turns the body by 2 dx and zooms by dy / -5, and re-centres.
    S().calls.clear();
    // Taken before the press, because the drag is checked as a change from this heading.
    const double heading = s->Character(1)->heading;
    s->OnPointerDown(x1, 420, false);
    // One step of 0.3 s is still below the half second; the second makes 0.6 s and starts the
    // drag. The button stays down throughout, as a release in between would make this a click.
    s->Update(0.3f);
    s->Update(0.3f);
    const int32_t cx = s->root->width / 2, cy = s->root->height / 2;
    // In drag mode positions count from the window's centre, not from the point pressed. Ten
    // pixels right turn the body by 20 tenths, or 2 degrees, and 50 pixels up zoom by -50 / -5 =
    // 10.
    s->OnPointerMove(cx + 10, cy - 50, false);
    // The expected heading is wrapped as well, since adding 20 tenths may carry it past a full
    // turn.
    EXPECT_DOUBLE_EQ(s->Character(1)->heading, lobby::WrapTenths(heading + 20));
    EXPECT_EQ(s->zoomTarget, 10);
    s->OnPointerUp();
    const std::string centre = "move " + std::to_string(cx) + "," + std::to_string(cy);
    // The centre appears twice: once when the drag starts and once after the move, so that the
    // next move is again measured from the centre. The pointer is shown again on release.
    EXPECT_EQ(S().calls, (std::vector<std::string>{"cursor 0 0,0", "hide", centre, centre, "show"}));

    // Ctrl+Y through the view's key message runs the debug action; Y alone does nothing.
    S().calls.clear();
    // The two messages differ in the last argument alone: 0 for no modifier, 2 for Ctrl. They go
    // through the root's message handler, so the path from the view to the hook is tested too.
    GlyphMessage y = MakeMessage(34, 0, 'Y', 0, 0);
    Glyph::HandleMessage(s->root, &y);
    GlyphMessage ctrlY = MakeMessage(34, 0, 'Y', 0, 2);
    Glyph::HandleMessage(s->root, &ctrlY);
    EXPECT_EQ(S().calls, (std::vector<std::string>{"debug"}));
}

// Follows one request to its failure: ChooseCharacter submits it and switches the screen and the
// Play button off, a second Play adds nothing, and the failed result gives the button back.
TEST_F(CharSelectTest, OneSlotWithOneCharacterPlaysIt) {
    S().slots = 1;
    records_.push_back({lobby::kMaleModel, "Solo"});
    CharSelectView* s = Open();
    s->AddCharacter(0, &records_[0]);
    S().lastPlayed = 0;
    s->SelectSlot(0);
    s->ChooseCharacter();
    EXPECT_FALSE(s->active);
    EXPECT_EQ(S().calls, (std::vector<std::string>{"play Solo"}));
    EXPECT_FALSE(Enabled(s, lobby::kPlayButton));
    s->Play();  // the request is pending
    EXPECT_EQ(S().calls.size(), 1u);
    // A negative result is a failure. The stub still reports the request as pending here, so it is
    // the result itself that turns Play on again and brings up text 253.
    s->OnEnterGameResult(-1);
    EXPECT_TRUE(Enabled(s, lobby::kPlayButton));
    EXPECT_EQ(s->StatusText(), "Your character has failed to load");
}

// With all slots empty, SetMode(0) goes straight to creation and puts a provisional character into
// slot 0. No movie hook is set, so Confirm stays hidden.
TEST_F(CharSelectTest, NoCharacterStartsTheCreation) {
    CharSelectView* s = Open();
    // Online the button is off after opening, so the test allows creation itself before starting
    // it.
    s->EnableCreateButton();
    s->SetMode(0);
    EXPECT_EQ(s->CreationSlot(), 0);
    ASSERT_NE(s->Character(0), nullptr);
    EXPECT_EQ(s->Character(0)->appearance[1], 1);
    EXPECT_EQ(s->zoomTarget, 300);
    // Creation has its own zoom limit, 325 against the 400 of the six-slot lineup, and starts near
    // it at 300.
    EXPECT_EQ(s->GetMaxZoom(), 325);
    EXPECT_TRUE(Visible(s, lobby::kCancelButton));
    EXPECT_FALSE(Visible(s, lobby::kConfirmButton));  // no creator movie
    EXPECT_FALSE(Visible(s, lobby::kPlayButton));
    s->OnKey(13, false);  // Enter does not play during a creation
    EXPECT_TRUE(S().calls.empty());
    // Stands for the server's acceptance: the provisional character gets its name, is handed to
    // storeRecord, and the creation slot goes back to -1, which brings Play back.
    s->OnCharacterCreated("Nova");
    EXPECT_EQ(s->CreationSlot(), -1);
    EXPECT_EQ(s->Character(0)->name, "Nova");
    EXPECT_EQ(S().calls, (std::vector<std::string>{"record 0 Nova"}));
    EXPECT_TRUE(Visible(s, lobby::kPlayButton));
}

class CharSelectDeleteTest : public CharSelectTest {
protected:
    // Stores all records before the first AddCharacter, so their addresses hold. The first name is
    // then selected explicitly, and it is the one ConfirmDelete acts on; UpdateButtons brings the
    // footer in line with that selection.
    CharSelectView* OpenWith(std::vector<std::string> names) {
        for (const std::string& n : names)
            records_.push_back({lobby::kMaleModel, n});
        CharSelectView* s = Open();
        for (size_t i = 0; i < records_.size(); ++i)
            s->AddCharacter(static_cast<int>(i), &records_[i]);
        s->SelectSlot(0);
        s->UpdateButtons();
        return s;
    }
    // Deletes the selected character through the dialog: typed word, then Yes when pressYes.
    void ConfirmDelete(CharSelectView* s, const char* typed, bool pressYes = true) {
        // An ASSERT in this helper leaves just the helper, so the calling test goes on after a
        // failure here.
        ASSERT_TRUE(s->OnButton(lobby::kDeleteButton));
        ASSERT_NE(s->deleteDialog, nullptr);
        EXPECT_EQ(s->statusId, 251);
        EXPECT_EQ(s->StatusText(), "");  // hidden while the dialog is open
        EXPECT_TRUE(Visible(s, lobby::kConfirmButton));
        EXPECT_FALSE(Enabled(s, lobby::kConfirmButton));
        Glyph* box = s->deleteDialog;
        // Characters go to the control with the focus, so the dialog's edit field needs it before
        // typing. Events are processed after each letter, so the dialog sees the word grow as it
        // would from a keyboard.
        Desktop::SetFocus(desktop_, MLEdit::GetEdit(MessageBox::GetConfirmEdit(box)));
        for (const char* c = typed; *c; ++c) {
            Post(GM_CHARACTER, 0, *c, 0);
            Desktop::ProcessEvents();
        }
        // Leaves the dialog open with the typed text in it, so that the caller can look at its
        // buttons.
        if (!pressYes)
            return;
        // Enter is sent to the box rather than the edit field, and Yes is made the default button
        // first so that this is the button it presses.
        MessageBox::SetDefaultButton(box, MB_YES);
        Desktop::SetFocus(desktop_, box);
        Post(GM_KEY_DOWN, 13, 0, 0);
        Desktop::ProcessEvents();
    }
};

// Deletion takes three steps: Yes closes the dialog and turns Confirm on, Confirm sends the
// request, and the server's answer Command(2, 1) removes the character and its layout file.
TEST_F(CharSelectDeleteTest, TheOnlyCharacterDeletedLeavesCreateOnAndItsLayoutFileGoes) {
    CharSelectView* s = OpenWith({"Zed"});
    // The process id keeps test processes running side by side out of each other's directory.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("charsel_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir / "Settings" / "User");
    const auto previous = std::filesystem::current_path();
    // The screen looks for the layout file relative to the working directory, so the test moves
    // into its own directory and keeps the old one to return to.
    std::filesystem::current_path(dir);
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before the deletion looks for it.
    std::ofstream(dir / "Settings" / "User" / "Zed.ini") << "MAP=1\n";

    ConfirmDelete(s, "delete");  // a typed word that matches in any case
    EXPECT_EQ(s->deleteDialog, nullptr);
    EXPECT_TRUE(Enabled(s, lobby::kConfirmButton));
    s->OnButton(lobby::kConfirmButton);
    EXPECT_EQ(S().calls.back(), "93 Zed");
    s->Command(2, 1);
    EXPECT_FALSE(std::filesystem::exists(dir / "Settings" / "User" / "Zed.ini"));
    // Goes back before remove_all, as some systems refuse to remove a directory that is still the
    // working directory.
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(dir);
    EXPECT_EQ(s->Character(0), nullptr);
    EXPECT_FALSE(Enabled(s, lobby::kPlayButton));
    EXPECT_FALSE(Enabled(s, lobby::kDeleteButton));
    EXPECT_TRUE(Enabled(s, lobby::kCreateButton));
    EXPECT_FALSE(Visible(s, lobby::kConfirmButton));
    EXPECT_EQ(s->statusId, 0);
}

// Taken as a path, the name leads from Settings\User up to Settings\victim.ini, so a file is put
// exactly there. The character must go while that file stays.
TEST_F(CharSelectDeleteTest, ANameThatIsNoPlainFileNameRemovesNothing) {
    CharSelectView* s = OpenWith({"..\\victim", "Keep"});
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("charsel2_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir / "Settings" / "User");
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    std::ofstream(dir / "Settings" / "victim.ini") << "x\n";
    ConfirmDelete(s, "DELETE");
    s->OnButton(lobby::kConfirmButton);
    s->Command(2, 1);
    EXPECT_TRUE(std::filesystem::exists(dir / "Settings" / "victim.ini"));
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(dir);
    EXPECT_EQ(s->Character(0), nullptr);
    EXPECT_EQ(s->selectedSlot, 1);  // the first occupied slot
    EXPECT_TRUE(Enabled(s, lobby::kPlayButton));
}

// Five of the six letters keep Yes off, and Cancel then closes the dialog and clears the status.
// The second attempt types the full word and gets as far as the server, which refuses.
TEST_F(CharSelectDeleteTest, RefusedDeletionShowsTheGuildLineAndTypingTooLittleKeepsConfirmOff) {
    CharSelectView* s = OpenWith({"Lead"});
    ConfirmDelete(s, "DELET", false);
    ASSERT_NE(s->deleteDialog, nullptr);
    EXPECT_FALSE(Glyph::TestFlag(Glyph::FindChildById(s->deleteDialog, MB_YES), GF_ENABLED));
    EXPECT_FALSE(Enabled(s, lobby::kConfirmButton));
    s->OnButton(lobby::kCancelButton);
    EXPECT_EQ(s->deleteDialog, nullptr);
    EXPECT_EQ(s->statusId, 0);
    ConfirmDelete(s, "DELETE");
    s->OnButton(lobby::kConfirmButton);
    // A negative answer to command 2 keeps the character. The line shown is text 259 with the
    // guild setting put in, its first letter in lower case: "Iron Wolves" becomes "iron Wolves".
    s->Command(2, -1);
    ASSERT_NE(s->Character(0), nullptr);
    EXPECT_EQ(s->StatusText(),
              "You must first disband your iron Wolves or select a new leader before deleting this character.");
}

// The text id is 255 minus the error code: -3 gives 258 and -100000 gives 100255. The string hook
// knows neither, so the fallback text shows.
TEST_F(CharSelectTest, CreateErrorsBecomeStatusLines) {
    CharSelectView* s = Open();
    s->ShowCreateError(-3);
    EXPECT_EQ(s->statusId, 258);
    s->ShowCreateError(-100000);
    EXPECT_EQ(s->statusId, 100255);  // no 16-bit wrap into another text
    EXPECT_EQ(s->StatusText(), "Unknown String");
    // StatusText changes at once, but the label is compared after a frame, as Update carries the
    // text into the control.
    s->Update(0.01f);
    char shown[64] = "";
    Edit::GetText(s->Control(lobby::kStatusLabel), shown, sizeof shown);
    EXPECT_STREQ(shown, "Unknown String");
}

}  // namespace

namespace {

// A creator movie of our own: it records the calls it gets and answers "ready" and "submit" like the real one.
std::vector<std::string> g_movieCalls;
// The movie created last, not owned here. The constructor sets it and the destructor clears it, so
// it does not dangle once the movie is closed.
movie::NativeMovie* g_creator = nullptr;

class ScriptedCreator : public movie::NativeMovie {
public:
    ScriptedCreator() { g_creator = this; }
    ~ScriptedCreator() override { g_creator = nullptr; }
    // Logs the path and its arguments, separated by spaces, and sends nothing back. A test plays
    // the movie's side itself through SendCommand.
    void Invoke(const std::string& path, const movie::MovieArgs& args) override {
        std::string line = path;
        for (const movie::MovieValue& v : args)
            line += " " + (v.isNumber ? std::to_string(v.number) : v.text);
        g_movieCalls.push_back(line);
    }
};

// What sendCreate received, copied out because its pointers are borrowed for the call. It is a
// global since the hook has no captures.
struct Created {
    std::string name;
    int32_t model = 0;
    int scale = 0;
    uint8_t look[40] = {};
    int32_t items[6] = {};
};
Created g_created;

// Runs creation through the movie in both directions: commands from the movie change the character
// and submit it, while Confirm and a creation error become calls into the movie.
TEST_F(CharSelectTest, TheCreatorMovieGetsItsConfigurationAndSubmitsTheCharacter) {
    g_movieCalls.clear();
    g_created = Created();
    // The factory is registered before Create is pressed, as the screen opens the movie by this
    // name at that moment.
    movie::RegisterNativeMovie("charcreate", [] { return std::unique_ptr<movie::NativeMovie>(new ScriptedCreator); });
    lobby::CharSelectActions& a = lobby::CharSelectActionTable();
    a.openMovie = [](const char* name, movie::CommandHandler handler, void* context) {
        return movie::OpenMovie(name, handler, context);
    };
    a.invokeMovie = movie::InvokeMovie;
    a.closeMovie = movie::CloseMovie;
    // Each entry holds a bolt-on index, an item id and the bolt-on value. {6, 501, 61} puts 61
    // into boltOns[6] at once and sends 501 as the first item on creation. With room for fewer
    // than two entries it reports none.
    a.startingEquipment = [](lobby::StartingEquipment* out, size_t max) -> size_t {
        if (max < 2)
            return 0;
        out[0] = {6, 501, 61};
        out[1] = {14, 601, 71};
        return 2;
    };
    a.sendCreate = [](const char* name, int32_t model, uint8_t scale, const uint8_t* look, const uint8_t*,
                      const int32_t* items) {
        g_created.name = name;
        g_created.model = model;
        g_created.scale = scale;
        std::copy_n(look, 40, g_created.look);
        std::copy_n(items, 6, g_created.items);
    };
    CharSelectView* s = Open();
    s->EnableCreateButton();
    s->OnButton(lobby::kCreateButton);
    ASSERT_NE(s->creatorMovie, nullptr);
    ASSERT_NE(g_creator, nullptr);
    EXPECT_TRUE(Visible(s, lobby::kConfirmButton));
    EXPECT_EQ(s->headPanel, nullptr);  // the movie does the creation
    EXPECT_EQ(s->Character(0)->boltOns[6], 61);  // the default shirt and pants
    EXPECT_EQ(s->Character(0)->boltOns[14], 71);

    g_creator->SendCommand("update", "Skin Color 12");
    g_creator->SendCommand("zoom", "700");  // out of range: ignored
    g_creator->SendCommand("zoom", "120");
    g_creator->SendCommand("update", "Race hmf");
    // Sending the character hangs on this command: the name comes with it, and the look, model and
    // items are those the earlier commands left behind.
    g_creator->SendCommand("submit", "Nova");
    // Confirm does not send the character itself; it calls CreateCharacter in the movie, which is
    // expected to answer with submit.
    s->OnButton(lobby::kConfirmButton);
    s->ShowCreateError(-2);
    EXPECT_EQ(s->zoomTarget, 120);
    EXPECT_EQ(g_created.name, "Nova");
    EXPECT_EQ(g_created.model, lobby::kFemaleModel);
    EXPECT_EQ(g_created.scale, 100);
    // The shade sits in the high four bits and the value part in the low four: 2 x 16 + 6 = 0x26.
    EXPECT_EQ(g_created.look[4], 0x26);  // 12: value part 2 x 3 = 6, shade 2
    EXPECT_EQ(g_created.look[1], 1);
    EXPECT_EQ(g_created.items[0], 501);
    EXPECT_EQ(g_created.items[1], 601);
    EXPECT_EQ(g_created.items[2], 0);
    EXPECT_EQ(g_movieCalls, (std::vector<std::string>{"_root.CreateCharacter", "_root.CreateError -2"}));
    s->OnButton(lobby::kCancelButton);
    EXPECT_EQ(s->creatorMovie, nullptr);
    EXPECT_EQ(s->Character(0), nullptr);  // the half-made character goes
    // The registration lives in the movie module, not in the action tables that TearDown resets,
    // so it is taken back here.
    movie::ClearNativeMovies();
}

// No movie hooks are set, so Create falls back to the head panel. Three clicks on Next lead to the
// name page, and the fourth, with a name typed, sends the character.
TEST_F(CharSelectTest, WithoutTheCreatorMovieTheHeadPanelCreates) {
    std::string sent;
    static std::string* out = &sent;
    lobby::CharSelectActionTable().sendCreate = [](const char* name, int32_t model, uint8_t, const uint8_t*,
                                                   const uint8_t*, const int32_t*) {
        *out = std::string(name) + " " + std::to_string(model);
    };
    CharSelectView* s = Open();
    s->EnableCreateButton();
    s->OnButton(lobby::kCreateButton);
    ASSERT_NE(s->headPanel, nullptr);
    EXPECT_TRUE(GameWindow::IsVisible(s->headPanel));
    for (int i = 0; i < 3; ++i)
        s->headPanel->Click(lobby::kPanelNext);
    Edit::SetText(MLEdit::GetEdit(s->headPanel->Control(lobby::kPanelNameEdit)), "Ada");
    s->headPanel->Click(lobby::kPanelNext);
    EXPECT_EQ(sent, "Ada 1");
    // The panel stays up after sending and closes when the creation is accepted.
    s->OnCharacterCreated("Ada");
    EXPECT_FALSE(GameWindow::IsVisible(s->headPanel));
    EXPECT_EQ(s->Character(0)->name, "Ada");
}

}  // namespace
