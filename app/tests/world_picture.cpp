// Reads back one world frame and checks it shows sky, green ground and the red standing NPC; the player's own body's
// centre is read with them.
#include "app/tests/world_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <utility>

#include "app/startup.h"
#include "core/list.h"
#include "environment/v3d_trees.h"
#include "game/entities/actor.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/player/player.h"
#include "gui/desktop.h"
#include "platform/gfx/gfx.h"
#include "render/v3d_2d.h"
#include "render/v3d_device.h"
#include "render/v3d_environment.h"
#include "scene/v3d_object.h"
#include "scene/v3d_queries.h"
#include "scene/v3d_scene.h"
#include "scene/visibility/v3d_view.h"
#include "tools/sample_data/sample_world.h"

namespace worldpicture {
namespace {

// A standing character further than this from the sample world's standing-NPC place is someone else.
constexpr double kNpcSearchRadius = 300.0;
// A channel counts as changed past this many steps: the clear colour goes through the same float path.
constexpr int kDifferent = 6;
// A dominant channel leads both others by at least this much.
constexpr int kDominance = 12;

// The colour is packed as ARGB, so shift 16 gives red, 8 green and 0 blue: 0xFF3F8831 with shift 8
// gives 0x88, or 136. The result is signed, so callers can subtract channels and get a negative
// difference.
int Channel(uint32_t argb, int shift) {
    return int((argb >> shift) & 0xFFu);
}

// The middle of the character's drawn box in world space; its feet plus half a standing height without one.
void CentreOf(Actor* npc, double out[3]) {
    // The fallback is stored first, so an early return or a flat box leaves it in place. The 90 is
    // half of the 180 units ReadWorldPicture assumes for a character without a box; the two must
    // change together.
    out[0] = npc->Pos.x, out[1] = npc->Pos.y, out[2] = npc->Pos.z + 90.0;
    if (!npc->sceneObject)
        return;
    double box[6] = {0, 0, 0, 0, 0, 0};
    V3D_GetObjectBounds(box, npc->sceneObject);
    // The box holds three lower bounds, then three upper ones, so 2 and 5 are its bottom and top.
    // A box without height is not used.
    if (box[5] > box[2])
        for (int i = 0; i < 3; ++i)
            out[i] = (box[i] + box[3 + i]) / 2.0;
}

}  // namespace

// A lead of exactly kDominance passes, and alpha is not looked at. Green leads in 0xFF3F8831, as
// 136 is at least 63 + 12 and 49 + 12; in the brown 0xFF806040 it fails, with 96 against a red of
// 128.
bool Dominant(uint32_t argb, int shift) {
    for (int other = 0; other < 24; other += 8)
        if (other != shift && Channel(argb, shift) < Channel(argb, other) + kDominance)
            return false;
    return true;
}

bool DemoRainOver(bool* rained) {
    GameWorld* world = TheGameWorld();
    V3DSCENE* scene = world ? world->scene : nullptr;
    if (!scene)
        return false;
    const V3DWEATHER* w = scene->weather;
    // Rain falling now sets the flag, which is never cleared here. The caller must therefore keep
    // one flag across frames, starting at false, or the dry spell before the rain would pass for
    // the one after it.
    if (V3D_GetScenePrecipitation(scene) != 0) {
        *rained = true;
        return false;
    }
    // A scene without a weather object has no drops or flash to wait for. The clouds fade
    // gradually, so their density only has to come within 0.01 of kAreaClouds.
    return *rained && (!w || (w->particleCount == 0 && w->flashColour[0] == 0.0f)) &&
           std::fabs(V3D_LiveLighting.cloudDensity - kAreaClouds) < 0.01f;
}

// The character (not the local player) nearest the standing-NPC place, within the search radius.
Actor* StandingNpc() {
    GameWorld* world = TheGameWorld();
    if (!world)
        return nullptr;
    Actor* best = nullptr;
    // Squared distances are compared, starting from the radius squared (90000), so no root is
    // needed. Each match tightens the limit for the rest; height plays no part, and on a tie the
    // later character wins.
    double bestDistance = kNpcSearchRadius * kNpcSearchRadius;
    world->characters.ForEachWithPlayer(nullptr, [&](Actor* a) {
        const double dx = a->Pos.x - sample_data::kStandingNpc[0], dy = a->Pos.y - sample_data::kStandingNpc[1];
        if (dx * dx + dy * dy <= bestDistance) {
            bestDistance = dx * dx + dy * dy;
            best = a;
        }
    });
    return best;
}

uint32_t ClearColour() {
    float c[4] = {0, 0, 0, 0};
    V3D_GetClearColor(&c[0], &c[1], &c[2], &c[3]);
    // Clamping comes before scaling so that a component outside 0 to 1 cannot spill into the
    // neighbouring channel when the bytes are joined. Values round to the nearest step: 0.5
    // becomes 128.
    auto byte = [](float v) { return uint32_t(std::lround(std::fmin(std::fmax(v, 0.0f), 1.0f) * 255.0f)); };
    return byte(c[3]) << 24 | byte(c[0]) << 16 | byte(c[1]) << 8 | byte(c[2]);
}

bool Differs(uint32_t a, uint32_t b) {
    return Differs(a, b, kDifferent);
}

// Alpha is ignored, and a difference equal to the threshold still counts as the same. With the
// default of 6, 0xFF030201 matches black, its channels being only 3, 2 and 1 away.
bool Differs(uint32_t a, uint32_t b, int threshold) {
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(Channel(a, shift) - Channel(b, shift)) > threshold)
            return true;
    return false;
}

