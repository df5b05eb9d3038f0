// Knowledges, fatigue restore and the merchant's buy pages in the whole client (WinMain in a forked child on SDL
// offscreen, OpenGL on Mesa, OpenAL's null output) against the demo. The demo's knowledge is listed in the knowledges
// window, which the Start popup's "Knowledges" opens and closes again. The pack's " Restore Fatigue " on the coat opens
// the fatigue window; the coat's twin dragged from the pack onto the lower slot asks the demo, whose answer shows, and
// Accept sends the restore action (item action 18). Then a test window stands in for the merchant window: its Buy and
// Buyback pages show the rows set, a removed buyback row moves the one below up, and a double-click, the row menu's "
// Buy " and a drag onto a pack slot each call the buy action once, with no move request reaching the demo.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "app/login_flow.h"
#include "app/tests/demo_peer.h"
#include "app/tests/demo_run.h"
#include "app/tests/program_screens.h"
#include "app/tests/program_steps.h"
#include "gui/glyph.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/menu.h"
#include "gui/widgets/string.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/control_helpers.h"
#include "gui/windows/game_window.h"
#include "gui/windows/popup_menu.h"
#include "platform/window/main_window.h"
#include "platform/window/window.h"
#include "tools/sample_data/sample_items.h"
#include "ui/character/merchant_pages.h"
#include "ui/definitions.h"
#include "ui/items/fatigue_restore_wnd.h"
#include "ui/items/item_record.h"
#include "ui/items/item_slot_list.h"
#include "ui/items/knowledges_wnd.h"
#include "ui/items/pack_wnd.h"
#include "ui/ui_manager.h"
#include "ui/ui_windows.h"

// Last: Xlib's macros (None, True, Status...) would clash with names of the headers above.
#include "app/tests/program_x.h"

