// Steps of a player's road through the demo's town that the family program tests and the end-to-end run share,
// written once: a trade with the Warden, the inbox, a message read and one written to the Warden, the walk into the
// building and the meadow's ambience; with the windows, places and sounds the tests read for them. The steps post input
// to the main window as a player gives it, note what they saw in the run's notes and read the demo's lines from its
// output.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/login_flow.h"
#include "app/owner_hooks.h"
#include "app/tests/demo_peer.h"
#include "app/tests/demo_run.h"
#include "app/tests/program_screens.h"
#include "app/tests/program_steps.h"
#include "app/tests/world_picture.h"
#include "core/list.h"
#include "game/entities/game_world.h"
#include "game/player/player.h"
#include "game/player/player_hooks.h"
#include "gui/glyph.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/string.h"
#include "gui/windows/game_window.h"
#include "platform/audio/record/record_backend.h"
#include "render/v3d_2d.h"
#include "scene/interior/v3d_level.h"
#include "scene/interior/v3d_level_place.h"
#include "scene/v3d_object.h"
#include "scene/v3d_scene.h"
#include "sound/sound_mgr.h"
#include "sound/theme_player.h"
#include "tools/sample_data/sample_world.h"
#include "ui/chat/chat_manager.h"
#include "ui/chat/chat_window.h"
#include "ui/economy/mail_mgr.h"
#include "ui/economy/mail_windows.h"
#include "ui/economy/trade_wnd.h"
#include "ui/items/item_record.h"
#include "ui/items/money_display.h"
#include "ui/items/pack_wnd.h"
#include "ui/local_player.h"
#include "ui/ui_manager.h"
#include "ui/ui_windows.h"
#include "ui/vitals_wnd.h"

