// What the mail files share: the manager's readings of the world through its services.
#pragma once

#include <cstdint>

namespace mail_detail {

// The game clock's synchronised time, the server's data version, and the largest body buffer kept (the mail
// system's maximum body size).
double SyncedTime();
int DataVersion();
int32_t MaxBodyBuffer();

}  // namespace mail_detail
