// The auction house in the whole client against the demo (WinMain in a forked child in a real X window on a virtual
// display of its own, OpenGL on Mesa, OpenAL's null output), played through the X server's input injection. The player
// aims at the demo's auctioneer (the mouse turning the view), walks up to it and presses Activate: the demo answers the
// conversation request by opening "Auction House". A search for everything shows the first 20 of the 45 listings; the
// wheel, a click on the scroll bar's track and a drag of its thumb move the list down to the Next row, whose button
// shows results 21-40. On the Create Auction tab a starting bid is set, the coat is dragged from the pack onto the
// tab's slot, its costs arrive and Create Auction creates the listing. Back on the Auctions tab, "sword" typed into the
// name filter is sent as the search's name word and finds the one sword; its Bid button, confirmed, places the bid and
// the row shows it. Turned round with the arrow keys, walking more than 500 units away closes the window and tells the
// demo.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/login_flow.h"
#include "app/tests/aim_steer.h"
#include "app/tests/demo_peer.h"
#include "app/tests/demo_run.h"
#include "app/tests/program_road_fight.h"
#include "app/tests/program_screens.h"
#include "app/tests/program_world_use.h"
#include "app/tests/world_picture.h"
#include "game/entities/actor.h"
#include "game/entities/game_world.h"
#include "game/player/player.h"
#include "game/player/player_hooks.h"
#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/message_box.h"
#include "gui/widgets/scroll_bar.h"
#include "gui/widgets/spinner.h"
#include "gui/widgets/string.h"
#include "gui/widgets/view_ctrl.h"
#include "gui/windows/game_window.h"
#include "platform/window/main_window.h"
#include "platform/window/window.h"
#include "render/flash/v3d_flash.h"
#include "render/v3d_2d.h"
#include "ui/economy/auction_pages.h"
#include "ui/economy/auction_windows.h"
#include "ui/items/item_slot.h"
#include "ui/items/money_display.h"
#include "ui/items/pack_wnd.h"
#include "ui/prompts.h"

// Last: Xlib's macros (None, True, Status...) would clash with names of the headers above.
#include "app/tests/program_x.h"

