// scripted_server --demo: the demo game service on loopback (the login service on the demo port unless --port
// names another, the game server on the next) until it is stopped (SIGINT or SIGTERM).
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

#include "tools/demo_port.h"
#include "tools/scripted_server/demo_server.h"

namespace {
volatile std::sig_atomic_t g_stop = 0;
void Stop(int) { g_stop = 1; }
}  // namespace

int main(int argc, char** argv) {
    // Without --port the demo listens where the settings file the build writes sends the client.
    zxtest::DemoOptions options;
    options.port = zxtest::kDemoPort;
    std::string error;
    if (!zxtest::ParseDemoArguments(argc, argv, &options, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    zxtest::DemoServer server(options);
    if (!server.Listen()) {
        std::fprintf(stderr, "scripted_server: cannot listen on 127.0.0.1:%u\n", unsigned(options.port));
        return 1;
    }
    std::signal(SIGINT, Stop);
    std::signal(SIGTERM, Stop);
    std::printf("demo: login service on 127.0.0.1:%u, game server on 127.0.0.1:%u, pages on 127.0.0.1:%u, voice on "
                "127.0.0.1:%u\n",
                unsigned(server.LoginPort()), unsigned(server.GamePort()), unsigned(server.PagesPort()),
                unsigned(server.VoicePort()));
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    while (!g_stop) {
        server.Poll(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        for (const std::string& e : server.Events())
            std::printf("demo: %s\n", e.c_str());
        if (!server.Events().empty())
            std::fflush(stdout);
        server.Events().clear();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return 0;
}
