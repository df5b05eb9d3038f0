// The start-up sequence on the sample data with a scripted machine: its failure table (run in a forked child,
// since a failed start-up ends the process or leaves it half made), the display-mode choices, the render
// textures by pixel-shader version, and the whole program run through WinMain.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_object.h"
#include "app/app_services.h"
#include "app/owner_hooks.h"
#include "app/settings.h"
#include "app/sound_system.h"
#include "app/startup.h"
#include "app/win_main.h"
#include "core/alloc.h"
#include "core/list.h"
#include "core/log.h"
#include "core/noise.h"
#include "platform/gfx/gfx.h"
#include "platform/gfx/record/record_backend.h"
#include "platform/os/debug_output.h"
#include "platform/os/temp_dir.h"
#include "platform/os/time_source.h"
#include "platform/window/headless/headless_window.h"
#include "platform/window/main_window.h"
#include "platform/window/window.h"
#include "platform/window/window_messages.h"
#include "render/v3d_device.h"
#include "render/v3d_font.h"
#include "render/v3d_texture.h"
#include "scene/v3d_scene_system.h"
#include "tools/sample_data/sample_archive.h"

namespace {

constexpr uint32_t kPs20 = 0xFFFF0200u;
constexpr uint32_t kPs30 = 0xFFFF0300u;

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Everything the child prints for the parent's pattern: the message boxes, then the caller's report.
[[noreturn]] void Report(int result, const std::string& extra, int exitCode) {
    for (const wnd::headless::MessageBoxRecord& box : wnd::headless::GetState().messageBoxes)
        std::fprintf(stderr, "box[%s][%s]\n", box.caption.c_str(), box.text.c_str());
    std::fprintf(stderr, "AppInit=%d %s\n", result, extra.c_str());
    std::fflush(stderr);
    _exit(exitCode);
}

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        previous_ = cwd;
        ASSERT_EQ(chdir(dir_.path().c_str()), 0);
        ASSERT_TRUE(wnd::SelectWindowBackend("headless"));
        wnd::headless::ResetState();
        wnd::ResetMainWindowState();
        wnd::MainWindow().lockFolder = dir_.path().c_str();
        gfx::record::Reset();
        setenv("ZENTRIX_GFX", "record", 1);
        setenv("ALSOFT_DRIVERS", "null", 0);
        os::SetTimeSource(&clock_);
        ResetAppServices();
        ResetOwnerHooks();
        ResetShellResources();
        ResetSettingsState();
    }
    void TearDown() override {
        os::SetTimeSource(nullptr);
        unsetenv("ZENTRIX_GFX");
        ASSERT_EQ(chdir(previous_.c_str()), 0);
    }
    void WriteArchive(const std::map<std::string, std::vector<uint8_t>>& extra = {}) {
        ASSERT_TRUE(sample_data::WriteSampleArchive(sample_data::SourceFilesFolder(), "data.yfs", extra));
    }
    void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
    // Runs AppInit in the child; the report lists the boxes, the result and what `describe` adds.
    [[noreturn]] static void RunAppInit(const std::function<std::string()>& describe) {
        AppObject* app = new AppObject;
        SetAppObject(app);
        const uint32_t before = os::TickCount();
        const int result = AppInit(app, nullptr, nullptr, wnd::SW_SHOWNORMAL, "");
        std::string extra = "waited=" + std::to_string(os::TickCount() - before);
        if (describe)
            extra += " " + describe();
        Report(result, extra, 0);
    }

    os::ManualTimeSource clock_;
    os::TempDir dir_{"zx_startup"};
    std::string previous_;
};

// ---- Failure table --------------------------------------------------------------------------------------------

TEST_F(StartupTest, MissingArchiveRetriesAfterASecondThenAsksUntilNo) {
    // No archive at all: one retry after 1000 ms, then the box; No ends the start-up.
    wnd::headless::GetState().messageBoxAnswers = {wnd::IDNO};
    EXPECT_EXIT(RunAppInit(nullptr), ::testing::ExitedWithCode(0),
                "box\\[Zentrix Error\\]\\[Failed to open YFS file: data.yfs\nPossible Fix: Make sure the QXUpdater "
                "is not running,\nand click YES to try again or NO to exit.\\]\nAppInit=0 waited=1000");
    // Yes tries again and shows the box again.
    wnd::headless::GetState().messageBoxAnswers = {wnd::IDYES, wnd::IDNO};
    EXPECT_EXIT(RunAppInit(nullptr), ::testing::ExitedWithCode(0),
                "box\\[Zentrix Error\\]\\[Failed to open YFS file.*\\]\nbox\\[Zentrix Error\\]\\[Failed to open YFS "
                "file.*\\]\nAppInit=0");
}

