// Helper programs started by argv with posix_spawn.
#include "platform/os/process_spawn.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace os {
namespace {

std::vector<std::vector<std::string>>* g_record = nullptr;
// Started programs not yet reaped; a bounded number so that a loop of starts cannot pile them up.
constexpr size_t kMaxChildren = 16;
std::vector<pid_t> g_children;

bool IsExecutableFile(const std::string& path) {
    struct stat info {};
    return !path.empty() && path[0] == '/' && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

// Starts argv (found on the PATH when `search`): 0, kTooManyProcesses or the start's error number.
int Start(const std::vector<std::string>& argv, bool search) {
    ReapEndedProcesses();
    if (g_children.size() >= kMaxChildren)
        return kTooManyProcesses;
    std::vector<std::string> copy = argv;
    std::vector<char*> args;
    for (std::string& argument : copy)
        args.push_back(argument.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    const int result = search ? posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ)
                              : posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ);
    if (result != 0)
        return result;
    g_children.push_back(pid);
    return 0;
}

}  // namespace

bool SpawnProcess(const std::vector<std::string>& argv) {
    if (argv.empty() || !IsExecutableFile(argv[0]))
        return false;
    if (g_record) {
        g_record->push_back(argv);
        return true;
    }
    return Start(argv, false) == 0;
}

int SpawnFromPath(const std::vector<std::string>& argv) {
    return argv.empty() ? EINVAL : Start(argv, true);
}

void ReapEndedProcesses() {
    for (size_t i = 0; i < g_children.size();) {
        int status = 0;
        if (waitpid(g_children[i], &status, WNOHANG) != 0) {
            g_children[i] = g_children.back();
            g_children.pop_back();
        } else {
            ++i;
        }
    }
}

void RecordProcessSpawns(std::vector<std::vector<std::string>>* record) {
    g_record = record;
}

}  // namespace os
