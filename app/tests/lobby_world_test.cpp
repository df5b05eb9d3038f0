// The shell's packs and world on the sample data with a recording device: the splash image (the wide picture on
// wide screens; a picture narrower than the screen centred over the colour scheme's entry 87, read back as the 2D
// vertices), the game interface pack with the skin change, and the world loading through recording owner fakes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/app_object.h"
#include "app/asset_hooks.h"
#include "app/hud_world_wiring.h"
#include "app/owner_hooks.h"
#include "app/settings.h"
#include "app/startup.h"
#include "core/file_layer.h"
#include "core/log.h"
#include "game/world/loading_screen.h"
#include "game/world/resource.h"
#include "gui/desktop.h"
#include "models/anim/v3d_notes.h"
#include "platform/gfx/gfx.h"
#include "platform/gfx/record/record_backend.h"
#include "platform/os/debug_output.h"
#include "platform/os/temp_dir.h"
#include "platform/window/headless/headless_window.h"
#include "platform/window/window.h"
#include "render/matlib.h"
#include "render/matlib_owners.h"
#include "render/v3d_2d.h"
#include "render/v3d_buffers.h"
#include "render/v3d_device.h"
#include "render/v3d_font.h"
#include "render/v3d_format.h"
#include "render/v3d_texture.h"
#include "scene/effects/v3d_particles.h"
#include "tools/sample_data/sample_archive.h"
#include "tools/test_rows.h"

namespace {

struct Quad {
    float left, top, right, bottom;
    uint32_t diffuse;
};

// Every quad drawn since the log was cleared, from the batch's vertices (two triangles of a fan each).
std::vector<Quad> DrawnQuads() {
    V3D_FlushBatch();
    std::vector<V3DTLVERTEX> vertices;
    for (const auto& call : gfx::record::GetLog()) {
        if (call.text.rfind("DrawIndexedPrimitive", 0) != 0 && call.text.rfind("DrawPrimitive", 0) != 0)
            continue;
        for (size_t i = 0; i + sizeof(V3DTLVERTEX) <= call.data.size(); i += sizeof(V3DTLVERTEX)) {
            V3DTLVERTEX v;
            std::memcpy(&v, call.data.data() + i, sizeof v);
            vertices.push_back(v);
        }
    }
    std::vector<Quad> quads;
    for (size_t b = 0; b + 6 <= vertices.size(); b += 6)
        quads.push_back({vertices[b].x, vertices[b].y, vertices[b + 2].x, vertices[b + 2].y, vertices[b].diffuse});
    return quads;
}

struct SplashCase {
    const char* name;
    int screenWidth, screenHeight;
    int pictureWidth;  // 512: splash1.jpg, 1024: splash1_wide.jpg (both 512 high)
    bool fullScreen;   // the picture covers the screen: stretched, no fill, loading screen moved down
};

// The sample archive, written and opened once for the whole program (it stays open, like the client's).
VFDIR* SampleArchive() {
    static os::TempDir dir("zx_shell_data");
    static VFDIR* archive = [] {
        const std::string path = dir.path() + "/data.yfs";
        return sample_data::WriteSampleArchive(sample_data::SourceFilesFolder(), path) ? VF_OpenDir(path.c_str())
                                                                                       : nullptr;
    }();
    return archive;
}

// A recording context of the given size, the sample archive as the data archive, its interface library and the
// application object with its colour scheme.
class ShellDataTest : public ::testing::Test {
protected:
    void Open(int screenWidth, int screenHeight) {
        ASSERT_TRUE(gfx::SelectBackend("record"));
        gfx::record::Reset();
        ResetShellResources();
        ResetOwnerHooks();
        ASSERT_EQ(V3D_Init(), 0);
        ASSERT_EQ(V3D_CreateContext(0, 77, screenWidth, screenHeight, 22, 0, 75, 60, 0), 0);
        ShellResources& r = Resources();
        r.dataArchive = SampleArchive();
        ASSERT_NE(r.dataArchive, nullptr);
        const V3DFORMAT* argb = V3D_GetFormatByCode(21);
        for (const V3DFORMAT*& format : r.formats)
            format = argb;
        char error[256] = {};
        // The library's particle systems need the owner the start-up installs.
        V3D_ParticleInit();
        V3D_RegisterParticleOwner();
        r.interfaceLibrary =
            V3D_MatLib_Load(r.dataArchive, "zentrix.kxm", error, sizeof error, argb, argb, argb, argb, nullptr);
        ASSERT_NE(r.interfaceLibrary, nullptr) << error;
        app_ = new AppObject;
        SetAppObject(app_);
        LookUpColourScheme(&app_->colourScheme);
    }
    void TearDown() override {
        ShellResources& r = Resources();
        ResetOwnerHooks();
        if (!app_) {
            V3D_Shutdown();
            return;
        }
        if (app_->splashImage)
            V3D_ReleaseTexture(app_->splashImage);
        app_->splashImage = nullptr;
        SetAppObject(nullptr);
        FreeColourScheme(&app_->colourScheme);
        delete app_;
        V3D_MatLib_Free(r.interfaceLibrary);
        V3D_SetParticleOwner(nullptr);
        V3D_ParticleShutdown();
        ResetShellResources();
        V3D_Shutdown();
        EXPECT_EQ(gfx::record::LiveObjects(), 0);
    }

