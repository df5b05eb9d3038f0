// Test-only writers of the sound-program archive ("sonmarch._ar") and its list file ("sndprogs._fl"): an assembler
// for program code (opcodes with their operands as the interpreter reads them), programs with their string and
// external-variable tables, the archive's bucket table and trailer, and the list file's seven sections.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sound_tools {

// Program code: little-endian ints and floats, and the one-byte flags of opcodes 8 and 34.
class Code {
public:
    Code& I(int32_t value);
    Code& F(float value);
    Code& B(uint8_t value);
    Code& Op(int32_t opcode) { return I(opcode); }
    // The byte offset of the next instruction (a jump target).
    int32_t Here() const { return int32_t(bytes_.size()); }
    // Overwrites the int at a byte offset (a forward jump target filled in later).
    void Patch(int32_t at, int32_t value);
    const std::string& bytes() const { return bytes_; }

private:
    std::string bytes_;
};

struct ProgramDesc {
    std::vector<std::string> strings;  // sound, program and variable names and texts, by index
    std::string code;
    float range = 2000.0f;
    std::vector<int32_t> variables;  // external variables: string indices
};

// One program: 48-byte header (format 1, last pick -1), string table, variable table, code; 4-byte aligned.
std::string Program(const ProgramDesc& desc);
// The archive: the programs in order, the 64-bucket table, the entries and the 8-byte trailer (kept word, T).
std::string Archive(const std::vector<std::pair<std::string, std::string>>& programs, int32_t kept = 7);
// The archive's name hash, written independently of the client's.
uint32_t ProgramNameHash(std::string_view name);

struct DirectionalGroupSpec {
    int32_t threshold = 1;
    float minDistance = 100.0f;
    int32_t group = 0;
    std::string sound;
    std::vector<std::string> members;
};

// "sndprogs._fl". Sections after the last non-empty one are left out (the reader takes a missing tail).
struct ListFile {
    std::vector<std::string> preload, ogg, flat;
    std::vector<std::pair<int32_t, std::string>> nameLimits, programLimits;  // (count, name)
    std::vector<DirectionalGroupSpec> groups;
    std::vector<std::string> memory;
    std::string Text() const;
};

}  // namespace sound_tools