bool ReadPixels(std::vector<Pixel>& pixels) {
    std::vector<Pixel*> pointers;
    for (Pixel& p : pixels)
        pointers.push_back(&p);
    std::string failure;
    // An empty list succeeds without touching the device. The failure text is dropped here;
    // callers who need the reason use the overload that takes a string.
    return pointers.empty() || ReadPixels(pointers.data(), int(pointers.size()), &failure);
}

bool ReadPixels(Pixel* const* pixels, int count, std::string* failure) {
    return ReadTargetPixels(V3D_GetBackBufferSurface(), V3D_ScreenWidth(), V3D_ScreenHeight(), pixels, count, failure);
}

// A pixel outside the target is skipped without failing the read and keeps its old colour, so
// callers may pass points that were never placed (x and y -1). The failure string must not be null
// and is written only when the read fails.
bool ReadTargetPixels(gfx::Surface* target, int width, int height, Pixel* const* pixels, int count,
                      std::string* failure) {
    gfx::Device* device = V3D_GetDevice();
    if (!device || !target || width <= 0 || height <= 0) {
        *failure = "no device or no target";
        return false;
    }
    gfx::Surface* copy = nullptr;
    if (device->CreateOffscreenPlainSurface(uint32_t(width), uint32_t(height), gfx::FMT_A8R8G8B8, gfx::POOL_SYSTEMMEM,
                                            &copy) != gfx::kOk ||
        !copy) {
        *failure = "no read-back surface";
        return false;
    }
    gfx::LockedRect r{};
    // The lock is tried only after the copy succeeded, so the unlock belongs to the successful
    // branch alone, while the release below runs either way.
    const bool read = device->GetRenderTargetData(target, copy) == gfx::kOk &&
                      copy->LockRect(&r, nullptr, gfx::LOCK_READONLY) == gfx::kOk;
    if (read) {
        for (int i = 0; i < count; ++i) {
            Pixel& pixel = *pixels[i];
            // The bounds test must come before the copy, as -1 would address memory ahead of the
            // buffer. Rows are pitch bytes apart, which may be more than width * 4; with a pitch
            // of 4096, pixel (512, 76) lies at 76 * 4096 + 2048 = 313344.
            if (pixel.x >= 0 && pixel.y >= 0 && pixel.x < width && pixel.y < height)
                std::memcpy(&pixel.argb,
                            static_cast<const uint8_t*>(r.bits) + ptrdiff_t(pixel.y) * r.pitch + pixel.x * 4, 4);
        }
        copy->UnlockRect();
    } else {
        *failure = "render target read-back failed";
    }
    copy->Release();
    return read;
}

bool ProjectWorldPoint(const double at[3], Pixel* out) {
    const V3DCAMERA* camera = CameraLink().view ? CameraLink().view() : nullptr;
    float screen[4] = {0, 0, 0, 0};
    // The range is tested on the floats, before truncation: -0.5 would otherwise become column 0
    // and pass as on screen. Nothing is written to out on failure, so a fresh Pixel keeps its -1.
    if (!camera || V3D_ProjectPointD(camera, at, screen) != 1 || screen[0] < 0 || screen[1] < 0 ||
        screen[0] >= float(V3D_ScreenWidth()) || screen[1] >= float(V3D_ScreenHeight()))
        return false;
    out->x = int(screen[0]), out->y = int(screen[1]);
    return true;
}

