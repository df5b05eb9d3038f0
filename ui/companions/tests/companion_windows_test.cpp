// The owned companions' windows on the headless desktop against a scripted game server: the stable list's tow-cost
// queries, rows and buttons, the tow and delete questions, the walk-away distance; the vitals bars, stay and follow,
// renaming and Escape; the information window's pack of size 0, the inventory tab's weight line, menu, own-slot
// move and move to the pack; the inventory slot's owner and address; the stats tab's attribute updates.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/frame_timer.h"
#include "core/list.h"
#include "core/log.h"
#include "game/entities/actor.h"
#include "game/entities/game_world.h"
#include "game/player/companions/pnpc_mgr.h"
#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/menu.h"
#include "gui/widgets/message_box.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/string.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/popup_menu.h"
#include "gui/windows/tooltips.h"
#include "net/messages/tests/recording_buffer.h"
#include "render/matlib.h"
#include "ui/companions/companion_info_wnd.h"
#include "ui/companions/companion_vitals_wnd.h"
#include "ui/companions/companion_windows.h"
#include "ui/companions/garage_wnd.h"
#include "ui/definitions.h"
#include "ui/items/item_record.h"
#include "ui/items/item_slot.h"
#include "ui/items/pack_wnd.h"
#include "ui/local_player.h"
#include "ui/request_senders.h"
#include "ui/tests/request_fixture.h"
#include "ui/ui_shell.h"

