// The set-up and the ending that the program tests against the demo share: the run's folder with the sample data, the
// demo and the settings that point the program at it; the forked child's run of the whole program; the line it ends
// with, which the test's expectation reads.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/tests/demo_peer.h"
#include "app/tests/program_screens.h"
#include "game/entities/game_world.h"
#include "platform/os/temp_dir.h"
#include "tools/sample_data/sample_archive.h"

namespace programtest {

// The folder a program test runs in: a fresh temporary folder, the current one while this lives. The user's runtime,
// settings and data folders are made inside it (XDG_RUNTIME_DIR, XDG_CONFIG_HOME, XDG_DATA_HOME), so the user's own
// are neither read nor touched and nothing one run stores reaches the next. The previous folder and variables come
// back when it goes.
class ProgramFolder {
public:
    explicit ProgramFolder(const char* tag) : dir_(tag) {
        char cwd[4096];
        if (dir_.path().empty() || !getcwd(cwd, sizeof cwd))
            return;
        previous_ = cwd;
        if (chdir(dir_.path().c_str()) != 0) {
            previous_.clear();
            return;
        }
        for (const auto& [variable, sub] : kUserFolders) {
            if (mkdir(sub, 0700) != 0)
                return;
            const char* value = std::getenv(variable);
            saved_.emplace_back(variable, value ? std::optional<std::string>(value) : std::nullopt);
            setenv(variable, (dir_.path() + "/" + sub).c_str(), 1);
        }
        entered_ = true;
    }
    ~ProgramFolder() {
        for (const auto& [variable, value] : saved_)
            value ? setenv(variable, value->c_str(), 1) : unsetenv(variable);
        if (!previous_.empty() && chdir(previous_.c_str()) != 0)
            ADD_FAILURE() << "could not go back to " << previous_;
    }
    ProgramFolder(const ProgramFolder&) = delete;
    ProgramFolder& operator=(const ProgramFolder&) = delete;

    const std::string& path() const { return dir_.path(); }
    // True when the folder was made and is the current one, with the user's folders inside it.
    bool Entered() const { return entered_; }

