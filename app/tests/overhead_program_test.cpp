// The overhead display, speech and attributes in the whole client (WinMain in a forked child in a real X window on a
// virtual display of its own, OpenGL on Mesa, OpenAL's null output, the player's keys through the X server) against
// the demo: the equipped NPC's chat line comes back as a speech balloon over
// its head and its speech line works the jaw of its face; as the target it shows its name tag with its health bar,
// which narrows as its health falls; health 0 makes it a corpse and 1000 stands it up again; the walkers' footstep
// notes play their sound (the player walks: the walk, jog and run toggle's key, then W held); its blob shadow lies on
// the ground under it. Each drawing is shown and hidden on alternate frames (by the option, the actor's own switch or
// the scene's) until a frame with it differs from the frames without it where it should stand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "app/login_flow.h"
#include "app/settings.h"
#include "app/tests/demo_peer.h"
#include "app/tests/demo_run.h"
#include "app/tests/program_screens.h"
#include "app/tests/world_picture.h"
#include "game/entities/actor.h"
#include "game/entities/actor_links.h"
#include "game/entities/actor_overhead.h"
#include "game/entities/entity_links.h"
#include "game/entities/face_controls.h"
#include "game/entities/game_world.h"
#include "models/anim/v3d_face.h"
#include "models/v3d_instance.h"
#include "models/v3d_model.h"
#include "platform/face/face.h"
#include "render/matlib.h"
#include "render/v3d_2d.h"
#include "render/v3d_buffers.h"
#include "render/v3d_camera.h"
#include "render/v3d_font.h"
#include "scene/effects/v3d_decal.h"
#include "scene/v3d_object.h"
#include "scene/v3d_queries.h"
#include "scene/v3d_scene.h"
#include "scene/visibility/v3d_view.h"
#include "sound/sound_mgr.h"
#include "sound/sound_program.h"
// Last: Xlib's macros.
#include "app/tests/program_x.h"

