// Fuzzes what the browser reads from outside: the first byte chooses an HTTP response for the client's reader (even)
// or an HTML page with its styles, laid out and drawn into 256 x 256 pixels (odd).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/browser/page_draw.h"
#include "platform/net/http_client.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t* rest = data + 1;
    size_t n = size - 1;
    if ((data[0] & 1) == 0) {
        pnet::HttpResponseReader reader(64 * 1024);
        // Fed in two parts, so that state carried between reads is exercised.
        size_t split = n / 2;
        if (reader.Feed(rest, split) && reader.Feed(rest + split, n - split)) reader.FeedEnd();
        return 0;
    }
    // One buffer for every input: the page fills all of it before drawing, so nothing of the last input stays.
    static std::vector<uint32_t> pixels;
    browser::DrawHtmlPage(reinterpret_cast<const char*>(rest), n, 256, 256, &pixels);
    return 0;
}
