// Fuzz target: the bytes as a source name, a ".txt" list and a playlist text (every name and URL taken must lie
// within the text and the caps), and, past a six-byte head (type, width, height, buffer side), as an RGB24 or YV12
// frame of that size handed to the frame sink, whose buffer must keep its size and never be written past.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/video/texture_renderer.h"
#include "platform/video/video_sources.h"

namespace {

void Check(bool ok) {
    if (!ok)
        std::abort();
}

void Texts(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    video::IsDirectSource(text.c_str());
    video::CameraNumber(text.c_str());
    std::vector<std::string> names;
    const size_t added = video::ExpandListText(text.c_str(), text.size(), &names);
    Check(added == names.size() && added <= video::kMaxListNames);
    for (const std::string& n : names)
        Check(!n.empty() && n.size() <= video::kMaxSourceName && text.find(n) != std::string::npos);
    for (bool last : {false, true}) {
        std::string url;
        if (video::RefHrefUrl(text.c_str(), text.size(), last, &url))
            Check(url.size() <= video::kMaxSourceName && text.find(url) != std::string::npos);
    }
    const char* at = video::FindRefHref(text.c_str(), text.size());
    Check(!at || (at >= text.c_str() && at + 10 <= text.c_str() + text.size()));
}

void Frame(const uint8_t* data, size_t size) {
    if (size < 6)
        return;
    video::MediaType type;
    type.subtype = data[0] & 1 ? video::MediaType::kSubtypeYv12 : video::MediaType::kSubtypeRgb24;
    type.width = data[1] | (data[2] & 0x7) << 8;
    type.height = (data[3] | (data[4] & 0x7) << 8) * (data[0] & 2 ? -1 : 1);
    const int side = data[5] % 65;
    video::TextureRenderer sink;
    sink.SetBufferSize(side, side + 1);
    if (video::TextureRenderer::CheckMediaType(&type, true) != video::kMediaOk || sink.SetMediaType(type) != 0)
        return;
    // The sample is the rest of the input, copied so that a read past it is seen.
    const std::vector<uint8_t> sample(data + 6, data + size);
    sink.DoRenderSample(sample.data(), sample.size());
    Check(sink.BufferWidth() == side && sink.BufferHeight() == side + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Texts(data, size);
    Frame(data, size);
    return 0;
}
