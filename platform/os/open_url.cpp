// The web-address opener over xdg-open.
#include "platform/os/open_url.h"

#include <spawn.h>
#include <sys/wait.h>

#include <strings.h>
#include <cstring>

#include "platform/os/debug_output.h"

extern char** environ;

namespace os {
namespace {

UrlLogWriter g_writer = nullptr;
std::vector<std::vector<std::string>>* g_record = nullptr;

// Openers started earlier and not yet reaped; each call reaps those that have ended, so none stays a zombie for long.
constexpr size_t kMaxChildren = 16;
std::vector<pid_t> g_children;

void WriteLine(const std::string& line) {
    if (g_writer) {
        g_writer(line.c_str());
        return;
    }
    OutputDebugText(line.c_str());
    OutputDebugText("\n");
}

void ReapEnded() {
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

// The scheme's length ("http://" 7, "https://" 8), or 0 for any other address.
size_t SchemeLength(const char* url) {
    if (strncasecmp(url, "http://", 7) == 0)
        return 7;
    if (strncasecmp(url, "https://", 8) == 0)
        return 8;
    return 0;
}

}  // namespace

bool IsWebAddress(const char* url) {
    if (!url)
        return false;
    const size_t length = strnlen(url, kMaxUrlLength + 1);
    const size_t scheme = SchemeLength(url);
    if (scheme == 0 || length > kMaxUrlLength || length == scheme || url[scheme] == '/')
        return false;
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(url[i]);
        if (c <= 0x20 || c == 0x7F)
            return false;
    }
    return true;
}

bool OpenUrl(const char* url) {
    if (!IsWebAddress(url)) {
        // The address is outside text: only its start is shown, and only when it is plain.
        std::string shown = url ? std::string(url, strnlen(url, 64)) : "(none)";
        for (char& c : shown)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                c = '?';
        WriteLine("Refused to open '" + shown + "': only http and https addresses are opened");
        return false;
    }
    std::vector<std::string> argv = {"xdg-open", url};
    if (g_record) {
        g_record->push_back(argv);
        return true;
    }
    ReapEnded();
    if (g_children.size() >= kMaxChildren) {
        WriteLine("Not opening a web address: too many still opening");
        return false;
    }
    std::vector<char*> args;
    for (std::string& argument : argv)
        args.push_back(argument.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    const int result = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
    if (result != 0) {
        WriteLine(std::string("Could not start xdg-open: ") + std::strerror(result));
        return false;
    }
    g_children.push_back(pid);
    return true;
}

void SetUrlLogWriter(UrlLogWriter writer) {
    g_writer = writer;
}

void RecordUrlLaunches(std::vector<std::vector<std::string>>* record) {
    g_record = record;
}

}  // namespace os