namespace {

using namespace programtest;

constexpr int kRunSeconds = 200;
constexpr int kPackKey = 'I';  // KEYMAP_TOGGLEPACKWND in the sample key bindings
constexpr int32_t kCoatSlot = 1, kTwinSlot = 8;
// The demo's log lines name the items by these ids, the twin first, as in "fatigue 2315 5101
// 5002". The texts that Road looks for must be changed together with them.
constexpr int32_t kCoatId = 5002, kTwinId = 5101;
constexpr int32_t kKnowledgeId = 31;
// The menu kind that MenuEntry compares, so that a merchant row's menu is not taken for the
// pack's.
constexpr int32_t kPackMenu = 1;
constexpr int32_t kKnowledgesCommand = 15;  // the Start popup's "Knowledges"

// Started by the test before the client process is forked and stopped by the test after that
// process has ended. In between, the client's frames read the demo's output through g_demo.
DemoPeer g_peer;
DemoOutput& g_demo = g_peer.output;

struct Run : StepRun {
    int frames = 0;
    // Counts the frames in which it is asked. It stands last in a step's condition, so only frames
    // in which everything before it holds are counted, and "Wait() > 3" passes on the fourth.
    // Reset frames before the next step that waits, or the old count ends the wait at once.
    int Wait() { return ++frames; }
};
Run g_run;

// The notes are compared in order with the text expected at the end of the file, so a changed,
// added or moved note must be changed there too.
void Note(const std::string& what) {
    g_run.notes.push_back(what);
}

// ---- The stand-in merchant window: the two pages one above the other, their buys counted --------------------------

struct Merchant {
    // Stays null until the frame has been built, so the step that waits for the pages checks it
    // first.
    GameWindow* window = nullptr;
    // Both pages are made by MakeMerchant and deleted by the destructor of MerchantStandIn.
    MerchantBuyPage* buy = nullptr;
    MerchantBuybackPage* buyback = nullptr;
    int buys = 0;
    int buybacks = 0;
};
Merchant g_merchant;

class MerchantStandIn final : public GameWindow {
public:
    // The pages are not deleted by the window's base class here but by hand. Resetting the struct
    // afterwards turns the pointers to null, so that RowName and BuyRow answer "nothing" instead
    // of reading freed pages; the counters go back to 0 as well.
    ~MerchantStandIn() override {
        delete g_merchant.buy;
        delete g_merchant.buyback;
        g_merchant = Merchant{};
    }
};

// A row of the sample item's model (its icon makes the row draggable).
ItemRecord Goods(int32_t id, int32_t baseId, const char* name, int32_t cost) {
    ItemRecord r(id, baseId);
    // An id that the sample data lacks gives object id 0, so the row is still made but without the
    // sample's model.
    const sample_data::SampleItem* item = sample_data::FindSampleItem(baseId);
    r.SetProperties(item ? item->objectId : 0, 0, name, 0, 0, 0, 0, 0);
    r.count = 1;
    r.value = cost;
    return r;
}

void MakeMerchant() {
    auto* w = new MerchantStandIn;
    // When the frame cannot be built, the window is deleted and g_merchant.window stays null. The
    // step "the merchant's pages" then never passes, and the run reports that step.
    if (!GameWindow::BuildFrameSimple(w, Resources().desktop, 0, GWF_TITLED, 20, 40, 320, 330, "Merchant")) {
        delete w;
        return;
    }
    g_merchant.window = w;
    // Each page is 150 high. The upper one ends at 4 + 150 = 154 and the lower one starts at 164,
    // so they do not overlap and a click on a row reaches only its own page.
    Glyph* top = CreateControl(w->client, ViewClassId, 310, 150, 4, 4, 0, nullptr, nullptr, nullptr);
    Glyph* bottom = CreateControl(w->client, ViewClassId, 310, 150, 4, 164, 0, nullptr, nullptr, nullptr);
    g_merchant.buy = new MerchantBuyPage;
    g_merchant.buy->Build(top, 310, 150);
    g_merchant.buyback = new MerchantBuybackPage(24);
    g_merchant.buyback->Build(bottom, 310, 150);
    // Both pages get the same calls, which only count. That lets the run tell one buy from two,
    // and a buy from a buyback, without a merchant on the demo's side.
    MerchantPageCalls calls;
    calls.buy = [](void*, int32_t, const ItemRecord&) { ++g_merchant.buys; };
    calls.buyBack = [](void*, int32_t) { ++g_merchant.buybacks; };
    g_merchant.buy->calls = calls;
    g_merchant.buyback->calls = calls;
    g_merchant.buy->SetRow(0, Goods(9001, 1739, "Bandage", 5));
    g_merchant.buy->SetRow(1, Goods(9002, 1300, "Flask", 12));
    // Three rows, so that the removal below shows a shift: Field Coat goes, Bandage moves from row
    // 1 to 0, Flask from 2 to 1, and row 2 becomes empty.
    g_merchant.buyback->SetRow(0, Goods(9101, 1201, "Field Coat", 40));
    g_merchant.buyback->SetRow(1, Goods(9102, 1739, "Bandage", 2));
    g_merchant.buyback->SetRow(2, Goods(9103, 1300, "Flask", 6));
    // The server's word that row 0 was bought back.
    g_merchant.buyback->RemoveRow(0);
    w->Show(true, false);
}

std::string RowName(MerchantItemPage* page, int32_t row) {
    // A missing page and an empty row both give "-", so the steps and the diagnosis can compare
    // names without testing for null.
    const ItemRecord* r = page ? page->RowRecord(row) : nullptr;
    return r ? r->name : "-";
}

// ---- What the run looks at ----------------------------------------------------------------------------------------

PackWnd* Pack() {
    // The pack is looked up only once the client is in the world. Before that the answer is null,
    // and the helpers built on it pass that on.
    return LoginFlow().gameState == kGameInWorld ? ThePackWnd() : nullptr;
}
InventorySlot* PackSlotAt(int32_t index) {
    return Pack() ? Pack()->Slot(index) : nullptr;
}
KnowledgesWnd* Knowledges() {
    UIMgr* ui = TheUIMgr();
    // Null as well when the window under this id is of another type, so callers need only one
    // test.
    return ui ? dynamic_cast<KnowledgesWnd*>(ui->Window(UiWin::kKnowledges)) : nullptr;
}
FatigueRestoreWnd* Fatigue() {
    return FatigueRestoreWnd::Current();
}

bool Listed(const char* name) {
    KnowledgesWnd* w = Knowledges();
    if (!w || !w->list)
        return false;
    // Compares the whole text of each row's first cell; a cell without text is skipped.
    for (int32_t i = 0; i < ListBox::GetRowCount(w->list); ++i)
        if (const char* text = String::GetText(ListBox::GetFirstCell(w->list, i)); text && std::string(text) == name)
            return true;
    return false;
}

// The entry of the open popup menu of the kind with the command.
Glyph* MenuEntry(int32_t kind, int32_t command) {
    // Checks the kind before the commands, so the same command number in another menu does not
    // match. The steps wait for a result that is not null before they click it.
    Glyph* menu = PopupMenu::Current();
    if (!menu || PopupMenu::CurrentKind() != kind)
        return nullptr;
    for (int32_t i = 0; i < Menu::GetItemCount(menu); ++i)
        if (Glyph* item = Menu::GetItem(menu, i); Glyph::GetControlId(item) == command)
            return item;
    return nullptr;
}

std::string FatigueMessage() {
    // Zeroed first, so without a window or message line the result is an empty text.
    char text[256] = {};
    if (Fatigue() && Fatigue()->messageLine)
        Edit::GetText(Fatigue()->messageLine, text, sizeof text);
    return text;
}

bool AcceptEnabled() {
    // False also while the window or its button does not exist, so a step can ask at any time.
    Glyph* accept = Fatigue() ? Glyph::FindChildById(Fatigue()->client, FatigueRestoreWnd::kAcceptId) : nullptr;
    return accept && Glyph::IsEffectivelyEnabled(accept);
}

// The item requests the demo has logged other than definitions ("item <number> ...": the moves).
int DemoMoves() {
    // A line counts when it begins with "item " but not with "item 2018 ", the definition
    // requests. Calling rfind with position 0 tests only the beginning of the line.
    int moves = 0;
    for (const std::string& line : g_demo.lines)
        moves += line.rfind("item ", 0) == 0 && line.rfind("item 2018 ", 0) != 0;
    return moves;
}
// The number of moves logged just before the merchant row is dragged. Comparing with it keeps
// earlier item traffic out of the result.
int g_movesBefore = 0;

Glyph* BuyRow(int32_t row) {
    // Null before the merchant exists or when the slot is missing. The row's own glyph is returned
    // because it is what the steps click.
    InventorySlot* s = g_merchant.buy ? g_merchant.buy->list->At(row) : nullptr;
    return s ? s->row : nullptr;
}

// Describes the whole state in one line for a step that does not come true. It can be asked at any
// moment of the run, so every window, slot and row may be missing and then shows as "none", "-", 0
// or -1.
std::string Diagnosis() {
    FatigueRestoreWnd* f = Fatigue();
    const ItemRecord* upper = f ? f->GetSlotRecord(0) : nullptr;
    const ItemRecord* lower = f ? f->GetSlotRecord(1) : nullptr;
    char text[600];
    std::snprintf(text, sizeof text,
                  " state %d pack %s knowledges %s listed %d fatigue %s upper %d lower %d message '%s' accept %d "
                  "menu %d drag row %d icon %d pack at %d,%d row at %d,%d buys %d buybacks %d rows '%s,%s' buyback "
                  "'%s,%s,%s' last demo '%s'",
                  int(LoginFlow().gameState), Pack() ? (GameWindow::IsVisible(Pack()) ? "shown" : "hidden") : "none",
                  Knowledges() ? (GameWindow::IsVisible(Knowledges()) ? "shown" : "hidden") : "none",
                  int(Listed("Field Tailoring")), f ? (GameWindow::IsVisible(f) ? "shown" : "hidden") : "none",
                  upper ? upper->itemId : 0, lower ? lower->itemId : 0, FatigueMessage().c_str(), int(AcceptEnabled()),
                  PopupMenu::Current() ? int(PopupMenu::CurrentKind()) : -1,
                  g_merchant.buy && g_merchant.buy->list->At(0) ? int(g_merchant.buy->list->At(0)->CanDrag()) : -1,
                  PackSlotAt(kCoatSlot) ? int(Glyph::IsVisible(PackSlotAt(kCoatSlot)->background)) : -1,
                  PackSlotAt(kCoatSlot) ? PackSlotAt(kCoatSlot)->background->absX : -1,
                  PackSlotAt(kCoatSlot) ? PackSlotAt(kCoatSlot)->background->absY : -1,
                  BuyRow(0) ? BuyRow(0)->absX : -1, BuyRow(0) ? BuyRow(0)->absY : -1, g_merchant.buys,
                  g_merchant.buybacks, RowName(g_merchant.buy, 0).c_str(), RowName(g_merchant.buy, 1).c_str(),
                  RowName(g_merchant.buyback, 0).c_str(), RowName(g_merchant.buyback, 1).c_str(),
                  RowName(g_merchant.buyback, 2).c_str(), g_demo.LastLine().c_str());
    return text;
}

void Frame() {
    // The demo's output is read before the steps advance, so a condition checked in this frame
    // already sees the newest lines.
    g_demo.Read(0);
    g_run.Advance([] { return Diagnosis(); });
}

// A step has a name, a condition and an action that runs once the condition holds. The result of
// an action is therefore checked by the condition of the step after it, and moving a step changes
// what its neighbours prove.
std::vector<Step> Road() {
    std::vector<Step> road = {
        {"play", [] { return true; }, [] { Press(wnd::VK_RETURN); }},
        {"the knowledge learned",
         [] {
             // Waits for the twin in its slot and for the learned knowledge, since the rest of the
             // run uses both. The pack is opened only then.
             return Pack() && PackSlotAt(kTwinSlot) && PackSlotAt(kTwinSlot)->slot.record.itemId == kTwinId &&
                    FindKnowledge(TheUIMgr(), kKnowledgeId) && Knowledges();
         },
         [] { Press(kPackKey); }},
    };
    // Appends its own steps to the road, so these calls must stay in the order of the play. The
    // last argument makes them wait until the pack is shown.
    FromTheStartPopup(&road, "the knowledges window opened", kKnowledgesCommand,
                      [] { return Pack() && GameWindow::IsVisible(Pack()); });
    road.push_back({"listed in the knowledges window",
                    [] {
                        // The coat's icon is part of the condition because a later step
                        // right-clicks it.
                        return Listed("Field Tailoring") && GameWindow::IsVisible(Pack()) &&
                               PackSlotAt(kCoatSlot)->slot.IsIconVisible();
                    },
                    [] { Note("knowledge listed"); }});
    // The same command as before: the popup entry opens the window when it is closed and closes it
    // when it is open.
    FromTheStartPopup(&road, "the knowledges window put away", kKnowledgesCommand);
    const std::vector<Step> rest = {
        {"the knowledges window closed", [] { return !GameWindow::IsVisible(Knowledges()); },
         [] { RightClick(PackSlotAt(kCoatSlot)->slot.icon); }},
        {"the coat's menu", [] { return MenuEntry(kPackMenu, kPackRestoreFatigue) != nullptr; },
         [] { Click(MenuEntry(kPackMenu, kPackRestoreFatigue)); }},
        {"the fatigue window on the coat",
         [] {
             // Beyond the right coat in the upper slot, the twin's icon must be visible and a few
             // frames must pass before the drag starts from it.
             FatigueRestoreWnd* f = Fatigue();
             return f && GameWindow::IsVisible(f) && f->GetSlotRecord(0) && f->GetSlotRecord(0)->itemId == kCoatId &&
                    PackSlotAt(kTwinSlot)->slot.IsIconVisible() && g_run.Wait() > 3;
         },
         [] {
             Note("fatigue window");
             PickUp(PackSlotAt(kTwinSlot)->slot.icon);
             DropOn(Fatigue()->lowerSlot->background);
         }},
        {"the demo's answer",
         [] {
             // The request in the log shows that the drop was sent, while the filled lower slot,
             // the enabled button and the message show that the answer came back. The log alone
             // would not prove the second half.
             return g_demo.Saw("fatigue 2315 5101 5002") && Fatigue()->GetSlotRecord(1) && AcceptEnabled() &&
                    FatigueMessage().find("25") != std::string::npos;
         },
         [] {
             Note("answer shown");
             // The condition has just found the button enabled, so the lookup cannot give null
             // here.
             Click(Glyph::FindChildById(Fatigue()->client, FatigueRestoreWnd::kAcceptId));
         }},
        {"the restore action", [] { return g_demo.Saw("restore 2107 5101 5002") && !GameWindow::IsVisible(Fatigue()); },
         [] {
             Note("2107 sent");
             // Made only after the fatigue window has closed. The pack stays open, as it is the
             // target of the last drag.
             MakeMerchant();
             g_run.frames = 0;
         }},
        {"the merchant's pages",
         [] {
             // These are the rows after the removal, so the condition also proves that the buyback
             // page shifted. The wait gives the new window some frames before it is clicked.
             return g_merchant.window && RowName(g_merchant.buy, 0) == "Bandage" &&
                    RowName(g_merchant.buy, 1) == "Flask" && RowName(g_merchant.buyback, 0) == "Bandage" &&
                    RowName(g_merchant.buyback, 1) == "Flask" && RowName(g_merchant.buyback, 2) == "-" && BuyRow(0) &&
                    Glyph::IsVisible(BuyRow(0)) && g_run.Wait() > 3;
         },
         [] {
             Note("rows shown, buyback shifted");
             DoubleClick(BuyRow(0));
         }},
        {"a double-click buys", [] { return g_merchant.buys == 1; },
         [] {
             Note("double-click");
             RightClick(BuyRow(1));
         }},
        {"the row's menu", [] { return MenuEntry(MerchantBuyPage::kMenuKind, MerchantItemPage::kBuy) != nullptr; },
         [] {
             // The frame count starts again, so the next step can watch for a few frames whether
             // one click buys twice.
             Click(MenuEntry(MerchantBuyPage::kMenuKind, MerchantItemPage::kBuy));
             g_run.frames = 0;
         }},
        {"its Buy buys", [] { return g_merchant.buys == 2 && g_run.Wait() > 3; },
         [] {
             Note("menu buy");
             // Taken before the drag starts, so that a move caused by it is counted.
             g_movesBefore = DemoMoves();
             // From the row's icon, as a player takes an item by its picture.
             PickUp(g_merchant.buy->list->At(0)->slot.icon);
             DropOn(PackSlotAt(kCoatSlot)->background);
             g_run.frames = 0;
         }},
        {"a drag onto the pack buys", [] { return g_merchant.buys == 3 && g_run.Wait() > 10; },
         [] {
             // More than ten frames have passed since the third buy, time for a wrong move request
             // to reach the demo's log. If one did, the different note makes the expected text
             // fail.
             Note(DemoMoves() != g_movesBefore ? "a move was sent" : "drag buy, no move");
             // An empty text ends the run as a success. The buybacks must still be 0: all three
             // ways of buying have to go through the buy call.
             g_run.Close(g_merchant.buys == 3 && g_merchant.buybacks == 0 ? "" : "bought more than once");
         }},
    };
    road.insert(road.end(), rest.begin(), rest.end());
    // Puts the way through the login window in front, so the first step above already starts from
    // there.
    return XFromTheLoginWindow(std::move(road));
}

// Never returns: the process ends inside, and its exit code and final text are what the test
// examines. The lambda adds the notes and the demo's state to that text.
[[noreturn]] void RunClient(const std::string& folder) {
    RunRoutedXClient(g_run, Road(), kRunSeconds, folder, Frame,
                     [&] { return NotesField(g_run) + " " + DemoField(g_demo); });
}

}  // namespace

