// Fuzz target: bytes as one of the mail messages 3000-3009 into a mail manager whose status is announced, with a
// mailbox list request, a listed message whose body is asked for, and a cost and a send request outstanding. Input:
// the message (3000 + byte 0 mod 10), a selector for the request number the payload starts with (byte 1: 0 keeps
// the payload's own byte, 1 the list request, 2 the cost request, 3 the send request), the server data version
// (22 + byte 2 mod 12), then the payload. Checks: no crash, no read outside the message, every kept text
// terminated and every body within its buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/frame_timer.h"
#include "core/log.h"
#include "net/messages/tests/recording_buffer.h"
#include "ui/economy/mail_mgr.h"

namespace {

int g_version = 25;
volatile uint32_t g_sum = 0;

void Install() {
    MailMgrServices s;
    s.connection = []() -> PacketBuffer* {
        static msgtest::RecordingBuffer out(1 << 16);
        out.Reset();
        return &out;
    };
    s.serverDataVersion = [] { return g_version; };
    s.syncedTime = [] { return 500000.0; };
    s.isIgnored = [](const char* name) { return name[0] == 'X'; };
    s.isFriend = [](const char*) { return false; };
    SetMailMgrServices(s);
}

void Feed(MailMgr* m, int id, const std::vector<uint8_t>& payload) {
    msgtest::RecordingBuffer in(1 << 16);
    if (in.Load(id, payload))
        m->Dispatch(id, in);
}

void Check(const MailMessage* m) {
    if (m->senderName[127] != '\0' || m->itemName[127] != '\0')
        std::abort();
    if (m->HasBodyBuffer() && (m->bodyReceived < 0 || m->Body()[m->bodyBufferSize - 1] != '\0'))
        std::abort();
    for (const MailRecipient& r : m->recipients)
        if (r.name[127] != '\0')
            std::abort();
    char text[64];
    m->FormatAge(text, sizeof text, true);
    g_sum = g_sum + uint32_t(std::strlen(text)) + uint32_t(std::strlen(m->DisplaySubject()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool installed = (LogSetLevel(0), Install(), true);
    (void)installed;
    if (size < 3 || size > 60000)
        return 0;
    const int id = 3000 + data[0] % 10;
    g_version = 22 + data[2] % 12;
    MailMgr* m = MailMgr::Instance();
    if (!m)
        return 0;
    Feed(m, 3000, {2, 3, 64, 0xA0, 0x0F, 0, 4, 10});
    m->OpenMailbox(UID{761, 0xA0000002u});
    const uint8_t list = m->CurrentRequest();
    Feed(m, 3001, {list, 9, 0, 0, 0, 0, 0, 0, 0, 0x06, 0, 'B', 'o', 'b', 0, 'H', 'i', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                   0, 0, 0, 0, 0, 0});
    MailMgr::Instance()->OpenMailbox(UID{761, 0xA0000002u});  // held: nothing is sent
    MailMessage* out = new MailMessage;
    out->AddRecipient("Ann", UID{});
    out->AddRecipient("Cid", UID{});
    out->SetBody("text");
    m->RequestShippingCost(out);
    const uint8_t cost = m->RequestCounter();
    m->SendMessage(out);
    const uint8_t send = m->RequestCounter();
    if (MailMessage* listed = m->GetMessageAt(0))
        m->RequestBody(listed);
    std::vector<uint8_t> payload(data + 3, data + size);
    const uint8_t selector = data[1] % 4;
    if (selector != 0 && !payload.empty())
        payload[0] = selector == 1 ? list : selector == 2 ? cost : send;
    Feed(m, id, payload);
    for (int32_t i = 0; i < m->MessageCount(); ++i)
        Check(m->GetMessageAt(i));
    Check(out);
    out->Release();
    delete m;
    FrameTimer::UpdateAll(0.0f);
    return 0;
}