namespace {

using zxtest::MessageBuilder;

constexpr int32_t kStable = 5;
constexpr UID kHorse{1, 0xB0000002u};
constexpr UID kPet{2, 0xB0000002u};

const std::map<int32_t, std::string>& Strings() {
    static const std::map<int32_t, std::string> table = {
        {2, "chips"},
        {105, "Destroy"},
        {1013, "Stats"},
        {1014, "Inventory"},
        {1024, "Transportation List"},
        {1026, "Stable"},
        {1027, "Active"},
        {1028, "Parked"},
        {1031, "Are you sure you want to %s this mount?"},
        {1032, "Tow"},
        {1033, "Tow Cost:\n%d %s"},
        {1034, "You do not have enough %s to tow this mount."},
    };
    return table;
}

struct Companion {
    UID uid;
    uint8_t kind = 1, flags = 0;
    int32_t garage = 0;
    std::string name;
};

// A 2177 body at data version 22: version 3, the records, the range.
std::vector<uint8_t> ListBody(const std::vector<Companion>& list, int32_t range) {
    MessageBuilder m;
    m.U8(3).U8(uint8_t(list.size()));
    for (const Companion& c : list) {
        m.U32(c.uid.low).U32(c.uid.high).F64(0).F64(0).F64(0).I32(30).U8(c.kind).U8(c.flags);
        if (!(c.flags & kPnpcActive))
            m.I32(c.garage);
        m.Str(c.name);
    }
    m.I32(range);
    return m.Data();
}

ItemRecord Item(int32_t itemId, int32_t grams, uint16_t count, uint32_t properties = 0) {
    ItemRecord r(itemId, 900 + itemId);
    std::snprintf(r.name, sizeof r.name, "Item %d", itemId);
    r.extraValue = grams;
    r.count = count;
    r.properties = properties;
    return r;
}

class CompanionWindowsTest : public reqtest::RequestWindowTest {
protected:
    void SetUp() override {
        reqtest::RequestWindowTest::SetUp();
        world_ = std::make_unique<GameWorld>();
        SetGameWorld(world_.get());
        PNPCMgr::Instance()->Reset();
        PNPCMgr::Instance()->SetKeeper(nullptr);
        UiShell().stringResource = [](int32_t id) -> const char* {
            auto it = Strings().find(id);
            return it == Strings().end() ? nullptr : it->second.c_str();
        };
        UiShell().desktop = [] { return Desktop::GetCurrent(); };
    }
    void TearDown() override {
        PNPCMgr::Instance()->Reset();
        PNPCMgr::Instance()->SetKeeper(nullptr);
        SetTheUIMgr(nullptr);
        ui.reset();
        GameWindow::DestroyAllWindows();
        FreeAllTooltips();
        FrameTimer::ReleaseAll();
        SetGameWorld(nullptr);
        world_.reset();
        reqtest::RequestWindowTest::TearDown();
    }
    void List(const std::vector<Companion>& list, int32_t range = 0) {
        msgtest::RecordingBuffer in(1 << 12);
        ASSERT_TRUE(in.Load(kMsgPnpcInfo, ListBody(list, range)));
        PNPCMgr::Instance()->ReadInfo(&in, 22);
    }
    // The horse parked at the stable and the pet out.
    void HorseAndPet() {
        List({{kHorse, 1, 0, kStable, "Bess"}, {kPet, 2, kPnpcActive, 0, ""}});
        PNPCMgr::Instance()->SetGarage(kStable);
    }
    Actor* AddActor(const UID& uid, uint32_t actorClass) {
        auto* a = new Actor(uid, 1);
        a->actorClass = actorClass;
        world_->characters.Add(a);
        return a;
    }
    template <typename W>
    W* Put(UiWin which, W* w) {
        ui->SetWindow(which, w);
        return w;
    }
    GarageWindow* Garage() {
        auto* g = new GarageWindow;
        EXPECT_TRUE(g->Create(desktop_, nullptr));
        return Put(UiWin::kCompanion, g);
    }
    CompanionVitalsWindow* Vitals(bool pet) {
        auto* w = new CompanionVitalsWindow(pet);
        EXPECT_TRUE(w->Build(desktop_, nullptr));
        return Put(pet ? UiWin::kPetVitals : UiWin::kMountVitals, w);
    }
    CompanionInfoWindow* Info(bool pet) {
        auto* w = new CompanionInfoWindow(pet);
        EXPECT_TRUE(w->Build(desktop_, nullptr, pet ? "Pet Info" : "Mount Info"));
        return Put(pet ? UiWin::kPet : UiWin::kMount, w);
    }
    static void Click(GameWindow* w, Glyph* button) {
        ASSERT_NE(button, nullptr);
        GlyphMessage m{};
        m.code = GM_CLICKED;
        m.args[0] = reinterpret_cast<intptr_t>(button);
        w->OnEvent(button, GM_CLICKED, &m.source);
    }
    static void Choose(GarageWindow* g, int32_t row) {
        ListBox::SetRowSelected(g->List(), row, 1);
        GlyphMessage m{};
        m.code = GM_LIST_SELECTION;
        m.args[0] = reinterpret_cast<intptr_t>(g->List());
        m.args[1] = row;
        g->OnEvent(g->List(), GM_LIST_SELECTION, &m.source);
    }
    std::vector<Glyph*> Boxes() {
        std::vector<Glyph*> found;
        for (int32_t i = 0; Glyph* g = Glyph::GetChild(desktop_, i); ++i)
            if (Glyph::IsOfClass(MessageBoxClassId, g))
                found.push_back(g);
        return found;
    }
    static std::string BoxText(Glyph* box) {
        char text[512] = "";
        Edit::GetText(MessageBox::GetTextGlyph(box), text, sizeof text);
        std::string joined = text;
        for (size_t at; (at = joined.find('\r')) != std::string::npos;)
            joined.erase(at, 1);
        return joined;
    }
    static std::string Cell(Glyph* list, int32_t column, int32_t row) {
        Glyph* cell = ListBox::GetCell(list, column, row);
        const char* text = cell ? String::GetText(cell) : nullptr;
        return text ? text : "";
    }
    void AddDefinition(int32_t id, const char* name, char type, int32_t flags) {
        if (!ui->attributeDefinitions)
            ui->attributeDefinitions = V3D_KeyListCreate();
        auto* d = new AttributeEntry;
        d->id = id;
        d->type = type;
        d->flags = flags;
        std::snprintf(d->name, sizeof d->name, "%s", name);
        ASSERT_TRUE(V3D_KeyListAddTail(ui->attributeDefinitions, id, 0, d));
    }

