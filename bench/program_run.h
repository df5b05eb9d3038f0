// What the benchmarks that run the whole program share: a fresh folder with the sample data archive, the run's
// settings files, the clocks, and one run of the program as a forked child against the demo service whose plain
// result comes back through a pipe (the demo's output drained meanwhile, so that it never waits on a full pipe).
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "app/tests/demo_peer.h"
#include "platform/os/temp_dir.h"
#include "tools/sample_data/sample_archive.h"

namespace programrun {

inline double Seconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Makes the temporary folder the working folder, with the program's runtime, configuration and data folders inside
// it and the sample data archive, skin and graphics presets ("Config\vdefaults.ini") written there, as an
// installation has them. False (with a line on standard error) when that fails.
inline bool EnterProgramFolder(const os::TempDir& dir) {
    if (dir.path().empty() || chdir(dir.path().c_str()) != 0) {
        std::fprintf(stderr, "no folder to run in\n");
        return false;
    }
    for (const char* sub : {"run", "config", "data"}) {
        mkdir(sub, 0700);
        const char* variable = sub[0] == 'r' ? "XDG_RUNTIME_DIR" : sub[0] == 'c' ? "XDG_CONFIG_HOME" : "XDG_DATA_HOME";
        setenv(variable, (dir.path() + "/" + sub).c_str(), 1);
    }
    if (!sample_data::WriteSampleArchive(sample_data::SourceFilesFolder(), "data.yfs", {}, true) ||
        !sample_data::WriteSkinLayout(".")) {
        std::fprintf(stderr, "the sample archive was not written\n");
        return false;
    }
    mkdir("Config", 0755);
    std::ifstream from(std::string(sample_data::SourceFilesFolder()) + "/../config/vdefaults.ini", std::ios::binary);
    std::ofstream to("Config/vdefaults.ini", std::ios::binary | std::ios::trunc);
    to << from.rdbuf();
    if (!from || !to.flush()) {
        std::fprintf(stderr, "the graphics presets were not written\n");
        return false;
    }
    return true;
}

// The run's settings: the demo's login port, the log level and the window size, nothing else (a first start), and
// the video settings' lines in PROGRAM_RUN_VIDEO (keys separated by ';', "SHADOWS=TRUE;GLARE=TRUE"), for trying a
// bench with other settings.
inline bool WriteSettings(unsigned port, int width, int height) {
    mkdir("Settings", 0755);
    std::ofstream game("Settings/Zentrix.ini", std::ios::binary | std::ios::trunc);
    game << "[GAME]\r\nLOGLEVEL=5\r\n[LOGIN]\r\nSERVER=127.0.0.1\r\nPORT=" << port << "\r\n";
    std::ofstream video("Settings/video.ini", std::ios::binary | std::ios::trunc);
    video << "RESOLUTION=" << width << "x" << height << "\r\n";
    if (const char* extra = std::getenv("PROGRAM_RUN_VIDEO")) {
        for (const char* c = extra; *c; ++c)
            video << (*c == ';' ? std::string("\r\n") : std::string(1, *c));
        video << "\r\n";
    }
    return bool(game.flush()) && bool(video.flush());
}

// One run: the demo started (with the extra argument pair when given) and the settings written, then the child
// forked, which runs child(resultFd) and must write one Result there and end. Result is plain data with a `failure`
// text array; a run that sent nothing within `seconds` is killed and fails.
template <class Result, class Child>
Result RunForked(const char* server, const char* extraName, const char* extraValue, int width, int height, int seconds,
                 Child child) {
    Result failed{};
    programtest::DemoPeer peer;
    if (!peer.Start(server, extraName, extraValue)) {
        std::snprintf(failed.failure, sizeof failed.failure, "the demo named no port");
        return failed;
    }
    if (!WriteSettings(peer.loginPort, width, height)) {
        peer.Stop();
        std::snprintf(failed.failure, sizeof failed.failure, "the settings were not written");
        return failed;
    }
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        peer.Stop();
        std::snprintf(failed.failure, sizeof failed.failure, "no pipe");
        return failed;
    }
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        child(pipeFds[1]);
        _exit(0);
    }
    close(pipeFds[1]);
    Result result{};
    bool got = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (pid > 0 && !got && std::chrono::steady_clock::now() < until) {
        pollfd p{pipeFds[0], POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
            got = read(pipeFds[0], &result, sizeof result) == ssize_t(sizeof result);
            if (!got)
                break;  // the child ended without a result
        }
        peer.output.Read(0);
        peer.output.lines.clear();
    }
    close(pipeFds[0]);
    if (pid > 0) {
        int status = 0;
        if (!got)
            kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    peer.Stop();
    if (!got) {
        std::snprintf(failed.failure, sizeof failed.failure, "no result (the program crashed or hung)");
        return failed;
    }
    return result;
}

// In the forked child: the program's log goes to /dev/null and the returned stream is the bench's own output.
inline FILE* QuietProgramOutput() {
    std::fflush(stdout);
    FILE* out = nullptr;
    const int fd = dup(STDOUT_FILENO);
    if (fd >= 0)
        out = fdopen(fd, "w");
    if (!out)
        out = stderr;
    if (FILE* quiet = std::freopen("/dev/null", "w", stdout); !quiet)
        std::fprintf(stderr, "the program's log stays on standard output\n");
    return out;
}

}  // namespace programrun