namespace {

using namespace programtest;
using worldpicture::Pixel;

// About 20 s alone; three minutes with five runs sharing one core (sanitized build), as a loaded CI machine can.
constexpr int kRunSeconds = 360;
constexpr UID kRangerUid{703, 0xA0000001u};  // the demo's equipped NPC, who greets the player
constexpr double kBalloonAboveHead = 60;     // where the display anchors balloons over the head
constexpr int kBalloonLift = 60;             // and how far up the screen it moves them
constexpr float kNearFollowDistance = 100;   // the camera's distance behind the player for the target's tag
constexpr int kHealth = 16;                  // the health attribute, thousandths of full
// The speech line's jaw opens to 1.0 and closes to 0.1 between: seen open and seen nearly shut while it speaks.
constexpr float kJawOpen = 0.6f, kJawShut = 0.3f;
// The blob shadow lies under the body (0.6 of its width): its middle and four points this far from it, read while
// the body is hidden.
constexpr double kShadowProbe = 6.0;
constexpr int kDarker = 30;  // a pixel counts as darkened when its channels' sum falls by this much
// KEYMAP_MOVERATE ("Toggle Walk/Jog/Run"): the sample's default key bindings leave it unbound, so the player bound it
// in an earlier session (the user's key bindings written before the start). From the start's run a press walks.
constexpr int kMoveRateKey = 0x76;  // F7
constexpr char kUserKeyBinding[] = "KEYMAP_MOVERATE=F7";

DemoPeer g_peer;

// Pixel reads of one region on frames with and without what is looked for.
struct Blink : worldpicture::Blink {
    // Letters rather than filled cells: inside the box of the pixels that differ, at least a quarter stay as they
    // were (the paper between the strokes); text whose glyph cells fill solid changes its whole box.
    bool ReadsAsLetters() const {
        int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
        for (size_t i = 0; i < withIt.size(); ++i)
            if (worldpicture::Differs(withIt[i].argb, without[i].argb)) {
                left = std::min(left, withIt[i].x), right = std::max(right, withIt[i].x);
                top = std::min(top, withIt[i].y), bottom = std::max(bottom, withIt[i].y);
            }
        int inside = 0, paper = 0;
        for (size_t i = 0; i < withIt.size(); ++i)
            if (withIt[i].x >= left && withIt[i].x <= right && withIt[i].y >= top && withIt[i].y <= bottom) {
                ++inside;
                paper += !worldpicture::Differs(withIt[i].argb, without[i].argb);
            }
        return inside > 0 && paper * 4 >= inside;
    }
    // Of the pixels that differ, the ones that are bright (the balloon) or red (the health bar) with it.
    int Matching(bool (*look)(uint32_t)) const {
        int n = 0;
        for (size_t i = 0; i < withIt.size(); ++i)
            n += look(withIt[i].argb) && worldpicture::Differs(withIt[i].argb, without[i].argb);
        return n;
    }
};

struct Run : StepRun {
    Blink balloon, tag, bar, halfBar, shadow;
    int headX = -1, headY = -1;
    int fullBarRed = 0;              // red pixels of the bar at full health, the most of the pairs read
    int barPairs = 0;                // pairs of frames read with and without the bar at full health
    int tagPairs = 0;                // pairs of frames read with and without the tag
    float jawHigh = -1, jawLow = 2;  // the jaw's extremes seen while the face speaks
    bool walking = false;            // the player walks
    bool footstep = false;           // a footstep note's sound started while it walks
    std::string corpseTag;           // the tag's name once dead
};
Run g_run;

void Note(const std::string& what) {
    g_run.notes.push_back(what);
}

Actor* Ranger() {
    GameWorld* world = TheGameWorld();
    return world && LoginFlow().gameState == kGameInWorld ? world->FindCharacter(kRangerUid) : nullptr;
}

bool Bright(uint32_t argb) {
    return (argb >> 16 & 0xFF) > 200 && (argb >> 8 & 0xFF) > 200 && (argb & 0xFF) > 180;
}
bool Red(uint32_t argb) {
    return (argb >> 16 & 0xFF) > 150 && (argb >> 8 & 0xFF) < 90 && (argb & 0xFF) < 90;
}

// The head node's world position, as the actor's instance places it.
bool Head(const Actor* a, double at[3], float* radius) {
    V3DINSTANCE* instance = a && a->sceneObject ? V3D_GetObjectInstance(a->sceneObject) : nullptr;
    if (!instance || !a->model || !a->model->headNode)
        return false;
    double offset[3] = {0, 0, 0};
    V3D_GetInstanceNodePosition(a->model->headNode, offset, instance);
    at[0] = a->Pos.x + offset[0], at[1] = a->Pos.y + offset[1], at[2] = a->Pos.z + offset[2];
    *radius = a->model->headNode->sphereRadius;
    return true;
}

bool Project(const double at[3], int* x, int* y) {
    Pixel p;
    if (!worldpicture::ProjectWorldPoint(at, &p))
        return false;
    *x = p.x, *y = p.y;
    return true;
}

// A grid of pixels over the screen rectangle, read from the frame drawn so far; empty when it leaves the screen.
std::vector<Pixel> ReadRect(int left, int top, int right, int bottom, int stepX, int stepY) {
    if (left < 0 || top < 0 || right >= V3D_ScreenWidth() || bottom >= V3D_ScreenHeight() || left > right ||
        top > bottom)
        return {};
    V3D_FlushBatch();  // the overlays wait in the 2D batch
    std::vector<Pixel> pixels;
    for (int y = top; y <= bottom; y += stepY)
        for (int x = left; x <= right; x += stepX)
            pixels.push_back({x, y});
    return worldpicture::ReadPixels(pixels) ? pixels : std::vector<Pixel>{};
}

// The region the balloons take: above the anchor, which lies over the projected head.
std::vector<Pixel> ReadBalloonRegion() {
    double at[3];
    float radius = 0;
    int x = 0, y = 0;
    if (!Head(Ranger(), at, &radius) || !Project(at, &g_run.headX, &g_run.headY))
        return {};
    at[2] += kBalloonAboveHead;
    if (!Project(at, &x, &y))
        return {};
    y -= kBalloonLift;
    return ReadRect(x - 60, y - 60, x + 60, y - 4, 6, 4);
}

// The name line and the health bar's row over it, from the tag's anchor.
bool ReadTagRegions(std::vector<Pixel>* name, std::vector<Pixel>* bar) {
    Actor* ranger = Ranger();
    NameTagLook look;
    double at[3];
    float radius = 0;
    int x = 0, y = 0;
    V3DFONT* font = ActorLink().overheadFont ? ActorLink().overheadFont(0) : nullptr;
    if (!ranger || !font)
        return false;
    // Where the tag stands whether or not it is switched off this frame.
    const uint32_t flags = ranger->flags;
    ranger->flags &= ~uint32_t(kActorNoNameTag);
    const bool shown = ComposeNameTag(*ranger, &look);
    ranger->flags = flags;
    if (!shown || !Head(ranger, at, &radius))
        return false;
    font = ActorLink().overheadFont(look.band);
    at[2] += 2.0 * radius + 20.0;
    if (!font || !Project(at, &x, &y))
        return false;
    const int line = V3D_GetFontHeight(font);
    const int nameTop = look.title[0] ? y - line : y;
    *name = ReadRect(x - 30, nameTop, x + 30, nameTop + line - 1, 3, 2);
    *bar = ReadRect(x - 20, nameTop - 10, x + 20, nameTop - 8, 2, 1);
    return !name->empty() && !bar->empty();
}

// The speaking face's "Jaw" control as the face runtime evaluated it last; -1 without a face.
float Jaw(Actor* a) {
    auto* controls = a ? static_cast<FaceControls*>(a->GetFaceControls()) : nullptr;
    V3DFACEINSTANCE* f = controls ? controls->face : nullptr;
    if (!f)
        return -1;
    for (int n = 0; n < face::NodeCount(f->actor->fxActor); ++n)
        if (std::strcmp(face::NodeName(f->actor->fxActor, n), "Jaw") == 0)
            return face::InstanceNodeValue(f->fxInstance, n);
    return -1;
}
bool Speaking(Actor* a) {
    auto* controls = a ? static_cast<FaceControls*>(a->GetFaceControls()) : nullptr;
    return controls && controls->speaking && controls->speechSound;
}

int Sum(uint32_t argb) {
    return int((argb >> 16) & 0xFF) + int((argb >> 8) & 0xFF) + int(argb & 0xFF);
}

// The ground under the Ranger's shadow: its middle (the pelvis over the base) and four points around it.
std::vector<Pixel> ReadShadowGround() {
    Actor* r = Ranger();
    const V3DCAMERA* camera = CameraLink().view ? CameraLink().view() : nullptr;
    if (!r || !camera)
        return {};
    const double d = kShadowProbe;
    const double offsets[5][2] = {{0, 0}, {d, 0}, {-d, 0}, {0, d}, {0, -d}};
    std::vector<Pixel> out;
    for (const auto& o : offsets) {
        double at[3] = {r->Pos.x + o[0], r->Pos.y + o[1], 100000.0};
        at[2] = V3D_GetGroundHeight(TheGameWorld()->scene, at, nullptr, nullptr);
        Pixel p;
        if (!worldpicture::ProjectWorldPoint(at, &p))
            return {};
        out.push_back(p);
    }
    V3D_FlushBatch();
    return worldpicture::ReadPixels(out) ? out : std::vector<Pixel>{};
}

// The scene's switch that leaves every blob shadow out, cleared to show them.
void ShowBlobShadows(bool shown) {
    V3DSCENE* scene = TheGameWorld()->scene;
    const uint32_t switches = V3D_GetSceneSwitches(scene);
    V3D_SetSceneSwitches(scene, shown ? switches & ~0x4000u : switches | 0x4000u);
}

void ShowNpcBalloons(bool on) {
    g_settingsWordB = on ? g_settingsWordB | kWordB_NpcChatBubble : g_settingsWordB & ~uint32_t(kWordB_NpcChatBubble);
}

std::string Diagnosis() {
    Actor* r = Ranger();
    char text[320];
    std::snprintf(text, sizeof text,
                  " state %d ranger %d in view %d balloons %d head (%d, %d) balloon %d/%d bright %d tag %d/%d bar "
                  "%d/%d red %d",
                  int(LoginFlow().gameState), r != nullptr, r ? int(r->inView) : -1, r ? r->CountChatBalloons() : -1,
                  g_run.headX, g_run.headY, g_run.balloon.Differing(), int(g_run.balloon.withIt.size()),
                  g_run.balloon.Matching(Bright), g_run.tag.Differing(), int(g_run.tag.withIt.size()),
                  g_run.bar.Differing(), int(g_run.bar.withIt.size()), g_run.bar.Matching(Red));
    std::string out = text;
    V3DBITMAP* balloon = ActorLink().skinBitmap ? ActorLink().skinBitmap("chat_balloon") : nullptr;
    out += balloon ? " balloon picture" : " no balloon picture";
    int cx = 0, cy = 0, cw = 0, ch = 0;
    const int clipping = V3D_GetClipRect(&cx, &cy, &cw, &ch);
    char more[160];
    std::snprintf(more, sizeof more, " distance %.0f clip %d (%d,%d,%d,%d) screen %d",
                  r ? std::sqrt(r->viewDistanceSq) : -1.0, clipping, cx, cy, cw, ch, V3D_ScreenWidth());
    out += more;
    std::snprintf(
        more, sizeof more, " jaw %.2f..%.2f face %d footstep %d full bar %d half bar %d corpse [%s] shadow %zu",
        double(g_run.jawLow), double(g_run.jawHigh),
        r && r->GetFaceControls() && static_cast<FaceControls*>(r->GetFaceControls())->face, int(g_run.footstep),
        g_run.fullBarRed, g_run.halfBar.Matching(Red), g_run.corpseTag.c_str(), g_run.shadow.withIt.size());
    out += more;
    // The ground under the shadow, with it and without (channel sums), and where the shadow's decal lies.
    const Blink& s = g_run.shadow;
    for (size_t i = 0; i < s.withIt.size() && i < s.without.size(); ++i) {
        std::snprintf(more, sizeof more, " ground (%d,%d) %d/%d", s.withIt[i].x, s.withIt[i].y, Sum(s.withIt[i].argb),
                      Sum(s.without[i].argb));
        out += more;
    }
    if (const auto* decal = r ? static_cast<const V3DDECAL*>(r->shadowDecal) : nullptr) {
        std::snprintf(more, sizeof more, " decal at (%.0f, %.0f, %.0f) %d triangles, body at (%.0f, %.0f, %.0f)",
                      decal->position[0], decal->position[1], decal->position[2], int(decal->triangleCount), r->Pos.x,
                      r->Pos.y, r->Pos.z);
        out += more;
    }
    const Blink& b = g_run.balloon;
    int shown = 0;
    for (size_t i = 0; i < b.withIt.size() && i < b.without.size() && shown < 6; ++i)
        if (worldpicture::Differs(b.withIt[i].argb, b.without[i].argb)) {
            char pair[64];
            std::snprintf(pair, sizeof pair, " (%d,%d) %08X/%08X", b.withIt[i].x, b.withIt[i].y, b.withIt[i].argb,
                          b.without[i].argb);
            out += pair;
            ++shown;
        }
    return out;
}

void Frame() {
    // The jaw while the Ranger speaks; a footstep sound started while the player walks.
    Actor* r = Ranger();
    if (Speaking(r)) {
        const float jaw = Jaw(r);
        g_run.jawHigh = std::max(g_run.jawHigh, jaw);
        g_run.jawLow = std::min(g_run.jawLow, jaw);
    }
    SoundProgram* step = SoundMgr::IsStarted() ? SoundMgr::FindSoundDef("footstep_walk") : nullptr;
    if (g_run.walking && step)
        g_run.footstep = g_run.footstep || SoundMgr::CountRecentStarts(1, step, 0.5f);
    g_run.Advance([] { return Diagnosis(); });
}

// Sets the Ranger's health as the attribute message does.
void SetHealth(uint32_t value) {
    Ranger()->SetAttribute(kHealth, value, 0, nullptr);
}

std::vector<Step> Road() {
    return XFromTheLoginWindow({
        {"play", [] { return true; }, [] { Press(wnd::VK_RETURN); }},
        // The demo's greeting arrives a second after the scene is done and stays up for its twelve seconds.
        {"the ranger speaks",
         [] {
             Actor* r = Ranger();
             return r && r->sceneObject && r->inView && r->CountChatBalloons() > 0;
         },
         [] {
             Ranger()->flags |= kActorNoNameTag;  // the balloon alone over the head
             Note("a balloon line");
         }},
        // The greeting is said aloud as well: the face's speech line opens and shuts the jaw.
        {"its speech works the jaw", [] { return g_run.jawHigh >= kJawOpen && g_run.jawLow <= kJawShut; },
         [] { Note("speech works the jaw"); }},
        {"a balloon over its head",
         [] {
             Blink& b = g_run.balloon;
             const bool both = b.Take(ReadBalloonRegion());
             b.shown = !b.shown;
             ShowNpcBalloons(b.shown);
             return both && b.Matching(Bright) >= 4 && g_run.headY > 0;
         },
         [] {
             ShowNpcBalloons(false);
             // The Ranger stands a little beyond the health bar's 2500 units from the camera's place behind the
             // player: the camera comes in to the player's shoulder.
             if (CameraLink().setFollowDistance)
                 CameraLink().setFollowDistance(kNearFollowDistance);
             Actor* r = Ranger();
             r->flags &= ~uint32_t(kActorNoNameTag);
             // The demo places it with no health stored: full health, as the attribute message would give it.
             SetHealth(1000);
             TheGameWorld()->target = r;  // as the HUD's target would make it
             Note("balloon drawn above the head");
         }},
        {"its name tag and health bar as the target",
         [] {
             std::vector<Pixel> name, bar;
             Actor* r = Ranger();
             if (!r || !ReadTagRegions(&name, &bar))
                 return false;
             const bool tagRead = g_run.tag.Take(std::move(name));
             const bool both = g_run.bar.Take(std::move(bar)) && tagRead;
             g_run.tag.shown = g_run.bar.shown = !g_run.tag.shown;
             r->flags = g_run.tag.shown ? r->flags & ~uint32_t(kActorNoNameTag) : r->flags | kActorNoNameTag;
             // The world behind the tag changes between two frames too (rain, a lightning flash, a walker):
             // pairs are read until one shows letters, for a while; filled cells would change the box in every one.
             // The full bar is the most red of at least four pairs: a pair read while the Ranger or the camera
             // moves shows the bar only in part, and the half bar is then measured against too little.
             if (both) {
                 ++g_run.barPairs;
                 g_run.fullBarRed = std::max(g_run.fullBarRed, g_run.bar.Matching(Red));
             }
             return both && g_run.tag.Differing() >= 3 && g_run.fullBarRed >= 3 && g_run.barPairs >= 4 &&
                    (g_run.tag.ReadsAsLetters() || ++g_run.tagPairs >= 30);
         },
         [] {
             Note(g_run.tag.ReadsAsLetters() ? "name tag and health bar drawn" : "name tag drawn as filled cells");
             SetHealth(500);
         }},
        // Half its health: the bar's red part is about half as wide.
        {"the bar narrowed at half health",
         [] {
             std::vector<Pixel> name, bar;
             Actor* r = Ranger();
             if (!r || !ReadTagRegions(&name, &bar))
                 return false;
             Blink& b = g_run.halfBar;
             const bool both = b.Take(std::move(bar));
             b.shown = !b.shown;
             r->flags = b.shown ? r->flags & ~uint32_t(kActorNoNameTag) : r->flags | kActorNoNameTag;
             const int red = b.Matching(Red);
             return both && red >= 2 && red * 4 <= g_run.fullBarRed * 3;
         },
         [] {
             Note("health bar narrowed");
             Ranger()->flags &= ~uint32_t(kActorNoNameTag);
             SetHealth(0);
         }},
        {"dead, its tag names its corpse",
         [] {
             Actor* r = Ranger();
             NameTagLook look;
             if (!r || r->IsAlive() || !ComposeNameTag(*r, &look))
                 return false;
             g_run.corpseTag = look.name;
             return g_run.corpseTag == "Ranger 's corpse";
         },
         [] {
             Note("dead: " + g_run.corpseTag);
             SetHealth(1000);
         }},
        {"revived",
         [] {
             Actor* r = Ranger();
             NameTagLook look;
             return r && r->IsAlive() && ComposeNameTag(*r, &look) && std::strcmp(look.name, "Ranger") == 0;
         },
         [] {
             Note("revived");
             // The player walks ahead on its walk clip: the toggle's key from the start's run to the walk.
             Press(kMoveRateKey);
         }},
        {"walking pace", [] { return PlayerLink().moveRate && PlayerLink().moveRate() == 0; },
         [] {
             KeyDown('W', true);
             g_run.walking = true;
         }},
        // The sample walk clip's footstep notes play "footstep_walk" (the sound effects are on), heard by the world's
        // listener at the camera.
        {"a footstep heard", [] { return g_run.footstep; },
         [] {
             KeyDown('W', false);
             g_run.walking = false;
             Note("footstep played");
         }},
        // The blob shadow lies under the body: the body is hidden while the shadow is shown and hidden on alternate
        // frames until a frame with it is darker on the ground under it.
        {"its shadow on the ground",
         [] {
             Actor* r = Ranger();
             if (!r || !r->sceneObject)
                 return false;
             // The body and its name tag out of the way of the ground (on a slow machine the tag was seen drawn over
             // the probes).
             r->sceneObject->flags |= V3D_OBJF_HIDDEN;
             r->flags |= kActorNoNameTag;
             Blink& b = g_run.shadow;
             const bool both = b.Take(ReadShadowGround());
             b.shown = !b.shown;
             ShowBlobShadows(b.shown);
             if (!both)
                 return false;
             for (size_t i = 0; i < b.withIt.size(); ++i)
                 if (Sum(b.withIt[i].argb) + kDarker <= Sum(b.without[i].argb))
                     return true;
             return false;
         },
         [] {
             ShowBlobShadows(true);
             Ranger()->sceneObject->flags &= ~uint32_t(V3D_OBJF_HIDDEN);
             Ranger()->flags &= ~uint32_t(kActorNoNameTag);
             Note("shadow drawn under it");
             g_run.Close("");
         }},
    });
}

[[noreturn]] void RunClient(const std::string& folder) {
    RunRoutedXClient(g_run, Road(), kRunSeconds, folder, Frame, [] { return NotesField(g_run); });
}

}  // namespace