namespace {

using namespace programtest;

constexpr int kRunSeconds = 300;
constexpr UID kAuctioneerUid{708, 0xA0000001u};
constexpr double kNear = 220;  // close enough to talk (the pointer reaches 300)
constexpr double kAway = 520;  // past the window's 500 units
constexpr int kForwardKey = 'W';
constexpr int32_t kCoatSlot = 1;        // the demo's Field Coat
constexpr uint32_t kStartingBid = 100;  // one up-step of the hundreds group
constexpr uint32_t kSwordBid = 525;     // the sword's starting bid, without bids yet
constexpr int kHundreds = 2;            // the money box's group of hundreds

DemoPeer g_peer;
DemoOutput& g_demo = g_peer.output;

struct Run : StepRun {
    AimSteer aim;
    int frames = 0;  // frames since the last step's act
    int Wait() { return ++frames; }
    int scroll = 0;  // the list's displacement before a scroll
};
Run g_run;

void Note(const std::string& what) {
    g_run.notes.push_back(what);
}

Player* Me() {
    return LoginFlow().gameState == kGameInWorld ? Player::Instance() : nullptr;
}
Actor* Auctioneer() {
    GameWorld* world = TheGameWorld();
    return world && Me() ? world->FindCharacter(kAuctioneerUid) : nullptr;
}
double Distance() {
    const Actor* a = Auctioneer();
    const Player* p = Me();
    if (!a || !p)
        return -1;
    const double dx = a->Pos.x - p->Pos.x, dy = a->Pos.y - p->Pos.y, dz = a->Pos.z - p->Pos.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

AuctionHouseWnd* House() {
    return Me() ? AuctionHouseWnd::Current() : nullptr;
}
bool HouseShown() {
    return House() && GameWindow::IsVisible(House());
}
AuctionResultsPage* Results() {
    return House() ? static_cast<AuctionResultsPage*>(House()->Page(AuctionHouseWnd::kAuctionsTab)) : nullptr;
}
std::string HouseStatus() {
    return House() ? House()->StatusText() : "";
}
AuctionRow* FirstRow() {
    return Results() && !Results()->Rows().empty() ? Results()->Rows()[0].get() : nullptr;
}
AuctionSellPage* Sell() {
    return House() ? House()->SellPage() : nullptr;
}
bool SawPrefix(const std::string& head) {
    for (const std::string& line : g_demo.lines)
        if (line.compare(0, head.size(), head) == 0)
            return true;
    return false;
}

// ---- The list's scrolling -------------------------------------------------------------------------------------------

// The displacement of the list's rows (0 at the top, negative scrolled down).
int ListScroll() {
    return FirstRow() ? FirstRow()->RowGlyph()->scrollY : 1;
}
Glyph* VBar() {
    Glyph* bar = Results() ? ViewCtrl::GetVScrollBar(Results()->Scroller()) : nullptr;
    return bar && ScrollBar::Data(bar) && Glyph::IsVisible(bar) ? bar : nullptr;
}
// A glyph's screen rectangle lies wholly inside the list's visible area.
bool InList(const Glyph* g) {
    const Glyph* frame = Results() ? ViewCtrl::GetFrame(Results()->Scroller()) : nullptr;
    if (!g || !frame)
        return false;
    const int top = frame->absY + frame->scrollY, y = g->absY + g->scrollY;
    return y >= top && y + g->height <= top + frame->height;
}
// A left click in the middle of a glyph at its screen position: inside the scrolled list the corner is moved by the
// scroll displacement (the shared Click takes the unscrolled corner).
void ClickGlyph(const Glyph* g) {
    ClickScrolled(g);
}
void ClickPoint(int x, int y) {
    PointTo(x, y);
    programtest::MouseButton(1, true);
    programtest::MouseButton(1, false);
}
// One notch of the wheel towards the player over a glyph (the X server's button 5).
void WheelDown(const Glyph* g) {
    PointTo(g->absX + g->scrollX + g->width / 2, g->absY + g->scrollY + g->height / 2);
    programtest::MouseButton(5, true);
    programtest::MouseButton(5, false);
}
// A press on one glyph, let go at a point (a drag with the left button held).
void DragTo(const Glyph* from, int toX, int toY) {
    const int x = from->absX + from->scrollX + from->width / 2, y = from->absY + from->scrollY + from->height / 2;
    PointTo(x, y);
    programtest::MouseButton(1, true);
    PointTo(x + 4, y + 20);
    PointTo(toX, toY);
    programtest::MouseButton(1, false);
}
void DragTo(const Glyph* from, const Glyph* to) {
    DragTo(from, to->absX + to->scrollX + to->width / 2, to->absY + to->scrollY + to->height / 2);
}

// ---- The pack -------------------------------------------------------------------------------------------------------

InventorySlot* PackSlot(int32_t index) {
    PackWnd* pack = Me() ? ThePackWnd() : nullptr;
    return pack ? pack->Slot(index) : nullptr;
}
bool PackShows(int32_t index) {
    InventorySlot* s = PackSlot(index);
    return s && GameWindow::IsVisible(ThePackWnd()) && Glyph::IsVisible(s->slot.icon);
}
// A search the demo logged: "auction 3021 sort <word>" and then the name words.
bool SawSearch(const std::string& words) {
    const std::string head = "auction 3021 sort ";
    for (const std::string& line : g_demo.lines) {
        if (line.compare(0, head.size(), head) != 0)
            continue;
        const size_t space = line.find(' ', head.size());
        const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
        if (rest == words)
            return true;
    }
    return false;
}
// With the aim key the world's pointer is the crosshair: the mouse turns the player and pitches the camera until the
// auctioneer's chest lies under it (it stands behind the start, out of the picture, at first).
bool AimAtAuctioneer() {
    return AimAtActor(Auctioneer(), kChestHeight, g_run.aim);
}

void Forward(bool down) {
    KeyDown(kForwardKey, down);
}

// What takes the pointer at a glyph's middle: the Flash movie there or the desktop's glyph.
std::string Under(const char* name, const Glyph* g) {
    if (!g)
        return std::string(" ") + name + " -";
    const int x = g->absX + g->scrollX + g->width / 2, y = g->absY + g->scrollY + g->height / 2;
    const Glyph* at = Desktop::FindGlyphAt(Resources().desktop, x, y);
    char text[200];
    const char* found = at == g ? "itself" : "another";
    std::snprintf(text, sizeof text, " %s (%d,%d) %s glyph %s", name, x, y,
                  V3D_FlashFindUIMovieAt(x, y) ? "under a movie" : "", at ? found : "none");
    return text;
}

std::string Diagnosis() {
    const Player* p = Me();
    AuctionSellPage* sell = Sell();
    std::string under = Under("first bid", FirstRow() ? FirstRow()->BidButton() : nullptr) + Under("bar", VBar()) +
                        Under("next", Results() ? Results()->NextButton() : nullptr) +
                        Under("sell slot", sell && sell->ItemSlot() ? sell->ItemSlot()->background : nullptr) +
                        Under("coat", PackSlot(kCoatSlot) ? PackSlot(kCoatSlot)->slot.icon : nullptr) +
                        Under("auctions tab", Results() ? Results()->tabButton : nullptr);
    if (Results())
        under += Results()->IsCurrent() ? " auctions current" : " auctions not current";
    char more[400];
    std::snprintf(more, sizeof more, " screen %dx%d scroll %d sell item %d bid %u create %d status '%s'",
                  V3D_ScreenWidth(), V3D_ScreenHeight(), ListScroll(), sell ? int(sell->HasItem()) : -1,
                  sell && sell->StartingBidBox() ? sell->StartingBidBox()->GetAmount() : 0,
                  sell && sell->CreateButton() ? Glyph::IsEffectivelyEnabled(sell->CreateButton()) : -1,
                  sell ? sell->StatusText() : "");
    under += more;
    if (PackWnd* pack = Me() ? ThePackWnd() : nullptr) {
        std::snprintf(more, sizeof more, " pack %s at (%d,%d %dx%d)", GameWindow::IsVisible(pack) ? "shown" : "hidden",
                      pack->glyph ? pack->glyph->absX : -1, pack->glyph ? pack->glyph->absY : -1,
                      pack->glyph ? pack->glyph->width : -1, pack->glyph ? pack->glyph->height : -1);
        under += more;
    }
    char text[500];
    std::snprintf(text, sizeof text,
                  " state %d player (%.0f, %.0f) aiming %d distance %.0f aim off (%d, %d) house %s status '%s' rows %d "
                  "focus %p name edit %p idle %d last demo '%s'",
                  int(LoginFlow().gameState), p ? p->Pos.x : 0.0, p ? p->Pos.y : 0.0, p ? int(p->combatMode) : -1,
                  Distance(), g_run.aim.offX, g_run.aim.offY, House() ? (HouseShown() ? "shown" : "hidden") : "none",
                  HouseStatus().c_str(), Results() ? int(Results()->Rows().size()) : -1,
                  static_cast<void*>(FocusedEdit()),
                  House() ? static_cast<void*>(House()->SearchPanel()->NameEdit()) : nullptr,
                  AuctionMgr::Exists() ? int(AuctionMgr::Instance()->IsIdle()) : -1, g_demo.LastLine().c_str());
    return text + under;
}

void Frame() {
    g_demo.Read(0);
    g_run.Advance([] { return Diagnosis(); });
}

std::vector<Step> TheRoad() {
    return XFromTheLoginWindow({
        {"play", [] { return true; }, [] { Press(wnd::VK_RETURN); }},
        {"the auctioneer stands behind the start",
         [] {
             const Actor* a = Auctioneer();
             return g_demo.Saw("scene done") && g_demo.Saw("auction 3020") && a && a->sceneObject && Distance() > kNear;
         },
         [] {
             Note("house information asked");
             Press(kAimKey);
         }},
        {"aiming", [] { return Me()->combatMode; }, [] {}},
        {"the auctioneer under the crosshair", [] { return AimAtAuctioneer(); }, [] { Forward(true); }},
        // Walking up to it, the crosshair kept on it.
        {"near the auctioneer",
         [] {
             AimAtAuctioneer();
             return Distance() >= 0 && Distance() < kNear;
         },
         [] { Forward(false); }},
        {"still under the crosshair", [] { return !Me()->IsAutoMoving() && AimAtAuctioneer(); },
         [] { Press(kActivateKey); }},
        {"the Auction House opens", [] { return g_demo.Saw("auction questor 708") && HouseShown() && Results(); },
         [] {
             Note("auctioneer talked to, Auction House open");
             Press(kAimKey);
         }},
        {"out of aim", [] { return !Me()->combatMode && !wnd::MainWindow().cursorHidden; },
         [] { Click(House()->SearchPanel()->SearchButton()); }},
        {"everything found",
         [] {
             // The next request goes out once the house has answered and its cooldown is over.
             return SawSearch("") && Results()->Rows().size() == 20 && HouseStatus() == "Showing results 1-20 of 45" &&
                    AuctionMgr::Instance()->IsIdle();
         },
         [] {
             Note("45 found, 1-20 shown");
             g_run.scroll = ListScroll();
             WheelDown(Results()->Rows()[2]->RowGlyph());
         }},
        {"the wheel moved the list", [] { return ListScroll() < g_run.scroll && VBar(); },
         [] {
             Note("wheel");
             // A click on the track below the thumb pages the list down.
             g_run.scroll = ListScroll();
             Glyph* bar = VBar();
             const Glyph* thumb = ScrollBar::GetThumb(bar);
             const int below = thumb->absY + thumb->scrollY + thumb->height;
             const int end = bar->absY + bar->scrollY + bar->height - bar->width;  // above the down arrow
             ClickPoint(bar->absX + bar->scrollX + bar->width / 2, (below + end) / 2);
         }},
        {"the track paged the list", [] { return ListScroll() < g_run.scroll; },
         [] {
             Note("track");
             // The thumb dragged to the end of the track shows the list's last row.
             Glyph* bar = VBar();
             DragTo(ScrollBar::GetThumb(bar), bar->absX + bar->scrollX + bar->width / 2,
                    bar->absY + bar->scrollY + bar->height - 2);
         }},
        {"the Next row in view", [] { return Results()->NextButton() && InList(Results()->NextButton()); },
         [] {
             Note("thumb");
             ClickGlyph(Results()->NextButton());
         }},
        {"results 21-40",
         [] {
             return SawPrefix("auction 3022 20") && HouseStatus() == "Showing results 21-40 of 45" &&
                    Results()->Rows().size() == 20 && AuctionMgr::Instance()->IsIdle();
         },
         [] {
             Note("next page");
             Click(Sell()->tabButton);
         }},
        // Create Auction: a starting bid, the coat from the pack, its costs, and the listing created.
        // The pack is opened first: a key pressed after the price box took the focus would be typed into it.
        {"the Create Auction tab", [] { return Sell()->IsCurrent() && Sell()->StartingBidBox() && Sell()->ItemSlot(); },
         [] { Press(kPackKey); }},
        {"the pack shows the coat", [] { return PackShows(kCoatSlot); },
         [] { Click(Spinner::GetUpButton(Sell()->StartingBidBox()->Digits(kHundreds))); }},
        {"a starting bid", [] { return Sell()->StartingBidBox()->GetAmount() == kStartingBid; },
         [] { DragTo(PackSlot(kCoatSlot)->slot.icon, Sell()->ItemSlot()->background); }},
        {"the coat's costs",
         [] {
             return Sell()->HasItem() && Sell()->Item().baseId == 1201 && SawPrefix("auction 3032 ") &&
                    Glyph::IsEffectivelyEnabled(Sell()->CreateButton()) && AuctionMgr::Instance()->IsIdle();
         },
         [] {
             Note("coat placed, costs shown");
             Click(Sell()->CreateButton());
         }},
        {"the auction created",
         [] {
             return SawPrefix("auction 3025 ") && std::string(Sell()->StatusText()) == "Auction created" &&
                    !Sell()->HasItem() && AuctionMgr::Instance()->IsIdle();
         },
         [] {
             Note("auction created");
             Click(Results()->tabButton);
         }},
        {"the Auctions tab again", [] { return Results()->IsCurrent(); },
         [] { Click(House()->SearchPanel()->NameEdit()); }},
        {"the name filter focused", [] { return FocusedEdit() == MLEdit::GetEdit(House()->SearchPanel()->NameEdit()); },
         [] { Text("sword"); }},
        {"sword typed", [] { return EditText(House()->SearchPanel()->NameEdit()) == "sword"; },
         [] { Click(House()->SearchPanel()->SearchButton()); }},
        {"the one sword",
         [] {
             return SawSearch("sword") && Results()->Rows().size() == 1 &&
                    HouseStatus() == "Showing results 1-1 of 1" &&
                    std::string(FirstRow()->Listing().item.name) == "Cavalry Sword" && FirstRow()->BidButton() &&
                    AuctionMgr::Instance()->IsIdle();
         },
         [] {
             Note("sword found");
             ClickGlyph(FirstRow()->BidButton());
         }},
        {"the bid asked to be confirmed", [] { return FirstRow()->Confirmation() != nullptr; },
         [] { Click(Glyph::FindChildById(FirstRow()->Confirmation(), MB_YES)); }},
        {"the bid placed and shown",
         [] {
             return SawPrefix("auction 3023 0 4017 " + std::to_string(kSwordBid)) && FirstRow() &&
                    FirstRow()->Listing().currentBid == kSwordBid && FirstRow()->Listing().playerBid == kSwordBid &&
                    Shows(AuctionText(kStrHighBidder));
         },
         [] {
             Note("bid placed");
             // The bid's field keeps the keyboard, where the keys would type: a click on the open sky gives it back
             // to the world first, as a player's would.
             ClickAt(V3D_ScreenWidth() / 2, 40);
         }},
        // Turned away from the auctioneer with the arrow keys, the player walks off.
        {"the keyboard back with the world", [] { return !IsEditFocused(); },
         [] { TurnToHeading(Me()->GetHeading() + 1800.0); }},
        {"turned away", [] { return TurnDone(); }, [] { Forward(true); }},
        {"walked away", [] { return Distance() > kAway; }, [] { Forward(false); }},
        {"the window closed and the demo told", [] { return !HouseShown() && g_demo.Saw("auction 3033 close"); },
         [] {
             Note("walked away: closed");
             g_run.Close("");
         }},
    });
}

[[noreturn]] void RunClient(const std::string& folder) {
    RunRoutedXClient(g_run, TheRoad(), kRunSeconds, folder, Frame,
                     [&] { return NotesField(g_run) + " " + DemoField(g_demo); });
}

}  // namespace

#ifdef ZX_XVFB
TEST(AuctionProgramTest, TheAuctioneerOpensTheHouseWhereThePlayerPagesSellsBidsAndWalkingAwayClosesIt) {
    ProgramFolder folder("zx_auction_program");
    ASSERT_TRUE(folder.Entered());
    const VirtualDisplay display;
    ASSERT_GE(display.Number(), 0) << "Xvfb named no display";
    ASSERT_TRUE(folder.StartDemo(g_peer));
    EXPECT_EXIT(RunClient(folder.path()), ::testing::ExitedWithCode(0),
                "WinMain=0 failure=\\[\\] notes=\\[house information asked;auctioneer talked to, Auction House open;"
                "45 found, 1-20 shown;wheel;track;thumb;next page;coat placed, costs shown;auction created;sword found;bid "
                "placed;walked away: closed;\\]");
    EXPECT_TRUE(g_peer.Stop()) << "the demo did not end with 0";
}
#else
TEST(AuctionProgramTest, TheAuctioneerOpensTheHouseWhereThePlayerPagesSellsBidsAndWalkingAwayClosesIt) {
    GTEST_SKIP() << "no Xvfb on this machine";
}
#endif