#ifdef ZX_XVFB
TEST(KnowledgeFatigueProgramTest, TheKnowledgeIsListedTheCoatIsRestoredAndTheMerchantRowsBuyOnce) {
    // The order matters: the folder must be entered and the display must exist before the demo and
    // then the client start. All three outlive the client, which runs inside EXPECT_EXIT.
    ProgramFolder folder("zx_knowledge_fatigue_program");
    ASSERT_TRUE(folder.Entered());
    const VirtualDisplay display;
    ASSERT_GE(display.Number(), 0) << "Xvfb named no display";
    ASSERT_TRUE(folder.StartDemo(g_peer));
    // The text is a regular expression, hence the escaped brackets. An empty failure and the full
    // list of notes in order are required, so a skipped step fails the test even when the client
    // exits with 0.
    EXPECT_EXIT(RunClient(folder.path()), ::testing::ExitedWithCode(0),
                "WinMain=0 failure=\\[\\] notes=\\[knowledge listed;fatigue window;answer shown;2107 sent;rows shown, "
                "buyback shifted;double-click;menu buy;drag buy, no move;\\]");
    EXPECT_TRUE(g_peer.Stop()) << "the demo did not end with 0";
}
#else
// Keeps the same test name in a build without Xvfb, so that the test is reported as skipped and
// does not vanish from the list.
TEST(KnowledgeFatigueProgramTest, TheKnowledgeIsListedTheCoatIsRestoredAndTheMerchantRowsBuyOnce) {
    GTEST_SKIP() << "no Xvfb on this machine";
}
#endif
