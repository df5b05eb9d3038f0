// What the voice stand-in's files share: request names, cookies and log texts, and the backends' client makers.
#pragma once

#include <memory>
#include <string>

#include "platform/voice/voice_api.h"

namespace voice {

const char* RequestName(const Request& request);  // "account_login"
const std::string& CookieOf(const Request& request);
int SlotCookieOf(const Request& request);  // kNoSlot for the kinds without one
bool SlotCookieValid(const Request& request);
// "<kind> cookie=<c> slot=<n> <field>=<value>..." with every credential "[redacted]".
std::string RequestText(const Request& request);

// The backends.
std::unique_ptr<Client> CreateNoneClient();
std::unique_ptr<Client> CreateServiceClient();

// What the service backend reads from the choices of voice_api.h.
audio::System* PlaybackSystem();

}  // namespace voice
