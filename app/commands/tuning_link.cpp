// The tuning tool's link: the panel description sent on "ipc", the inbox the reader thread fills and the per-frame
// apply of the tool's answers.
#include "app/commands/tuning_link.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>

#include "app/commands/commands_local.h"
#include "app/sound_system.h"
#include "app/tuning_transport.h"
#include "core/log.h"
#include "render/shaders/post/post.h"
#include "sound/sound.h"
#include "ui/chat/chat_command_handlers.h"
#include "ui/chat/chat_manager.h"
#include "ui/chat/chat_window.h"
#include "ui/ui_manager.h"

namespace tuning {
namespace {

// What the reader thread and the main thread share, under the lock.
struct Inbox {
    std::mutex lock;
    std::deque<std::string> lines;
    std::string partial;      // the start of a line whose NUL has not arrived yet
    bool partialCut = false;  // the partial line reached the length limit: the rest up to its NUL is dropped
    int dropped = 0;          // complete lines refused since the last apply (the inbox was full)
};
Inbox g_inbox;

// Main thread only.
void* g_link = nullptr;
ChatMgr* g_mgr = nullptr;
ChatWnd* g_window = nullptr;
intptr_t g_user = 0;
int g_technique = 0;

// The slider ids of the renderer's settings, each with its value.
struct SliderRow {
    int id;
    float* value;
};
const SliderRow kSliders[] = {
    {kSsaoRadius1, &g_aoRadius1},
    {kSsaoRadius2, &g_aoRadius2},
    {kSsaoRange1, &g_aoRange1},
    {kSsaoRange2, &g_aoRange2},
    {kFocusDistance, &g_dofFocusDistance},
    {kFullFocusRange, &g_dofFullFocusRange},
    {kNoFocusRange, &g_dofNoFocusRange},
    {kMaxCoc, &g_dofMaxCoc},
};

// The technique list of the panel, with the chosen index.
constexpr const char* kTechniqueList =
    "L 9,%d,Original quarter ssao/blur + comp,Original quarter ssao / full blur + comp,Original full ssao/blur + "
    "comp,Original full ssao,Original full ssao/blur,New quarter ssao/blur + comp,New full ssao/blur + comp,New full "
    "ssao,New full ssao/blur";

void Send(const char* line) {
    // The line with its NUL in one write; a tool that went away is noticed by the reader, not here.
    if (g_link && TuningTransport().write)
        TuningTransport().write(g_link, line, std::strlen(line) + 1);
}

void SendFormatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
void SendFormatted(const char* format, ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    Send(line);
}

void SendDescription() {
    Send("CONNECT");
    Send("T General");
    Send("B Set Noon");
    Send("T SSAO");
    SendFormatted("C Enable SSAO,%d", g_aoMode != 0 ? 1 : 0);
    SendFormatted(kTechniqueList, g_technique);
    SendFormatted("S SSAO Radius 1,0.005,1.5,%0.4f", double(g_aoRadius1));
    SendFormatted("S SSAO Radius 2,0.005,1.5,%0.4f", double(g_aoRadius2));
    SendFormatted("S SSAO Range 1,0.01,10.0,%0.4f", double(g_aoRange1));
    SendFormatted("S SSAO Range 2,0.01,10.0,%0.4f", double(g_aoRange2));
    Send("T DOF");
    SendFormatted("C Enable DOF,%d", int(g_dofOn));
    SendFormatted("S Focus Distance,0,100,%0.4f", double(g_dofFocusDistance));
    SendFormatted("S Full Focus Range,0,100,%0.4f", double(g_dofFullFocusRange));
    SendFormatted("S No Focus Range,0,100,%0.4f", double(g_dofNoFocusRange));
    SendFormatted("S Max COC,0,1,%0.4f", double(g_dofMaxCoc));
    Send("T Audio");
    const int groups = Sound_GetGroupCount();
    for (int i = 0; i < groups; ++i)
        if (const ChannelGroupRecord* group = Sound_GetGroupRecord(i))
            SendFormatted("S # %s%s,0.0,255.0,%0.4f", group->name, (group->flags & 1) ? " *" : "",
                          double(Sound_GetGroupVolumeFloat(i)) * 255.0);
}

// "<id>,<value>" after the kind letter and its blank: the id and the value's text; false when the shape is not so.
bool ReadIdAndValue(const char* text, int* id, const char** value) {
    char* end = nullptr;
    errno = 0;
    const long parsed = std::strtol(text, &end, 10);
    if (end == text || *end != ',' || errno == ERANGE || parsed < 0 || parsed > INT_MAX)
        return false;
    *id = int(parsed);
    *value = end + 1;
    return true;
}

bool ReadIntValue(const char* text, int* value) {
    char* end = nullptr;
    errno = 0;
    const long parsed = std::strtol(text, &end, 10);
    if (end == text || errno == ERANGE || parsed < INT_MIN || parsed > INT_MAX)
        return false;
    *value = int(parsed);
    return true;
}

bool ReadFloatValue(const char* text, float* value) {
    char* end = nullptr;
    const double parsed = std::strtod(text, &end);
    if (end == text || !std::isfinite(parsed) || std::fabs(parsed) > 3.4e38)
        return false;
    *value = float(parsed);
    return true;
}

// The kept chat window, while its manager is still the UI's and the window still one of its windows.
bool KeptWindowLive() {
    UIMgr* ui = TheUIMgr();
    return g_mgr && g_window && ui && ui->ChatManager() == g_mgr && g_mgr->IsChatWindow(g_window);
}

void ApplyButton() {
    // The one button sets noon as the "gametime" command does, answering in the window that opened the link.
    if (ChatCommandHandlers().gametime && KeptWindowLive())
        ChatCommandHandlers().gametime(g_mgr, g_window, "12", g_user);
}

void ApplyCheck(int id, int value) {
    if (id == kEnableSsao)
        g_aoMode = value != 0 ? g_technique + 1 : 0;
    else if (id == kEnableDof)
        g_dofOn = value;
}

void ApplyList(int id, int value) {
    if (id != kSsaoTechnique || value < 0 || value >= kSsaoTechniques)
        return;
    g_technique = value;
    if (g_aoMode != 0)
        g_aoMode = value + 1;
}

void ApplySlider(int id, float value) {
    for (const SliderRow& row : kSliders)
        if (row.id == id) {
            *row.value = value;
            return;
        }
    if (id >= kFirstSoundGroup)
        // The slider runs 0..255 over the group's volume; a group that is not there is ignored.
        AppSound().SetChannelGroupVolume(id - kFirstSoundGroup, std::clamp(value / 255.0f, 0.0f, 1.0f));
}

void ApplyLine(const std::string& text) {
    if (text.size() < 2 || text[1] != ' ')
        return;
    const char* rest = text.c_str() + 2;
    if (text[0] == 'B') {
        int number = 0;
        if (ReadIntValue(rest, &number))
            ApplyButton();
        return;
    }
    int id = 0;
    const char* value = nullptr;
    if (!ReadIdAndValue(rest, &id, &value))
        return;
    int integer = 0;
    float number = 0;
    switch (text[0]) {
        case 'C':
            if (ReadIntValue(value, &integer))
                ApplyCheck(id, integer);
            break;
        case 'L':
            if (ReadIntValue(value, &integer))
                ApplyList(id, integer);
            break;
        case 'S':
            if (ReadFloatValue(value, &number))
                ApplySlider(id, number);
            break;
        default:
            break;
    }
}

// A complete line into the inbox (under the lock).
void Append(std::string&& line) {
    if (g_inbox.lines.size() >= size_t(kMaxLinesPerFrame)) {
        ++g_inbox.dropped;
        return;
    }
    g_inbox.lines.push_back(std::move(line));
}

}  // namespace

void Open(ChatMgr* mgr, ChatWnd* window, const char* host, intptr_t user) {
    Close();
    const char* target = host && host[0] ? host : ".";
    TuningTransportTable& transport = TuningTransport();
    void* link = transport.open && transport.write && transport.close ? transport.open(target, Receive) : nullptr;
    if (!link) {
        zxcmd::Reply(window, "Unabled to open connection!");
        return;
    }
    g_link = link;
    g_mgr = mgr;
    g_window = window;
    g_user = user;
    if (g_aoMode > 0 && g_aoMode <= kSsaoTechniques)
        g_technique = g_aoMode - 1;
    zxcmd::Reply(window, "Connected.");
    SendDescription();
}

void Receive(const char* bytes, size_t count) {
    std::lock_guard<std::mutex> guard(g_inbox.lock);
    for (size_t at = 0; at < count;) {
        const void* nul = std::memchr(bytes + at, 0, count - at);
        const size_t end = nul ? size_t(static_cast<const char*>(nul) - bytes) : count;
        // Only the first kMaxLineLength characters of a line are kept.
        if (!g_inbox.partialCut) {
            const size_t room = kMaxLineLength - g_inbox.partial.size();
            const size_t take = std::min(room, end - at);
            g_inbox.partial.append(bytes + at, take);
            g_inbox.partialCut = take < end - at;
        }
        if (!nul)
            break;  // the line goes on in the next read
        Append(std::move(g_inbox.partial));
        g_inbox.partial.clear();
        g_inbox.partialCut = false;
        at = end + 1;
    }
}

void ApplyQueued() {
    {
        // Most frames bring nothing: those make no queue of their own (an empty deque still allocates).
        std::lock_guard<std::mutex> guard(g_inbox.lock);
        if (g_inbox.lines.empty() && g_inbox.dropped == 0)
            return;
    }
    std::deque<std::string> lines;
    int dropped = 0;
    {
        std::lock_guard<std::mutex> guard(g_inbox.lock);
        lines.swap(g_inbox.lines);
        dropped = g_inbox.dropped;
        g_inbox.dropped = 0;
    }
    for (const std::string& line : lines)
        ApplyLine(line);
    if (dropped > 0)
        LogPrintf(1, "Tuning link: %d lines over the %d a frame takes were dropped\n", dropped, kMaxLinesPerFrame);
}

int Technique() {
    return g_technique;
}

void Close() {
    if (g_link && TuningTransport().close)
        TuningTransport().close(g_link);
    g_link = nullptr;
    g_mgr = nullptr;
    g_window = nullptr;
    g_user = 0;
    // The reader is joined: nothing appends any more.
    std::lock_guard<std::mutex> guard(g_inbox.lock);
    g_inbox.lines.clear();
    g_inbox.partial.clear();
    g_inbox.partialCut = false;
    g_inbox.dropped = 0;
}

}  // namespace tuning
