// The recording voice backend: every issued request logged (credentials redacted) and kept, messages scripted.
#include <deque>

#include "platform/voice/voice_local.h"

namespace voice::record {

namespace {

// Keeps accepted requests for inspection and plays back queued messages in the order they were
// added. Clients made here hold nothing themselves: they work on the one State behind S(), so what
// one client issues, or PushMessage adds, is seen through another. There is no lock, so use from
// several threads needs one outside.
struct State {
    std::vector<std::string> log;
    std::vector<Request> requests;
    std::deque<Message> messages;
    int failures = 0;
    bool autoRespond = false;
    int issued = 0;
};
State& S() {
    static State state;
    return state;
}

class RecordClient final : public Client {
public:
    bool IssueRequest(const Request& request) override {
        State& s = S();
        // Checked before the scripted failures, so an invalid request neither uses one up nor
        // appears in the log.
        if (!SlotCookieValid(request))
            return false;
        if (s.failures > 0) {
            --s.failures;
            return false;
        }
        s.log.push_back(RequestText(request));
        s.requests.push_back(request);
        ++s.issued;
        if (s.autoRespond) {
            Message m;
            m.type = kMessageResponse;
            m.responseType = ResponseTypeOf(request);
            // The running count keeps handles apart: the third accepted request gets its name
            // followed by "-3". The count starts over only with Reset.
            m.resultHandle = std::string(RequestName(request)) + "-" + std::to_string(s.issued);
            m.cookie = CookieOf(request);
            m.slotCookie = SlotCookieOf(request);
            s.messages.push_back(m);
        }
        return true;
    }
    bool GetMessage(Message* message) override {
        State& s = S();
        if (s.messages.empty()) {
            if (message)
                *message = Message{};
            return false;
        }
        if (message)
            *message = s.messages.front();
        s.messages.pop_front();
        return true;
    }
};

}  // namespace

std::vector<std::string>& Log() {
    return S().log;
}

std::vector<Request>& Requests() {
    return S().requests;
}

void PushMessage(const Message& message) {
    S().messages.push_back(message);
}

// Replaces what is left of an earlier count rather than adding to it; a negative count means no
// failures.
void FailIssue(int count) {
    S().failures = count > 0 ? count : 0;
}

void SetAutoRespond(bool on) {
    S().autoRespond = on;
}

// Assigns into the same static object, so references from Log() and Requests() stay valid and
// simply see empty vectors.
void Reset() {
    S() = State{};
}

std::unique_ptr<Client> CreateClient() {
    return std::make_unique<RecordClient>();
}

}  // namespace voice::record