namespace programtest {

// ---- The demo's lines ---------------------------------------------------------------------------------------------

// Some line of the demo starts with the prefix and ends with the suffix.
inline bool DemoSawPrefix(const DemoOutput& demo, const std::string& prefix, const std::string& suffix = "") {
    for (const std::string& l : demo.lines)
        if (l.rfind(prefix, 0) == 0 && l.size() >= prefix.size() + suffix.size() &&
            l.compare(l.size() - suffix.size(), suffix.size(), suffix) == 0)
            return true;
    return false;
}

// How many of the demo's lines are this one.
inline int DemoLineCount(const DemoOutput& demo, const std::string& line) {
    int n = 0;
    for (const std::string& l : demo.lines)
        n += l == line ? 1 : 0;
    return n;
}

inline bool ShownGlyph(const Glyph* g) {
    return g && Glyph::IsVisible(g);
}

// The steps appended to the road.
inline void Append(std::vector<Step>* road, std::vector<Step> steps) {
    for (Step& s : steps)
        road->push_back(std::move(s));
}

// Frames counted by the steps of one road that wait a few frames (each call of Wait is one frame of waiting).
struct FrameWait {
    std::shared_ptr<int> frames = std::make_shared<int>(0);
    void Reset() const { *frames = 0; }
    int Wait() const { return ++*frames; }
};

// ---- The trade ----------------------------------------------------------------------------------------------------

constexpr uint32_t kWardenLow = 700;  // the Warden's character, the second player
constexpr char kWardenName[] = "Warden";
constexpr int32_t kWardensCoat = 1201;  // what the Warden offers in a trade
constexpr int32_t kWardensChips = 250;
constexpr int32_t kRifleBase = 140;  // the demo's rifle
constexpr int32_t kChipsAttribute = 17;

inline TradeWnd* Trade() {
    return InTheWorld() ? TheTradeWnd() : nullptr;
}
inline bool TradeShown() {
    return Trade() && GameWindow::IsVisible(Trade());
}
// The player's first offer slot.
inline InventorySlot* OfferSlot() {
    return Trade() ? Trade()->SlotAt(0) : nullptr;
}
inline Glyph* TradeControl(int32_t id) {
    TradeWnd* w = Trade();
    return w && w->client ? Glyph::FindChildById(w->client, id) : nullptr;
}
// The pack slot whose item is a rifle with its icon shown (the spare one, or the one taken off), or null.
inline PackSlot* PackRifle() {
    for (int32_t i = 0, n = Pack() ? Pack()->SlotCount() : 0; i < n; ++i)
        if (PackSlot* s = Pack()->Slot(i); s && s->slot.record.baseId == kRifleBase && ShownGlyph(s->slot.icon))
            return s;
    return nullptr;
}
// How many pack slots hold the item.
inline int PackCount(int32_t baseId) {
    int n = 0;
    for (int32_t i = 0, count = Pack() ? Pack()->SlotCount() : 0; i < count; ++i)
        if (PackSlot* s = Pack()->Slot(i); s && s->slot.record.baseId == baseId)
            ++n;
    return n;
}
// The player's chips as the client holds them (the attribute the pack's money display and the trade window read).
inline int32_t Chips() {
    return local_player::Attribute(kChipsAttribute);
}

// From the world with the Warden's trade asked for ("/demo trade" typed, nothing focused): the trade window shows the
// Warden's coat; the pack opens (if closed) and its rifle dragged onto the first offer slot is offered (2141) and its
// pack slot greyed; Accept (2143) is answered by the done trade, which closes the window: one rifle fewer and one
// more coat are in the pack and the Warden's chips are counted. The pack stays open.
inline std::vector<Step> TradeWithTheWarden(DemoOutput& demo, StepRun& run) {
    auto note = [&run](const std::string& what) { run.notes.push_back(what); };
    struct Before {
        int32_t packSlot = -1;
        int rifles = 0, coats = 0;
        int32_t chips = 0;
    };
    auto before = std::make_shared<Before>();
    return {
        {"the Warden's trade",
         [&demo] {
             const ItemRecord* offered = TradeShown() ? Trade()->SlotItem(TradeSlotPanel::kSlots) : nullptr;
             return demo.Saw("trade start") && offered && offered->baseId == kWardensCoat &&
                    Trade()->Partner().low == kWardenLow && !FocusedEdit();
         },
         [note] {
             note("the Warden offers a coat");
             if (!Pack() || !GameWindow::IsVisible(Pack()))
                 Press(kPackKey);
         }},
        // The press and a first move pick the rifle up; the drop comes once the slot is seen dragging.
        {"the pack shows a rifle",
         [] { return Pack() && GameWindow::IsVisible(Pack()) && PackRifle() && PackRifle()->IsEnabled(); },
         [before] {
             PackSlot* rifle = PackRifle();
             before->packSlot = rifle->slot.index;
             before->rifles = PackCount(kRifleBase);
             before->coats = PackCount(kWardensCoat);
             before->chips = Chips();
             PickUp(rifle->slot.icon);
         }},
        {"the rifle dragged",
         [before] {
             const PackSlot* s = Pack() ? Pack()->Slot(before->packSlot) : nullptr;
             return s && s->dragging && OfferSlot();
         },
         [] {
             DropOn(OfferSlot()->background);
         }},
        {"offered",
         [&demo, before] {
             const PackSlot* s = Pack() ? Pack()->Slot(before->packSlot) : nullptr;
             return DemoSawPrefix(demo, "trade 2141 0 " + std::to_string(before->packSlot) + " ") &&
                    Trade()->SlotItem(0) && s && !s->IsEnabled();
         },
         [note] {
             note("2141, pack slot greyed");
             Click(TradeControl(TradeWnd::kAcceptId));
         }},
        {"the trade done",
         [&demo, before] {
             return demo.Saw("trade 2143") &&
                    DemoSawPrefix(demo, "trade done: " + std::to_string(before->packSlot) + " for the coat") &&
                    !TradeShown();
         },
         [note] { note("2143, trade done"); }},
        // The coat may take the rifle's emptied slot: the pack is counted, not the slot.
        {"the rifle gone, the coat and the chips in the pack",
         [before] {
             return PackCount(kRifleBase) == before->rifles - 1 && PackCount(kWardensCoat) == before->coats + 1 &&
                    Chips() == before->chips + kWardensChips;
         },
         [note] { note("rifle for a coat and 250 chips"); }},
    };
}

// ---- Mail ---------------------------------------------------------------------------------------------------------

constexpr char kNewMailFromWarden[] = "You have a new mail from Warden.";

inline VitalsWnd* Vitals() {
    return InTheWorld() ? dynamic_cast<VitalsWnd*>(TheUIMgr()->Window(UiWin::kVitals)) : nullptr;
}
inline MailInboxWnd* Inbox() {
    return InTheWorld() ? dynamic_cast<MailInboxWnd*>(TheUIMgr()->Window(UiWin::kMail)) : nullptr;
}
// The read window shown last, or null.
inline MailReadWnd* ReadWindow() {
    MailReadWnd* found = nullptr;
    for (V3DLISTNODE* n = GameWindow::WindowList() ? GameWindow::WindowList()->head : nullptr; n; n = n->next)
        if (auto* r = dynamic_cast<MailReadWnd*>(static_cast<GameWindow*>(n->data)); r && GameWindow::IsVisible(r))
            found = r;
    return found;
}
inline MailWriteWnd* WriteWindow() {
    MailWriteWnd* w = Inbox() ? Inbox()->KeptWriteWindow() : nullptr;
    return w && GameWindow::IsVisible(w) && w->FormBuilt() ? w : nullptr;
}
// The list's shown row that carries the text in one of its cells (null: none); a click goes to the row's place.
inline Glyph* RowNamed(Glyph* list, const std::string& text) {
    if (!ShownGlyph(list))
        return nullptr;
    for (int32_t i = 0, n = ListBox::GetRowCount(list); i < n; ++i) {
        Glyph* row = ListBox::GetRow(list, i);
        std::vector<std::string> texts;
        CollectTexts(row, &texts);
        if (Glyph* first = ListBox::GetFirstCell(list, i); String::Data(first) && String::GetText(first))
            texts.push_back(String::GetText(first));
        for (const std::string& t : texts)
            if (t == text)
                return row;
    }
    return nullptr;
}
// The vitals panel's mail button that shows (the new-mail one when it shows).
inline Glyph* MailButton() {
    Glyph* active = Vitals() ? Vitals()->Control(VitalsWnd::kMailActive) : nullptr;
    return ShownGlyph(active) ? active : Vitals() ? Vitals()->Control(VitalsWnd::kMail) : nullptr;
}
inline std::string MainChatText() {
    ChatMgr* chat = TheUIMgr() ? dynamic_cast<ChatMgr*>(TheUIMgr()->ChatManager()) : nullptr;
    ChatWnd* main = chat ? chat->MainWindowIfAny() : nullptr;
    return main ? main->ViewText() : "";
}

// From the world: a click on the vitals panel's mail button opens the inbox, which shows the status given (noted).
inline std::vector<Step> OpenTheInbox(DemoOutput& demo, StepRun& run, const std::string& status) {
    auto note = [&run](const std::string& what) { run.notes.push_back(what); };
    const FrameWait wait;
    return {
        {"the mail button",
         [&demo, wait] { return demo.Saw("scene done") && ShownGlyph(MailButton()) && wait.Wait() > 30; },
         [wait] {
             Click(MailButton());
             wait.Reset();
         }},
        {"the inbox lists the box",
         [status, wait] {
             return Inbox() && GameWindow::IsVisible(Inbox()) && Inbox()->StatusText() == status && wait.Wait() > 3;
         },
         [note, status] { note(status); }},
    };
}

// The text without its spaces and line breaks (a wrapped body breaks its lines where it has room).
inline std::string Squeezed(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != ' ' && c != '\n' && c != '\r')
            out += c;
    return out;
}

