// The owned companions in the whole client against the demo (WinMain in a forked child in a real X window on a
// virtual display of its own, OpenGL on Mesa, OpenAL's null output), played through the X server's input injection.
// Walked up to (aiming, the mouse turning the view), a click on the demo's stable keeper greets it and the demo opens
// "Transportation List" on its stable, where the horse Bess stands parked beside the active pet. The
// horse's row and Activate send the garage command and the demo's new list shows it active; the horse comes out near
// the keeper and "Mount Vitals" shows its name and a drawn health bar. Its information button opens "Mount Info",
// whose "Inventory" tab shows the horse's sack with its weight line; the bandages dragged by the pointer from the sack
// onto a free slot of the pack go there (the demo's move answer empties the sack's slot). Stay/follow pressed twice at
// once on "Pet Vitals" sends one command. Walking 600 units from the keeper closes the list: the walk, turned with
// the arrow keys and stepping round what stands in its way, ends on the distance measured each frame, so long frames
// on a busy machine neither end it early nor stall it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/login_flow.h"
#include "app/tests/demo_peer.h"
#include "app/tests/demo_run.h"
#include "app/tests/program_road_fight.h"
#include "app/tests/program_screens.h"
#include "app/tests/world_picture.h"
#include "game/entities/actor.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/player/player.h"
#include "game/player/player_hooks.h"
#include "game/player/player_types.h"
#include "gui/glyph.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/string.h"
#include "gui/windows/game_window.h"
#include "platform/window/window.h"
#include "render/v3d_2d.h"
#include "render/v3d_buffers.h"
#include "tools/sample_data/sample_items.h"
#include "ui/companions/companion_info_wnd.h"
#include "ui/companions/companion_vitals_wnd.h"
#include "ui/companions/companion_windows.h"
#include "ui/companions/garage_wnd.h"
#include "ui/items/item_record.h"
#include "ui/items/item_slot.h"
#include "ui/items/pack_wnd.h"

// Last: Xlib's macros (None, True, Status...) would clash with names of the headers above.
#include "app/tests/program_x.h"