    std::unique_ptr<GameWorld> world_;
};

// ---- Garage and stable list ---------------------------------------------------------------------------------------

TEST_F(CompanionWindowsTest, TheStableAsksOneTowCostPerRecordAndListsThem) {
    HorseAndPet();
    GarageWindow* g = Garage();
    // Every record is asked about, the active pet too.
    server.Expect(2197, MessageBuilder().U8(6).U8(0).I32(kStable))
        .Expect(2197, MessageBuilder().U8(6).U8(1).I32(kStable));
    g->Show(true, false);
    g->SetMode(GarageWindow::kModeStable);
    g->RefreshList();
    ASSERT_TRUE(RunScript()) << server.Failure();
    Glyph* list = g->List();
    ASSERT_EQ(ListBox::GetRowCount(list), 2);
    EXPECT_EQ(Cell(list, 0, 0), "Bess");
    EXPECT_EQ(Cell(list, 1, 0), "Parked");
    // No name and no "actors.db" record: "???".
    EXPECT_EQ(Cell(list, 0, 1), "???");
    EXPECT_EQ(Cell(list, 1, 1), "Active");
    // The last active record's row is the selected one.
    EXPECT_EQ(ListBox::GetSelectedIndex(list), 1);
    for (int32_t id : {GarageWindow::kActivate, GarageWindow::kPark, GarageWindow::kTow, GarageWindow::kPaint,
                       GarageWindow::kDelete})
        EXPECT_TRUE(Glyph::IsVisible(g->Button(id))) << id;

    // Choosing the horse: it may be activated (no active mount, parked here), not parked or towed.
    Choose(g, 0);
    EXPECT_EQ(PNPCMgr::Instance()->SelectedIndex(), 0);
    EXPECT_TRUE(Glyph::IsEffectivelyEnabled(g->Button(GarageWindow::kActivate)));
    EXPECT_FALSE(Glyph::IsEffectivelyEnabled(g->Button(GarageWindow::kPark)));
    EXPECT_FALSE(Glyph::IsEffectivelyEnabled(g->Button(GarageWindow::kTow)));
    server.Expect(2197, MessageBuilder().U8(2).U8(0).I32(kStable));
    Click(g, g->Button(GarageWindow::kActivate));
    ASSERT_TRUE(RunScript()) << server.Failure();

    // A list with no active record selects nothing.
    List({{kHorse, 1, 0, kStable, "Bess"}});
    g->RefreshList();
    EXPECT_EQ(ListBox::GetSelectedIndex(g->List()), -1);
}

TEST_F(CompanionWindowsTest, TowAsksOnlyWithEnoughChipsAndDeleteWantsASelection) {
    HorseAndPet();
    GarageWindow* g = Garage();
    g->Show(true, false);
    PNPCMgr::Instance()->SetSelectedIndex(-1);
    // Delete and Tow without a selection do nothing.
    Click(g, g->Button(GarageWindow::kDelete));
    Click(g, g->Button(GarageWindow::kTow));
    EXPECT_TRUE(Boxes().empty());

    PNPCMgr::Instance()->SetSelectedIndex(0);
    struct Row {
        int32_t cost, chips;
        const char* text;
    };
    const Row rows[] = {
        {-1, 1000000, "You do not have enough chips to tow this mount."},  // no cost received yet
        {40, 39, "You do not have enough chips to tow this mount."},
        {40, 40, "Are you sure you want to tow this mount?\nBess"},
    };
    for (const Row& row : rows) {
        g->ShowTowCost(row.cost);
        player->attributes[GarageWindow::kChipsAttribute] = row.chips;
        Click(g, g->Button(GarageWindow::kTow));
        std::vector<Glyph*> boxes = Boxes();
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(BoxText(boxes.back()), row.text) << row.cost << " " << row.chips;
        Glyph::Free(boxes.back());
    }
    auto line = [&](int32_t i) {
        const char* t = Edit::GetLineText(i, g->TowLabel());
        return std::string(t ? t : "");
    };
    EXPECT_EQ(line(0) + "|" + line(1), "Tow Cost:|40 chips");

    // The typed question: accepting it destroys the selected record at the stable.
    Click(g, g->Button(GarageWindow::kDelete));
    std::vector<Glyph*> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(BoxText(boxes[0]),
              "Are you sure you want to destroy this mount?\nBess\nYou must type \"DELETE\" below to accept!");
    server.Expect(2197, MessageBuilder().U8(3).U8(0).I32(kStable));
    g->OnConfirm(MB_YES, GarageWindow::kConfirmDestroy);
    g->OnConfirm(MB_NO, GarageWindow::kConfirmTow);  // refused: nothing
    ASSERT_TRUE(RunScript()) << server.Failure();
}

TEST_F(CompanionWindowsTest, WalkingMoreThanFiveHundredUnitsFromTheKeeperClosesTheList) {
    HorseAndPet();
    GarageWindow* g = Garage();
    Actor* keeper = AddActor(UID{765, 0xA0000000u}, 0);
    PNPCMgr::Instance()->SetKeeper(keeper);
    g->Show(true, false);
    keeper->Pos.x = 300, keeper->Pos.y = 400;  // 500 units
    EXPECT_FALSE(g->CheckDistance());
    EXPECT_TRUE(GameWindow::IsVisible(g));
    keeper->Pos.x = 301;
    EXPECT_TRUE(g->CheckDistance());
    EXPECT_FALSE(GameWindow::IsVisible(g));
    // Hiding forgets the keeper.
    EXPECT_EQ(PNPCMgr::Instance()->Keeper(), nullptr);
}

// ---- Vitals -------------------------------------------------------------------------------------------------------

TEST_F(CompanionWindowsTest, BarsFillByTheirMaximumAndNameStaminaOrFuel) {
    CompanionVitalsWindow* w = Vitals(false);
    Glyph* bar = w->Control(CompanionVitalsWindow::kHealthBar);
    Glyph* frame = w->Control(CompanionVitalsWindow::kHealthFrame);
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(frame, nullptr);
    w->SetBar(CompanionVitalsWindow::kBarHealth, 200, 50, CompanionVitalsWindow::kBodyMount);
    EXPECT_EQ(bar->width, frame->width / 4);
    // A maximum of 0 empties the bar and still shows the current value.
    w->SetBar(CompanionVitalsWindow::kBarHealth, 0, 5, CompanionVitalsWindow::kBodyMount);
    EXPECT_EQ(bar->width, 0);
    EXPECT_STREQ(String::GetText(w->Control(CompanionVitalsWindow::kHealthText)), "5 / 0");
    // More than the maximum fills the frame and no more.
    w->SetBar(CompanionVitalsWindow::kBarHealth, 10, 30, CompanionVitalsWindow::kBodyMount);
    EXPECT_EQ(bar->width, frame->width);
    w->SetBar(CompanionVitalsWindow::kBarStamina, 10, 5, CompanionVitalsWindow::kBodyVehicle);
    EXPECT_STREQ(String::GetText(w->Control(CompanionVitalsWindow::kStaminaText)), "5 / 10");
}

// The vitals window takes its pictures from the skin its glyphs are made with, not from its parent's: while the
// world's windows are built the desktop still wears the lobby's skin, which goes once the world stands.
TEST_F(CompanionWindowsTest, VitalsPicturesComeFromTheWindowsOwnSkinNotTheParents) {
    const char* names[] = {"mountvitals_bkgd", "mountvitals_health", "mountvitals_stamina"};
    for (const char* name : names)
        AddBitmap(name, 120, 12);
    V3DMATLIB* lobby = V3D_MatLib_New(nullptr, nullptr, nullptr, nullptr);
    for (const char* name : names)
        ASSERT_TRUE(V3D_MatLib_Add(lobby, V3D_ML_BITMAPS, name, V3D_NewBitmap(texture_, 50, 10)));
    Glyph::SetSkin(desktop_, lobby);
    CompanionVitalsWindow* w = Vitals(false);
    Glyph::SetSkin(desktop_, skin_);
    V3D_MatLib_Free(lobby);  // the lobby's skin goes: the window keeps nothing of it
    Glyph* back = nullptr;
    for (int32_t i = 0; Glyph* child = Glyph::GetChild(w->client, i); ++i)
        if (child->controlId == -1 && Glyph::IsOfClass(PictureClassId, child))
            back = child;
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(Picture::GetPicture(back), V3D_MatLib_FindBitmap(skin_, "mountvitals_bkgd"));
    EXPECT_EQ(Picture::GetPicture(w->Control(CompanionVitalsWindow::kHealthBar)),
              V3D_MatLib_FindBitmap(skin_, "mountvitals_health"));
    EXPECT_EQ(Picture::GetPicture(w->Control(CompanionVitalsWindow::kStaminaBar)),
              V3D_MatLib_FindBitmap(skin_, "mountvitals_stamina"));
    EXPECT_EQ(w->Control(CompanionVitalsWindow::kHealthFrame)->width, 120);
}

TEST_F(CompanionWindowsTest, StayFollowRestsASecondAndRenameWithoutACompanionSendsIndex255) {
    HorseAndPet();
    CompanionVitalsWindow* pet = Vitals(true);
    // The pet (record 1) is told to stay once, however fast the second press comes.
    server.Expect(2200, MessageBuilder().U8(1).U8(kCompanionStay));
    Click(pet, pet->Control(CompanionVitalsWindow::kStayFollow));
    Click(pet, pet->Control(CompanionVitalsWindow::kStayFollow));
    ASSERT_TRUE(RunScript()) << server.Failure();
    FrameTimer::UpdateAll(1.01f);
    EXPECT_TRUE(Glyph::IsEffectivelyEnabled(pet->Control(CompanionVitalsWindow::kStayFollow)));
    // Staying now: the next press asks it to follow.
    PNPCMgr::Instance()->ApplyCommandResult(1, kCompanionStay);
    server.Expect(2200, MessageBuilder().U8(1).U8(kCompanionFollow));
    Click(pet, pet->Control(CompanionVitalsWindow::kStayFollow));
    ASSERT_TRUE(RunScript()) << server.Failure();

    // No active mount: the mount window's rename names record 255.
    CompanionVitalsWindow* mount = Vitals(false);
    mount->SetName("Bess");
    mount->StartRename();
    EXPECT_TRUE(mount->Renaming());
    EXPECT_FALSE(Glyph::IsVisible(mount->Control(CompanionVitalsWindow::kName)));
    MLEdit::SetText(mount->Control(CompanionVitalsWindow::kNameEdit), "Thunder");
    server.Expect(2202, MessageBuilder().U8(255).Str("Thunder"));
    Click(mount, mount->Control(CompanionVitalsWindow::kNameOk));
    ASSERT_TRUE(RunScript()) << server.Failure();
}

TEST_F(CompanionWindowsTest, EscapeEndsARenameAndIsNotTakenOtherwise) {
    CompanionVitalsWindow* w = Vitals(false);
    w->Show(true, false);
    bool text = false;
    EXPECT_FALSE(w->WantsKey(nullptr, 27, &text));
    w->StartRename();
    EXPECT_TRUE(w->WantsKey(nullptr, 27, &text));
    EXPECT_FALSE(w->Renaming());
    EXPECT_TRUE(Glyph::IsVisible(w->Control(CompanionVitalsWindow::kName)));
}

TEST_F(CompanionWindowsTest, AWindowForgetsACompanionThatLeftTheWorld) {
    Actor* horse = AddActor(kHorse, CompanionVitalsWindow::kBodyMount);
    horse->attributes[CompanionVitalsWindow::kBarHealth] = 80;
    CompanionVitalsWindow* vitals = Vitals(false);
    CompanionInfoWindow* info = Info(false);
    vitals->SetCompanion(horse);
    info->SetCompanion(horse);
    EXPECT_STREQ(String::GetText(vitals->Control(CompanionVitalsWindow::kHealthText)), "80 / 80");
    EXPECT_EQ(vitals->Companion(), horse);
    world_->characters.Remove(horse);
    delete horse;
    EXPECT_EQ(vitals->Companion(), nullptr);
    EXPECT_EQ(info->Companion(), nullptr);
    info->Refresh();  // nothing to refresh from
}

// ---- Information window and its tabs --------------------------------------------------------------------------------

TEST_F(CompanionWindowsTest, APackOfNoSlotsShowsTheStatsTabOnly) {
    Actor* horse = AddActor(kHorse, CompanionVitalsWindow::kBodyMount);
    CompanionInfoWindow* info = Info(false);
    info->SelectTab(1);
    auto previous = CompanionInfoWindow::packSlotsOf;
    CompanionInfoWindow::packSlotsOf = [](const Actor*) { return 0; };
    info->SetCompanion(horse);
    EXPECT_TRUE(info->Dirty());
    info->Show(true, false);
    CompanionInfoWindow::packSlotsOf = previous;
    EXPECT_FALSE(info->Dirty());
    EXPECT_EQ(info->CurrentTab(), 0);
    EXPECT_FALSE(Glyph::IsVisible(info->inventory->tabButton));
    for (int32_t slot : {0, 1, 63})
        EXPECT_EQ(info->inventory->GetItem(slot), nullptr);
    EXPECT_FALSE(info->inventory->SetItem(0, Item(1, 100, 1)));
    // The same companion again is no change.
    info->SetCompanion(horse);
    EXPECT_FALSE(info->Dirty());
}

TEST_F(CompanionWindowsTest, TheInventoryWeighsItsItemsMovesThemAndSendsThemToThePack) {
    List({{kHorse, 1, kPnpcActive, 0, "Bess"}});  // the mount is record 0
    Actor* horse = AddActor(kHorse, CompanionVitalsWindow::kBodyMount);
    CompanionInfoWindow* info = Info(false);
    info->SetCompanion(horse);
    info->Refresh();
    CompanionInventoryTab* tab = info->inventory;
    ASSERT_EQ(tab->SlotCount(), CompanionInventoryTab::kDefaultSlots);
    EXPECT_STREQ(tab->WeightText(), "0.0 / 40.0");
    ASSERT_TRUE(tab->SetItem(2, Item(7, 1500, 2)));
    ASSERT_TRUE(tab->SetItem(3, Item(8, 500, 0)));  // a stack of 0 weighs one item
    EXPECT_FALSE(tab->SetItem(64, Item(9, 1, 1)));  // outside the grid
    EXPECT_STREQ(tab->WeightText(), "3.5 / 40.0");
    tab->UpdateWeight(20);  // capacity (20 x 500 + 40000) / 1000
    EXPECT_STREQ(tab->WeightText(), "3.5 / 50.0");

    // An item onto its own slot stays; two slots exchange their items.
    tab->MoveItem(2, 2);
    ASSERT_NE(tab->GetItem(2), nullptr);
    EXPECT_EQ(tab->GetItem(2)->itemId, 7);
    tab->MoveItem(2, 5);
    EXPECT_EQ(tab->GetItem(2), nullptr);
    ASSERT_NE(tab->GetItem(5), nullptr);
    EXPECT_EQ(tab->GetItem(5)->itemId, 7);

    // To the pack: owner index, slot, -1, 0; refused while dead.
    server.Expect(2196, MessageBuilder().U8(0).U16(5).U16(0xFFFF).U16(0));
    tab->MoveToPack(5);
    tab->MoveToPack(6);  // empty: nothing
    ASSERT_TRUE(RunScript()) << server.Failure();
    player->SetAnimationFlags(local_player::kAnimDead);
    reqtest::RecordingChat::Lines().clear();
    tab->MoveToPack(5);
    EXPECT_EQ(reqtest::RecordingChat::Lines(), std::vector<std::string>{"|You can't do that while dead."});
}

TEST_F(CompanionWindowsTest, TheItemMenuGreysUseAndBelongsToTheSlotsWindow) {
    List({{kHorse, 1, kPnpcActive, 0, "Bess"}, {kPet, 2, kPnpcActive, 0, "Pip"}});
    Actor* pip = AddActor(kPet, 0);
    CompanionInfoWindow* info = Info(true);
    info->SetCompanion(pip);
    info->Refresh();
    CompanionInventoryTab* tab = info->inventory;
    ASSERT_TRUE(tab->IsPet());
    MountInventorySlot* slot = tab->Slot(3);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->GetOwnerIndex(), 1);
    EXPECT_TRUE(slot->NonMount());
    ASSERT_TRUE(tab->SetItem(3, Item(4, 100, 1, kItemHasAction | 0x10)));
    GlyphMessage m{};
    m.args[0] = 40;
    m.args[1] = 50;
    slot->OnAltClick(&m);
    EXPECT_EQ(PopupMenu::CurrentKind(), CompanionInventoryTab::kPetMenu);
    EXPECT_EQ(tab->MenuSlot(), 3);
    Glyph* menu = PopupMenu::Current();
    ASSERT_NE(menu, nullptr);
    // Enabled state by command (-1: not listed), in the menu's order.
    auto state = [&](int32_t command) {
        for (int32_t i = 0; i < Menu::GetItemCount(menu); ++i)
            if (Glyph* item = Menu::GetItem(menu, i); Glyph::GetControlId(item) == command)
                return (MenuItem::GetContent(item)->flags & GF_ENABLED) ? 1 : 0;
        return -1;
    };
    EXPECT_EQ(state(CompanionInventoryTab::kEat), 0);  // listed, never offered here
    EXPECT_EQ(state(CompanionInventoryTab::kToPack), 1);
    EXPECT_EQ(state(CompanionInventoryTab::kDestroy), 1);
    EXPECT_EQ(state(CompanionInventoryTab::kSplit), -1);  // a stack of one
    EXPECT_EQ(state(CompanionInventoryTab::kExamine), 1);
    ClosePopupMenu(false);
}