// From the shown inbox: the row of the subject is clicked and read; the read window shows the body (noted as
// "read <subject>") and is closed again.
inline std::vector<Step> ReadTheMessage(DemoOutput& demo, StepRun& run, const std::string& subject,
                                        const std::string& body) {
    auto note = [&run](const std::string& what) { run.notes.push_back(what); };
    const FrameWait wait;
    auto selected = [subject] {
        const MailMessage* m = Inbox() ? Inbox()->GetSelectedMessage() : nullptr;
        return m && m->Subject() == subject;
    };
    return {
        {"the message's row", [subject] { return Inbox() && RowNamed(Inbox()->List(), subject); },
         [subject] { Click(RowNamed(Inbox()->List(), subject)); }},
        {"the message selected",
         [selected] { return selected() && Glyph::IsEffectivelyEnabled(Inbox()->Button(MailInboxWnd::kRead)); },
         [] { Click(Inbox()->Button(MailInboxWnd::kRead)); }},
        {"its read window with the body",
         [&demo, subject, body, wait] {
             MailReadWnd* r = ReadWindow();
             return r && r->Message() && r->Message()->Subject() == subject && DemoSawPrefix(demo, "mail 3002 ") &&
                    Squeezed(EditText(r->Control(MailReadWnd::kBody))).find(Squeezed(body)) != std::string::npos &&
                    wait.Wait() > 3;
         },
         [note, subject] { note("read " + subject); }},
        {"the read window's close box", [] { return CloseBoxOf(ReadWindow()) != nullptr; },
         [] { Click(CloseBoxOf(ReadWindow())); }},
        {"the read window closed", [] { return !ReadWindow(); }, [] {}},
    };
}