namespace {

using namespace programtest;

constexpr int kRunSeconds = 240;
constexpr UID kKeeperUid{765, 0xA0000001u};
constexpr double kAway = 600;         // past the list's 500 units
// Where the walk away heads (from the start): clear of the merchant, the chair and the mailbox on the way.
constexpr double kAwayGoal[2] = {20000 + 2000, 20000 + 2000};
constexpr int32_t kStringActive = 1027, kStringParked = 1028;
constexpr int32_t kHorseRecord = 0;   // Bess, first in the demo's list
constexpr UID kHorseUid{1, 0xB0000002u};
// The horse's sack: three bandages in slot 0 and an item with a stack count of 0 (weighing one) in slot 2.
constexpr int32_t kBandages = 1739, kBandageCount = 3, kOtherItem = 1300;
constexpr int32_t kFreePackSlot = 10;  // a pack slot the demo leaves empty
constexpr int kAskAgainFrames = 300;   // frames without an answer before the drag is made again

DemoPeer g_peer;
DemoOutput& g_demo = g_peer.output;

struct Run : StepRun {
    std::string bar;  // what the health bar's pixels showed
    int waited = 0;  // frames waited: the pack's layout, the drag's answer
};
Run g_run;
RoadFight g_fight;

void Note(const std::string& what) {
    g_run.notes.push_back(what);
}

Player* Me() {
    return LoginFlow().gameState == kGameInWorld ? Player::Instance() : nullptr;
}
Actor* Keeper() {
    GameWorld* world = TheGameWorld();
    return world && Me() ? world->FindCharacter(kKeeperUid) : nullptr;
}
Actor* Horse() {
    GameWorld* world = TheGameWorld();
    return world && Me() ? world->FindCharacter(kHorseUid) : nullptr;
}
double DistanceTo(const Actor* a) {
    const Player* p = Me();
    if (!a || !p)
        return -1;
    return std::hypot(a->Pos.x - p->Pos.x, a->Pos.y - p->Pos.y, a->Pos.z - p->Pos.z);
}
double Distance() {
    return DistanceTo(Keeper());
}

GarageWindow* Garage() {
    return Me() ? TheGarageWindow() : nullptr;
}
bool GarageShown() {
    return Garage() && GameWindow::IsVisible(Garage());
}
CompanionVitalsWindow* Vitals(bool pet) {
    return Me() ? CompanionVitals(pet) : nullptr;
}
bool VitalsShown(bool pet) {
    return Vitals(pet) && GameWindow::IsVisible(Vitals(pet));
}
bool Shown(const Glyph* g) {
    return g && Glyph::IsVisible(g);
}

// The texts of the list's row for a record (empty when no row shows it).
std::vector<std::string> RowTexts(int32_t record) {
    std::vector<std::string> texts;
    Glyph* list = Garage() ? Garage()->List() : nullptr;
    for (int32_t i = 0; list && i < ListBox::GetRowCount(list); ++i)
        if (Glyph* row = ListBox::GetRow(list, i); row && Glyph::GetUserA(row) == record)
            CollectTexts(row, &texts);
    return texts;
}
Glyph* RowOf(int32_t record) {
    Glyph* list = Garage() ? Garage()->List() : nullptr;
    for (int32_t i = 0; list && i < ListBox::GetRowCount(list); ++i)
        if (Glyph* row = ListBox::GetRow(list, i); row && Glyph::GetUserA(row) == record)
            return row;
    return nullptr;
}
std::string StringText(int32_t id) {
    char text[128];
    return CompanionString(id, text, sizeof text);
}
bool HorseRowSays(int32_t status) {
    const std::vector<std::string> texts = RowTexts(kHorseRecord);
    return texts.size() == 2 && texts[0] == "Bess" && texts[1] == StringText(status);
}


// ---- Mount Info, its sack and the pack --------------------------------------------------------------------------

CompanionInfoWindow* MountInfo() {
    return Me() ? CompanionInfo(false) : nullptr;
}
bool MountInfoShown() {
    CompanionInfoWindow* w = MountInfo();
    return w && GameWindow::IsVisible(w);
}
CompanionInventoryTab* Sack() {
    return MountInfo() ? MountInfo()->inventory : nullptr;
}
const ItemRecord* SackItem(int32_t slot) {
    const ItemRecord* r = Sack() ? Sack()->GetItem(slot) : nullptr;
    return r && r->baseId != 0 ? r : nullptr;
}
InventorySlot* PackSlot(int32_t index) {
    PackWnd* pack = Me() ? ThePackWnd() : nullptr;
    return pack ? pack->Slot(index) : nullptr;
}
bool PackShown() {
    return Me() && ThePackWnd() && GameWindow::IsVisible(ThePackWnd());
}
int32_t PackItem(int32_t index) {
    const InventorySlot* s = PackSlot(index);
    return s ? s->slot.record.baseId : -1;
}
// The weight line the sack should show: the sample items' grams a unit times their counts (a count of 0 weighs one),
// over the capacity of a companion without a carrying attribute (40).
std::string WeightLine(bool withBandages) {
    const sample_data::SampleItem* bandage = sample_data::FindSampleItem(kBandages);
    const sample_data::SampleItem* other = sample_data::FindSampleItem(kOtherItem);
    if (!bandage || !other)
        return "no sample items";
    const int grams = other->weight + (withBandages ? bandage->weight * kBandageCount : 0);
    char text[32];
    std::snprintf(text, sizeof text, "%.1f / %.1f", grams / 1000.0, 40.0);
    return text;
}
std::string SackWeight() {
    const char* text = Sack() ? Sack()->WeightText() : nullptr;
    return text ? text : "";
}
int DemoLinesStarting(const std::string& head) {
    int n = 0;
    for (const std::string& line : g_demo.lines)
        n += line.compare(0, head.size(), head) == 0;
    return n;
}
// A drag of a slot's item to a glyph, let go there: one pointer event a frame, so each is seen on its own frame as
// a player's hand would make them. Returns true once let go.
int g_dragStage = 0;
bool DragTo(const InventorySlot* from, const Glyph* to) {
    const Glyph* icon = from->slot.icon;
    const int x = icon->absX + icon->width / 2, y = icon->absY + icon->height / 2;
    const int endX = to->absX + to->scrollX + to->width / 2, endY = to->absY + to->scrollY + to->height / 2;
    switch (g_dragStage++) {
        case 0: PointTo(x, y); return false;
        case 1: MouseButton(1, true); return false;
        case 2: PointTo(x + 20, y); return false;
        case 3: PointTo(endX, endY); return false;
        default: MouseButton(1, false); g_dragStage = 0; return true;
    }
}

// ---- The health bar's pixels ----------------------------------------------------------------------------------------

// The mount's full health bar as drawn: the fill spans its frame, and the fill's pixels at a quarter and three
// quarters of its width differ from the window's own background just past the frame's end (the fill is painted, not
// left transparent over the window). Empty when it looks right, else what was seen.
std::string HealthBarDrawn() {
    CompanionVitalsWindow* v = Vitals(false);
    const Glyph* fill = v ? v->Control(CompanionVitalsWindow::kHealthBar) : nullptr;
    const Glyph* frame = v ? v->Control(CompanionVitalsWindow::kHealthFrame) : nullptr;
    if (!fill || !frame || !Shown(fill))
        return "no bar";
    if (fill->width <= 0 || fill->width != frame->width)
        return "fill " + std::to_string(fill->width) + " of " + std::to_string(frame->width);
    const int y = fill->absY + fill->height / 2;
    worldpicture::Pixel quarter{fill->absX + fill->width / 4, y}, three{fill->absX + fill->width * 3 / 4, y},
        beyond{frame->absX + frame->width + 3, y};
    worldpicture::Pixel* pixels[] = {&quarter, &three, &beyond};
    std::string failure;
    V3D_FlushBatch();
    if (!worldpicture::ReadPixels(pixels, 3, &failure))
        return "unread: " + failure;
    char seen[120];
    std::snprintf(seen, sizeof seen, "fill %08X %08X beyond %08X", quarter.argb, three.argb, beyond.argb);
    if (!worldpicture::Differs(quarter.argb, beyond.argb) || !worldpicture::Differs(three.argb, beyond.argb))
        return seen;
    return "";
}

std::string Diagnosis() {
    const Player* p = Me();
    GarageWindow* g = Garage();
    CompanionVitalsWindow* mount = Vitals(false);
    CompanionVitalsWindow* pet = Vitals(true);
    std::string rows;
    for (const std::string& t : RowTexts(kHorseRecord))
        rows += t + "|";
    char text[700];
    std::snprintf(text, sizeof text,
                  " state %d player (%.0f, %.0f) aiming %d distance %.0f garage %s mode %d horse row "
                  "'%s' selected %d mount vitals %s name '%s' pet vitals %s bar '%s' last demo '%s'",
                  int(LoginFlow().gameState), p ? p->Pos.x : 0.0, p ? p->Pos.y : 0.0, p ? int(p->combatMode) : -1,
                  Distance(), g ? (GarageShown() ? "shown" : "hidden") : "none",
                  g ? g->Mode() : -1, rows.c_str(), g && g->List() ? ListBox::GetSelectedIndex(g->List()) : -9,
                  mount ? (VitalsShown(false) ? "shown" : "hidden") : "none",
                  mount && mount->Control(CompanionVitalsWindow::kName)
                      ? String::GetText(mount->Control(CompanionVitalsWindow::kName))
                      : "",
                  pet ? (VitalsShown(true) ? "shown" : "hidden") : "none", g_run.bar.c_str(), g_demo.LastLine().c_str());
    // What lies under the buttons the test clicks, and the sack and pack.
    auto under = [](const Glyph* g) {
        if (!g)
            return std::string("none");
        const int x = g->absX + g->width / 2, y = g->absY + g->height / 2;
        const Glyph* hit = Glyph::FindGlyphAt(Resources().desktop, x, y);
        auto top = [](const Glyph* at) {
            while (at && at->parent && at->parent != Resources().desktop)
                at = at->parent;
            return at;
        };
        char at[128];
        std::snprintf(at, sizeof at, "(%d,%d %dx%d) hit id %d%s%s", g->absX, g->absY, g->width, g->height,
                      hit ? hit->controlId : -9, hit == g ? " itself" : "",
                      top(hit) == top(g) ? " same window" : " other window");
        return std::string(at);
    };
    const ItemRecord* bandages = SackItem(0);
    char more[900];
    std::snprintf(more, sizeof more,
                  " info button %s stay button %s sack icon %s pack slot %s mount info %s tab %d sack slot 0 %d x%d "
                  "weight '%s' pack %s slot 10 %d",
                  under(mount ? mount->Control(CompanionVitalsWindow::kInfo) : nullptr).c_str(),
                  under(pet ? pet->Control(CompanionVitalsWindow::kStayFollow) : nullptr).c_str(),
                  under(Sack() && Sack()->Slot(0) ? Sack()->Slot(0)->slot.icon : nullptr).c_str(),
                  under(PackSlot(kFreePackSlot) ? PackSlot(kFreePackSlot)->background : nullptr).c_str(),
                  MountInfoShown() ? "shown" : "hidden", MountInfo() ? MountInfo()->CurrentTab() : -1,
                  bandages ? bandages->baseId : 0, bandages ? int(bandages->count) : 0, SackWeight().c_str(),
                  PackShown() ? "shown" : "hidden", PackItem(kFreePackSlot));
    return std::string(text) + more;
}

// Where the player stood when each step came (for a failure's report).
std::string g_trace;
size_t g_traced = 0;

// The player's first frames of each walk (for a failure's report).
int g_walkFrames = 0;

void Frame() {
    g_demo.Read(0);
    if (const Player* p = Me(); p && (PlayerHook().isActionKeyDown &&
                                      PlayerHook().isActionKeyDown(KEYMAP_FORWARD)) && g_walkFrames < 40) {
        ++g_walkFrames;
        char at[128];
        std::snprintf(at, sizeof at, "w(%.0f,%.0f,%.0f v%.0f,%.0f,%.0f f%.0f h%.0f) ", p->Pos.x - 20000,
                      p->Pos.y - 20000, p->Pos.z, p->playerVelocity[0], p->playerVelocity[1], p->playerVelocity[2],
                      p->fallVelocity, p->GetHeading());
        g_trace += at;
    }
    g_run.Advance([] { return Diagnosis() + " trace " + g_trace; });
    if (g_run.next != g_traced && Me()) {
        g_traced = g_run.next;
        char at[96];
        const bool forward = PlayerHook().isActionKeyDown && PlayerHook().isActionKeyDown(KEYMAP_FORWARD);
        std::snprintf(at, sizeof at, "%zu:(%.0f,%.0f)%.0f%s%s ", g_traced, Me()->Pos.x - 20000, Me()->Pos.y - 20000,
                      Distance(), forward ? "F" : "", Me()->IsAutoMoving() ? "A" : Me()->input.autorun ? "R" : "");
        g_trace += at;
    }
}

std::vector<Step> TheRoad() {
    std::vector<Step> road = {
        {"play", [] { return true; }, [] { Press(wnd::VK_RETURN); }},
        {"the stable keeper stands near the start",
         [] {
             const Actor* k = Keeper();
             return g_demo.Saw("scene done") && k && k->sceneObject;
         },
         [] { g_fight = RoadFight(); }},
    };
    // Walked up to and clicked, the keeper greets the player and the demo opens its stable's list.
    WalkUpAndClickThing(&road, g_fight, CharacterAt(kKeeperUid, kChestHeight), kClickReach, "aim at the keeper",
                        "the keeper clicked", [] { return g_demo.Saw("companion questor 765") && GarageShown(); });
    std::vector<Step> rest = {
        {"the stable's list with the horse parked",
         [] {
             return g_demo.Saw("companion questor 765") && GarageShown() &&
                    Garage()->Mode() == GarageWindow::kModeStable && HorseRowSays(kStringParked);
         },
         [] { Note("Transportation List, Bess parked"); }},
        {"out of aim", [] { return !Me()->combatMode && !wnd::MainWindow().cursorHidden; },
         [] { Click(RowOf(kHorseRecord)); }},
        {"the horse chosen",
         [] {
             Glyph* activate = Garage()->Button(GarageWindow::kActivate);
             return RowOf(kHorseRecord) && ListBox::GetRowIfSelected(Garage()->List(), 0) == RowOf(kHorseRecord) &&
                    Shown(activate) && Glyph::IsEffectivelyEnabled(activate);
         },
         [] { Click(Garage()->Button(GarageWindow::kActivate)); }},
        {"the horse active", [] { return g_demo.Saw("companion 2197 2 0 5") && HorseRowSays(kStringActive); },
         [] { Note("2197 activate, Bess active"); }},
        {"the horse out", [] { return Horse() != nullptr; }, [] {}},
        {"Mount Vitals with the horse's name and health",
         [] {
             CompanionVitalsWindow* v = Vitals(false);
             const Glyph* name = v ? v->Control(CompanionVitalsWindow::kName) : nullptr;
             if (!VitalsShown(false) || !v->Companion() || !name || std::string(String::GetText(name)) != "Bess")
                 return false;
             g_run.bar = HealthBarDrawn();
             return g_run.bar.empty();
         },
         [] {
             Note("Mount Vitals: Bess, health bar drawn");
             Click(Vitals(false)->Control(CompanionVitalsWindow::kInfo));
         }},
        {"Mount Info on the horse",
         [] { return MountInfoShown() && MountInfo()->CompanionUid() == kHorseUid && Shown(Sack()->tabButton); },
         [] { Click(Sack()->tabButton); }},
        {"the horse's sack with its weight line",
         [] {
             const ItemRecord* bandages = SackItem(0);
             return MountInfo()->CurrentTab() == 1 && Shown(Sack()->container) && bandages &&
                    bandages->baseId == kBandages && bandages->count == kBandageCount && SackItem(2) &&
                    SackWeight() == WeightLine(true);
         },
         [] {
             Note("Mount Info, Inventory: bandages, " + SackWeight());
             g_run.waited = 0;
             Press(kPackKey);
         }},
        {"the pack open with slot 10 free",
         [] {
             // A few frames for the pack's layout to settle before the drag.
             return PackShown() && PackSlot(kFreePackSlot) && PackItem(kFreePackSlot) == 0 && Sack()->Slot(0) &&
                    ++g_run.waited > 10;
         },
         [] {
             g_run.waited = 0;
             g_dragStage = 0;
         }},
        {"the bandages moved to the pack",
         [] {
             // Dragged again while no move has gone out.
             if (g_run.waited >= 0 && SackItem(0) && DragTo(Sack()->Slot(0), PackSlot(kFreePackSlot)->background))
                 g_run.waited = -1;
             if (!g_demo.Saw("companion 2196 ") && g_run.waited < 0 && --g_run.waited < -kAskAgainFrames)
                 g_run.waited = 0;
             return g_demo.Saw("companion 2196 0 0 10 0") && PackItem(kFreePackSlot) == kBandages && !SackItem(0) &&
                    SackWeight() == WeightLine(false);
         },
         [] { Note("2196 bandages to pack slot 10, sack " + SackWeight()); }},
        {"Pet Vitals with its stay button",
         [] {
             CompanionVitalsWindow* v = Vitals(true);
             const Glyph* button = v ? v->Control(CompanionVitalsWindow::kStayFollow) : nullptr;
             return VitalsShown(true) && Shown(button) && Glyph::IsEffectivelyEnabled(button) &&
                    !ActiveVehicleStaying();
         },
         [] {
             // Two presses at once: the button rests a second after the first.
             Click(Vitals(true)->Control(CompanionVitalsWindow::kStayFollow));
             Click(Vitals(true)->Control(CompanionVitalsWindow::kStayFollow));
         }},
        {"the pet staying", [] { return g_demo.Saw("companion 2200 1 4") && ActiveVehicleStaying(); },
         [] {
             Note("stay twice: " + std::to_string(DemoLinesStarting("companion 2200 ")) + " 2200");
         }},
    };
    road.insert(road.end(), std::make_move_iterator(rest.begin()), std::make_move_iterator(rest.end()));
    // Away from the keeper: turned with the arrow keys and walked, round whatever stands in the way (the keeper
    // itself may), until the distance measured each frame is past the list's.
    Append(&road, WalkTo("walk away", kAwayGoal[0], kAwayGoal[1], 100, [] { return Distance() > kAway; }));
    road.push_back({"the list closed", [] { return !GarageShown(); },
                    [] {
                        Note("walked 600 away: list closed");
                        g_run.Close("");
                    }});
    return XFromTheLoginWindow(std::move(road));
}

[[noreturn]] void RunClient(const std::string& folder) {
    RunRoutedXClient(g_run, TheRoad(), kRunSeconds, folder, Frame,
                     [&] { return NotesField(g_run) + " " + DemoField(g_demo); });
}

}  // namespace

