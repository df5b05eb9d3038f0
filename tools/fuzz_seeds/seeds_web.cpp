// Seeds of the browser's page target: HTTP responses as the loopback peer sends them, and the test pages.
#include <string>

#include "tools/fuzz_seeds/fuzz_seeds.h"
#include "tools/http_peer/http_peer.h"
#include "tools/http_peer/web_pages.h"

namespace fuzzseeds {

std::vector<Seed> PageSeeds() {
    // The first byte chooses the reader: even an HTTP response, odd an HTML page.
    const struct {
        const char* name;
        uint8_t selector;
        std::string bytes;
    } cases[] = {
        {"response_length.bin", 0, tools::HttpPeer::Page(tools::kFirstWebPage)},
        {"response_chunked.bin", 0, tools::HttpPeer::Chunked(tools::kSecondWebPage, 16)},
        {"response_redirect.bin", 0, tools::HttpPeer::Redirect("/second.html")},
        {"response_close.bin", 0, "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nto the end"},
        {"page_first.bin", 1, tools::kFirstWebPage},
        {"page_second.bin", 1, tools::kSecondWebPage},
    };
    std::vector<Seed> seeds;
    for (const auto& c : cases) {
        Seed seed{c.name, {c.selector}};
        seed.bytes.insert(seed.bytes.end(), c.bytes.begin(), c.bytes.end());
        seeds.push_back(std::move(seed));
    }
    return seeds;
}

}  // namespace fuzzseeds