// From the shown inbox: Write opens the write window, "Warden" is typed into its To field and the subject into its
// Subject field.
inline std::vector<Step> WriteToTheWarden(const std::string& subject) {
    const FrameWait wait;
    return {
        {"the write button", [] { return Inbox() && ShownGlyph(Inbox()->Button(MailInboxWnd::kWrite)); },
         [] { Click(Inbox()->Button(MailInboxWnd::kWrite)); }},
        {"the write window", [wait] { return WriteWindow() != nullptr && wait.Wait() > 3; },
         [wait] {
             Click(WriteWindow()->Control(MailWriteWnd::kTo));
             Text(kWardenName);
             wait.Reset();
         }},
        {"the subject", [wait] { return wait.Wait() > 3; },
         [wait, subject] {
             Click(WriteWindow()->Control(MailWriteWnd::kSubject));
             Text(subject.c_str());
             wait.Reset();
         }},
        {"the subject typed", [wait, subject] { return wait.Wait() > 3; }, [] {}},
    };
}

// From the filled write window: Send goes to the demo (3008 with the amount and the subject to the Warden) and the
// Warden's answer brings the new-mail notice into the chat (noted).
inline std::vector<Step> SendToTheWarden(DemoOutput& demo, StepRun& run, int32_t amount, const std::string& subject) {
    auto note = [&run](const std::string& what) { run.notes.push_back(what); };
    const std::string sent = " " + std::to_string(amount) + " \"" + subject + "\" to " + kWardenName;
    return {
        {"send",
         [] { return WriteWindow() && Glyph::IsEffectivelyEnabled(WriteWindow()->Control(MailWriteWnd::kSend)); },
         [] { Click(WriteWindow()->Control(MailWriteWnd::kSend)); }},
        {"sent, and Warden's notice",
         [&demo] {
             return DemoSawPrefix(demo, "mail 3008 ") || MainChatText().find(kNewMailFromWarden) != std::string::npos;
         },
         [&demo, &run, sent] {
             if (!DemoSawPrefix(demo, "mail 3008 ", sent))
                 run.Close("3008 without" + sent);
         }},
        {"the notice in the chat",
         [&demo] {
             return demo.Saw("mail answer from Warden") && MainChatText().find(kNewMailFromWarden) != std::string::npos;
         },
         [note] { note("3008, new mail from Warden"); }},
    };
}

// ---- The building -------------------------------------------------------------------------------------------------

// The building's scene object: the interior of the world's scene that places the building's level.
inline V3DOBJECT* Building() {
    V3DSCENE* scene = WorldScene();
    V3DLIST* interiors = scene ? scene->lists[V3D_SCENELIST_INTERIORS] : nullptr;
    for (V3DLISTNODE* n = interiors ? interiors->head : nullptr; n; n = n->next)
        if (auto* o = static_cast<V3DOBJECT*>(n->data); o && o->level && o->placement)
            return o;
    return nullptr;
}

// The state of the sliding door (door 0) of the placed building, -1 before it is placed.
inline int DoorState() {
    V3DOBJECT* b = Building();
    return b && !b->placement->doorStates.empty() ? b->placement->doorStates[0].state : -1;
}

inline bool Indoors() {
    return WorldScene() && Scene().indoors && Scene().indoors();
}

// The lightmap (blue 40, green 80, red 120) over the floor's grey-brown texture: red leads green leads blue, unlike
// the green ground and the sky.
inline bool LooksLikeTheFloor(uint32_t argb) {
    const int r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    return r > g + 8 && g > b + 8;
}

