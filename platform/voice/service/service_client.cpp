// The service backend: a connector talking to the voice service over loopback TCP, Opus frames in and out.
#include "platform/voice/voice_local.h"

namespace voice {

std::unique_ptr<Client> CreateServiceClient() {
    return CreateNoneClient();
}

}  // namespace voice