#ifdef ZX_XVFB
TEST(CompanionsProgramTest, TheKeepersListActivatesTheHorseWhoseSackGoesToThePackThePetStaysAndWalkingAwayClosesTheList) {
    ProgramFolder folder("zx_companions_program");
    ASSERT_TRUE(folder.Entered());
    const VirtualDisplay display;
    ASSERT_GE(display.Number(), 0) << "Xvfb named no display";
    ASSERT_TRUE(folder.StartDemo(g_peer));
    EXPECT_EXIT(RunClient(folder.path()), ::testing::ExitedWithCode(0),
                "WinMain=0 failure=\\[\\] notes=\\[Transportation List, Bess parked;2197 activate, Bess active;Mount "
                "Vitals: Bess, health bar drawn;Mount Info, Inventory: bandages, " +
                    WeightLine(true) + ";2196 bandages to pack slot 10, sack " + WeightLine(false) +
                    ";stay twice: 1 2200;walked 600 away: list closed;\\]");
    EXPECT_TRUE(g_peer.Stop()) << "the demo did not end with 0";
    // Every attribute the demo gives the companions (their health and stamina among them) is one it has defined.
    std::ifstream log("Logs/debug.txt");
    for (std::string line; std::getline(log, line);)
        EXPECT_EQ(line.find("Attribute not found"), std::string::npos) << line;
}
#else
TEST(CompanionsProgramTest, TheKeepersListActivatesTheHorseWhoseSackGoesToThePackThePetStaysAndWalkingAwayClosesTheList) {
    GTEST_SKIP() << "no Xvfb on this machine";
}
#endif