// A point of the floor near the player, on the screen, read back into floor: ahead and to either side of the walk
// along the building's axis (the player's own body hides the point straight ahead), inside the building.
inline bool ReadFloor(worldpicture::Pixel* floor) {
    V3DOBJECT* b = Building();
    const Player* player = Player::Instance();
    if (!b || !player)
        return false;
    const double offsets[][2] = {{-150, 250}, {-150, -250}, {0, 300}, {0, -300}, {-300, 0}};
    for (const auto& offset : offsets) {
        const double at[3] = {player->Pos.x + offset[0], sample_data::kPlayerStart[1] + offset[1], b->position[2]};
        if (at[0] > sample_data::kBuildingAt[0] - 50 || at[0] < sample_data::kBuildingAt[0] - 1950)
            continue;
        if (worldpicture::ReadWorldPoint(at, floor) && LooksLikeTheFloor(floor->argb))
            return true;
    }
    return false;
}

// Walking on along the building's axis: the sliding door opens as the player nears it; the camera comes indoors and
// the floor it sees is drawn as the building's lit floor (each noted).
inline std::vector<Step> ThroughTheDoorway(StepRun& run, worldpicture::Pixel* floor) {
    auto note = [&run](const std::string& what) { run.notes.push_back(what); };
    return {
        {"the door opening", [] { return DoorState() >= V3D_DOOR_OPENING; }, [note] { note("door opens"); }},
        {"indoors", [] { return Indoors(); }, [note] { note("indoors"); }},
        {"the floor drawn", [floor] { return ReadFloor(floor); }, [note] { note("floor drawn"); }},
    };
}

// A turn towards a heading with the arrow keys, as a player makes it over some frames: held while the heading is more
// than 30 degrees off, then tapped (a tap turns about 4.5 degrees) until it is within 3; the left arrow turns the
// heading up, the right one down.
struct ArrowTurn {
    bool pending = false;
    double heading = 0;  // tenths of a degree
    int held = 0;        // the arrow held down, 0 for none
    int frames = 0;
};
inline ArrowTurn& PendingTurn() {
    static ArrowTurn turn;
    return turn;
}
// Runs the pending turn's next part, once a frame; true once none is pending.
inline bool TurnDone() {
    ArrowTurn& t = PendingTurn();
    const Player* player = Player::Instance();
    if (!t.pending || !player)
        return true;
    const double off = std::remainder(t.heading - player->GetHeading(), 3600.0);
    const int toward = off > 0 ? wnd::VK_LEFT : wnd::VK_RIGHT;
    const int wanted = std::fabs(off) <= 30 ? 0 : std::fabs(off) > 300 ? toward : -1;  // -1: taps
    if (t.held && t.held != wanted) {
        KeyDown(t.held, false);
        t.held = 0;
    }
    if (wanted == 0) {
        t.pending = false;
        return true;
    }
    if (wanted > 0 && !t.held) {
        KeyDown(wanted, true);
        t.held = wanted;
    } else if (wanted < 0 && ++t.frames % 2 == 0) {
        Press(toward);
    }
    return false;
}

// The heading (tenths of a degree) from the player towards a point of the ground, or `aside` beside it: a character
// walks along (sin h, -cos h) of its heading h.
inline double HeadingTowards(const Player& player, double x, double y, double aside = 0) {
    return std::fmod(std::atan2(x - player.Pos.x, player.Pos.y - y) * 1800.0 / M_PI + aside + 7200.0, 3600.0);
}
// Turns the view, and so the walk, towards a point of the ground, or `aside` tenths of a degree beside it. Through
// the X server the turn is an arrow-key turn that TurnDone runs over the next frames; through posted input the camera
// is turned at once.
inline void FaceTowards(double x, double y, double aside = 0) {
    Player* player = Player::Instance();
    PlayerCamera* camera = PlayerHook().camera ? PlayerHook().camera() : nullptr;
    if (!player || !camera)
        return;
    const double heading = HeadingTowards(*player, x, y, aside);
    if (Route().key) {
        PendingTurn().pending = true;
        PendingTurn().heading = heading;
        return;
    }
    camera->AddHeading(float(std::remainder(heading - player->GetHeading(), 3600.0)));
}

