// Fuzzes what the voice service sends a connector: the bytes go through the service backend's frame reader into
// responses, events and received voices (decoded and played on the recording audio backend), then every message is
// read out.
#include <cstddef>
#include <cstdint>

#include "platform/audio/record/record_backend.h"
#include "platform/voice/service/service_local.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A system per input: the recorder forgets what a released system made.
    audio::System* system = nullptr;
    if (audio::record::CreateSystem(&system) != audio::kOk)
        return 0;
    system->Init(32, 0, nullptr);
    {
        voice::service::ServiceClient client(system, "silence");
        // Fed in two parts, so that a frame cut between reads is exercised.
        const size_t split = size / 2;
        client.HandleIncoming(data, split);
        client.HandleIncoming(data + split, size - split);
        system->Update();
        voice::Message message;
        while (client.GetMessage(&message)) {
        }
    }
    system->Release();
    return 0;
}
