// The registered application behind the transport's upward calls.
#include "net/net_app.h"

namespace {
INetApplication* g_application = nullptr;
}

void SetNetApplication(INetApplication* application) {
    g_application = application;
}
INetApplication* GetNetApplication() {
    return g_application;
}