// An arrow-key turn is done and the player faces the point within the turn's 3 degrees; else the turn starts again
// from where the player stands now (it was still gliding on when the turn was asked for). Through posted input the
// camera turned at once.
inline bool FacingAfterTurn(double x, double y) {
    if (!TurnDone())
        return false;
    const Player* player = Player::Instance();
    if (!Route().key || !player ||
        std::fabs(std::remainder(HeadingTowards(*player, x, y) - player->GetHeading(), 3600.0)) <= 30)
        return true;
    FaceTowards(x, y);
    return false;
}

inline double DistanceTo(double x, double y) {
    const Player* p = Player::Instance();
    return p ? std::hypot(p->Pos.x - x, p->Pos.y - y) : 1e9;
}

// A walk's progress: its nearest approach, and the frames since it last came 10 units nearer; a sidestep or a turn
// under way; where the player stood the frame before.
struct WalkProgress {
    double nearest = 0;
    double lastGain = 0;   // the nearest approach when it last came 10 units nearer
    int stalled = 0;       // frames since
    int sidestep = 0;      // frames D is still held for
    bool turning = false;  // W let go while the walk turns back towards the point
    double lastX = 0, lastY = 0;
};

// The distance from the point (x, y) to the stretch from (ax, ay) to (bx, by).
inline double DistanceToStretch(double x, double y, double ax, double ay, double bx, double by) {
    const double dx = bx - ax, dy = by - ay, length2 = dx * dx + dy * dy;
    const double t = length2 > 0 ? std::clamp(((x - ax) * dx + (y - ay) * dy) / length2, 0.0, 1.0) : 0.0;
    return std::hypot(ax + t * dx - x, ay + t * dy - y);
}

// Walks (W held) to within `near` of the point, or until `until` holds (when given), turned towards it first. At a
// low frame rate a frame carries the player a long stride, more than a small `near` across: the walk is there once
// the way walked since the frame before passed that close. A walk that strays 100 units from its nearest approach (a
// long frame past the point, a push aside) lets W go, turns back towards the point and walks on: turned at a run it
// would circle the point wider than it can reach. A walk that comes no nearer for 40 frames (against a wall, a crate,
// a character) steps to the right for 15 frames and aims again, as a player walks round what stands in the way. W is
// let go there. A player already there neither turns nor walks: a W pressed for a frame would carry it a stride on
// at a low frame rate.
inline std::vector<Step> WalkTo(const char* name, double x, double y, double near,
                                std::function<bool()> until = nullptr) {
    const FrameWait wait;
    auto walk = std::make_shared<WalkProgress>();
    auto there = [x, y, near, until] { return DistanceTo(x, y) < near || (until && until()); };
    return {
        {name, [] { return !FocusedEdit() && Player::Instance(); },
         [wait, x, y, there] {
             if (!there())
                 FaceTowards(x, y);
             wait.Reset();
         }},
        {"turned to walk", [wait, x, y, there] { return wait.Wait() > 10 && (there() || FacingAfterTurn(x, y)); },
         [walk, x, y, there] {
             *walk = WalkProgress{};
             walk->nearest = walk->lastGain = DistanceTo(x, y);
             if (const Player* p = Player::Instance())
                 walk->lastX = p->Pos.x, walk->lastY = p->Pos.y;
             if (!there())
                 KeyDown('W', true);
         }},
        {"walked there",
         [walk, x, y, near, until] {
             const Player* p = Player::Instance();
             if (!p)
                 return false;
             const double d = DistanceTo(x, y);
             const bool passed = DistanceToStretch(x, y, walk->lastX, walk->lastY, p->Pos.x, p->Pos.y) < near;
             walk->lastX = p->Pos.x, walk->lastY = p->Pos.y;
             if (passed || (until && until())) {
                 if (walk->sidestep > 0)
                     KeyDown('D', false);
                 return true;
             }
             if (walk->turning) {
                 if (FacingAfterTurn(x, y)) {
                     walk->turning = false;
                     walk->stalled = 0;
                     walk->lastGain = walk->nearest = d;
                     KeyDown('W', true);
                 }
                 return false;
             }
             walk->nearest = std::min(walk->nearest, d);
             if (walk->sidestep > 0) {
                 if (--walk->sidestep == 0) {
                     KeyDown('D', false);
                     FaceTowards(x, y);
                     walk->lastGain = walk->nearest = d;
                 }
                 return false;
             }
             if (walk->nearest < walk->lastGain - 10) {
                 walk->lastGain = walk->nearest;
                 walk->stalled = 0;
             } else if (++walk->stalled >= 40 && TurnDone()) {
                 walk->stalled = 0;
                 walk->sidestep = 15;
                 KeyDown('D', true);
                 return false;
             }
             if (TurnDone() && d > walk->nearest + 100) {
                 KeyDown('W', false);
                 walk->turning = true;
                 FaceTowards(x, y);
             }
             return false;
         },
         [] {
             KeyDown('W', false);
             // A turn still under way ends here, its arrow let go.
             if (PendingTurn().held)
                 KeyDown(PendingTurn().held, false);
             PendingTurn() = {};
         }},
    };
}

