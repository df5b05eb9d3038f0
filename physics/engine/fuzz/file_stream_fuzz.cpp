// Fuzz target: bytes served as an in-memory physics stream, read by a script of stream calls drawn from the input.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/file_layer.h"
#include "physics/engine/file_stream.h"

// Input: script length L (one byte), L script bytes, then the stream's bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = (VF_Init(), true);
    (void)started;
    if (size < 1)
        return 0;
    const size_t scriptLength = data[0] < size - 1 ? data[0] : size - 1;
    const uint8_t* script = data + 1;
    std::vector<uint8_t> file(data + 1 + scriptLength, data + size);
    VFDIR* dir = VF_CreateMemoryDir();
    if (!dir)
        return 0;
    if (VF_AddMemoryFile(dir, file.data(), static_cast<uint32_t>(file.size())) != VF_OK) {
        VF_CloseDir(dir);
        return 0;
    }
    std::unique_ptr<IPhysicsFileStream> stream(PhysicsFileStreamImpl::Create(dir, "image.jpg", "rb", true));
    VF_CloseDir(dir);
    if (!stream)
        return 0;
    auto* raw = dynamic_cast<nx::Stream*>(stream.get());
    for (size_t i = 0; i < scriptLength; ++i) {
        const uint8_t op = script[i] & 7;
        // Sizes come from the next script byte; each buffer is exactly that big, so any overrun is caught.
        const uint8_t amount = i + 1 < scriptLength ? script[i + 1] : 0;
        switch (op) {
            case 0:
                raw->readByte();
                break;
            case 1:
                raw->readWord();
                break;
            case 2:
                raw->readDword();
                break;
            case 3:
                raw->readFloat();
                break;
            case 4:
                raw->readDouble();
                break;
            case 5: {
                std::vector<uint8_t> buffer(amount);
                raw->readBuffer(buffer.data(), amount);
                ++i;
                break;
            }
            case 6: {
                std::unique_ptr<char[]> text(new char[amount ? amount : 1]);
                stream->ReadString(text.get(), amount);
                ++i;
                break;
            }
            default: {
                std::vector<uint8_t> buffer(amount);
                stream->Read(buffer.data(), amount);
                ++i;
                break;
            }
        }
    }
    return 0;
}
