// The overhead display's texts: the name tags and chat balloons of 200 actors in view, ahead of a camera on the
// recording device, against drawing the same strings (each name twice, shadow and text, and every balloon line) with
// V3D_DrawString alone at fixed places.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/rate_reporter.h"
#include "bench/record_device.h"
#include "game/entities/actor.h"
#include "game/entities/actor_links.h"
#include "game/entities/actor_overhead.h"
#include "game/entities/entity_links.h"
#include "platform/fonts/fonts.h"
#include "render/v3d_2d.h"
#include "render/v3d_buffers.h"
#include "render/v3d_camera.h"
#include "render/v3d_font.h"
#include "scene/visibility/v3d_view.h"

namespace {

// Sets up a font, a camera and a crowd of named actors, half of them with a chat balloon, and
// times two ways of getting their texts into the draw batch. Open fills the globals and hooks the
// camera, font and display options into the entity links, through which the actors' own drawing
// can reach them. Both benchmarks walk the same actors and flush once per pass, so the batch's
// cost falls on both sides.
constexpr int kActors = 200;
V3DFONT* g_font = nullptr;
V3DCAMERA* g_camera = nullptr;
std::vector<std::unique_ptr<Actor>> g_actors;

void Overhead(benchmark::State& state) {
    for (auto _ : state) {
        for (auto& actor : g_actors) {
            actor->DrawChatBalloons();
            actor->DrawNameTag();
        }
        V3D_FlushBatch();
    }
    state.SetItemsProcessed(state.iterations() * kActors);
}

void StringsAlone(benchmark::State& state) {
    for (auto _ : state) {
        int i = 0;
        for (auto& actor : g_actors) {
            // Places the names in 10 columns and 20 rows: actor 37 lands at x 510, y 104, and the
            // last at 650, 552, inside the 800 x 600 view. Balloon line n goes 17 * (n + 1) above
            // its name.
            const int x = 20 + (i % 10) * 70, y = 20 + (i / 10) * 28;
            V3D_DrawString(g_font, x + 1, y + 1, 0.0f, actor->GetName());
            V3D_DrawString(g_font, x, y, 0.0f, actor->GetName());
            for (int n = 0; n < actor->CountChatBalloons(); ++n)
                V3D_DrawString(g_font, x, y - 17 * (n + 1), 0.0f, actor->GetChatBalloon(n, nullptr));
            ++i;
        }
        V3D_FlushBatch();
    }
    state.SetItemsProcessed(state.iterations() * kActors);
}

bool Open() {
    if (!OpenRecordingDevice(false))
        return false;
    // The font backend is chosen before the font is created, so that the font comes from it.
    fonts::SelectBackend("freetype");
    g_font = V3D_CreateFontAntialiased("Arial", 12);
    g_camera = V3D_CreateCamera();
    if (!g_font || !g_camera)
        return false;
    V3D_SetCameraKind(g_camera, 2);
    V3D_SetCameraFloatAngles(g_camera);
    V3D_SetCameraSize(g_camera, 800, 600);
    V3D_SetCameraViewport(g_camera, 800.0f, 0.0f, 0.0f, 600.0f);
    V3D_SetCameraFov(g_camera, 900, 700, 10, 100000);
    V3D_SetCameraPositionD(g_camera, 0, 0, 100);
    V3D_SetCameraDirection(g_camera, 1.0f, 0.0f, 0.0f);
    V3D_UpdateCamera(g_camera);
    // These functions capture nothing and read the globals when called, so camera and font have to
    // outlive any drawing through the links.
    CameraLink().view = [] { return g_camera; };
    ActorLink().overheadFont = [](int) { return g_font; };
    ActorLink().displayOptions = [] { return 0x2u | 0x4u | 0x100u; };
    for (int i = 0; i < kActors; ++i) {
        auto actor = std::make_unique<Actor>(UID{uint32_t(i + 1), 0xA0000001u}, kEntityCharacter, true);
        char name[32];
        std::snprintf(name, sizeof name, "Walker %d", i);
        actor->SetName(name);
        // Spread over the view 400-1800 units ahead, every one in a near or middle font band.
        const double ahead = 400.0 + 7.0 * i, side = double((i * 37) % 600) - 300.0;
        // The camera looks along +x, so the distance ahead goes into x and the sideways offset
        // into y. Actor 20 stands at 540, -160, and its squared distance, 291,600 + 25,600 =
        // 317,200, is filled in by hand here.
        actor->Pos = {ahead, side, 0.0};
        actor->viewDistanceSq = float(ahead * ahead + side * side);
        if (i % 2 == 0)
            actor->AddChatBalloon("Fine weather for a walk over the hill, and mind the mud by the river.", 12.0f);
        g_actors.push_back(std::move(actor));
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (!Open()) {
        std::fprintf(stderr, "name_tag_bench: no device, font or camera\n");
        return 1;
    }
    benchmark::RegisterBenchmark("NameTagsAndBalloons200", Overhead)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("DrawStringAlone200", StringsAlone)->Unit(benchmark::kMicrosecond);
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The rates are swapped to give a time ratio, as the slower side has the lower rate.
    RatioTable()
        .AtMost("name tags and balloons of 200 actors / the same strings by V3D_DrawString (time)",
                Ratio(reporter.Rate("DrawStringAlone200"), reporter.Rate("NameTagsAndBalloons200")), 1.5)
        .Print();
    // Teardown runs against the setup: actors first, then the links that hand out the camera and
    // font, then those two, and the device last.
    g_actors.clear();
    ResetEntityLinks();
    V3D_DestroyCamera(g_camera);
    V3D_FreeFont(g_font);
    V3D_Shutdown();
    benchmark::Shutdown();
    return 0;
}
