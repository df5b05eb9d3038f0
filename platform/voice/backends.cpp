// The voice backends' table, the process's default client, and the audio choices of the service backend.
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/os/backend_table.h"
#include "platform/voice/voice_local.h"

namespace voice {

namespace {

// "none": nothing issues and no message ever comes, so the voice layer sees voice as not available.
class NoneClient final : public Client {
public:
    bool IssueRequest(const Request&) override { return false; }
    bool GetMessage(Message* message) override {
        // The caller's message is reset even though nothing is delivered, so no earlier contents
        // can be taken for a new message.
        if (message)
            *message = Message{};
        return false;
    }
};

// The first row is the one selected at start. Backends() hands out a bare pointer without a count,
// so the null row has to stay last to mark the end.
const Backend kBackends[] = {
    {"service", CreateServiceClient},
    {"record", record::CreateClient},
    {"none", CreateNoneClient},
    {nullptr, nullptr},
};
const Backend* g_selected = &kBackends[0];
// Made by the first DefaultClient call and kept until ResetDefaultClient, even when another
// backend is selected in between.
std::unique_ptr<Client> g_default;
audio::System* g_playback = nullptr;
std::string g_capture = "device";

}  // namespace

std::unique_ptr<Client> CreateNoneClient() {
    return std::make_unique<NoneClient>();
}

const Backend* Backends() {
    return kBackends;
}

bool SelectBackend(const char* name) {
    return os::SelectNamedRow(kBackends, name, &g_selected);
}

const char* SelectedBackend() {
    return g_selected->name;
}

std::unique_ptr<Client> CreateClient() {
    return g_selected->createClient();
}

// The row is looked up into a local, so naming a backend here leaves the process's selection as it
// was.
std::unique_ptr<Client> CreateClient(const char* backendName) {
    const Backend* row = nullptr;
    if (!os::SelectNamedRow(kBackends, backendName, &row))
        return nullptr;
    return row->createClient();
}

Client& DefaultClient() {
    if (!g_default)
        g_default = CreateClient();
    return *g_default;
}

// References obtained from DefaultClient dangle after this; the next call makes a client from the
// row selected by then.
void ResetDefaultClient() {
    g_default.reset();
}

bool IssueRequest(const Request& request) {
    return DefaultClient().IssueRequest(request);
}

bool GetMessage(Message* message) {
    return DefaultClient().GetMessage(message);
}

void SetPlaybackSystem(audio::System* system) {
    g_playback = system;
}

audio::System* PlaybackSystem() {
    return g_playback;
}

// A refused name leaves the previous choice in place. CreateServiceClient reads the choice when it
// makes a client, so a running client keeps its source.
bool SelectCaptureSource(const char* name) {
    if (!name)
        return false;
    if (strcmp(name, "device") == 0 || strcmp(name, "silence") == 0) {
        g_capture = name;
        return true;
    }
    if (strncmp(name, "tone:", 5) == 0) {
        char* end = nullptr;
        // "tone:440" parses to 440 with end on the NUL. "tone:" leaves end where it began and
        // "tone:440x" leaves it on the "x", so both are refused.
        const double hz = strtod(name + 5, &end);
        // Audible tones that 48 kHz can carry.
        if (end != name + 5 && *end == '\0' && hz >= 20 && hz <= 20000) {
            g_capture = name;
            return true;
        }
    }
    return false;
}

// The pointer leads into g_capture, so it should not be kept across a later SelectCaptureSource.
const char* SelectedCaptureSource() {
    return g_capture.c_str();
}

}  // namespace voice
