// Steps of the fighting and trading part of a player's road that more than one program test walks, written once:
// aiming at a character or a point (the player turns, the camera behind its shoulder pitches), walking up to it, the
// fight with the demo's Marauder until it lies dead, a body's loot, the demo's offered mission from the offer to the
// turn-in, and a visit to the demo's merchant. The steps note what they saw in the run's notes and read the demo's
// lines from its output; their state lives in a RoadFight the test keeps for the run.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <string>
#include <typeinfo>
#include <vector>

#include "app/login_flow.h"
#include "app/tests/aim_steer.h"
#include "app/tests/demo_peer.h"
#include "app/tests/program_chat.h"
#include "app/tests/program_road_town.h"
#include "app/tests/program_screens.h"
#include "app/tests/program_steps.h"
#include "app/tests/world_picture.h"
#include "game/entities/actor.h"
#include "game/entities/actor_combat.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/entities/world_object.h"
#include "game/player/player.h"
#include "game/player/player_hooks.h"
#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/widgets/list_box.h"
#include "gui/windows/game_window.h"
#include "platform/window/main_window.h"
#include "platform/window/window.h"
#include "render/v3d_2d.h"
#include "scene/v3d_object.h"
#include "tools/scripted_server/demo_server.h"
#include "ui/character/merchant_pages.h"
#include "ui/economy/merchant_wnd.h"
#include "ui/items/corpse_loot_wnd.h"
#include "ui/items/item_slot.h"
#include "ui/items/item_slot_list.h"
#include "ui/items/money_display.h"
#include "ui/ui_manager.h"
#include "ui/ui_windows.h"
#include "ui/world/mission_offer_wnd.h"
#include "ui/world/mission_tracker_wnd.h"
#include "ui/world/mission_wnd.h"