#ifdef ZX_XVFB
TEST(OverheadProgramTest, TheRangerSpeaksAsTheTargetItsHealthShowsItDiesAndRevivesAndCastsItsShadow) {
    ProgramFolder folder("zx_overhead_program");
    ASSERT_TRUE(folder.Entered());
    const VirtualDisplay display;
    ASSERT_GE(display.Number(), 0) << "Xvfb named no display";
    ASSERT_TRUE(folder.StartDemo(g_peer));
    // The sound effects on (the client's default leaves them off), for the footsteps.
    std::ofstream sound("Settings/Sound.ini", std::ios::binary);
    sound << "SOUND=1\r\nSOUNDLEVEL=100\r\n";
    ASSERT_TRUE(sound.flush());
    ASSERT_TRUE(folder.AddKeyBinding(kUserKeyBinding));
    EXPECT_EXIT(RunClient(folder.path()), ::testing::ExitedWithCode(0),
                "WinMain=0 failure=\\[\\] notes=\\[a balloon line;speech works the jaw;balloon drawn above the "
                "head;name tag and health bar drawn;health bar narrowed;dead: Ranger 's corpse;revived;"
                "footstep played;shadow drawn under it;\\]");
    EXPECT_TRUE(g_peer.Stop()) << "the demo did not end with 0";
}
#else
TEST(OverheadProgramTest, TheRangerSpeaksAsTheTargetItsHealthShowsItDiesAndRevivesAndCastsItsShadow) {
    GTEST_SKIP() << "no Xvfb on this machine";
}
#endif