    AppObject* app_ = nullptr;
};

class SplashTest : public ShellDataTest, public testrows::WithRow<SplashCase> {
protected:
    void SetUp() override { Open(GetParam().screenWidth, GetParam().screenHeight); }

public:
    void Run() {
        const SplashCase& c = GetParam();
        ASSERT_TRUE(LoadSplashImage("splash1", app_));
        ASSERT_NE(app_->splashImage, nullptr);
        EXPECT_EQ(app_->splashImage->width, c.pictureWidth);
        EXPECT_EQ(app_->splashImage->height, 512);
        EXPECT_EQ(app_->loadingScreenOffset, c.fullScreen ? 30 : 0);

        gfx::record::ClearLog();
        DrawSplashImage(nullptr);
        const std::vector<Quad> quads = DrawnQuads();
        // Vertices sit half a pixel before the pixel centres.
        const float w = static_cast<float>(c.screenWidth), h = static_cast<float>(c.screenHeight);
        if (c.fullScreen) {
            ASSERT_EQ(quads.size(), 1u);
            EXPECT_FLOAT_EQ(quads[0].left, -0.5f);
            EXPECT_FLOAT_EQ(quads[0].right, w - 0.5f);
            EXPECT_FLOAT_EQ(quads[0].bottom, h - 0.5f);
            return;
        }
        ASSERT_EQ(quads.size(), 2u);
        // The whole screen in entry 87 of the "default" palette, (24, 28, 40) in the sample library, opaque.
        EXPECT_FLOAT_EQ(quads[0].left, -0.5f);
        EXPECT_FLOAT_EQ(quads[0].top, -0.5f);
        EXPECT_FLOAT_EQ(quads[0].right, w - 0.5f);
        EXPECT_FLOAT_EQ(quads[0].bottom, h - 0.5f);
        EXPECT_EQ(quads[0].diffuse, 0xFF181C28u);
        // The picture at its own size in the middle.
        const float left = static_cast<float>((c.screenWidth - c.pictureWidth) / 2) - 0.5f;
        const float top = static_cast<float>((c.screenHeight - 512) / 2) - 0.5f;
        EXPECT_FLOAT_EQ(quads[1].left, left);
        EXPECT_FLOAT_EQ(quads[1].top, top);
        EXPECT_FLOAT_EQ(quads[1].right, left + static_cast<float>(c.pictureWidth));
        EXPECT_FLOAT_EQ(quads[1].bottom, top + 512.0f);
    }
};

const SplashCase kSplashCases[] = {SplashCase{"FourByThree", 800, 600, 512, false},
                                   SplashCase{"SixteenByNine", 1280, 720, 1024, false},
                                   SplashCase{"SixteenByNineAsWideAsThePicture", 1024, 576, 1024, true},
                                   // 1.34 is not yet wide: the plain picture.
                                   SplashCase{"JustUnderWide", 1072, 800, 512, false}};

TEST(SplashTest, PictureIsChosenByAspectAndCentredOverThePaletteColour) {
    testrows::ForEachRow<SplashTest>(kSplashCases, testrows::kRowName);
}

// ---- Lobby pictures and status colours --------------------------------------------------------------------------

class LobbyDataTest : public ShellDataTest {
protected:
    void SetUp() override { Open(800, 600); }
};

TEST_F(LobbyDataTest, SampleSkinHasTheLobbyPicturesAndThePaletteTheStatusColours) {
    char error[256] = {};
    V3DMATLIB* pack = LoadSkinPack("Default", "grfx_lobby.kxm", nullptr, error, sizeof error);
    ASSERT_NE(pack, nullptr) << error;
    for (const char* name : {"background", "background1", "background3"}) {
        V3DBITMAP* b = V3D_MatLib_FindBitmap(pack, name);
        ASSERT_NE(b, nullptr) << name;
        EXPECT_EQ(b->width, 256) << name;
    }
    for (const char* base : {"login", "cancel", "play", "logout", "send", "back"})
        for (const char* state : {"_up", "_dn", "_hvr"}) {
            V3DBITMAP* b = V3D_MatLib_FindBitmap(pack, (std::string(base) + state).c_str());
            ASSERT_NE(b, nullptr) << base << state;
            EXPECT_EQ(b->width, 80);
            EXPECT_EQ(b->height, 24);
        }
    V3D_MatLib_Free(pack);
    // The status colours of the system list, as the sample palette gives them.
    const int32_t expected[][4] = {{120, 220, 120, 255}, {230, 80, 80, 255},  {150, 150, 150, 255}, {220, 200, 90, 255},
                                   {200, 90, 90, 255},   {230, 200, 90, 255}, {120, 170, 240, 255}};
    for (int32_t entry = 170; entry <= 176; ++entry) {
        int32_t rgba[4] = {};
        ASSERT_TRUE(AppPaletteColour(entry, rgba)) << entry;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(rgba[i], expected[entry - 170][i]) << entry << " " << i;
    }
    int32_t rgba[4] = {};
    EXPECT_TRUE(AppPaletteColour(256 + 1, rgba));  // the second palette's entry 1: white
    EXPECT_EQ(rgba[0], 255);
    // The target marker's colour of the same entry, in 0..1.
    float rgb[3] = {};
    EXPECT_TRUE(ApplicationColourEntry(256 + 1, rgb));
    EXPECT_FLOAT_EQ(rgb[0], 1.0f);
    EXPECT_FALSE(ApplicationColourEntry(512, rgb));
    EXPECT_FALSE(AppPaletteColour(512, rgba));
    EXPECT_FALSE(AppPaletteColour(-1, rgba));
}

// ---- Game interface and world ----------------------------------------------------------------------------------

std::vector<std::string> g_calls;

void Call(const std::string& what) {
    g_calls.push_back(what);
}

// The log lines of the shell, from the debug channel.
void CaptureLog(const char* text, void*) {
    std::string line(text);
    // The log's thread tag goes.
    if (!line.empty() && line[0] == '[' && line.find("] ") != std::string::npos)
        line.erase(0, line.find("] ") + 2);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    g_calls.push_back("log:" + line);
}

class WorldLoadingTest : public ShellDataTest {
protected:
    void SetUp() override {
        Open(800, 600);
        g_calls.clear();
        ASSERT_TRUE(wnd::SelectWindowBackend("headless"));
        wnd::headless::ResetState();
        previousLevel_ = LogGetLevel();
        LogSetLevel(2);
        os::SetDebugSink(CaptureLog, nullptr);
    }
    void TearDown() override {
        os::SetDebugSink(nullptr, nullptr);
        LogSetLevel(previousLevel_);
        ShellResources& r = Resources();
        V3D_MatLib_Free(r.gamePack);
        r.gamePack = nullptr;
        for (V3DFONT*& font : app_->worldFonts) {
            if (font)
                V3D_ReleaseFont(font);
            font = nullptr;
        }
        // Fonts left open would outlive the device in the font list that later tests of this process open from.
        for (V3DFONT*& font : app_->combatFonts) {
            if (font)
                V3D_ReleaseFont(font);
            font = nullptr;
        }
        ShellDataTest::TearDown();
    }
    int previousLevel_ = 0;
};

TEST_F(WorldLoadingTest, GamePackLoadsOnceAndAgainAfterASkinChange) {
    Scene().loadDoorModels = [](const V3DFORMAT* const*) { Call("doors"); };
    Lobby().startMiniGames = [] { Call("miniGames"); };
    SettingsServices().addChatListLine = [](void*, const char* text) { Call(std::string("chat:") + text); };
    app_->options[kOptionJoystick] = 1;
    std::snprintf(g_userSettings.skinName, sizeof g_userSettings.skinName, "Default");
    ASSERT_TRUE(LoadGameUI(app_));
    V3DMATLIB* first = Resources().gamePack;
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(LoadGameUI(app_));  // ready: nothing is loaded again
    EXPECT_EQ(Resources().gamePack, first);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"doors", "miniGames"}));

    // A skin without its own folder: the default skin's pack is loaded anew; the first-time set-up is not repeated.
    g_calls.clear();
    SetSkinName("Rust");
    EXPECT_STREQ(g_userSettings.skinName, "Rust");
    EXPECT_EQ(Resources().gamePackLoaded, 0);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"chat:The new skin will be loaded upon re-entry."}));
    g_calls.clear();
    ASSERT_TRUE(LoadGameUI(app_));
    EXPECT_NE(Resources().gamePack, nullptr);
    EXPECT_EQ(Resources().gamePackLoaded, 1);
    EXPECT_TRUE(g_calls.empty());
    SettingsServices().addChatListLine = nullptr;
}

