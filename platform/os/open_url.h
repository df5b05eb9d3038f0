// Opening a web address in the user's browser: http and https only, started as "xdg-open <address>" by argv (never
// through a shell). Every part of the client that opens an address goes through here.
#pragma once

#include <string>
#include <vector>

namespace os {

// A web address this client opens: "http://" or "https://" (scheme in any case) and a host part, at most
// kMaxUrlLength bytes, with no control characters or spaces (an address is never a command line).
inline constexpr size_t kMaxUrlLength = 2048;
bool IsWebAddress(const char* url);

// Opens the address with xdg-open; false, with a line to the URL log, when it is refused or cannot be started.
// Does not wait for the browser. Main thread.
bool OpenUrl(const char* url);

// Where the opener's lines go (the program installs its log at start-up); null: the debug channel.
using UrlLogWriter = void (*)(const char* line);
void SetUrlLogWriter(UrlLogWriter writer);

// Test seam: while a record is set, OpenUrl appends the argv it would start instead of starting it; null restores
// the real start.
void RecordUrlLaunches(std::vector<std::vector<std::string>>* record);

}  // namespace os