TEST_F(StartupTest, EngineAndContextFailuresShowTheirBoxesAndReturnZero) {
    WriteArchive();
    struct Row {
        const char* name;
        std::function<void()> script;
        const char* pattern;
    };
    const Row rows[] = {
        {"no adapter", [] { gfx::record::GetMachine().adapters.clear(); },
         "box\\[Error Initialiazing engine\\]\\[V3D_Init Failed: No devices available!\n\\]\nAppInit=0"},
        {"no backend library", [] { gfx::record::GetMachine().libraryMissing = true; },
         "box\\[Error Initialiazing engine\\]\\[V3D_Init Failed: 29\n\\]\nAppInit=0"},
        {"no display modes", [] { gfx::record::GetMachine().adapters[0].modes.clear(); },
         "box\\[Error Initialiazing engine\\]\\[No valid display modes found!\n\\]\nAppInit=0"},
        {"device creation refused", [] { gfx::record::RefuseCalls("CreateDevice", -1); },
         "box\\[Error Creating Context\\]\\[V3D_CreateContext Failed: 7\n\\]\nAppInit=0 .*core=0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        gfx::record::Reset();
        row.script();
        EXPECT_EXIT(RunAppInit([] { return std::string("core=") + (Resources().coreStarted ? "1" : "0"); }),
                    ::testing::ExitedWithCode(0), row.pattern);
    }
}

TEST_F(StartupTest, BrokenInterfaceLibraryEndsTheProcessWithCodeOneAfterLoggingTheError) {
    const std::string broken = "TEXTURE white {\n  FILE Images\\missing.tga\n}\n";
    WriteArchive({{"zentrix.kxm", std::vector<uint8_t>(broken.begin(), broken.end())}});
    EXPECT_EXIT(RunAppInit(nullptr), ::testing::ExitedWithCode(1), "");
    const std::string log = ReadText("Logs/errorlog.txt");
    EXPECT_NE(log.find("zentrix.kxm (line 2): error loading texture"), std::string::npos) << log;
    EXPECT_EQ(log.back(), '\n');
}

TEST_F(StartupTest, MissingLobbyPackInEveryskinEndsTheProcessWithCodeOne) {
    const std::string broken = "}\n";
    WriteArchive({{"Skins\\Default\\grfx_lobby.kxm", std::vector<uint8_t>(broken.begin(), broken.end())}});
    EXPECT_EXIT(RunAppInit(nullptr), ::testing::ExitedWithCode(1), "");
    EXPECT_NE(ReadText("Logs/errorlog.txt").find("grfx_lobby.kxm"), std::string::npos);
}

// Frees engine blocks as the run-time does, telling when one is the first shadow cascade's camera and whether the
// device still exists then.
void FreeWatchingShadowCamera(void* block) {
    if (block && block == V3D_GetShadowCamera(0)) {
        std::fprintf(stderr, "shadow camera freed, device %s\n", V3D_GetDevice() ? "alive" : "gone");
        std::fflush(stderr);
    }
    AppFree(block);
}

TEST_F(StartupTest, AFailedLobbyPackReleasesTheShadowTargetsWhileTheDeviceExists) {
    const std::string broken = "}\n";
    WriteArchive({{"Skins\\Default\\grfx_lobby.kxm", std::vector<uint8_t>(broken.begin(), broken.end())}});
    auto run = [] {
        V3D_FreeHook = FreeWatchingShadowCamera;
        RunAppInit(nullptr);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(1), "shadow camera freed, device alive\n");
}

TEST_F(StartupTest, ConfigurationProgramRunsOnlyAsAPlainNameOfTheWorkingFolder) {
    // The program marks that it ran; the start-up waits for it, so the mark exists when AppInit goes on.
    WriteFile("setup.sh", "#!/bin/sh\necho ran > ran.txt\n");
    ASSERT_EQ(chmod("setup.sh", 0755), 0);
    struct Row {
        const char* value;
        bool runs;
        bool refused;  // not a plain file name: logged and not started
    };
    // A name with shell syntax is only a file name that does not exist: no shell ever sees it.
    const Row rows[] = {{"setup.sh", true, false},
                        {"../setup.sh", false, true},
                        {"./setup.sh", false, true},
                        {"setup.sh; touch x", false, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        unlink("ran.txt");
        const std::string config = std::string("CONFIGEXE=") + row.value + "\r\n";
        WriteArchive({{"appconfig.ini", std::vector<uint8_t>(config.begin(), config.end())}});
        EXPECT_EXIT(RunAppInit(nullptr), ::testing::ExitedWithCode(0), "AppInit=1");
        EXPECT_EQ(access("ran.txt", F_OK) == 0, row.runs);
        EXPECT_NE(access("x", F_OK), 0);
        EXPECT_EQ(ReadText("Logs/debug.txt").find("CONFIGEXE is not a plain file name; not run") != std::string::npos,
                  row.refused);
    }
}

TEST_F(StartupTest, SkinNameThatIsNotAFolderNameLoadsTheDefaultSkin) {
    WriteArchive();
    // A folder the name would reach, holding a pack that does not parse.
    ASSERT_EQ(mkdir("Skins", 0755), 0);
    ASSERT_EQ(mkdir("evil", 0755), 0);
    WriteFile("evil/grfx_lobby.kxm", "}\n");
    ASSERT_EQ(mkdir("Settings", 0755), 0);
    for (const char* skin : {"..\\evil", "../evil", ""}) {
        SCOPED_TRACE(skin);
        WriteFile("Settings/Zentrix.ini", std::string("[GAME]\r\nLOGLEVEL=2\r\nSKIN=") + skin + "\r\n");
        EXPECT_EXIT(RunAppInit([] { return std::string("skin=") + g_userSettings.skinName; }),
                    ::testing::ExitedWithCode(0), "AppInit=1 .*skin=");
        EXPECT_EQ(ReadText("Logs/debug.txt").find("Error loading material file"), std::string::npos);
    }
}

// ---- Display mode, windowed limits, render textures -----------------------------------------------------------

TEST_F(StartupTest, DefaultAdapterIsTheFirstWithAWideDesktop) {
    struct Row {
        std::vector<uint32_t> desktops;
        int expected;
    };
    const Row rows[] = {{{800, 1280}, 1}, {{800, 1000}, 0}, {{1024, 1600}, 0}};
    for (const Row& row : rows) {
        gfx::record::Reset();
        gfx::SelectBackend("record");
        std::vector<gfx::record::AdapterSpec>& adapters = gfx::record::GetMachine().adapters;
        adapters.clear();
        for (uint32_t width : row.desktops) {
            adapters.push_back(gfx::record::MakeAdapter(0x10de, 0x1234, "card", 0xFFFE0300u, kPs30));
            adapters.back().desktop.width = width;
        }
        ASSERT_EQ(V3D_Init(), 0);
        V3DADAPTER* chosen = PickDefaultAdapter();
        ASSERT_NE(chosen, nullptr);
        EXPECT_EQ(chosen->ordinal, row.expected) << row.desktops[0] << "," << row.desktops[1];
        V3D_Shutdown();
    }
}

std::string DescribeVideo() {
    const VideoSettings& v = g_videoSettings;
    const V3DTEXTURE* splash = GetAppObject() ? GetAppObject()->splashImage : nullptr;
    std::string s =
        "splash=" +
        (splash ? std::to_string(splash->width) + "x" + std::to_string(splash->height) : std::string("none")) +
        " mode=" + std::to_string(v.width) + "x" + std::to_string(v.height) + " aa=" + std::to_string(v.antialias) +
        " pos=" + std::to_string(v.windowX) + "," + std::to_string(v.windowY) +
        " textures=" + std::to_string(Resources().renderTextureCount);
    for (int i = 0; i < Resources().renderTextureCount; ++i) {
        const V3DTEXTURE* t = Resources().renderTextures[i];
        s += " " + std::to_string(t ? t->width : -1) + "x" + std::to_string(t ? t->height : -1) + ":" +
             std::to_string(t && t->format ? t->format->code : 0);
    }
    return s;
}

TEST_F(StartupTest, VideoSettingsAreCheckedAgainstTheAdapterAndTheScreen) {
    WriteArchive();
    ASSERT_EQ(mkdir("Settings", 0755), 0);
    struct Row {
        const char* name;
        const char* videoIni;
        int virtualWidth;
        const char* pattern;
    };
    const Row rows[] = {
        // 1280 x 1024 is not among the adapter's modes: the desktop (1024 x 768) with antialiasing off.
        {"unlisted resolution", "RESOLUTION=1280x1024\r\nANTIALIAS=TRUE\r\nFULLSCREEN=TRUE\r\n", 0,
         "AppInit=1 .*mode=1024x768 aa=0 "},
        // A listed resolution with antialiasing keeps it on (level min(2, qualities)).
        {"listed resolution", "RESOLUTION=800x600\r\nANTIALIAS=TRUE\r\nFULLSCREEN=TRUE\r\n", 0,
         "AppInit=1 .*mode=800x600 aa=1 "},
        // Windowed: a position past the virtual screen minus the window is dropped; one inside is kept.
        {"position past the screen", "RESOLUTION=800x600\r\nPOSITION=300x200\r\nFULLSCREEN=FALSE\r\n", 1024,
         "AppInit=1 .*mode=800x600 aa=0 pos=-1,-1 "},
        {"position inside a wide desktop", "RESOLUTION=800x600\r\nPOSITION=300x100\r\nFULLSCREEN=FALSE\r\n", 2048,
         "AppInit=1 .*mode=800x600 aa=0 pos=300,100 "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WriteFile("Settings/video.ini", row.videoIni);
        wnd::headless::GetState().screenWidth = 1024;
        wnd::headless::GetState().screenHeight = 768;
        wnd::SetVirtualScreenSizeOverride(row.virtualWidth, row.virtualWidth ? 768 : 0);
        EXPECT_EXIT(RunAppInit(DescribeVideo), ::testing::ExitedWithCode(0), row.pattern);
    }
    wnd::SetVirtualScreenSizeOverride(0, 0);
}

// A software rasteriser (GL_RENDERER naming llvmpipe, softpipe or swrast) starts with anisotropic filtering off,
// a graphics card with it on at level 2; what the player wrote in the video settings holds on either.
TEST_F(StartupTest, AnisotropicFilteringDefaultsOffOnSoftwareRasterisers) {
    WriteArchive();
    ASSERT_EQ(mkdir("Settings", 0755), 0);
    struct Row {
        const char* renderer;
        const char* videoIni;
        const char* pattern;
    };
    const Row rows[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", "", "AppInit=1 .*aniso=0 stage0=1\n"},
        {"softpipe", "", "AppInit=1 .*aniso=0 stage0=1\n"},
        {"Mesa DRI SWRAST", "", "AppInit=1 .*aniso=0 stage0=1\n"},
        {"GeForce GTX 1060/PCIe/SSE2", "", "AppInit=1 .*aniso=1 stage0=2\n"},
        {"llvmpipe (LLVM 15.0.6, 256 bits)", "ANISOTROPICFILTERING=TRUE\r\nANISOTROPY=4\r\n",
         "AppInit=1 .*aniso=1 stage0=4\n"},
        {"GeForce GTX 1060/PCIe/SSE2", "ANISOTROPICFILTERING=FALSE\r\n", "AppInit=1 .*aniso=0 stage0=1\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.renderer) + " [" + row.videoIni + "]");
        gfx::record::Reset();
        gfx::AdapterIdentifier& identifier = gfx::record::GetMachine().adapters.at(0).identifier;
        std::snprintf(identifier.description, sizeof identifier.description, "%s", row.renderer);
        WriteFile("Settings/video.ini", std::string("RESOLUTION=800x600\r\n") + row.videoIni);
        EXPECT_EXIT(RunAppInit([] {
                        return "aniso=" + std::to_string(g_videoSettings.anisotropicFiltering) +
                               " stage0=" + std::to_string(V3D_GetAnisotropy(0)) + "\n";
                    }),
                    ::testing::ExitedWithCode(0), row.pattern);
    }
}

TEST_F(StartupTest, WindowLargerThanTheScreenIsCutToIt) {
    WriteArchive();
    ASSERT_EQ(mkdir("Settings", 0755), 0);
    WriteFile("Settings/video.ini", "RESOLUTION=1024x768\r\nFULLSCREEN=FALSE\r\n");
    wnd::headless::GetState().screenWidth = 800;
    wnd::headless::GetState().screenHeight = 600;
    EXPECT_EXIT(RunAppInit(DescribeVideo), ::testing::ExitedWithCode(0), "AppInit=1 .*mode=800x600 ");
}

// Prepared font pairs ("fonts\\<face>_<size>_a.fnt/.tga") are read from the data archive, not only from a
// separate "fonts.vfc".
TEST_F(StartupTest, EngineFontsAreLookedUpInTheDataArchive) {
    WriteArchive();
    EXPECT_EXIT(RunAppInit([] {
                    return std::string("fontArchive=") +
                           (V3D_GetFontArchive() && V3D_GetFontArchive() == MainArchiveDir ? "data" : "other");
                }),
                ::testing::ExitedWithCode(0), "AppInit=1 .*fontArchive=data");
}

// A "wine.cfg" in the working folder marks the compatibility layer: the texture reuse pool goes off.
TEST_F(StartupTest, CompatibilityLayerSwitchesTexturePoolingOff) {
    WriteArchive();
    const auto pooling = [] { return "pooling=" + std::to_string(V3D_GetTexturePooling()); };
    EXPECT_EXIT(RunAppInit(pooling), ::testing::ExitedWithCode(0), "AppInit=1 .*pooling=1");
    WriteFile("wine.cfg", "");
    EXPECT_EXIT(RunAppInit(pooling), ::testing::ExitedWithCode(0), "AppInit=1 .*pooling=0");
}

TEST_F(StartupTest, RenderTexturesFollowThePixelShaderVersion) {
    WriteArchive();
    ASSERT_EQ(mkdir("Settings", 0755), 0);
    WriteFile("Settings/video.ini", "RESOLUTION=800x600\r\nFULLSCREEN=TRUE\r\n");
    struct Row {
        const char* name;
        uint32_t ps;
        bool withR16F;
        const char* pattern;
    };
    const Row rows[] = {
        {"no pixel shaders", 0, false, "splash=512x512 .*textures=1 800x600:21\n"},
        {"2.0", kPs20, false, "textures=4 800x600:21 400x300:21 200x150:21 200x150:21\n"},
        // 3.0 without R32F: R16F is the first float format available.
        {"3.0 without R32F", kPs30, true,
         "textures=7 800x600:21 400x300:21 200x150:21 200x150:21 400x300:111 400x300:21 800x600:21\n"},
        // 3.0 with none of the float formats but G16R16 (34), the last one asked for.
        {"3.0 with only G16R16", kPs30, false,
         "textures=7 800x600:21 400x300:21 200x150:21 200x150:21 400x300:34 400x300:21 800x600:21\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        gfx::record::Reset();
        gfx::record::AdapterSpec& a = gfx::record::GetMachine().adapters[0];
        a.caps.pixelShaderVersion = row.ps;
        if (row.withR16F)
            a.textureFormats.insert(gfx::FMT_R16F);
        EXPECT_EXIT(RunAppInit(DescribeVideo), ::testing::ExitedWithCode(0), row.pattern);
    }
}

// ---- Shutdown ------------------------------------------------------------------------------------------------

std::vector<std::string> g_shutdownCalls;

// The shutdown's own complaint about the loader, from the debug channel.
void NoteLoaderLine(const char* text, void*) {
    if (std::string(text).find("Loader thread did not stop") != std::string::npos)
        g_shutdownCalls.push_back("logged");
}

TEST_F(StartupTest, LoaderThatDoesNotStopIsLeftWithWhatItUses) {
    struct Row {
        bool ends;
        std::vector<std::string> calls;
    };
    const Row rows[] = {
        {true, {"stop", "join5000", "deleteManager", "deleteCache", "freeTerrain"}},
        // A loader still running after 5 s is neither killed nor robbed of the manager, cache and terrain.
        {false, {"stop", "join5000", "logged"}},
    };
    const int previousLevel = LogGetLevel();
    LogSetLevel(2);
    os::SetDebugSink(NoteLoaderLine, nullptr);
    for (const Row& row : rows) {
        g_shutdownCalls.clear();
        ResetOwnerHooks();
        World().requestLoaderStop = [] { g_shutdownCalls.push_back("stop"); };
        // A hung loader takes the whole bound, on the stepped clock.
        World().joinLoaderThread = row.ends ? +[](uint32_t ms) {
            g_shutdownCalls.push_back("join" + std::to_string(ms));
            return true;
        }
                                            : +[](uint32_t ms) {
                                                  g_shutdownCalls.push_back("join" + std::to_string(ms));
                                                  os::Sleep(ms);
                                                  return false;
                                              };
        World().deleteResourceManager = [] { g_shutdownCalls.push_back("deleteManager"); };
        World().deleteAssetCache = [] { g_shutdownCalls.push_back("deleteCache"); };
        World().freeTerrainObjects = [] { g_shutdownCalls.push_back("freeTerrain"); };
        AppObject app;
        Shell().appShutdown = nullptr;  // the destructor must not run it a second time
        AppShutdown(&app);
        EXPECT_EQ(g_shutdownCalls, row.calls) << row.ends;
    }
    os::SetDebugSink(nullptr, nullptr);
    LogSetLevel(previousLevel);
}

// ---- The whole program ------------------------------------------------------------------------------------------

int g_frames = 0;
std::string g_sound;

TEST_F(StartupTest, WinMainRunsFramesInTheLobbyAndShutsDownInOrderOnACloseRequest) {
    WriteArchive();
    ASSERT_EQ(mkdir("Settings", 0755), 0);
    WriteFile("Settings/Zentrix.ini", "[GAME]\r\nLOGLEVEL=2\r\n");
    auto child = [] {
        InstallStartupEntries();
        // Three frames, then the close request a SIGTERM would make.
        SetFrameTestStep([] {
            // The sound groups and programs of the sample data are loaded: five groups, a program that starts.
            if (++g_frames == 1)
                g_sound = std::to_string(AppSound().ChannelGroupCount()) +
                          (AppSound().PlayProgram("lobby_button", 1.0f) != 0 ? "+" : "-");
            if (g_frames == 3)
                wnd::RaiseCloseRequestSignal();
        });
        const int result = WinMain(nullptr, nullptr, "", wnd::SW_SHOWNORMAL);
        std::string extra = "frames=" + std::to_string(g_frames);
        int presents = 0;
        for (const std::string& call : gfx::record::LogTexts({"Present"}))
            presents += call.rfind("Present", 0) == 0 ? 1 : 0;
        extra += " presents=" + std::to_string(presents);
        extra += " folders=" + std::to_string(access("Logs", F_OK) == 0) +
                 std::to_string(access("Screenshots", F_OK) == 0) + std::to_string(access("Settings/User", F_OK) == 0);
        extra += " live=" + std::to_string(gfx::record::LiveObjects());
        extra += " sound=" + g_sound;
        const double point[3] = {0.37, 1.61, 2.29};
        extra += " noise=" + std::to_string(V3D_Noise3(point) != 0.0);
        Report(result, extra, 0);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0),
                "AppInit=0 .*frames=3 presents=3 folders=111 live=0 sound=5\\+ noise=1\n");
    const std::string log = ReadText("Logs/debug.txt");
    // The start-up and the shutdown, in order.
    const char* lines[] = {"Steam 0",
                           "Destroying textures...",
                           "Shuting down terrain objects...",
                           "Shuting down scene...",
                           "Shuting down flash...",
                           "Shuting down web...",
                           "Shuting down AudioMgr...",
                           "Shuting down FaceBook...",
                           "Shuting down Steam...",
                           "Shuting down GUI...",
                           "Shuting down engine..."};
    size_t at = 0;
    for (const char* line : lines) {
        const size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << "\n" << log;
        at = found;
    }
    // Nothing is logged after the engine core is down.
    EXPECT_EQ(log.find('\n', log.find("Shuting down engine...")), log.size() - 1);
}

}  // namespace