TEST_F(WorldLoadingTest, GamePackThatDoesNotLoadIsReportedInABox) {
    SetSkinName("Default");
    Resources().dataArchive = nullptr;  // no archive: the pack cannot be read
    EXPECT_FALSE(LoadGameUI(app_));
    EXPECT_EQ(Resources().gamePack, nullptr);
    const auto& boxes = wnd::headless::GetState().messageBoxes;
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Zentrix Error");
    EXPECT_FALSE(boxes[0].text.empty());
}

int32_t NoteShow(intptr_t, intptr_t, intptr_t, intptr_t, int32_t, char**) {
    Call("note:show");
    return 1;
}
int32_t NoteDestroy(intptr_t, intptr_t, intptr_t, intptr_t, int32_t, char**) {
    Call("note:effect_destroy");
    return 1;
}
int32_t NoteOther(intptr_t, intptr_t, intptr_t, intptr_t, int32_t, char**) {
    Call("note:other");
    return 1;
}
int g_handlerQueries = 0;
int g_sky = 0, g_terrain = 0, g_scrub = 0;

TEST_F(WorldLoadingTest, WorldLoadsInOrderAndReusesWhatItMadeOnTheNextEntry) {
    V3D_InitNoteCommands();
    g_handlerQueries = 0;
    g_videoSettings.terrain = 2;
    g_videoSettings.textureRange = 3;
    g_videoSettings.distance[2] = 70;
    g_videoSettings.distance[3] = 90;
    WorldHooks& w = World();
    w.openLoadingScreen = [] { Call("openLoadingScreen"); };
    w.setLoadingStatus = [](const char* text) { Call(std::string("status:") + (text ? text : "-")); };
    w.noteCommandHandler = [](const char* name) -> V3DNOTEHANDLER {
        ++g_handlerQueries;
        return std::string(name) == "show" ? NoteShow : std::string(name) == "effect_destroy" ? NoteDestroy : NoteOther;
    };
    w.loadSky = [] {
        GetAppObject()->sky = &g_sky;
        return true;
    };
    w.loadTerrain = [](VFDIR* dir, float detail) {
        Call("terrain:" + std::to_string(detail).substr(0, 4) + (dir ? ":archive" : ":none"));
        GetAppObject()->terrain = &g_terrain;
        return true;
    };
    w.loadThumbnails = [] { Call("thumbnails"); };
    w.startLoaderThread = [] {
        Call("loaderThread");
        return true;
    };
    w.loadTrees = [](int percent) {
        Call("trees:" + std::to_string(percent));
        return false;
    };
    w.loadScrub = [](const V3DFORMAT* format, int percent) {
        Call("scrub:" + std::to_string(percent) + (format ? "" : ":noformat"));
        GetAppObject()->scrub = &g_scrub;
        return true;
    };
    w.loadClutter = [] { return false; };
    w.finishWorldLoad = [](VFDIR*) { Call("finish"); };
    Scene().prepare = [] { Call("scene.prepare"); };
    Scene().readLighting = [](VFDIR*) { Call("scene.lighting"); };
    w.setEngineDistances = [](float first, float second) {
        Call("distances:" + std::to_string(int(first)) + "," + std::to_string(int(second)));
    };
    w.registerSoundNoteHandler = [] { Call("soundNotes"); };

    LoadWorld(app_);
    const std::vector<std::string> first = {"openLoadingScreen",
                                            "scene.prepare",
                                            "distances:125,25",
                                            "soundNotes",
                                            "status:Loading Sky...",
                                            "log:Loading Sky...",
                                            "status:Loading Terrain...",
                                            "log:Loading Terrain...",
                                            "terrain:1.75:archive",
                                            "scene.lighting",
                                            "log:Loading Thumbnails...",
                                            "thumbnails",
                                            "loaderThread",
                                            "status:Loading Trees...",
                                            "log:Loading Trees...",
                                            "trees:70",
                                            "log:Failed to load trees.",
                                            "status:Loading Scrub...",
                                            "log:Loading Scrub...",
                                            "scrub:90",
                                            "status:Loading Clutter...",
                                            "log:Loading Clutter...",
                                            "log:Failed to load clutter.",
                                            "finish",
                                            "status:-",
                                            "log:Done..."};
    EXPECT_EQ(g_calls, first);
    EXPECT_FLOAT_EQ(Resources().textureRange, 6500.0f);
    for (V3DFONT* font : app_->worldFonts)
        EXPECT_NE(font, nullptr);
    for (V3DFONT* font : app_->combatFonts)
        EXPECT_NE(font, nullptr);
    // The world fonts are Arial 13, 12, 11 and 10 in bold: the bold face, hard-edged (not the antialiased one).
    const int sizes[4] = {13, 12, 11, 10};
    for (int i = 0; i < 4; ++i) {
        V3DFONT* bold = V3D_FindOpenFont("Arial Bold", sizes[i], 0);
        EXPECT_EQ(bold, app_->worldFonts[i]) << sizes[i];
        EXPECT_EQ(V3D_FindOpenFont("Arial", sizes[i], 1), nullptr) << sizes[i];
        if (bold)
            V3D_ReleaseFont(bold);  // the count the look-up raised
    }
    // 28 commands over 23 handlers; the five destroy commands share one.
    EXPECT_EQ(g_handlerQueries, 28);
    g_calls.clear();
    for (const char* command : {"show", "trail_destroy", "swarm_destroy", "facefx", "missing"})
        V3D_RunNoteCommand(command, 0, 0, 0, 0, nullptr);
    EXPECT_EQ(g_calls,
              (std::vector<std::string>{"note:show", "note:effect_destroy", "note:effect_destroy", "note:other"}));

    // The second entry: sky, terrain, scrub, fonts and the commands stay; trees and clutter load again.
    V3DFONT* font = app_->worldFonts[0];
    g_calls.clear();
    LoadWorld(app_);
    EXPECT_EQ(g_handlerQueries, 28);
    EXPECT_EQ(app_->worldFonts[0], font);
    for (const char* step : {"status:Loading Sky...", "status:Loading Terrain...", "status:Loading Scrub..."})
        EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), std::string(step)), 0) << step;
    for (const char* step : {"trees:70", "status:Loading Clutter...", "log:Done..."})
        EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), std::string(step)), 1) << step;
    app_->sky = app_->terrain = app_->scrub = nullptr;
    V3D_ShutdownNoteCommands();
}

