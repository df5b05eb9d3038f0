// Test-only writer of effects files.
#include "tools/effects_file_writer.h"

#include <cstring>

#include "platform/os/byte_order.h"

namespace effects_tools {
namespace {

// Turns an EffectsFile description into the bytes of an effects file, appending one field after
// another to a single vector. WriteEffectsFile walks from the plugins through the groups to their
// effects and parameters, then the table, and the Put helpers reduce each field to little-endian
// 32-bit words or fixed 32-byte names. The order of the calls is the file layout.
void PutInt(std::vector<uint8_t>& out, int32_t v) {
    uint8_t b[4];
    os::StoreLE32(b, static_cast<uint32_t>(v));
    out.insert(out.end(), b, b + 4);
}

void PutFloat(std::vector<uint8_t>& out, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    PutInt(out, static_cast<int32_t>(bits));
}

// A name of 32 bytes or more fills the field and leaves no closing zero.
void PutName(std::vector<uint8_t>& out, const std::string& name) {
    uint8_t b[32] = {};
    std::memcpy(b, name.data(), name.size() < 32 ? name.size() : 32);
    out.insert(out.end(), b, b + 32);
}

}  // namespace

std::vector<uint8_t> WriteEffectsFile(const EffectsFile& file) {
    std::vector<uint8_t> out;
    PutInt(out, file.version);
    PutInt(out, static_cast<int32_t>(file.plugins.size()));
    for (const std::string& plugin : file.plugins)
        PutName(out, plugin);
    // Only version 2 stores the group count; the group records below are written in either
    // version.
    if (file.version == 2)
        PutInt(out, static_cast<int32_t>(file.groups.size()));
    for (const GroupSpec& group : file.groups) {
        PutInt(out, group.parent);
        PutName(out, group.name);
        PutInt(out, group.flags);
        PutFloat(out, group.volume);
        PutInt(out, static_cast<int32_t>(group.effects.size()));
        for (const EffectSpec& effect : group.effects) {
            PutInt(out, effect.type);
            PutInt(out, effect.flags);
            PutInt(out, static_cast<int32_t>(effect.parameters.size()));
            for (const auto& [index, value] : effect.parameters) {
                PutInt(out, index);
                PutFloat(out, value);
            }
        }
    }
    if (file.version == 2 && file.writeTable) {
        // A columnCount of 5 with two columns writes 5, then just the two indices.
        PutInt(out, file.columnCount >= 0 ? file.columnCount : static_cast<int32_t>(file.columns.size()));
        for (int32_t column : file.columns)
            PutInt(out, column);
        PutInt(out, static_cast<int32_t>(file.rows.size()));
        for (const ParameterSetRow& row : file.rows) {
            PutInt(out, row.group);
            PutFloat(out, row.rise);
            PutFloat(out, row.release);
            // Row values carry no count of their own.
            for (float value : row.values)
                PutFloat(out, value);
        }
    }
    return out;
}

}  // namespace effects_tools