// From around the start (the way the player came there clear): walked back to the start, to the building's doorway,
// then in along its axis towards the back room until the sliding door between the rooms opens with the camera inside;
// the interior is drawn (ThroughTheDoorway). The player stands inside.
inline std::vector<Step> IntoTheBuilding(StepRun& run, worldpicture::Pixel* floor) {
    const double* at = sample_data::kBuildingAt;
    const double axis = sample_data::kPlayerStart[1];
    // By the start first: the way from there along the building's axis is clear (the rover stands 70 units and more
    // off it, on the -y side, so the approach keeps a little to +y).
    std::vector<Step> road = WalkTo("back to the start", sample_data::kPlayerStart[0], axis, 40);
    Append(&road, WalkTo("to the building", at[0] + 400, axis + 30, 60));
    // Into the doorway's middle first, so that the walk in keeps well inside the 200 units between its jambs:
    // straight on from anywhere within 60 of the point before, it could meet the wall beside the doorway, and a walk
    // that stalls steps aside to one side only, along the wall. A step past the point goes on in along the axis.
    Append(&road, WalkTo("into the doorway", at[0] - 50, axis, 60));
    // The walk ends once the door has begun to open and the camera behind the player has come in too.
    Append(&road, WalkTo("through the doorway", at[0] - 1500, axis, 60,
                         [] { return DoorState() >= V3D_DOOR_OPENING && Indoors(); }));
    Append(&road, ThroughTheDoorway(run, floor));
    return road;
}

// ---- The ambience -------------------------------------------------------------------------------------------------

// The theme player plays the named program as its main instance.
inline bool ThemePlaying(const SoundLoop& loop, const char* name) {
    return loop.currentProgram == SoundMgr::FindSoundDef(name) && loop.currentInstance;
}
// Both theme players play the themes named (music, ambience) as their main instances.
inline bool ThemesPlaying(const char* music, const char* ambience) {
    return ThemePlaying(SoundMgr::MusicLoop(), music) && ThemePlaying(SoundMgr::AmbienceLoop(), ambience);
}

// The recording sound backend was asked for a sound or stream of the file (its path ends with it) and played a sound
// after that.
inline bool RecordedPlaying(const std::string& file) {
    bool created = false;
    for (const std::string& line : audio::record::GetLog()) {
        if (line.rfind("System_CreateStream ", 0) == 0 || line.rfind("System_CreateSound ", 0) == 0)
            created = created || line.find(file + " mode=") != std::string::npos;
        else if (created && line.rfind("System_PlaySound ", 0) == 0)
            return true;
    }
    return false;
}

// In the meadow's sound region with the ambience on and the recording sound backend selected: the meadow's ambience
// theme plays, and the backend was asked for its recording and played it (noted with the file's name).
inline std::vector<Step> TheMeadowsAmbience(StepRun& run) {
    return {
        {"the meadow's ambience recorded",
         [] {
             return ThemePlaying(SoundMgr::AmbienceLoop(), "meadow_ambience") &&
                    RecordedPlaying(sample_data::kMeadowAmbienceFile);
         },
         [&run] {
             const std::string file = sample_data::kMeadowAmbienceFile;
             run.notes.push_back("ambience recorded: " + file.substr(file.rfind('\\') + 1));
         }},
    };
}

}  // namespace programtest
