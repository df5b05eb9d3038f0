// The options window in the whole client (WinMain in a forked child in a real X window on a virtual display of its
// own, OpenGL on Mesa, OpenAL's null output) against the demo, played through the X server's input injection, with
// scripted hardware figures: the options key (F10) opens "Options"; the wheel over Actor Distance brings it to 60,
// sends 2400 60 100 and shortens the standing character's draw distance; Profanity Filter unticked sends
// "/profanityfilter 0"; Optimal picks High from the sample "Config/vdefaults.ini", and the world follows it (draw
// distance, terrain detail, texture streaming range, object shadows); on the Keymap tab a double click on Jump and Shift+F bind Jump to Shift+F; OK writes
// video.ini, Zentrix.ini and keymap.ini. A second run shows those values, and Cancel after a change puts the files'
// values back.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_object.h"
#include "app/login_flow.h"
#include "app/settings.h"
#include "app/tests/demo_peer.h"
#include "app/tests/demo_run.h"
#include "app/tests/program_chat.h"
#include "app/tests/program_screens.h"
#include "app/tests/program_steps.h"
#include "game/entities/game_world.h"
#include "environment/v3d_terrain.h"
#include "game/entities/actor.h"
#include "gui/glyph.h"
#include "gui/widgets/button.h"
#include "gui/widgets/check_box.h"
#include "gui/widgets/combo_box.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/message_box.h"
#include "gui/widgets/scroll_bar.h"
#include "gui/widgets/string.h"
#include "gui/widgets/tree_view.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/game_window.h"
#include "platform/os/hardware_figures.h"
#include "platform/gfx/gfx_types.h"
#include "render/v3d_device.h"
#include "scene/v3d_object.h"
#include "scene/v3d_scene.h"
#include "scene/v3d_texture_stream.h"
#include "tools/sample_data/sample_archive.h"
#include "tools/scripted_server/demo_server.h"
#include "ui/lobby/graphics_presets.h"
#include "ui/lobby/options_wnd.h"
#include "ui/ui_manager.h"

// Last: Xlib's macros (None, True, Status...) would clash with names of the headers above.
#include "app/tests/program_x.h"