TEST_F(CompanionWindowsTest, ASlotWritesItsOwnerBeforeItsIndex) {
    struct Row {
        uint8_t owner;
        bool set;
        int32_t index;
        std::vector<uint8_t> bytes;
    };
    const Row rows[] = {
        {0, false, 7, {255, 7, 0}},  // no owner given yet
        {2, true, 3, {2, 3, 0}},
        {255, true, 300, {255, 0x2C, 0x01}},  // no active mount: the -1 index as a byte
    };
    for (const Row& row : rows) {
        MountInventorySlot slot(MountInventorySlot::kContainerKind, row.index, nullptr);
        if (row.set)
            slot.SetOwner(row.owner, false);
        msgtest::RecordingBuffer out(64);
        out.BeginMessage(2030);
        slot.WriteLocation(&out);
        out.EndMessage();
        const auto sent = out.Messages();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].second, row.bytes) << int(row.owner);
    }
}

TEST_F(CompanionWindowsTest, StatsListVisibleAttributesAndUpdateTheirRows) {
    AddDefinition(1, "Carrying", 'A', 0);
    AddDefinition(40, "Speed", 'A', 0);
    AddDefinition(41, "Secret", 'A', CompanionStatsTab::kHidden);
    AddDefinition(42, "Riding", 'S', 0);
    Actor* horse = AddActor(kHorse, CompanionVitalsWindow::kBodyMount);
    for (int id : {40, 41, 42, 77}) {
        horse->attributes[id] = id;
        horse->MarkAttribute(id);
    }
    CompanionInfoWindow* info = Info(false);
    CompanionStatsTab* stats = info->stats;
    stats->Fill(horse);
    // Only the visible kind 'A' rows; an id without a description is skipped.
    ASSERT_EQ(ListBox::GetRowCount(stats->List()), 1);
    EXPECT_STREQ(stats->ValueOf("Speed"), "40");
    // Updates: a kind 'S' row is added, an existing row changes, a hidden one stays out.
    stats->SetAttribute(9, 42, 12);
    stats->SetAttribute(50, 40, 45);
    stats->SetAttribute(3, 41, 3);
    EXPECT_EQ(ListBox::GetRowCount(stats->List()), 2);
    EXPECT_STREQ(stats->ValueOf("Riding"), "12");
    EXPECT_STREQ(stats->ValueOf("Speed"), "45");
    // Carrying capacity sets the inventory's weight line.
    stats->SetAttribute(20, 1, 20);
    EXPECT_STREQ(info->inventory->WeightText(), "0.0 / 50.0");
    // An id without a description changes nothing.
    stats->SetAttribute(5, 99, 6);
    EXPECT_EQ(ListBox::GetRowCount(stats->List()), 3);
}

}  // namespace

