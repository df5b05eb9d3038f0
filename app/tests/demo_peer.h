// The demo service as the program tests run it: the built scripted_server --demo in a child process on any free
// port, and the lines of its standard output, which say what it saw of the client.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace programtest {

// Runs a program (the remembered-login tool, the run script's demo rule) with the text on its standard input and waits
// for it; its exit code, or -1.
inline int RunProgram(const std::vector<std::string>& argv, const std::string& input) {
    int in[2];
    if (pipe(in) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        close(in[0]);
        close(in[1]);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(in[0]);
    const bool written = write(in[1], input.data(), input.size()) == ssize_t(input.size());
    close(in[1]);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !written)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Lines read so far from the demo's pipe (without the "demo: " prefix), and the part of a line still coming.
struct DemoOutput {
    int fd = -1;
    std::string partial;
    std::vector<std::string> lines;

    // Takes what the pipe holds now; waits up to timeoutMs for the first byte.
    void Read(int timeoutMs) {
        pollfd p{fd, POLLIN, 0};
        while (poll(&p, 1, timeoutMs) > 0 && (p.revents & POLLIN)) {
            char buffer[4096];
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0)
                return;
            partial.append(buffer, size_t(n));
            for (size_t end; (end = partial.find('\n')) != std::string::npos; partial.erase(0, end + 1)) {
                std::string line = partial.substr(0, end);
                if (line.rfind("demo: ", 0) == 0)
                    lines.push_back(line.substr(6));
            }
            timeoutMs = 0;
        }
    }
    // The last line, or "none".
    std::string LastLine() const { return lines.empty() ? "none" : lines.back(); }
    bool Saw(const std::string& line) const {
        for (const std::string& l : lines)
            if (l == line)
                return true;
        return false;
    }
    // The last "player at x y z heading h", parsed; false when the demo has reported none.
    bool LastPlayer(double at[3], double* heading, std::string* line = nullptr) const {
        for (auto it = lines.rbegin(); it != lines.rend(); ++it)
            if (std::sscanf(it->c_str(), "player at %lf %lf %lf heading %lf", &at[0], &at[1], &at[2], heading) == 4) {
                if (line)
                    *line = *it;
                return true;
            }
        return false;
    }
};

// The running demo: its process, its output and the port of its login service.
struct DemoPeer {
    pid_t pid = -1;
    unsigned loginPort = 0;
    unsigned pagesPort = 0;  // 0: the demo serves no pages
    unsigned voicePort = 0;  // 0: the demo runs no voice service
    DemoOutput output;

    // Starts `program --demo --port 0` with the extra argument pair (none when extraName is null) and waits up to 20 s
    // for the line naming the port; false when none came. The output read so far is dropped.
    bool Start(const char* program, const char* extraName = nullptr, const char* extraValue = nullptr) {
        int out[2];
        if (pipe(out) != 0)
            return false;
        pid = fork();
        if (pid < 0)
            return false;
        if (pid == 0) {
            dup2(out[1], 1);
            close(out[0]);
            close(out[1]);
            execl(program, "scripted_server", "--demo", "--port", "0", extraName, extraValue,
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        output = DemoOutput();
        output.fd = out[0];
        loginPort = pagesPort = voicePort = 0;  // a peer started again names its new ports
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!loginPort && std::chrono::steady_clock::now() < until) {
            output.Read(100);
            // The pages' port is the one the demo names: the one beside the login port may have been taken.
            for (const std::string& l : output.lines)
                std::sscanf(l.c_str(),
                            "login service on 127.0.0.1:%u, game server on 127.0.0.1:%*u, pages on 127.0.0.1:%u, "
                            "voice on 127.0.0.1:%u",
                            &loginPort, &pagesPort, &voicePort);
        }
        output.lines.clear();
        return loginPort != 0;
    }
    // Starts the demo by the run script's rule in the current folder (`bash rule start program`: the child becomes the
    // demo, its lines going to Logs/demo.txt), waits as the script does for it to listen (`bash rule ready pid`) and
    // reads its lines from that file from then on; false when it did not come up. The output read so far is dropped.
    bool StartByRule(const char* rule, const char* program) {
        pid = fork();
        if (pid < 0)
            return false;
        if (pid == 0) {
            execl("/bin/bash", "bash", rule, "start", program, static_cast<char*>(nullptr));
            _exit(127);
        }
        output = DemoOutput();
        loginPort = pagesPort = voicePort = 0;
        if (RunProgram({"/bin/bash", rule, "ready", std::to_string(pid)}, "") != 0)
            return false;
        output.fd = open("Logs/demo.txt", O_RDONLY | O_CLOEXEC);
        output.Read(0);
        for (const std::string& l : output.lines)
            std::sscanf(l.c_str(), "login service on 127.0.0.1:%u", &loginPort);
        output.lines.clear();
        return output.fd >= 0 && loginPort != 0;
    }
    // Stops it with SIGTERM; true when it ended by itself with 0.
    bool Stop() {
        if (pid <= 0)
            return false;
        kill(pid, SIGTERM);
        int status = 0;
        const bool ended = waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        pid = -1;
        close(output.fd);
        return ended;
    }
};

}  // namespace programtest