bool ReadWorldPoint(const double at[3], Pixel* out) {
    if (!ProjectWorldPoint(at, out))
        return false;
    Pixel* const pixels[] = {out};
    std::string failure;
    // Each call copies the whole back buffer for one pixel, so many points are better gathered
    // into one ReadPixels call. If the read fails, out already has its new place but still its old
    // colour.
    return ReadPixels(pixels, 1, &failure);
}

// The list is taken by value, so adding the probes leaves the caller's own list alone. The
// pointers in it must stay valid until the read is done.
bool ReadWithSkinProbe(std::vector<Pixel*> fixed, Pixel* probes, int count, Pixel* chosen, std::string* failure) {
    for (int i = 0; i < count; ++i)
        fixed.push_back(&probes[i]);
    const bool read = ReadPixels(fixed.data(), int(fixed.size()), failure);
    if (count > 0) {
        // The choice follows the read because it depends on the colours just stored. The order of
        // the probes is their priority. After a failed read, probes still holding the default
        // 0xDEADBEEF are not red (173 against 190 and 239), so the first one is chosen and its
        // place is still reported.
        const Pixel* skin = std::find_if(probes, probes + count, [](const Pixel& at) { return Dominant(at.argb, 16); });
        *chosen = skin != probes + count ? *skin : probes[0];
    }
    return read;
}

bool ShowsTheWorld(const Pixel& at) {
    const GameWorld* world = TheGameWorld();
    return world && world->root && at.x >= 0 && at.y >= 0 &&
           Desktop::FindGlyphAt(Resources().desktop, at.x, at.y) == world->root;
}

bool ShowsTheWorld(const std::vector<Pixel>& points) {
    // The empty case needs its own test, since all_of is true for an empty range.
    return !points.empty() && std::all_of(points.begin(), points.end(), [](const Pixel& p) { return ShowsTheWorld(p); });
}

bool AskWhatIsAt(const Pixel& at, double range) {
    GameWorld* world = TheGameWorld();
    V3DCAMERA* camera = CameraLink().view ? CameraLink().view() : nullptr;
    if (!world || !world->scene || !camera)
        return false;
    V3D_RequestPick(at.x, at.y, float(range), world->scene, camera, 1);
    return true;
}

bool WhatWasAt(const SceneInstance** met) {
    const GameWorld* world = TheGameWorld();
    // The low bit of pickWord marks a request still waiting for its answer; until it clears, met
    // is left untouched and the caller asks again on a later frame.
    if (!world || !world->scene || (world->scene->pickWord & 1))
        return false;
    V3DPICKRECORD pick{};
    V3D_GetPickResult(world->scene, &pick);
    // Only a model's user data is read as a scene instance; the cast would be meaningless for
    // other kinds of object, so they give null, as does a pick that met nothing.
    auto* object = static_cast<V3DOBJECT*>(pick.hitObject);
    *met = object && object->kind == V3D_OBJ_MODEL
               ? reinterpret_cast<const SceneInstance*>(V3D_GetObjectUserData(object))
               : nullptr;
    return true;
}

bool LooksLikeWater(uint32_t argb) {
    const int r = Channel(argb, 16), g = Channel(argb, 8), b = Channel(argb, 0);
    return b > g + 8 && b > r + 8;
}

bool ReadLake(Pixel* out) {
    GameWorld* world = TheGameWorld();
    if (!world || !world->scene)
        return false;
    const double offsets[5][2] = {{0, 0}, {0, -350}, {0, 350}, {350, 0}, {-350, 0}};
    for (const auto& o : offsets) {
        double at[3] = {sample_data::kLakeCentre[0] + o[0], sample_data::kLakeCentre[1] + o[1], 100000.0};
        // The query starts from far above, at 100000, and its result replaces that height, so the
        // point projected lies on the ground found there.
        at[2] = V3D_GetGroundHeight(world->scene, at, nullptr, nullptr);
        if (ReadWorldPoint(at, out) && LooksLikeWater(out->argb))
            return true;
    }
    return false;
}

