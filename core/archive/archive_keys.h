// Built-in constants of the archive cipher: this client's own choice, fixed once so that every archive
// written by our tools and read by the client agrees.
#pragma once

#include <cstdint>

// Used in place of words 1, 3, 5 and 7 of a key record when an archive is opened without one.
constexpr uint32_t kYfsDefaultKeyWords[4] = {0x6A09E667u, 0xBB67AE85u, 0x3C6EF372u, 0xA54FF53Au};
// Left shift of the per-byte mixing lines of the file key derivation.
constexpr int kYfsKeyShift = 5;