namespace {

using namespace programtest;

constexpr int kRunSeconds = 150;
constexpr int32_t kJumpRow = 9 + 404;  // the Keymap page's row of action 9 (Jump)
constexpr uint32_t kProfanityBit = 1u << 22;
constexpr const char* kRestartQuestion = "At least one option requires a restart to take effect.";

DemoPeer g_peer;
DemoOutput& g_demo = g_peer.output;

struct Run : StepRun {
    int frames = 0;
    int Wait() { return ++frames; }
};
Run g_run;

// A machine that meets HIGH but not VERYHIGH of the sample presets: 6 GB, four processors at 3 GHz.
os::FakeHardwareFigures g_machine;

void Note(const std::string& what) {
    g_run.notes.push_back(what);
}

// The standing character's squared draw distance, which follows Actor Distance (0 without it).
constexpr UID kWardenUid{700, 0xA0000001u};
float g_wardenAt60 = 0;
float WardenDrawDistance() {
    GameWorld* world = TheGameWorld();
    Actor* warden = world ? world->FindCharacter(kWardenUid) : nullptr;
    return warden && warden->sceneObject ? V3D_GetObjectVisibleDistance(warden->sceneObject) : 0.0f;
}
// What the world shows after the High preset: the Warden drawn (80 / 60)^2 as far in squares as at 60, the terrain's
// high detail, the high texture streaming range and the scene's object shadows (on a device that has them).
bool WorldFollowsHigh() {
    GameWorld* world = TheGameWorld();
    AppObject* app = GetAppObject();
    if (!world || !world->scene || !app || !app->terrain || g_wardenAt60 <= 0)
        return false;
    const float ratio = WardenDrawDistance() / g_wardenAt60;
    const bool shadows = V3D_GetPixelShaderVersion() < gfx::PixelShaderVersion(2, 0) || V3D_GetSceneShadowMaps(world->scene);
    return std::fabs(ratio - 16.0f / 9.0f) < 0.01f &&
           V3D_GetTerrainDetailFactor(static_cast<V3DTERRAIN*>(app->terrain)) == 1.75f &&
           V3D_GetTextureStreamDistance() == 5000.0f && shadows;
}

// The control right after the String of that text on a page (a slider or a combo box).
Glyph* AfterLabel(int page, const char* text) {
    Glyph* p = Options() ? Options()->Page(page) : nullptr;
    for (int32_t i = 0, n = p ? Glyph::GetChildCount(p) : 0; i + 1 < n; ++i)
        if (GlyphText(Glyph::GetChild(p, i)) == text)
            return Glyph::GetChild(p, i + 1);
    return nullptr;
}
Glyph* ActorSlider() {
    return AfterLabel(0, "Actor Distance:");
}
int32_t OverallRow() {
    Glyph* overall = Options() ? Options()->Control(OptionsWnd::kOverallId) : nullptr;
    return overall ? ListBox::GetSelectedIndex(Combobox::GetListBox(overall)) : -2;
}
Glyph* JumpRow() {
    Glyph* page = Options() ? Options()->Page(OptionsWnd::kKeymapTab) : nullptr;
    return page ? Glyph::FindChildById(page, kJumpRow) : nullptr;
}
// The key text of the Jump row as the page shows it.
std::string JumpKeyText() {
    std::vector<std::string> texts;
    CollectTexts(JumpRow() ? TreeNode::GetLabel(JumpRow()) : nullptr, &texts);
    return texts.empty() ? "" : texts.back();
}
bool JumpRowShown() {
    Glyph* row = JumpRow();
    Glyph* label = row ? TreeNode::GetLabel(row) : nullptr;
    return label && Glyph::IsVisible(label) && label->width > 0;
}

// The restart question's box on the desktop, if one is shown.
Glyph* RestartBox() {
    Glyph* desktop = Resources().desktop;
    for (int32_t i = 0, n = Glyph::GetChildCount(desktop); i < n; ++i) {
        Glyph* box = Glyph::GetChild(desktop, i);
        std::vector<std::string> texts;
        CollectTexts(box, &texts);
        for (const std::string& t : texts)
            if (t.rfind(kRestartQuestion, 0) == 0 && Glyph::IsVisible(box))
                return box;
    }
    return nullptr;
}

void XPointAtGlyph(const Glyph* g) {
    XPointAt(g->absX + g->width / 2, g->absY + g->height / 2, false);
}
void XButton(int button) {
    XTestFakeButtonEvent(XInput(), unsigned(button), True, CurrentTime);
    XTestFakeButtonEvent(XInput(), unsigned(button), False, CurrentTime);
    XFlush(XInput());
}

std::string Diagnosis() {
    OptionsWnd* w = Options();
    char text[400];
    std::snprintf(text, sizeof text,
                  " state %d options %s tab %d actor %d profanity %d overall %d jump '%s' vram %llu MB restart box %d "
                  "last demo '%s'",
                  int(LoginFlow().gameState), w ? "shown" : "none", w ? w->CurrentTab() : -1,
                  ActorSlider() ? ScrollBar::GetValue(ActorSlider()) : -1,
                  Profanity() ? CheckBox::IsChecked(Profanity()) : -1, OverallRow(), JumpKeyText().c_str(),
                  static_cast<unsigned long long>(QueryAdapterRam() >> 20), RestartBox() != nullptr,
                  g_demo.LastLine().c_str());
    return text;
}

void Frame() {
    g_demo.Read(0);
    g_run.Advance([] { return Diagnosis(); });
}

// Into the world, the keyboard given to the window, and the options key pressed once the view has stood.
std::vector<Step> IntoTheOptions() {
    std::vector<Step> road;
    XFocusedInTheWorld(
        &road, [] { return g_demo.Saw("scene done") && InTheWorld(); }, [] { XPress(XK_F10); });
    road.push_back({"the options window",
                    [] { return Options() && Shows("Options") && Options()->CurrentTab() == 0 && ActorSlider(); },
                    [] {
                        Note("Options");
                        XPointAtGlyph(ActorSlider());
                        g_run.frames = 0;
                    }});
    return road;
}

// The Keymap page, with the Movement category open so that the Jump row shows.
void ToTheJumpRow(std::vector<Step>* road) {
    road->push_back({"the Keymap page",
                     [] { return Options()->CurrentTab() == OptionsWnd::kKeymapTab && JumpRow(); },
                     [] {
                         // A closed category opens with a click on it.
                         if (!JumpRowShown())
                             XClick(TreeNode::GetLabel(TreeNode::GetParentNode(JumpRow())));
                         g_run.frames = 0;
                     }});
}

// The first run: every change, then OK and No to the restart question.
std::vector<Step> FirstRoad() {
    std::vector<Step> road = IntoTheOptions();
    // The wheel moves the slider four steps a notch (up lowers it); one notch a few frames.
    road.push_back({"Actor Distance at 60",
                    [] {
                        const int32_t v = ScrollBar::GetValue(ActorSlider());
                        if (v == 60)
                            return true;
                        if (g_run.Wait() % 3 == 0)
                            XButton(v > 60 ? 4 : 5);
                        return false;
                    },
                    [] {}});
    road.push_back({"2400 sent", [] {
                        const float d = WardenDrawDistance();
                        return g_demo.Saw("options 2400 60 100") && d > 0 && d < 1e37f;
                    },
                    [] {
                        Note("2400 60 100");
                        g_wardenAt60 = WardenDrawDistance();
                        XClick(Options()->Tab(3));
                    }});
    road.push_back({"the General page", [] { return Options()->CurrentTab() == 3 && Profanity(); },
                    [] {
                        Note(std::string("filter ") + (CheckBox::IsChecked(Profanity()) ? "on" : "off"));
                        XClick(Profanity());
                    }});
    road.push_back({"the filter off",
                    [] {
                        return !CheckBox::IsChecked(Profanity()) && !(g_settingsWordA & kProfanityBit) &&
                               g_demo.Saw("command /profanityfilter 0");
                    },
                    [] {
                        Note("/profanityfilter 0");
                        XClick(Options()->Tab(0));
                    }});
    road.push_back({"the Graphics page", [] { return Options()->CurrentTab() == 0; },
                    [] { XClick(Options()->Control(OptionsWnd::kOptimalId)); }});
    road.push_back({"High",
                    [] {
                        return OverallRow() == kPresetHigh && g_videoSettings.overallSetting == kPresetHigh &&
                               ScrollBar::GetValue(ActorSlider()) == 80;
                    },
                    [] { Note("Optimal: High"); }});
    road.push_back({"the world follows High", WorldFollowsHigh,
                    [] {
                        Note("the world at High");
                        XClick(Options()->Tab(OptionsWnd::kKeymapTab));
                    }});
    ToTheJumpRow(&road);
    road.push_back({"Jump shown", [] { return JumpRowShown() && g_run.Wait() > 3; },
                    [] {
                        Note("Jump " + JumpKeyText());
                        const Glyph* label = TreeNode::GetLabel(JumpRow());
                        XPointAt(label->absX + 20, label->absY + label->height / 2, false);
                        XButton(1);
                        XButton(1);
                    }});
    road.push_back({"Press New Key", [] { return Shows("Press New Key"); },
                    [] {
                        XKey(XK_Shift_L, true);
                        g_run.frames = 0;
                    }});
    // Shift alone keeps the editor waiting; F while it is held is the key. Each goes in a frame of its own, as the
    // modifiers are read from the keyboard's state when the key comes.
    road.push_back({"Shift held", [] { return g_run.Wait() > 3 && Shows("Press New Key"); },
                    [] {
                        XPress(XK_f);
                        g_run.frames = 0;
                    }});
    road.push_back({"F pressed", [] { return g_run.Wait() > 3; }, [] { XKey(XK_Shift_L, false); }});
    road.push_back({"Jump on Shift+F", [] { return JumpKeyText() == "Shift+F" && Shows("Double-Click To Edit Key"); },
                    [] {
                        Note("Jump Shift+F");
                        XClick(Options()->Control(OptionsWnd::kOkId));
                    }});
    road.push_back({"the restart question", [] { return !Options() && RestartBox(); },
                    [] { XClick(Glyph::FindChildById(RestartBox(), MB_NO)); }});
    road.push_back({"answered", [] { return !RestartBox(); },
                    [] {
                        Note("OK");
                        g_run.Close("");
                    }});
    return road;
}

// The second run: the saved values shown; a change, then Cancel, and the values read back.
std::vector<Step> SecondRoad() {
    std::vector<Step> road = IntoTheOptions();
    road.push_back({"the saved values", [] { return OverallRow() >= 0; },
                    [] {
                        Note("overall " + std::to_string(OverallRow()) + ", actor " +
                             std::to_string(ScrollBar::GetValue(ActorSlider())));
                        XClick(Options()->Tab(3));
                    }});
    road.push_back({"the General page", [] { return Options()->CurrentTab() == 3 && Profanity(); },
                    [] {
                        Note(std::string("filter ") + (CheckBox::IsChecked(Profanity()) ? "on" : "off"));
                        XClick(Profanity());
                    }});
    road.push_back({"the filter on",
                    [] { return CheckBox::IsChecked(Profanity()) && g_demo.Saw("command /profanityfilter 1"); },
                    [] { XClick(Options()->Tab(OptionsWnd::kKeymapTab)); }});
    ToTheJumpRow(&road);
    road.push_back({"Jump shown", [] { return JumpRowShown() && g_run.Wait() > 3; },
                    [] {
                        Note("Jump " + JumpKeyText());
                        XClick(Options()->Control(OptionsWnd::kCancelId));
                    }});
    road.push_back({"cancelled", [] { return !Options() && !(g_settingsWordA & kProfanityBit); },
                    [] {
                        XPress(XK_F10);
                    }});
    road.push_back({"shown again", [] { return Options() != nullptr; },
                    [] { XClick(Options()->Tab(3)); }});
    road.push_back({"the filter read back", [] { return Options()->CurrentTab() == 3 && Profanity(); },
                    [] {
                        Note(std::string("after Cancel filter ") + (CheckBox::IsChecked(Profanity()) ? "on" : "off"));
                        g_run.Close("");
                    }});
    return road;
}

[[noreturn]] void RunClient(const std::string& folder, std::vector<Step> (*road)()) {
    if (!XOpenInput())
        _exit(3);
    g_machine.totalMemory = uint64_t{6144} << 20;
    g_machine.processors = 4;
    g_machine.mhz = 3000;
    os::SetHardwareFigures(&g_machine);
    const int result = RunProgramSteps(g_run, road(), kRunSeconds, folder, Frame, "x11");
    Report(result, g_run, NotesField(g_run) + " " + DemoField(g_demo));
}

std::string FileText(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The value of KEY= in an ini text ("" when absent).
std::string IniValue(const std::string& text, const std::string& key) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.rfind(key + "=", 0) == 0)
            return line.substr(key.size() + 1);
    }
    return "";
}

}  // namespace