// The asset cache's entries in the world load: the loading screen opens in its step mode, the cache's start-up load
// runs once a run after the loader thread's step (its log lines in order, a presented frame per step or status),
// and the cache goes at shutdown.
TEST_F(WorldLoadingTest, AssetCacheLoadsOnceBehindTheLoaderThreadStep) {
    RegisterAssetHooks();
    LoadWorld(app_);
    std::vector<std::string> logged;
    for (const std::string& call : g_calls)
        if (call.rfind("log:Load", 0) == 0)
            logged.push_back(call);
    const std::vector<std::string> order = {"log:Loading Thumbnails...",  "log:Loading Material pack...",
                                            "log:Loading actors DB...",   "log:Loading objects DB...",
                                            "log:Loading player models...", "log:Loading ground model..."};
    for (size_t i = 0; i < order.size(); ++i) {
        ASSERT_LT(i, logged.size());
        EXPECT_EQ(logged[i], order[i]);
    }
    ASSERT_NE(Resource::Existing(), nullptr);
    EXPECT_TRUE(Resource::Existing()->loaded);
    LoadingScreen* screen = LoadingScreen::Existing();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->totalSteps, 20);
    // The cache's three steps and seven status lines, then the world's closing status (its other lines belong to
    // owners this test leaves out): a null status hides the text, keeps the bar and counts a step.
    EXPECT_EQ(screen->step, 3 + 7 + 1);
    EXPECT_EQ(screen->showText, 0);
    g_calls.clear();
    LoadWorld(app_);
    EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), std::string("log:Loading actors DB...")), 0);
    World().freeThumbnails();
    World().deleteAssetCache();
    EXPECT_EQ(Resource::Existing(), nullptr);
    FreeEmotes(app_);  // loaded by the cache, freed by the shell's shutdown
}

TEST(DoubleClickTest, GuiTakesTheIntervalTheSystemKept) {
    struct Row {
        float asked, kept;
    };
    // The window layer keeps 1 ms to 5 s.
    const Row rows[] = {{0.3f, 0.3f}, {0.0f, 0.001f}, {12.0f, 5.0f}, {0.5f, 0.5f}};
    for (const Row& row : rows) {
        SetDoubleClickSeconds(row.asked);
        EXPECT_FLOAT_EQ(Desktop::GetDoubleClickSeconds(), row.kept) << row.asked;
        EXPECT_EQ(wnd::GetDoubleClickTime(), static_cast<uint32_t>(row.kept * 1000.0f + 0.5f)) << row.asked;
    }
}

}  // namespace
