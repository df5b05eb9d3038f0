// The overhead display in the whole client (WinMain in a forked child on SDL offscreen, OpenGL on Mesa, OpenAL's null
// output) against the demo: the equipped NPC's chat line comes back as a speech balloon over its head, and as the
// target it shows its name tag with its health bar. Each is shown and hidden on alternate frames (by the option or
// the actor's own switch) until a frame with it differs from the frames without it where it should stand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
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
#include "game/entities/game_world.h"
#include "models/v3d_instance.h"
#include "models/v3d_model.h"
#include "render/matlib.h"
#include "render/v3d_2d.h"
#include "render/v3d_buffers.h"
#include "render/v3d_font.h"
#include "scene/v3d_object.h"
#include "scene/visibility/v3d_view.h"

namespace {

using namespace programtest;
using worldpicture::Pixel;

constexpr int kRunSeconds = 240;
constexpr UID kRangerUid{703, 0xA0000001u};  // the demo's equipped NPC, who greets the player
constexpr double kBalloonAboveHead = 60;      // where the display anchors balloons over the head
constexpr int kBalloonLift = 60;              // and how far up the screen it moves them
constexpr float kNearFollowDistance = 100;    // the camera's distance behind the player for the target's tag

DemoPeer g_peer;

// Pixel reads of one region on frames with and without what is looked for.
struct Blink {
    bool shown = false;
    std::vector<Pixel> withIt, without;
    bool Take(std::vector<Pixel> now) {
        (shown ? withIt : without) = std::move(now);
        return !withIt.empty() && withIt.size() == without.size();
    }
    // Pixels that differ, and of those the ones that are bright (the balloon) or red (the health bar) with it.
    int Differing() const { return worldpicture::CountDiffering(withIt, without); }
    int Matching(bool (*look)(uint32_t)) const {
        int n = 0;
        for (size_t i = 0; i < withIt.size(); ++i)
            n += look(withIt[i].argb) && worldpicture::Differs(withIt[i].argb, without[i].argb);
        return n;
    }
};

struct Run : StepRun {
    Blink balloon, tag, bar;
    int headX = -1, headY = -1;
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

void ShowNpcBalloons(bool on) {
    g_settingsWordB = on ? g_settingsWordB | kWordB_NpcChatBubble : g_settingsWordB & ~uint32_t(kWordB_NpcChatBubble);
}

std::string Diagnosis() {
    Actor* r = Ranger();
    char text[320];
    std::snprintf(text, sizeof text,
                  " state %d ranger %d in view %d balloons %d head (%d, %d) balloon %d/%d bright %d tag %d/%d bar "
                  "%d/%d red %d",
                  int(LoginFlow().gameState), r != nullptr, r ? int(r->inView) : -1,
                  r ? r->CountChatBalloons() : -1, g_run.headX, g_run.headY, g_run.balloon.Differing(),
                  int(g_run.balloon.withIt.size()), g_run.balloon.Matching(Bright), g_run.tag.Differing(),
                  int(g_run.tag.withIt.size()), g_run.bar.Differing(), int(g_run.bar.withIt.size()),
                  g_run.bar.Matching(Red));
    std::string out = text;
    V3DBITMAP* balloon = ActorLink().skinBitmap ? ActorLink().skinBitmap("chat_balloon") : nullptr;
    out += balloon ? " balloon picture" : " no balloon picture";
    int cx = 0, cy = 0, cw = 0, ch = 0;
    const int clipping = V3D_GetClipRect(&cx, &cy, &cw, &ch);
    char more[160];
    std::snprintf(more, sizeof more, " distance %.0f clip %d (%d,%d,%d,%d) screen %d", r ? std::sqrt(r->viewDistanceSq) : -1.0,
                  clipping, cx, cy, cw, ch, V3D_ScreenWidth());
    out += more;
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
    g_run.Advance([] { return Diagnosis(); });
}

std::vector<Step> Road() {
    return FromTheLoginWindow({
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
             r->attributes[16] = 1000;  // full health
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
             return both && g_run.tag.Differing() >= 3 && g_run.bar.Matching(Red) >= 3;
         },
         [] {
             Note("name tag and health bar drawn");
             g_run.Close("");
         }},
    });
}

[[noreturn]] void RunClient(const std::string& folder) {
    const int result = RunProgramSteps(g_run, Road(), kRunSeconds, folder, Frame);
    Report(result, g_run, NotesField(g_run));
}

}  // namespace

TEST(OverheadProgramTest, TheRangersGreetingShowsOverItsHeadAndItsTagAndHealthBarAsTheTarget) {
    ProgramFolder folder("zx_overhead_program");
    ASSERT_TRUE(folder.StartDemo(g_peer));
    EXPECT_EXIT(RunClient(folder.path()), ::testing::ExitedWithCode(0),
                "WinMain=0 failure=\\[\\] notes=\\[a balloon line;balloon drawn above the head;name tag and health "
                "bar drawn;\\]");
    EXPECT_TRUE(g_peer.Stop()) << "the demo did not end with 0";
}
