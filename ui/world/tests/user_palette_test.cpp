// The user palette's edit records on the real game connection (place, move, delete, cancel, submit, a refused add, a
// placement deleted before it was ever added: counters and the 2165/2136/2007 bytes), the editing of the selection
// (moves, turns, lifts, Delete, Esc), the button row clicked by the pointer, a category's arrow, and the wall alignment
// and snap geometry against hand-computed angles.
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

#include "game/entities/game_world.h"
#include "game/entities/object_model.h"
#include "game/entities/user_object.h"
#include "game/world/resource.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/tree_view.h"
#include "ui/items/item_record.h"
#include "ui/request_senders.h"
#include "ui/tests/request_fixture.h"
#include "ui/world/user_palette_wnd.h"

namespace {

using reqtest::MessageBuilder;

constexpr UID kServerUid{780, 0xA0000001u};
constexpr UID kOldUid{781, 0xA0000001u};

// The pose fields of a request, as the protocol writes them.
MessageBuilder& Pose(MessageBuilder& m, int32_t x10, int32_t y10, int32_t z10, int16_t heading) {
    return m.I32(x10).I32(y10).I32(z10).U16(0).U16(0).U16(uint16_t(heading));
}

class UserPaletteRecordTest : public reqtest::RequestWindowTest {
protected:
    void SetUp() override {
        reqtest::RequestWindowTest::SetUp();
        world_ = std::make_unique<GameWorld>();
        SetGameWorld(world_.get());
        UserObjectLinks& l = UserObjectLink();
        l.adjustEntryCount = [](UserPaletteEntry* e, int d) { UserPaletteWnd::Instance()->AdjustEntryCount(e, d); };
        l.entryBaseId = [](const UserPaletteEntry* e) { return uint32_t(e->item->baseId); };
        l.deselectAll = [] { UserPaletteWnd::Instance()->Deselect(nullptr); };
        AddBitmap("scrolldownarrowover", 12, 12);
        AddBitmap("scrollrightarrowover", 12, 12);
        palette_ = std::make_unique<UserPaletteWnd>();
        ASSERT_TRUE(palette_->Build(desktop_, 800, 600));
        palette_->SetDefaultArea();
        UserObjectEdit::modifiedCount = UserObjectEdit::newCount = UserObjectEdit::deletedCount = 0;
    }
    void TearDown() override {
        palette_.reset();
        SetGameWorld(nullptr);
        world_.reset();
        UserObjectLink() = UserObjectLinks{};
        reqtest::RequestWindowTest::TearDown();
    }
    // A built user object in the world with its record; entry: a palette placement (new).
    UserObjectEdit* Place(const UID& uid, double x, double y, double z, float heading, uint32_t flags,
                          UserPaletteEntry* entry = nullptr) {
        auto* o = new UserObject(nullptr, uid, entry);
        o->modelId = 100;
        o->flags = flags;
        o->SetPosition(x, y, z);
        o->SetOrientation(heading, 0, 0);
        world_->objects.Add(o);
        UserObjectEdit* r = UserObjectEdit::Create(o);
        if (entry)
            r->MarkNew();
        return r;
    }
    UserPaletteEntry* Entry(int count) {
        auto e = std::make_unique<UserPaletteEntry>();
        e->item = std::make_unique<ItemRecord>(0, 34);
        e->count = count;
        e->window = palette_.get();
        palette_->entries.push_back(std::move(e));
        return palette_->entries.back().get();
    }
    // Runs the calls and checks the server saw exactly the expected messages, then a marker.
    void Expect(std::initializer_list<std::pair<int, MessageBuilder>> messages, const std::function<void()>& calls) {
        for (const auto& [id, payload] : messages)
            server.Expect(id, payload);
        server.Expect(304, MessageBuilder().U32(0xFEEDu));
        calls();
        SendIMStatus(0xFEEDu);
        EXPECT_TRUE(RunScript()) << server.Failure();
    }
    // A press and release at the centre of the glyph, posted to the desktop as the player's pointer would.
    void ClickCentre(const Glyph* g) {
        const int x = g->absX + g->width / 2, y = g->absY + g->height / 2;
        for (int code : {GM_POINTER_MOVE, GM_BUTTON_DOWN, GM_BUTTON_UP}) {
            Post(code, x, y, 0, code == GM_POINTER_MOVE ? 0 : 1);
            Frame(20);
        }
    }
    void ShowPalette() {
        palette_->Show(true, false);
        Frame(20);
        ASSERT_TRUE(GameWindow::IsVisible(palette_.get()));
    }
    void ExpectCounts(int modified, int added, int deleted) {
        EXPECT_EQ(UserObjectEdit::modifiedCount, modified);
        EXPECT_EQ(UserObjectEdit::newCount, added);
        EXPECT_EQ(UserObjectEdit::deletedCount, deleted);
    }
    std::unique_ptr<GameWorld> world_;
    std::unique_ptr<UserPaletteWnd> palette_;
};

TEST_F(UserPaletteRecordTest, PlaceSubmitThenTheCreateAnswerSendsTheUpdateWithTheServersUid) {
    UserPaletteEntry* entry = Entry(3);
    UserObjectEdit* r = Place(UID{}, 10.55, -2.0, 3.0, 900.0f, 0, entry);
    EXPECT_EQ(entry->count, 2);  // one taken by the placement
    ExpectCounts(0, 1, 0);
    MessageBuilder add;
    add.U32(100).U32(0);
    Pose(add, 105, -20, 30, 900).U8(0).U8(0).U32(34);
    Expect({{2165, add}}, [&] { palette_->SubmitAll(); });
    ExpectCounts(0, 0, 0);
    ASSERT_EQ(palette_->pendingAdds.size(), 1u);
    EXPECT_EQ(r->awaitingCreate, 1);

    // The answer names the object and sets its active flag: mask 24 plus bit 1.
    MessageBuilder update;
    update.U32(kServerUid.low).U32(kServerUid.high).U32(25).U32(0x40);
    Pose(update, 105, -20, 30, 900);
    Expect({{2136, update}}, [&] { EXPECT_TRUE(palette_->OnCreateObjectResult(kServerUid, 0x40)); });
    EXPECT_TRUE(palette_->pendingAdds.empty());
    EXPECT_EQ(r->awaitingCreate, 0);
    EXPECT_EQ(world_->objects.Find(kServerUid), r->object);
    EXPECT_FALSE(palette_->OnCreateObjectResult(kOldUid, 0));  // nothing pending
}

// The button row clicked by the pointer: each button reaches its operation (the unit rows above call them directly).
TEST_F(UserPaletteRecordTest, SubmitAndCancelClickedSendTheAddAndTakeThePlacementBack) {
    ShowPalette();
    UserPaletteEntry* entry = Entry(3);
    Place(UID{}, 10.55, -2.0, 3.0, 900.0f, 0, entry);
    MessageBuilder add;
    add.U32(100).U32(0);
    Pose(add, 105, -20, 30, 900).U8(0).U8(0).U32(34);
    Expect({{2165, add}}, [&] { ClickCentre(palette_->alignButtons[4]); });
    ExpectCounts(0, 0, 0);

    Place(UID{}, 20.0, 20.0, 0.0, 0.0f, 0, entry);
    EXPECT_EQ(entry->count, 1);
    Expect({}, [&] { ClickCentre(palette_->alignButtons[5]); });
    ExpectCounts(0, 0, 0);
    EXPECT_EQ(entry->count, 2);  // the cancelled placement gave its count back
}

struct AlignButtonRow {
    const char* name;
    int button;
    float heading;
    double z;
};

const AlignButtonRow kAlignButtonRows[] = {
    {"rotate left", 0, 110, 10}, {"rotate right", 1, 90, 10}, {"up", 2, 100, 15}, {"down", 3, 100, 5}};

TEST_F(UserPaletteRecordTest, AlignButtonsClickedTurnAndLiftTheSelection) {
    ShowPalette();
    UserObjectEdit* r = Place(kServerUid, 1000, 1000, 10, 100, 0);
    ASSERT_TRUE(palette_->Select(r, true));
    palette_->pivot = r;
    for (const AlignButtonRow& row : kAlignButtonRows) {
        SCOPED_TRACE(row.name);
        r->object->SetPosition(1000.0, 1000.0, 10.0);
        r->object->SetOrientation(100, 0, 0);
        ClickCentre(palette_->alignButtons[row.button]);
        EXPECT_NEAR(r->object->heading, row.heading, 1e-3);
        EXPECT_DOUBLE_EQ(r->object->Pos.z, row.z);
    }
    ExpectCounts(1, 0, 0);
}

TEST_F(UserPaletteRecordTest, ACategorysArrowFollowsItsNode) {
    ObjectDef def;
    std::snprintf(def.type, sizeof def.type, "furniture");
    Resource::Instance()->objectDefs.emplace(100, def);
    palette_->OnDefineUserModel(100, 2, 5, 1, "Crate", 3401);
    Resource::Instance()->objectDefs.erase(100);
    ASSERT_EQ(palette_->categories.size(), 1u);
    Glyph* node = palette_->categories[0]->node;
    ASSERT_NE(node, nullptr);
    const Glyph* arrow = Glyph::FindChildById(TreeNode::GetLabel(node), 1);
    ASSERT_NE(arrow, nullptr);
    ASSERT_NE(palette_->expandedArrow, nullptr);
    EXPECT_EQ(Picture::GetPicture(arrow), palette_->expandedArrow);  // a new category opens
    TreeNode::SetExpanded(node, 0);
    EXPECT_EQ(Picture::GetPicture(arrow), palette_->collapsedArrow);
    TreeNode::SetExpanded(node, 1);
    EXPECT_EQ(Picture::GetPicture(arrow), palette_->expandedArrow);
}

TEST_F(UserPaletteRecordTest, ASignsUpdatesCarryItsText) {
    UserObjectEdit* r = Place(kOldUid, 1, 2, 3, 0, 0x100);
    r->object->SetText("Hello");
    r->object->SetPosition(4.0, 2.0, 3.0);
    r->MarkModified();
    MessageBuilder m;
    m.U32(kOldUid.low).U32(kOldUid.high).U32(27).U32(0x100).Str("Hello");
    Pose(m, 40, 20, 30, 0);
    Expect({{2136, m}}, [&] { palette_->SubmitAll(); });
    ExpectCounts(0, 0, 0);
    EXPECT_EQ(r->savedPosition[0], 4.0);  // the save takes the new pose
}

TEST_F(UserPaletteRecordTest, DeleteSubmitsTheDeleteAndCancelRestoresAndReverts) {
    UserObjectEdit* moved = Place(kServerUid, 100, 100, 0, 0, 0);
    UserObjectEdit* gone = Place(kOldUid, 200, 200, 0, 450, 0);
    gone->object->SetName("Crate");
    palette_->Select(moved, false);
    palette_->pivot = moved;
    EXPECT_TRUE(palette_->MoveGrabbed(moved, 150, 120, 0));
    EXPECT_TRUE(UserObjectEdit::Delete(gone));
    EXPECT_EQ(world_->objects.Find(kOldUid), nullptr);
    EXPECT_FALSE(UserObjectEdit::Delete(gone));  // already deleted
    ExpectCounts(1, 0, 1);

    // Cancel: the deleted object comes back with its UID and name, the moved one goes back.
    UserObjectLink().addObject = [](const UserObjectSnapshot& s, UserObjectEdit* record) {
        auto* o = new UserObject(record, s.uid, nullptr);
        o->SetName(s.name);
        o->SetPosition(s.position);
        o->SetOrientation(s.heading, s.pitch, s.bank);
        record->object = o;
        TheGameWorld()->objects.Add(o);
    };
    Expect({}, [&] { palette_->CancelAll(); });
    ExpectCounts(0, 0, 0);
    EXPECT_EQ(moved->object->Pos.x, 100.0);
    WorldObject* back = world_->objects.Find(kOldUid);
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(back->name, "Crate");
    EXPECT_EQ(back->heading, 450.0f);

    // Delete again and submit: one delete request, the flags clear.
    UserObjectEdit* record = world_->FindObjectEdit(back);
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(UserObjectEdit::Delete(record));
    MessageBuilder del;
    del.U32(kOldUid.low).U32(kOldUid.high);
    Expect({{2007, del}}, [&] { palette_->SubmitAll(); });
    ExpectCounts(0, 0, 0);
}

TEST_F(UserPaletteRecordTest, ARefusedAddIsTakenBackAndTheNextAnswerBindsTheRightRecord) {
    UserPaletteEntry* entry = Entry(2);
    Place(UID{}, 10, 10, 0, 0, 0, entry);
    UserObjectEdit* second = Place(UID{}, 20, 20, 0, 0, 0, entry);
    EXPECT_EQ(entry->count, 0);
    MessageBuilder a1, a2;
    a1.U32(100).U32(0);
    Pose(a1, 100, 100, 0, 0).U8(0).U8(0).U32(34);
    a2.U32(100).U32(0);
    Pose(a2, 200, 200, 0, 0).U8(0).U8(0).U32(34);
    Expect({{2165, a1}, {2165, a2}}, [&] { palette_->SubmitAll(); });
    ASSERT_EQ(palette_->pendingAdds.size(), 2u);

    palette_->OnCreateObjectRefused(0);
    EXPECT_EQ(palette_->pendingAdds.size(), 1u);
    EXPECT_EQ(world_->placedObjects.size(), 1u);
    EXPECT_EQ(entry->count, 1);  // the refused placement's count comes back

    MessageBuilder update;
    update.U32(kServerUid.low).U32(kServerUid.high).U32(24);
    Pose(update, 200, 200, 0, 0);
    Expect({{2136, update}}, [&] { palette_->OnCreateObjectResult(kServerUid, 0); });
    EXPECT_EQ(second->object->uid, kServerUid);
}

TEST_F(UserPaletteRecordTest, APlacementDeletedBeforeItsAddSendsNothingAndIsDropped) {
    UserPaletteEntry* entry = Entry(1);
    UserObjectEdit* r = Place(UID{}, 10, 10, 0, 0, 0, entry);
    EXPECT_TRUE(UserObjectEdit::Delete(r));
    EXPECT_EQ(entry->count, 1);  // the removed object gave its count back
    ExpectCounts(0, 1, 1);
    Expect({}, [&] { palette_->SubmitAll(); });
    ExpectCounts(0, 0, 0);
    EXPECT_TRUE(world_->placedObjects.empty());
}

TEST_F(UserPaletteRecordTest, NonFinitePosesAreNotSent) {
    UserObjectEdit* r = Place(kOldUid, 1, 2, 3, 0, 0);
    r->object->SetPosition(std::nan(""), 2.0, 3.0);
    r->MarkModified();
    Expect({}, [&] { palette_->SubmitAll(); });
    EXPECT_FALSE(palette_->MoveGrabbed(r, std::nan(""), 0, 0));
}

TEST_F(UserPaletteRecordTest, SelectionMovesTurnsLiftsAndDeletesTogether) {
    UserObjectEdit* a = Place(kServerUid, 1000, 1000, 0, 0, 0);
    UserObjectEdit* b = Place(kOldUid, 1100, 1000, 0, 0, 0);
    // b stands on a: selecting a recursively takes b along.
    b->support = a;
    a->stacked.push_back(b);
    ASSERT_TRUE(palette_->Select(a, true));
    EXPECT_EQ(palette_->selection.size(), 2u);
    EXPECT_TRUE(b->object->IsHighlighted());
    palette_->pivot = a;

    EXPECT_TRUE(palette_->MoveGrabbed(a, 1010, 1020, 0));
    EXPECT_DOUBLE_EQ(b->object->Pos.x, 1110.0);
    EXPECT_DOUBLE_EQ(b->object->Pos.y, 1020.0);
    EXPECT_FALSE(palette_->MoveGrabbed(a, -5, 0, 0));  // outside every placement area
    ExpectCounts(2, 0, 0);

    // A quarter turn about a: b swings from +x to +y of it, both headings turn.
    EXPECT_TRUE(palette_->RotateSelection(900.0f));
    EXPECT_NEAR(b->object->Pos.x, 1010.0, 1e-3);
    EXPECT_NEAR(b->object->Pos.y, 1120.0, 1e-3);
    EXPECT_NEAR(b->object->heading, 900.0f, 1e-3);
    palette_->RaiseSelection(5.0f);
    EXPECT_DOUBLE_EQ(a->object->Pos.z, 5.0);

    // Delete with the window shown: both objects go, the selection empties.
    EXPECT_FALSE(palette_->OnKey(46));  // hidden: the key is not the palette's
    palette_->Show(true, false);
    ASSERT_TRUE(GameWindow::IsVisible(palette_.get()));
    EXPECT_TRUE(palette_->OnKey(46));
    EXPECT_TRUE(palette_->selection.empty());
    EXPECT_EQ(world_->objects.Find(kServerUid), nullptr);
    ExpectCounts(2, 0, 2);
    EXPECT_FALSE(palette_->OnKey(65));
}

// ---- Geometry -------------------------------------------------------------------------------------------------------

float AngleDiff(float a, float b) {
    float d = std::fmod(std::fabs(a - b), 3600.0f);
    return std::min(d, 3600.0f - d);
}

struct SurfaceRow {
    const char* name;
    float normal[3];
    char letter;
    float dragHeading;
    float heading, pitch, bank;
    double distance;
};

// Box: minimum (-7, -3, -5), maximum (6, 12, 40). Hand-computed: a floor keeps the drag heading; a ceiling too; a
// wall turns the object's back to it ("S": the model's +y faces out, heading h + 900) or its side ("E", "N", "W":
// heading h); a sloped floor tilts by the slope.
const SurfaceRow kSurfaceRows[] = {
    {"floor", {0, 0, 1}, 'S', 450, 450, 0, 0, 5},          {"ceiling", {0, 0, -1}, 'S', 300, 300, 0, 0, 40},
    {"south wall", {1, 0, 0}, 'S', 0, 900, 0, 0, 12},      {"lower-case letter", {1, 0, 0}, 's', 0, 900, 0, 0, 12},
    {"east wall", {0, 1, 0}, 'E', 0, 900, 0, 0, -7},       {"north wall", {0, -1, 0}, 'N', 0, 2700, 0, 0, 0},
    {"slope", {0.6f, 0, 0.8f}, 'S', 0, 0, 368.699f, 0, 5},
};

TEST(SurfaceOrientationTest, AnglesAndDistanceOffTheSurface) {
    const float box[6] = {-7, -3, -5, 6, 12, 40};
    for (const SurfaceRow& row : kSurfaceRows) {
        SCOPED_TRACE(row.name);
        float angles[3];
        double d = 0;
        SurfaceOrientation(row.normal, box, row.dragHeading, row.letter, angles, &d);
        EXPECT_LT(AngleDiff(angles[0], row.heading), 0.05f) << angles[0];
        EXPECT_LT(AngleDiff(angles[1], row.pitch), 0.05f) << angles[1];
        EXPECT_LT(AngleDiff(angles[2], row.bank), 0.05f) << angles[2];
        EXPECT_DOUBLE_EQ(d, row.distance);
        for (float a : angles) {
            EXPECT_GE(a, 0.0f);
            EXPECT_LT(a, 3600.0f);
        }
    }
}

TEST(SnapPoseTest, TheGrabbedPointMeetsTheTargetPointFacingIt) {
    // Target at (100, 200, 0) facing +y (900); its point 10 ahead on its x axis; the grabbed point 5 ahead on the
    // grabbed object's x axis. Heading 900 - 1800 = 2700 (facing -y): the grabbed point lies 5 below the target
    // point's world position (100, 210, 0), so the object stands at (100, 215, 0).
    const double target[3] = {100, 200, 0};
    const float angles[3] = {900, 0, 0};
    const float o[3] = {10, 0, 0}, p[3] = {5, 0, 0};
    double position[3];
    float heading = 0;
    SnapPose(target, angles, o, 0, p, 0, position, &heading);
    EXPECT_NEAR(heading, 2700.0f, 1e-3);
    EXPECT_NEAR(position[0], 100.0, 1e-3);
    EXPECT_NEAR(position[1], 215.0, 1e-3);
    EXPECT_NEAR(position[2], 0.0, 1e-3);
}

}  // namespace