namespace programtest {

constexpr int kAimKey = 0x51;       // Q: KEYMAP_TOGGLEAIM in the sample key bindings
constexpr int kActivateKey = 0x45;  // E: KEYMAP_ACTIVATE
constexpr int kReloadKey = 'R';     // KEYMAP_RELOAD
constexpr int kFireButton = 0x01;   // the left mouse button: KEYMAP_FIRE
constexpr int kOnTarget = 3;        // pixels from the window's middle
constexpr double kChestHeight = 110;  // where the crosshair is put on a standing character
constexpr double kBodyHeight = 15;    // where the crosshair is put on a body lying on the ground
constexpr uint32_t kServerHigh = 0xA0000001u;
constexpr UID kFoeUid{zxtest::kDemoFoeUid, kServerHigh};
constexpr UID kMerchantUid{zxtest::kDemoMerchantUid, kServerHigh};
constexpr int32_t kFoeHits = zxtest::kDemoFoeHealth / 12;  // the demo's rifle takes 12 a hit
constexpr int32_t kCorpseLootableFlag = 0x40000;          // a dead character's flag: its body may be searched
constexpr double kFightRange = 500;  // how near the player walks to the Marauder before shooting
// How near the player walks to a character to click it (a click reaches 300; a slow frame's stride carries it on).
constexpr double kClickReach = 250;
constexpr double kAsideTenths = 120;  // how far the player turns aside from a character before clicking it
// Nearer than this the camera over the player's back no longer shows the character beside it: a walk that ran on
// past the reach in one long frame backs off to it.
constexpr double kClickNear = 120;

// What the steps of this header keep between frames of one run.
struct RoadFight {
    AimSteer aim;
    int frames = 0;  // frames since a step reset it
    int Wait() { return ++frames; }
    bool walking = false;     // forward is held
    bool fireHeld = false;    // the fire button is held
    int shotsSeen = 0;        // the fire reports at the foe when the button went down
    bool sawHit = false;      // the rising 12 over the foe in some frame
    int packItems = 0;        // the pack's filled slots when a step counted them
    uint32_t money = 0;       // the pack's money when a step read it
    int clicks = 0;           // clicks a step repeated
    // The click step: a pick asked at pickAt, the point tried; a key held for moveFrames more frames (then the view
    // put on the thing again when faceAfterMove); the view changes and sidesteps made; the uid the last pick met
    // instead of the thing, the nearest and farthest the player stood from it, and what the step did, for the
    // failure line.
    bool pickAsked = false;
    worldpicture::Pixel pickAt;
    int candidate = 0, viewChanges = 0, sidesteps = 0;
    int moveKey = 0, moveFrames = 0;
    bool faceAfterMove = false, forwardAfterTurn = false;
    uint32_t metFirst = 0;
    double nearest = 1e30, farthest = 0;
    std::string lastTry, clickWhy, coveredBy;
};

// ---- Characters, aiming and walking ---------------------------------------------------------------------------------

inline Actor* CharacterOf(const UID& uid) {
    return InTheWorld() ? TheGameWorld()->FindCharacter(uid) : nullptr;
}
inline Actor* Foe() {
    return CharacterOf(kFoeUid);
}
inline PlayerCamera* ViewCamera() {
    return PlayerHook().camera ? PlayerHook().camera() : nullptr;
}
inline bool Aiming() {
    Player* p = Player::Instance();
    return p && p->combatMode && wnd::MainWindow().cursorHidden;
}

// Turns the player and the camera behind it by tenths of a degree. Through the X server the mouse turns it, as a
// player aims (upright, two tenths of a degree a pixel, the other way round); posted input has no mouse motion to
// turn with, so the player's heading is set.
inline void TurnView(double tenths) {
    if (Route().motion) {
        TurnViewByMouse(tenths);
        return;
    }
    Player* player = Player::Instance();
    PlayerCamera* camera = ViewCamera();
    if (!player || !camera)
        return;
    player->SetHeading(std::fmod(player->GetHeading() + tenths + 3600.0, 3600.0));
    camera->AddHeading(float(tenths));
}

// Turns the player and the camera behind its shoulder (aiming, the camera leads and the character follows) and
// pitches the camera until the world point is under the crosshair: by 10 degrees a frame (the shorter way) while the
// point is behind or off the screen, by 5 while it lies in the screen's outer quarters before the steering began, then by the steering.
inline bool AimAtPoint(const double at[3], AimSteer& aim) {
    Player* player = Player::Instance();
    PlayerCamera* camera = ViewCamera();
    if (!player || !camera)
        return false;
    auto turn = [&](double tenths) { TurnView(tenths); };
    worldpicture::Pixel p;
    const bool projected = worldpicture::ProjectWorldPoint(at, &p);
    if (!projected) {
        // Behind or off the screen: 10 degrees a frame the shorter way round (a character faces along (sin h, -cos h)).
        const double bearing = std::atan2(at[0] - player->Pos.x, -(at[1] - player->Pos.y)) * 1800.0 / M_PI;
        const double left = std::remainder(bearing - player->GetHeading(), 3600.0);
        turn(left < 0 ? -100 : 100);
        return false;
    }
    const int dx = p.x - V3D_ScreenWidth() / 2, dy = p.y - V3D_ScreenHeight() / 2;
    if (aim.phase == 0 && std::abs(dx) > V3D_ScreenWidth() / 4) {
        turn(dx < 0 ? 50 : -50);
        return false;
    }
    return aim.Step(dx, dy, kOnTarget, turn, [&](double tenths) {
        if (Route().motion)
            PitchViewByMouse(tenths);
        else
            camera->AddPitch(float(tenths));
    });
}

// The point `height` over the actor's feet under the crosshair.
inline bool AimAtActor(const Actor* actor, double height, AimSteer& aim) {
    if (!actor || !actor->sceneObject)
        return false;
    const double at[3] = {actor->Pos.x, actor->Pos.y, actor->Pos.z + height};
    return AimAtPoint(at, aim);
}

// The fire button held or let go: the mouse's left button through the X server, else the button's key state (a posted
// click would also reach the window under the pointer).
inline void HoldFire(bool down) {
    if (Route().button)
        MouseButton(1, down);
    else
        wnd::SetAsyncKeyState(kFireButton, down);
}

inline void HoldForward(RoadFight& f, bool down) {
    if (f.walking != down)
        KeyDown('W', down);
    f.walking = down;
}

inline double GroundDistance(const double at[2]) {
    const Player* p = Player::Instance();
    return p ? std::hypot(at[0] - p->Pos.x, at[1] - p->Pos.y) : 1e30;
}

// Aiming, the player walks towards the world point (forward held, the crosshair kept on the point 100 units over its
// ground) until it stands within reach of it; then forward is let go and the steps' aim starts afresh.
inline bool WalkUpTo(RoadFight& f, const double at[2], double reach) {
    if (GroundDistance(at) <= reach) {
        HoldForward(f, false);
        f.aim = AimSteer();
        return true;
    }
    const Player* p = Player::Instance();
    const double point[3] = {at[0], at[1], (p ? p->Pos.z : 0) + 100};
    // The heading is put right first; the walk starts once the point lies near the middle.
    const bool facing = AimAtPoint(point, f.aim) || (f.aim.phase == 2 && std::abs(f.aim.offX) < 40);
    if (facing)
        HoldForward(f, true);
    return false;
}

// Two steps: the aim key; combat mode, the key pressed again should a press be lost. The cursor is not waited for:
// in combat mode it shows while the crosshair rests on something within reach that a click would use (the standing
// NPC the walk ends beside, the merchant).
inline void TakeAim(std::vector<Step>* road, RoadFight& f, const char* name) {
    road->push_back({name, [] { return true; },
                     [&f] {
                         f.aim = AimSteer();
                         f.frames = 0;
                         if (!Player::Instance() || !Player::Instance()->combatMode)
                             Press(kAimKey);
                     }});
    road->push_back({"aiming",
                     [&f] {
                         if (Player::Instance() && Player::Instance()->combatMode)
                             return true;
                         if (f.Wait() % 60 == 0 && Player::Instance() && !Player::Instance()->combatMode)
                             Press(kAimKey);
                         return false;
                     },
                     [] {}});
}

// Two steps: the aim key again; the cursor back, so windows take clicks.
inline void StopAiming(std::vector<Step>* road, RoadFight& f) {
    road->push_back({"stop aiming", [] { return true; },
                     [&f] {
                         HoldForward(f, false);
                         // Combat mode may be on with the cursor shown (it stays when combat mode comes on while the
                         // cursor is held), so the mode alone says whether the aim key must let it go.
                         if (Player::Instance() && Player::Instance()->combatMode)
                             Press(kAimKey);
                     }});
    road->push_back({"the cursor back",
                     [] { return Player::Instance() && !Player::Instance()->combatMode && !wnd::MainWindow().cursorHidden; },
                     [] {}});
}

// ---- Combat ---------------------------------------------------------------------------------------------------------

// The actor's newest combat text is a hit of that amount by the local player, in the player's palette.
inline bool RisingHit(const Actor* actor, int amount) {
    if (!actor || !actor->combatTexts || actor->combatTexts->entries.empty())
        return false;
    const CombatText& t = actor->combatTexts->entries.front();
    return t.amount == amount && t.byLocalPlayer && CombatTextPalette(t, false) == kCombatPaletteByPlayer;
}

// How many of the demo's lines start with the prefix.
inline int DemoLinesStarting(const DemoOutput& demo, const std::string& prefix) {
    return int(std::count_if(demo.lines.begin(), demo.lines.end(),
                             [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

// From the world with the rifle in hand and out of any text entry: the reload key fills the rifle (the HUD reads
// 12 rounds); aiming, the player turns to the Marauder and fires at it, the button pressed again after each fire
// report, until the demo has it die: the rising 12 over it in some frame, its five health reports, its death played
// on the client and its body kept as a lootable corpse.
inline void KillTheFoe(std::vector<Step>* road, DemoOutput& demo, StepRun& run, RoadFight& f) {
    road->push_back({"reload", [] { return !FocusedEdit() && Foe(); }, [] { Press(kReloadKey); }});
    road->push_back({"the rifle loaded", [] { return HudText().rfind("12 / ", 0) == 0; },
                     [&run] { run.notes.push_back("rifle loaded"); }});
    TakeAim(road, f, "aim at the Marauder");
    // A player walks up before shooting: from the start the Marauder stands some 1,200 units away, small on screen.
    road->push_back({"walked up to the Marauder",
                     [&f] {
                         Actor* foe = Foe();
                         const double at[2] = {foe ? foe->Pos.x : 0, foe ? foe->Pos.y : 0};
                         return foe && WalkUpTo(f, at, kFightRange);
                     },
                     [] {}});
    road->push_back({"the Marauder under the crosshair", [&f] { return AimAtActor(Foe(), kChestHeight, f.aim); },
                     [&run, &f] {
                         run.notes.push_back("Marauder in sight");
                         f.fireHeld = false;
                         f.frames = 0;
                     }});
    road->push_back({"the Marauder falls",
                     [&demo, &f] {
                         Actor* foe = Foe();
                         f.sawHit = f.sawHit || RisingHit(foe, 12);
                         if (demo.Saw("foe died") && foe && !foe->IsAlive())
                             return true;
                         const bool onTarget = AimAtActor(foe, kChestHeight, f.aim);
                         const int shots = DemoLinesStarting(
                             demo, "fire 27 target " + std::to_string(zxtest::kDemoFoeSlot) + " ");
                         if (f.fireHeld && (shots > f.shotsSeen || f.Wait() > 30)) {
                             HoldFire(false);
                             f.fireHeld = false;
                             f.frames = 0;
                         } else if (!f.fireHeld && onTarget && f.Wait() > 2) {
                             f.shotsSeen = shots;
                             HoldFire(true);
                             f.fireHeld = true;
                             f.frames = 0;
                         }
                         return false;
                     },
                     [&f] {
                         HoldFire(false);
                         f.fireHeld = false;
                     }});
    road->push_back({"its corpse with the combat text",
                     [&demo, &f] {
                         Actor* foe = Foe();
                         f.sawHit = f.sawHit || RisingHit(foe, 12);
                         return f.sawHit && foe && foe->IsDead() && (foe->flags & kCorpseLootableFlag) &&
                                foe->sceneObject && DemoLinesStarting(demo, "foe health ") == kFoeHits &&
                                demo.Saw("foe health 0");
                     },
                     [&run] { run.notes.push_back("rising 12, Marauder dead, a corpse"); }});
}

// ---- A body's loot --------------------------------------------------------------------------------------------------

inline CorpseLootWnd* LootWindow() {
    UIMgr* ui = TheUIMgr();
    return ui ? dynamic_cast<CorpseLootWnd*>(ui->Window(UiWin::kCorpse)) : nullptr;
}
inline bool LootShowsThree() {
    CorpseLootWnd* w = LootWindow();
    return w && GameWindow::IsVisible(w) && w->GetSlotRecord(0) && w->GetSlotRecord(1) && w->GetSlotRecord(2) &&
           w->GetSlotRecord(3) == nullptr;
}
// The pack's slots holding an item.
inline int PackItems() {
    int n = 0;
    for (int32_t i = 0; Pack() && i < Pack()->SlotCount(); ++i)
        n += Pack()->Slot(i) && Pack()->Slot(i)->slot.record.baseId != 0 ? 1 : 0;
    return n;
}

// The character's point `height` over its feet on the screen, as drawn; false while it is not in view.
inline bool CharacterPoint(UID who, double height, worldpicture::Pixel* at) {
    Actor* a = CharacterOf(who);
    if (!a || !a->sceneObject)
        return false;
    const double point[3] = {a->Pos.x, a->Pos.y, a->Pos.z + height};
    return worldpicture::ProjectWorldPoint(point, at);
}

// ---- Walking up to a thing of the world and clicking it -------------------------------------------------------------

// The world object, or null outside the world.
inline WorldObject* ObjectOf(const UID& uid) {
    return InTheWorld() ? TheGameWorld()->FindObject(uid) : nullptr;
}

// Where a thing of the world stands: its foot into foot[3] and how high over it a click lands on it. Returns the
// thing, or null while it is not in the world's scene.
using WhereIs = std::function<const SceneInstance*(double foot[3], double* height)>;

// A character, clicked `height` over its feet.
inline WhereIs CharacterAt(UID who, double height) {
    return [who, height](double foot[3], double* h) -> const SceneInstance* {
        Actor* a = CharacterOf(who);
        if (!a || !a->sceneObject)
            return nullptr;
        foot[0] = a->Pos.x, foot[1] = a->Pos.y, foot[2] = a->Pos.z;
        *h = height;
        return a;
    };
}
// A world object, clicked at the middle of its drawn bounds.
inline WhereIs ObjectAt(UID what) {
    return [what](double foot[3], double* h) -> const SceneInstance* {
        WorldObject* o = ObjectOf(what);
        if (!o || !o->sceneObject)
            return nullptr;
        foot[0] = o->sceneObject->centre[0], foot[1] = o->sceneObject->centre[1], foot[2] = o->Pos.z;
        *h = std::max(10.0, o->sceneObject->centre[2] - o->Pos.z);
        return o;
    };
}

// How far the pick that the click step asks for reaches (a click's own pick reaches 800 past the camera's follow
// distance; what it meets beyond that is out of reach anyway).
constexpr double kClickPickRange = 2000;
constexpr int kClickAnswerFrames = 20;  // frames a click is given to be answered before the next try
constexpr int kClickSettleFrames = 3;   // frames the view is given to settle after a move or a turn

// The click step's ways to a better view of the thing, tried in turn while no point of it can be clicked: the
// player's heading set so that the thing stands that many tenths of a degree aside of the line of view (after a few
// steps back, when given).
struct ViewChange {
    double aside;
    int backFrames;
};
constexpr ViewChange kViewChanges[] = {{120, 0}, {-120, 0}, {250, 0}, {-250, 0}, {120, 3}, {-120, 0}, {250, 0}, {-250, 0}};

// A key held for some frames by the click step.
inline void HoldFor(RoadFight& f, int key, int frames) {
    KeyDown(key, true);
    f.moveKey = key;
    f.moveFrames = frames;
}

// One frame of clicking a thing (null while it is not in the scene) that stands at foot, until answered. The points
// `height` over the foot (or a little above, below or aside) where the world shows, no window over them, are tried
// one a frame: the scene is asked what a click there would meet, and the first point where that is the thing itself
// (not the player's own back, a vehicle in front of it, the ground round a body) is clicked; another try follows when
// no answer came in kClickAnswerFrames. Between tries the player keeps within reach: a few steps back when nearer
// than kClickNear (the walk slides on after forward is let go, the more so in long frames), forward when beyond
// kClickReach. With no point to click, the player steps aside (another thing stands in front) or turns to the next of
// kViewChanges (windows cover it, or it is off the screen). True once answered.
inline bool ClickUntilAnswered(RoadFight& f, const SceneInstance* thing, const double* foot, double height,
                               bool answered) {
    if (answered || !thing) {
        if (f.moveFrames > 0)
            KeyDown(f.moveKey, false);
        f.moveFrames = 0;
        if (PendingTurn().held)
            KeyDown(PendingTurn().held, false);
        PendingTurn() = {};
        f.pickAsked = f.faceAfterMove = f.forwardAfterTurn = false;
        f.clickWhy = answered ? "answered" : "not in the scene, " + f.lastTry;
        return answered;
    }
    const double d = GroundDistance(foot);
    f.nearest = std::min(f.nearest, d);
    f.farthest = std::max(f.farthest, d);
    char now[200];
    std::snprintf(now, sizeof now, "%.0f away (%.0f to %.0f), %d clicks, %d view changes, %d sidesteps; ", d,
                  f.nearest, f.farthest, f.clicks, f.viewChanges, f.sidesteps);
    f.clickWhy = now + f.lastTry;
    // A held key, then a turn under way, then a step forward after the turn run first.
    if (f.moveFrames > 0) {
        if (--f.moveFrames == 0) {
            KeyDown(f.moveKey, false);
            f.frames = kClickAnswerFrames - kClickSettleFrames;
            if (f.faceAfterMove)
                FaceTowards(foot[0], foot[1], kViewChanges[f.viewChanges % std::size(kViewChanges)].aside);
            f.faceAfterMove = false;
        }
        return false;
    }
    if (!TurnDone())
        return false;
    if (f.forwardAfterTurn) {
        f.forwardAfterTurn = false;
        HoldFor(f, 'W', 2);
        return false;
    }
    ++f.frames;
    if (f.pickAsked) {
        const SceneInstance* met = nullptr;
        if (!worldpicture::WhatWasAt(&met))
            return false;
        f.pickAsked = false;
        if (met == thing) {
            ClickAt(f.pickAt.x, f.pickAt.y);
            ++f.clicks;
            std::snprintf(now, sizeof now, "click %d at %d,%d", f.clicks, f.pickAt.x, f.pickAt.y);
            f.lastTry = now;
            f.frames = 0;
            f.candidate = 0;
            return false;
        }
        f.metFirst = met ? met->uid.low : 0;
        ++f.candidate;
    }
    if (f.frames < kClickAnswerFrames)
        return false;
    if (d < kClickNear) {
        f.lastTry = "stepped back";
        HoldFor(f, 'S', 2);
        return false;
    }
    if (d > kClickReach + 30) {
        f.lastTry = "stepped nearer";
        FaceTowards(foot[0], foot[1], kViewChanges[f.viewChanges % std::size(kViewChanges)].aside);
        f.forwardAfterTurn = true;
        return false;
    }
    // The points now on the screen with the world showing there.
    const double heights[3] = {height, height * 1.4, height * 0.5};
    std::vector<worldpicture::Pixel> points;
    int onScreen = 0;
    for (const double h : heights)
        for (const int shift : {0, -12, 12}) {
            const double point[3] = {foot[0], foot[1], foot[2] + h};
            worldpicture::Pixel at;
            if (!worldpicture::ProjectWorldPoint(point, &at))
                continue;
            ++onScreen;
            at.x = std::clamp(at.x + shift, 0, V3D_ScreenWidth() - 1);
            if (worldpicture::ShowsTheWorld(at))
                points.push_back(at);
            else if (GameWindow* w = GameWindow::FindWindowOfGlyph(
                         Desktop::FindGlyphAt(Resources().desktop, at.x, at.y)))
                f.coveredBy = typeid(*w).name();
        }
    if (f.candidate < int(points.size())) {
        f.pickAt = points[size_t(f.candidate)];
        f.pickAsked = worldpicture::AskWhatIsAt(f.pickAt, kClickPickRange);
        return false;
    }
    // No point where a click would meet the thing.
    std::snprintf(now, sizeof now, "no point: %d on screen, %zu clear (covered by %s), the last met %u first",
                  onScreen, points.size(), f.coveredBy.c_str(), f.metFirst);
    f.lastTry = now;
    f.candidate = 0;
    if (!points.empty()) {
        // Something else stands in front of it: a few steps to the side, then the view put on it again.
        HoldFor(f, f.sidesteps % 2 ? 'A' : 'D', 6);
        ++f.sidesteps;
        f.faceAfterMove = true;
        return false;
    }
    const ViewChange& change = kViewChanges[++f.viewChanges % std::size(kViewChanges)];
    if (change.backFrames > 0 && d > kClickNear + 60) {
        HoldFor(f, 'S', change.backFrames);
        f.faceAfterMove = true;
    } else {
        FaceTowards(foot[0], foot[1], change.aside);
        f.frames = kClickAnswerFrames - kClickSettleFrames;
    }
    return false;
}

// Aiming, the player walks up to within `reach` of the thing (forward held, the crosshair on it; the aim camera
// cannot look down far enough on one so near: its crosshair stays over the head of a body at one's feet); turned a
// little aside (the camera looks over the player's back, whose model would cover a thing straight ahead) and out of
// aim mode, a click on the thing, tried again until answered() holds (ClickUntilAnswered). The steps are
// named by name and clicked; with notes given, walked (when given) is noted once the walk ends and clicked once
// answered.
inline void WalkUpAndClickThing(std::vector<Step>* road, RoadFight& f, WhereIs where, double reach, const char* name,
                                const char* clicked, std::function<bool()> answered,
                                std::vector<std::string>* notes = nullptr, const char* walked = nullptr) {
    TakeAim(road, f, name);
    road->push_back({"walked up",
                     [where, reach, &f] {
                         double foot[3], height = 0;
                         return where(foot, &height) && WalkUpTo(f, foot, reach);
                     },
                     [&f, notes, walked] {
                         if (notes && walked)
                             notes->push_back(walked);
                         f.packItems = PackItems();
                         TurnView(kAsideTenths);
                     }});
    StopAiming(road, f);
    road->push_back({"the click", [] { return true; },
                     [&f] {
                         f.frames = 0;
                         f.clicks = f.candidate = f.viewChanges = f.sidesteps = f.moveFrames = 0;
                         f.pickAsked = f.faceAfterMove = f.forwardAfterTurn = false;
                         f.lastTry.clear();
                         f.nearest = 1e30, f.farthest = 0;
                     }});
    road->push_back({clicked,
                     [&f, where, answered] {
                         double foot[3] = {0, 0, 0}, height = 0;
                         const SceneInstance* thing = where(foot, &height);
                         return ClickUntilAnswered(f, thing, foot, height, answered());
                     },
                     [&f, notes, clicked] {
                         if (notes)
                             notes->push_back(clicked);
                         f.frames = 0;
                     }});
}

// The same for a character clicked `height` over its feet, walked up to within kClickReach, with the notes.
inline void WalkUpAndClick(std::vector<Step>* road, StepRun& run, RoadFight& f, UID who, double height,
                           const char* name, const char* walked, const char* clicked, std::function<bool()> answered) {
    WalkUpAndClickThing(road, f, CharacterAt(who, height), kClickReach, name, clicked, std::move(answered),
                        &run.notes, walked);
}

// The body's items asked for, and the loot window shows the three: walked up to it (aiming, the player walks to
// within kClickReach of the body) and, out of aim mode, a click on the body, which makes it the target and asks for
// its items. "Take All" takes the three, the window closes with "done" and they reach the pack.
inline void LootTheBody(std::vector<Step>* road, DemoOutput& demo, StepRun& run, RoadFight& f, UID body) {
    const std::string asked = "corpse 2051 " + std::to_string(body.low) + " " + std::to_string(body.high);
    WalkUpAndClick(road, run, f, body, kBodyHeight, "aim at the body", "walked up to the body", "body clicked",
                   [&demo, body, asked] { return TheGameWorld()->target == CharacterOf(body) && demo.Saw(asked); });
    road->push_back({"the loot window shows its three items",
                     [&demo, &f, asked] { return demo.Saw(asked) && LootShowsThree() && f.Wait() > 3; },
                     [&run] {
                         run.notes.push_back("three items");
                         Click(Glyph::FindChildById(LootWindow()->client, CorpseLootWnd::kTakeAllId));
                     }});
    road->push_back({"everything taken and done",
                     [&demo, &f] {
                         CorpseLootWnd* w = LootWindow();
                         return demo.Saw("corpse 2056 -1 0") && demo.Saw("corpse 2051 0 0") && w &&
                                !GameWindow::IsVisible(w) && PackItems() == f.packItems + 3;
                     },
                     [&run] { run.notes.push_back("take all, closed with done, three more in the pack"); }});
}

// ---- The offered mission --------------------------------------------------------------------------------------------

inline MissionWnd* Missions() {
    return InTheWorld() && TheUIMgr() ? MissionWnd::Instance() : nullptr;
}
inline MissionTrackerWnd* Tracker() {
    return Missions() ? Missions()->Tracker() : nullptr;
}
inline MissionOfferWnd* Offer() {
    return Missions() ? Missions()->Offer() : nullptr;
}
inline bool Shown(GameWindow* w) {
    return w && GameWindow::IsVisible(w);
}
inline Glyph* OfferControl(int32_t id) {
    return Offer() ? Offer()->ControlById(id) : nullptr;
}
// The offer window up for the demo's offered mission, an offer or a turn-in, for a few frames.
inline bool OfferShown(RoadFight& f, bool turnIn) {
    MissionOfferWnd* o = Offer();
    return Shown(o) && o->MissionId() == zxtest::kDemoOfferMissionId && o->TurnIn() == turnIn &&
           !ChatInputFocused() && f.Wait() > 5;
}
// A control clicked every 20 frames until the condition holds.
inline bool ClickUntil(RoadFight& f, void (*click)(const Glyph*), Glyph* control, bool done) {
    if (done)
        return true;
    if (control && Glyph::IsVisible(control) && f.Wait() % 20 == 1) {
        ++f.clicks;
        click(control);
    }
    return false;
}
inline Glyph* RewardChoice(int slot) {
    MissionOfferWnd* o = Offer();
    return o && o->Slots()[slot] ? o->Slots()[slot]->icon : nullptr;
}

// After "/demo offer": the offer window, ("Track this mission" ticked when track), Accept answers 2035 {303, 1} and
// the mission joins the list (and the tracker when track). click is the test's way of clicking.
inline void AcceptTheOffer(std::vector<Step>* road, DemoOutput& demo, StepRun& run, RoadFight& f,
                           void (*click)(const Glyph*), bool track) {
    road->push_back({"the offer", [&f] { return OfferShown(f, false); }, [&f] { f.frames = 0; }});
    if (track)
        road->push_back({"tracked on accepting",
                         [&f, click] {
                             Glyph* box = OfferControl(MissionOfferWnd::kTrackId);
                             return ClickUntil(f, click, box, box && CheckBox::IsChecked(box));
                         },
                         [&f] { f.frames = 0; }});
    road->push_back({"accept",
                     [&demo, &f, click] {
                         return ClickUntil(f, click, OfferControl(MissionOfferWnd::kAcceptId),
                                           demo.Saw("mission answer 303 1") && !Shown(Offer()) &&
                                               Missions()->Find(zxtest::kDemoOfferMissionId));
                     },
                     [&run] { run.notes.push_back("2035 303 1, added"); }});
    if (track)
        road->push_back({"in the tracker",
                         [] { return Tracker() && Tracker()->IsTracked(zxtest::kDemoOfferMissionId); },
                         [&run] { run.notes.push_back("303 tracked"); }});
}

// The turn-in, open by itself once the demo had the mission done: its reward items to choose from, a click on the
// second chooses it, Complete answers 2038 {303, 2} and the window closes.
inline void TurnInTheMission(std::vector<Step>* road, DemoOutput& demo, StepRun& run, RoadFight& f,
                             void (*click)(const Glyph*)) {
    constexpr int kChosenSlot = 1;
    road->push_back({"the turn-in", [&f] { return OfferShown(f, true) && Glyph::IsVisible(RewardChoice(kChosenSlot)); },
                     [&run, &f] {
                         run.notes.push_back("turn-in 303");
                         f.frames = 0;
                     }});
    road->push_back({"the second item chosen",
                     [&f, click] {
                         return ClickUntil(f, click, RewardChoice(kChosenSlot),
                                           Offer() && Offer()->Chosen() == kChosenSlot);
                     },
                     [&run, &f] {
                         run.notes.push_back("chosen 1");
                         f.frames = 0;
                     }});
    road->push_back({"complete",
                     [&demo, &f, click] {
                         return ClickUntil(f, click, OfferControl(MissionOfferWnd::kCompleteId),
                                           demo.Saw("mission reward 303 2") && !Shown(Offer()));
                     },
                     [&run] { run.notes.push_back("2038 303 2"); }});
}

// ---- The merchant ---------------------------------------------------------------------------------------------------

inline MerchantWnd* Merchant() {
    UIMgr* ui = TheUIMgr();
    return ui && InTheWorld() ? dynamic_cast<MerchantWnd*>(ui->Window(UiWin::kMerchant)) : nullptr;
}
inline bool MerchantShown() {
    return Shown(Merchant());
}
// A slot list's row chosen through the list's own selection, whose notice reaches the window as a press's would (a
// press on a row's name does not reach the list yet); the buttons and the tabs take real input.
inline void SelectRow(ItemSlotList* list, int32_t position) {
    InventorySlot* s = list ? list->At(position) : nullptr;
    for (int32_t i = 0; s && i < ListBox::GetRowCount(list->scroller); ++i)
        if (ListBox::GetRow(list->scroller, i) == s->row)
            ListBox::SetRowSelected(list->scroller, i, 1);
}

// Once the merchant was asked for its wares: a chosen ware and "Buy" send 2054, the pack's bandages chosen on the
// Sell page and "Sell" send 2055 with the stack, the bandages offered back on the Buyback page are bought back (2078)
// and their row leaves the list, and "Done" ends the visit with 2050 {0, 0}.
inline void VisitTheMerchant(std::vector<Step>* road, DemoOutput& demo, StepRun& run, RoadFight& f) {
    road->push_back({"the wares",
                     [&f] {
                         return MerchantShown() && Merchant()->buyPage->RowRecord(0) &&
                                Merchant()->buyPage->RowRecord(2) && f.Wait() > 3;
                     },
                     [&run] {
                         run.notes.push_back("wares shown");
                         SelectRow(Merchant()->buyPage->list, 0);
                     }});
    road->push_back({"the first ware chosen",
                     [] {
                         int32_t row = -1;
                         return Merchant()->buyPage->GetSelected(&row) && row == 0;
                     },
                     [] { Click(Merchant()->actionButton); }});
    road->push_back({"bought", [&demo] { return demo.Saw("merchant 2054 762 2684354561 0 76000 1"); },
                     [&run] {
                         run.notes.push_back("2054");
                         Click(Merchant()->sellPage->tabButton);
                     }});
    road->push_back({"the sell page lists the bandages",
                     [] {
                         MerchantWnd* m = Merchant();
                         return m->CurrentTab() == MerchantWnd::kSellTab && m->sellPage->sellList.RowSellable(0);
                     },
                     [&f] {
                         SelectRow(Merchant()->sellPage->sellList.list, 0);
                         f.frames = 0;
                     }});
    // The stack of 10 sets the spinner; the action button has rested since the purchase.
    road->push_back({"the bandages chosen",
                     [&f] {
                         MerchantWnd* m = Merchant();
                         int32_t slot = -1;
                         return m->sellPage->sellList.GetSelectedSlot(&slot) && slot == 0 && m->SpinnerShown() &&
                                m->SpinnerValue() == 10 && f.Wait() > 10;
                     },
                     [] { Click(Merchant()->actionButton); }});
    // The sold bandages come back on the Buyback page; bought back, their row leaves the list.
    road->push_back({"sold", [&demo] { return demo.Saw("merchant 2055 762 2684354561 0 10"); },
                     [&run] {
                         run.notes.push_back("2055");
                         Click(Merchant()->buybackPage->tabButton);
                     }});
    road->push_back({"the buyback page offers the bandages",
                     [] {
                         MerchantWnd* m = Merchant();
                         return m->CurrentTab() == MerchantWnd::kBuybackTab && m->buybackPage->RowRecord(0);
                     },
                     [&f] {
                         SelectRow(Merchant()->buybackPage->list, 0);
                         f.frames = 0;
                     }});
    road->push_back({"the bandages chosen to buy back", [&f] { return Merchant()->ActionEnabled() && f.Wait() > 10; },
                     [] { Click(Merchant()->actionButton); }});
    road->push_back({"bought back",
                     [&demo] {
                         return DemoLinesStarting(demo, "merchant 2078 762 2684354561 0 ") > 0 &&
                                !Merchant()->buybackPage->RowRecord(0);
                     },
                     [&run] {
                         run.notes.push_back("2078, row removed");
                         Click(Merchant()->doneButton);
                     }});
    road->push_back({"the visit's end", [&demo] { return demo.Saw("merchant 2050 0 0") && !MerchantShown(); },
                     [&run] { run.notes.push_back("done"); }});
}

// ---- Diagnosis -----------------------------------------------------------------------------------------------------

// One line on where the steps of this header stand: the aim, the walk, the foe, the windows they use.
inline std::string RoadFightDiagnosis(const RoadFight& f, const DemoOutput& demo) {
    const Actor* foe = Foe();
    const Player* p = Player::Instance();
    char text[700];
    std::snprintf(text, sizeof text,
                  " fight: aiming %d (combat mode %d, cursor hidden %d, cursor kind %d) offset (%d,%d) phase %d "
                  "walking %d fire %d "
                  "shots %d hit %d foe %s flags %X "
                  "distance %.0f loot %d offer %d/%d merchant %d money %u pack %d hud '%s' hovered %u target %u click [%s]",
                  int(Aiming()), p ? int(p->combatMode) : -1, int(wnd::MainWindow().cursorHidden),
                  EntityShell().currentCursor ? EntityShell().currentCursor() : -1, f.aim.offX,
                  f.aim.offY, f.aim.phase, int(f.walking), int(f.fireHeld), DemoLinesStarting(demo, "fire "),
                  int(f.sawHit), foe ? (foe->IsAlive() ? "alive" : "dead") : "none", foe ? unsigned(foe->flags) : 0u,
                  foe && p ? std::hypot(foe->Pos.x - p->Pos.x, foe->Pos.y - p->Pos.y) : -1.0, int(Shown(LootWindow())),
                  int(Shown(Offer())), Offer() ? Offer()->MissionId() : -1, int(MerchantShown()),
                  Pack() && Pack()->money ? Pack()->money->GetAmount() : 0u, PackItems(), HudText().c_str(),
                  InTheWorld() && TheGameWorld()->hovered ? TheGameWorld()->hovered->uid.low : 0u,
                  InTheWorld() && TheGameWorld()->target ? TheGameWorld()->target->uid.low : 0u, f.clickWhy.c_str());
    return text;
}

}  // namespace programtest