std::vector<V3DTREE*> TreesAround(double x, double y, double radius) {
    std::vector<V3DTREE*> out;
    V3DLIST* list = V3D_ListCreate();
    if (!list)
        return out;
    V3D_CollectTreesNear(x, y, radius, list);
    // Trees without a type are left out, because TreeInView asks for the height of the type. The
    // vector holds borrowed pointers, which the list's destruction below does not affect.
    for (V3DLISTNODE* n = list->head; n; n = n->next)
        if (auto* t = static_cast<V3DTREE*>(n->data); t && t->type)
            out.push_back(t);
    V3D_ListDestroy(list);
    auto distance = [x, y](const V3DTREE* t) { return std::hypot(t->x - x, t->y - y); };
    std::sort(out.begin(), out.end(), [&](V3DTREE* a, V3DTREE* b) { return distance(a) < distance(b); });
    return out;
}

bool TreeInView(const V3DTREE* t) {
    const double foot[3] = {t->x, t->y, t->z}, top[3] = {t->x, t->y, t->z + V3D_GetTreeTypeHeight(t->type)};
    Pixel a, b;
    return ProjectWorldPoint(foot, &a) && ProjectWorldPoint(top, &b);
}

WorldPicture ReadWorldPicture() {
    WorldPicture p;
    p.width = V3D_ScreenWidth();
    p.height = V3D_ScreenHeight();
    p.clear = ClearColour();
    if (!V3D_GetDevice() || p.width <= 0 || p.height <= 0) {
        p.failure = "no device";
        return p;
    }
    // A tenth of the height in from the top and bottom edges: clear of the window frame's rows.
    p.sky.x = p.ground.x = p.width / 2;
    // The division truncates: at 1024x768 the sky is read at (512, 76) and the ground at (512,
    // 691), which is 768 - 1 - 76.
    p.sky.y = p.height / 10;
    p.ground.y = p.height - 1 - p.height / 10;

    // The NPC's middle, then points lower and higher on it: the player's body (its shirt and hat the demo dresses it
    // in) may stand over the middle on the screen.
    constexpr double kNpcShares[] = {0, -0.2, 0.2, -0.35, 0.35};
    Pixel npcPoints[std::size(kNpcShares)];
    int npcMade = 0;
    if (Actor* npc = StandingNpc()) {
        p.npcFound = true;
        CentreOf(npc, p.npcCentre);
        double height = 180.0;
        if (npc->sceneObject) {
            double box[6] = {0, 0, 0, 0, 0, 0};
            V3D_GetObjectBounds(box, npc->sceneObject);
            if (box[5] > box[2])
                height = box[5] - box[2];
        }
        const V3DCAMERA* camera = CameraLink().view ? CameraLink().view() : nullptr;
        if (!camera)
            p.failure = "no scene camera";
        // The shares are tried in order, so the middle comes first among the probes. For a height
        // of 180 they lie 0, -36, 36, -63 and 63 units from the centre. Points that do not project
        // are dropped, and the last such reason remains in failure.
        for (size_t i = 0; camera && i < std::size(kNpcShares); ++i) {
            const double point[3] = {p.npcCentre[0], p.npcCentre[1], p.npcCentre[2] + kNpcShares[i] * height};
            float screen[4] = {0, 0, 0, 0};
            if (V3D_ProjectPointD(camera, point, screen) != 1)
                p.failure = "the NPC is behind the camera";
            else if (screen[0] < 0 || screen[1] < 0 || screen[0] >= float(p.width) || screen[1] >= float(p.height))
                p.failure = "the NPC projects off screen";
            else
                npcPoints[npcMade++] = {int(screen[0]), int(screen[1])};
        }
        // One usable point is enough, so the reasons left by the others no longer apply.
        if (npcMade > 0)
            p.failure.clear();
    } else {
        // There is no return here: sky, ground and player are still read, so Describe can show
        // them beside the reason.
        p.failure = "no standing NPC";
    }

    if (Player* player = Player::Instance()) {
        double centre[3];
        CentreOf(player, centre);
        ProjectWorldPoint(centre, &p.player);
    }

    // One read-back serves all points, so their colours come from the same frame. Without probes
    // p.npc keeps x at -1, which LooksRight rejects even though the read succeeded.
    p.read = ReadWithSkinProbe({&p.sky, &p.ground, &p.player}, npcPoints, npcMade, &p.npc, &p.failure);
    return p;
}

