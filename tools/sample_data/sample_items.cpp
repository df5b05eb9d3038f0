// The sample items' icons and definitions.
#include "tools/sample_data/sample_items.h"

#include <cstdio>

#include "tools/image_builders.h"

namespace sample_data {

namespace {

// The channels come in the order the texels store them, blue first, which is also the order of the
// fields in SampleItem. The alpha is fixed at 255, so the picture is one flat opaque colour.
std::vector<uint8_t> Icon(uint8_t blue, uint8_t green, uint8_t red) {
    std::vector<uint8_t> texels;
    texels.reserve(64 * 64 * 4);
    for (int i = 0; i < 64 * 64; ++i)
        texels.insert(texels.end(), {blue, green, red, 255});
    return tools::MakeDdsArgb(64, 64, true, texels);
}

}  // namespace

std::map<std::string, std::vector<uint8_t>> SampleItemFiles() {
    std::map<std::string, std::vector<uint8_t>> files;
    for (const SampleItem& item : kSampleItems)
        files["icons\\" + std::to_string(item.iconId) + ".dds"] = Icon(item.blue, item.green, item.red);
    files["icons\\internal\\" + std::to_string(kFallbackIcon) + ".dds"] = Icon(128, 128, 128);
    return files;
}

// Builds one text block per item, with CRLF line ends. The object id is printed whole in decimal,
// so the dyed coat's 0x01000000 | 3002 becomes "OBJECT 16780218". Each piece goes through the
// 256-byte buffer, where snprintf cuts off longer text.
std::string SampleItemDefinitions() {
    std::string out;
    char text[256];
    for (const SampleItem& item : kSampleItems) {
        std::snprintf(text, sizeof text, "OBJECT %d {\r\nCATEGORY %s\r\nTYPE %s\r\nICONFILE %d\r\n", item.objectId,
                      item.objectName, item.soundName, item.iconId);
        out += text;
        if (item.model && item.file) {
            std::snprintf(text, sizeof text, "MODEL %s\r\nFILENAME %s\r\n", item.model, item.file);
            out += text;
        }
        // A colour of 0 means no dye channel, so the line is left out.
        if (item.colour0) {
            std::snprintf(text, sizeof text, "COLOR0 0x%06X\r\n", item.colour0);
            out += text;
        }
        out += "}\r\n";
    }
    return out;
}

// Searches by definition id, not by object id. The result points into the constant table, so the
// caller doesn't free it; an unknown id gives null.
const SampleItem* FindSampleItem(int32_t baseId) {
    for (const SampleItem& item : kSampleItems)
        if (item.baseId == baseId)
            return &item;
    return nullptr;
}

}  // namespace sample_data