#ifdef ZX_XVFB
TEST(OptionsProgramTest, ChangesSavedByOkShownAgainAndPutBackByCancel) {
    ProgramFolder folder("zx_options_program");
    ASSERT_TRUE(folder.Entered());
    const VirtualDisplay display;
    ASSERT_GE(display.Number(), 0) << "Xvfb named no display";
    // One character, so the remembered login goes into the world without a key pressed.
    ASSERT_TRUE(folder.StartDemo(g_peer, "--slots", "1"));
    // The player's filter is on, so unticking it is a change the file keeps.
    ASSERT_TRUE(folder.AddGameSetting("PROFANITYFILTER=TRUE"));
    // The presets the installation carries.
    mkdir("Config", 0755);
    {
        std::ofstream presets("Config/vdefaults.ini", std::ios::binary);
        presets << FileText((std::string(sample_data::SourceFilesFolder()) + "/../config/vdefaults.ini").c_str());
        ASSERT_TRUE(presets.flush());
    }
    ASSERT_EQ(RunProgram({ZX_REMEMBER_LOGIN, "visitor"}, "whatever\n"), 0);
    EXPECT_EXIT(RunClient(folder.path(), FirstRoad), ::testing::ExitedWithCode(0),
                "WinMain=0 failure=\\[\\] notes=\\[Options;2400 60 100;filter on;/profanityfilter 0;Optimal: High;the world at High;Jump Space;"
                "Jump Shift\\+F;OK;\\]");
    // OK wrote the three files.
    const std::string video = FileText("Settings/video.ini");
    EXPECT_EQ(IniValue(video, "OVERALLSETTING"), "HIGH") << video;
    EXPECT_EQ(IniValue(video, "DISTANCE").rfind("80,80,", 0), 0u) << video;
    EXPECT_EQ(IniValue(FileText("Settings/keymap.ini"), "KEYMAP_JUMP"), "Shift+F") << FileText("Settings/keymap.ini");
    EXPECT_EQ(IniValue(FileText("Settings/Zentrix.ini"), "PROFANITYFILTER"), "FALSE");

    EXPECT_EXIT(RunClient(folder.path(), SecondRoad), ::testing::ExitedWithCode(0),
                "WinMain=0 failure=\\[\\] notes=\\[Options;overall 2, actor 80;filter off;Jump Shift\\+F;"
                "after Cancel filter off;\\]");
    // The change Cancel took back reached no file.
    EXPECT_EQ(IniValue(FileText("Settings/Zentrix.ini"), "PROFANITYFILTER"), "FALSE");
    EXPECT_EQ(IniValue(FileText("Settings/video.ini"), "OVERALLSETTING"), "HIGH");
    EXPECT_EQ(IniValue(FileText("Settings/keymap.ini"), "KEYMAP_JUMP"), "Shift+F") << FileText("Settings/keymap.ini");
    EXPECT_TRUE(g_peer.Stop()) << "the demo did not end with 0";
}
#else
TEST(OptionsProgramTest, ChangesSavedByOkShownAgainAndPutBackByCancel) {
    GTEST_SKIP() << "no Xvfb on this machine";
}
#endif
