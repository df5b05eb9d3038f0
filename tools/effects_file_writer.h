// Test-only writer of effects files ("effects._es"): plugins, channel groups with their effects, and the
// parameter-set table, in either file version.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace effects_tools {

struct EffectSpec {
    int32_t type = 0;
    int32_t flags = 0;
    std::vector<std::pair<int32_t, float>> parameters;  // (index, value); a negative index is a volume
};

struct GroupSpec {
    int32_t parent = -1;
    std::string name;  // written into 32 bytes, zero-padded (longer names are cut)
    int32_t flags = 0;
    float volume = 1.0f;
    std::vector<EffectSpec> effects;
};

struct ParameterSetRow {
    int32_t group = 0;
    float rise = 0.0f;
    float release = 0.0f;
    std::vector<float> values;  // one per column
};

struct EffectsFile {
    int32_t version = 2;
    std::vector<std::string> plugins;
    std::vector<GroupSpec> groups;
    bool writeTable = true;        // version 2: write the parameter-set table
    int32_t columnCount = -1;      // -1: columns.size(); other values write that count as it is
    std::vector<int32_t> columns;  // the DSP parameter of each column
    std::vector<ParameterSetRow> rows;
};

// The file's bytes, little-endian as stored.
std::vector<uint8_t> WriteEffectsFile(const EffectsFile& file);

}  // namespace effects_tools
