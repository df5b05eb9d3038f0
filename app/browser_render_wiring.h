// The browser texture layer wired into the shell: module start-up and shutdown, the browser's keyboard focus for
// the input layer, browser views under the pointer, and the browser component's image decoding.
#pragma once

#include <cstddef>
#include <cstdint>

namespace browser {
struct DecodedImage;
}

void RegisterBrowserRenderWiring();
// Decodes JPEG, TGA, PCX or DDS bytes into 32-bit pixels at the image's own size (what the component's image link
// is filled with); false for anything else or an image over the component's bounds. Main thread.
bool DecodeBrowserImage(const uint8_t* bytes, size_t size, browser::DecodedImage* out);