// The sack's item dragged by the pointer onto a free slot of the player's pack: the desktop's drag from the sack slot
// ends on the pack slot, which sends the sack-to-pack move (owner index, sack slot, pack slot, no split).
TEST_F(CompanionWindowsTest, AnItemDraggedFromTheSackOntoAFreePackSlotSendsTheMove) {
    List({{kHorse, 1, kPnpcActive, 0, "Bess"}});
    Actor* horse = AddActor(kHorse, CompanionVitalsWindow::kBodyMount);
    CompanionInfoWindow* info = Info(false);
    info->SetCompanion(horse);
    info->Show(true, false);
    info->SelectTab(1);
    CompanionInventoryTab* tab = info->inventory;
    ASSERT_TRUE(tab->SetItem(0, Item(7, 100, 3)));
    MountInventorySlot* from = tab->Slot(0);
    ASSERT_NE(from, nullptr);
    Picture::SetPicture(from->slot.icon, AddBitmap("icon_7", 48, 48));
    from->slot.ShowIcon(true);
    ASSERT_TRUE(from->slot.IsIconVisible());

    PackWnd pack;
    WindowPlacement p;
    p.x = 400;
    p.y = 300;
    p.width = 387;
    p.height = 288;
    ASSERT_TRUE(pack.Create(desktop_, "Pack", &p, nullptr, 0));
    pack.Show(true, false);
    Frame();
    PackSlot* to = pack.Slot(10);
    ASSERT_NE(to, nullptr);

    ItemSlotServicesTable().connection = []() -> PacketBuffer* { return GameConnection(); };
    const Glyph* icon = from->slot.icon;
    const int x = icon->absX + icon->width / 2, y = icon->absY + icon->height / 2;
    const int tx = to->background->absX + to->background->width / 2, ty = to->background->absY + to->background->height / 2;
    server.Expect(2196, MessageBuilder().U8(0).U16(0).U16(10).U16(0));
    // The sack's slot is what the pointer finds over it, and a press, a move and a release over the pack's slot send
    // the move.
    EXPECT_EQ(Desktop::FindGlyphAt(desktop_, x, y), from->slot.icon);
    Post(GM_POINTER_MOVE, x, y, 0, 0);
    Frame();
    Post(GM_BUTTON_DOWN, x, y, 0, 1);
    Frame();
    Post(GM_POINTER_MOVE, x + 20, y, 0, 1);
    Frame();
    Post(GM_POINTER_MOVE, tx, ty, 0, 1);
    Frame();
    Post(GM_BUTTON_UP, tx, ty, 0, 1);
    Frame();
    ASSERT_TRUE(RunScript()) << server.Failure();
    ItemSlotServicesTable() = ItemSlotServices{};
}
