// The web-address opener over xdg-open.
#include "platform/os/open_url.h"

#include <strings.h>
#include <cstring>

#include "platform/os/debug_output.h"
#include "platform/os/process_spawn.h"

namespace os {
namespace {

UrlLogWriter g_writer = nullptr;
std::vector<std::vector<std::string>>* g_record = nullptr;

void WriteLine(const std::string& line) {
    if (g_writer) {
        g_writer(line.c_str());
        return;
    }
    OutputDebugText(line.c_str());
    OutputDebugText("\n");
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
    const std::vector<std::string> argv = {"xdg-open", url};
    if (g_record) {
        g_record->push_back(argv);
        return true;
    }
    // Each start reaps the openers that have ended, so none stays a zombie for long.
    const int result = SpawnFromPath(argv);
    if (result == kTooManyProcesses) {
        WriteLine("Not opening a web address: too many still opening");
        return false;
    }
    if (result != 0) {
        WriteLine(std::string("Could not start xdg-open: ") + std::strerror(result));
        return false;
    }
    return true;
}

void SetUrlLogWriter(UrlLogWriter writer) {
    g_writer = writer;
}

void RecordUrlLaunches(std::vector<std::vector<std::string>>* record) {
    g_record = record;
}

}  // namespace os