    // Writes the sample archive with the world and the skin's layout file here; files of archiveFiles replace or join
    // the archive's.
    ::testing::AssertionResult WriteSampleData(const std::map<std::string, std::vector<uint8_t>>& archiveFiles = {}) {
        if (!Entered())
            return ::testing::AssertionFailure() << "no fresh folder to run in";
        if (!sample_data::WriteSampleArchive(sample_data::SourceFilesFolder(), "data.yfs", archiveFiles, true) ||
            !sample_data::WriteSkinLayout("."))
            return ::testing::AssertionFailure() << "the sample archive was not written";
        return ::testing::AssertionSuccess();
    }
    // Writes the settings that point the program at the login service on 127.0.0.1:port: log level 5, a 640x480
    // window.
    bool WriteSettings(unsigned port) {
        mkdir("Settings", 0755);
        std::ofstream game("Settings/Zentrix.ini", std::ios::binary);
        game << "[GAME]\r\nLOGLEVEL=5\r\n[LOGIN]\r\nSERVER=127.0.0.1\r\nPORT=" << port << "\r\n";
        std::ofstream video("Settings/video.ini", std::ios::binary);
        video << "RESOLUTION=640x480\r\n";
        return bool(game.flush()) && bool(video.flush());
    }
    // Adds a line ("KEY=VALUE") to the [GAME] section of the settings of the current folder (written above, or saved
    // again by the program, whose lines may end in a bare newline): a player's setting as an earlier session kept it.
    static bool AddGameSetting(const char* line) {
        std::ifstream in("Settings/Zentrix.ini", std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t at = text.find("[GAME]");
        const size_t end = at == std::string::npos ? at : text.find('\n', at);
        if (at == std::string::npos)
            text += "\r\n[GAME]\r\n" + std::string(line) + "\r\n";  // a file saved without the section
        else if (end == std::string::npos)
            return false;
        else
            text.insert(end + 1, std::string(line) + "\r\n");
        std::ofstream out("Settings/Zentrix.ini", std::ios::binary | std::ios::trunc);
        out << text;
        return bool(out.flush());
    }
    // Adds a binding ("KEYMAP_<NAME>=<keys>", as the key editor saves it) to the player's saved key map of the current
    // folder, Settings/keymap.ini, which the program reads at its start: a key the player bound in an earlier session.
    static bool AddKeyBinding(const char* line) {
        std::ofstream out("Settings/keymap.ini", std::ios::binary | std::ios::app);
        out << line << "\r\n";
        return bool(out.flush());
    }

    // Writes the sample data, starts the demo (with the extra argument pair, none when extraName is null) and writes
    // the settings that point the program at it. On a failure after the start the demo is stopped again.
    ::testing::AssertionResult StartDemo(DemoPeer& peer, const char* extraName = nullptr,
                                         const char* extraValue = nullptr,
                                         const std::map<std::string, std::vector<uint8_t>>& archiveFiles = {}) {
        if (::testing::AssertionResult written = WriteSampleData(archiveFiles); !written)
            return written;
        if (!peer.Start(ZX_SCRIPTED_SERVER, extraName, extraValue))
            return ::testing::AssertionFailure() << "the demo named no port";
        if (!WriteSettings(peer.loginPort)) {
            peer.Stop();
            return ::testing::AssertionFailure() << "the settings were not written";
        }
        return ::testing::AssertionSuccess();
    }

private:
    static constexpr std::pair<const char*, const char*> kUserFolders[] = {
        {"XDG_RUNTIME_DIR", "run"}, {"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"}};

    os::TempDir dir_;
    std::string previous_;
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
    bool entered_ = false;
};

// The forked child's run of the whole program on SDL's video driver, OpenAL's null output and the graphics backend
// of that name (null: the default): run made afresh with the road's steps and a deadline `seconds` from now, frame
// once per frame. Returns WinMain's result.
template <class RunOfTest>
int RunProgramSteps(RunOfTest& run, std::vector<Step> road, int seconds, const std::string& folder, void (*frame)(),
                    const char* videoDriver = "offscreen", const char* graphics = nullptr) {
    setenv("SDL_VIDEODRIVER", videoDriver, 1);
    setenv("ALSOFT_DRIVERS", "null", 1);
    // Mesa's llvmpipe starts a render thread per core in every program: with the suite's programs running side by
    // side on a busy machine those threads crowd each other out, and a frame takes many times longer. Two per program
    // keep a 640x480 frame quick; a value set outside is kept.
    setenv("LP_NUM_THREADS", "2", 0);
    graphics ? setenv("ZENTRIX_GFX", graphics, 1) : unsetenv("ZENTRIX_GFX");
    run = RunOfTest();
    run.steps = std::move(road);
    run.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    return RunWholeProgram(folder, frame);
}

// The game world's scene; null outside the world.
inline V3DSCENE* WorldScene() {
    GameWorld* world = TheGameWorld();
    return world ? world->scene : nullptr;
}

// "notes=[a;b;]": what the run noted, each ended by ';'.
inline std::string NotesField(const StepRun& run) {
    std::string notes;
    for (const std::string& n : run.notes)
        notes += n + ";";
    return "notes=[" + notes + "]";
}

// "demo=[a,b,]": what the demo saw, each ended by ',', without its reports of the player's position and the
// achievement tab requests (sent whenever the client's achievements window is made, in no fixed place of a run).
inline std::string DemoField(const DemoOutput& demo) {
    std::string events;
    for (const std::string& e : demo.lines)
        if (e.rfind("player at ", 0) != 0 && e.rfind("achievement category ", 0) != 0)
            events += e + ",";
    return "demo=[" + events + "]";
}

// Ends the forked child with the line the test's expectation reads, "WinMain=<result> failure=[<failure>] <fields>",
// on standard error; after a failure the client's last log lines follow it.
[[noreturn]] inline void Report(int result, const StepRun& run, const std::string& fields) {
    std::fprintf(stderr, "WinMain=%d failure=[%s] %s slowest=[%s]\n", result, run.failure.c_str(), fields.c_str(),
                 run.Slowest().c_str());
    if (!run.failure.empty())
        PrintLogTail(40);
    std::fflush(stderr);
    _exit(0);
}

}  // namespace programtest