// The player's pixel is reported by Describe but not judged. The green test rejects sky in the
// ground's place: 0xFF6EA0F2 differs from black, but its green 160 trails its blue 242.
bool LooksRight(const WorldPicture& p) {
    return p.read && Differs(p.sky.argb, p.clear) && Differs(p.ground.argb, p.clear) && Dominant(p.ground.argb, 8) &&
           p.npc.x >= 0 && Differs(p.npc.argb, p.clear) && Dominant(p.npc.argb, 16);
}

std::string Describe(const WorldPicture& p) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "%dx%d clear=%08X sky(%d,%d)=%08X%s ground(%d,%d)=%08X%s%s npc(%.0f,%.0f,%.0f)->(%d,%d)=%08X%s%s "
                  "player(%d,%d)=%08X%s%s",
                  p.width, p.height, p.clear, p.sky.x, p.sky.y, p.sky.argb,
                  Differs(p.sky.argb, p.clear) ? "" : "[=clear]", p.ground.x, p.ground.y, p.ground.argb,
                  Differs(p.ground.argb, p.clear) ? "" : "[=clear]", Dominant(p.ground.argb, 8) ? "" : "[not green]",
                  p.npcCentre[0], p.npcCentre[1], p.npcCentre[2], p.npc.x, p.npc.y, p.npc.argb,
                  p.npc.x >= 0 && Differs(p.npc.argb, p.clear) ? "" : "[=clear]",
                  Dominant(p.npc.argb, 16) ? "" : "[not red]", p.player.x, p.player.y, p.player.argb,
                  p.failure.empty() ? "" : " failure: ", p.failure.c_str());
    // The verdict is added after formatting, so a long failure text cut off at the buffer's end
    // cannot remove it.
    return std::string(text) + (LooksRight(p) ? " -> looks right" : " -> wrong");
}

std::vector<Pixel> ReadBoxGrid(const V3DCAMERA* camera, const double lo[3], const double hi[3], int side) {
    if (!camera)
        return {};
    float low[2] = {1e9f, 1e9f}, high[2] = {-1e9f, -1e9f};
    for (int corner = 0; corner < 8; ++corner) {
        // The three bits of corner choose low or high for x, y and z: corner 5 (binary 101) takes
        // high x, low y and high z.
        double at[3] = {corner & 1 ? hi[0] : lo[0], corner & 2 ? hi[1] : lo[1], corner & 4 ? hi[2] : lo[2]};
        float screen[4] = {0, 0, 0, 0};
        if (V3D_ProjectPointD(camera, at, screen) != 1)
            return {};
        for (int k = 0; k < 2; ++k) {
            low[k] = std::min(low[k], screen[k]);
            high[k] = std::max(high[k], screen[k]);
        }
    }
    const float size[2] = {float(V3D_ScreenWidth()), float(V3D_ScreenHeight())};
    std::vector<Pixel> grid;
    for (int r = 0; r < side; ++r)
        for (int c = 0; c < side; ++c) {
            // Samples sit at the middle of their cells, never on the rectangle's edge: from 100 to
            // 200 with a side of 4 they fall at 112.5, 137.5, 162.5 and 187.5.
            const float x = low[0] + (high[0] - low[0]) * (c + 0.5f) / side;
            const float y = low[1] + (high[1] - low[1]) * (r + 0.5f) / side;
            if (x >= 0 && y >= 0 && x < size[0] && y < size[1])
                grid.push_back({int(x), int(y)});
        }
    // The pointers are taken only once the grid is complete, since a growing vector may move its
    // elements.
    std::vector<Pixel*> pointers;
    for (Pixel& p : grid)
        pointers.push_back(&p);
    std::string failure;
    if (grid.empty() || !ReadPixels(pointers.data(), int(pointers.size()), &failure))
        grid.clear();
    return grid;
}

int CountDiffering(const std::vector<Pixel>& a, const std::vector<Pixel>& b) {
    int n = 0;
    // Pixels are paired by index, not by place, so both reads must list the same points in the
    // same order. Extra entries in the longer list are ignored.
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        n += Differs(a[i].argb, b[i].argb) ? 1 : 0;
    return n;
}

bool Blink::Take(std::vector<Pixel> now) {
    (shown ? withIt : without) = std::move(now);
    // Equal, non-empty sizes stand for the same pixels; the places themselves are not compared.
    // The caller flips shown after this call, as flipping it earlier would file the reading under
    // the wrong state.
    return !withIt.empty() && withIt.size() == without.size();
}

int Blink::Differing() const {
    return CountDiffering(withIt, without);
}

}  // namespace worldpicture

