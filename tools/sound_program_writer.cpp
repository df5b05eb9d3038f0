// Test-only writers of the sound-program archive and its list file.
#include "tools/sound_program_writer.h"

#include <cstring>

namespace sound_tools {

namespace {

// Builds binary sound programs, packs them into an archive with a hashed lookup table, and writes
// the text list file. Code appends operands to a byte string, Program wraps that string with its
// tables, and Archive takes the finished programs by name. Binary words are little-endian: one
// helper overwrites four bytes that must already exist, the other grows the string first. The list
// file is independent of this chain.
void Put32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        s[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
}

void Add32(std::string& s, uint32_t v) {
    s.append(4, '\0');
    Put32(s, s.size() - 4, v);
}

void Align4(std::string& s) {
    while (s.size() % 4)
        s += '\0';
}

}  // namespace

Code& Code::I(int32_t value) {
    Add32(bytes_, uint32_t(value));
    return *this;
}

Code& Code::F(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    Add32(bytes_, bits);
    return *this;
}

Code& Code::B(uint8_t value) {
    bytes_ += char(value);
    return *this;
}

void Code::Patch(int32_t at, int32_t value) {
    Put32(bytes_, size_t(at), uint32_t(value));
}

std::string Program(const ProgramDesc& desc) {
    // Header words not set below stay zero. The table and code offsets are filled in only when p
    // has grown to the place they point at.
    std::string p(48, '\0');
    Put32(p, 0, 1);
    Put32(p, 4, 0xFFFFFFFFu);
    uint32_t rangeBits;
    std::memcpy(&rangeBits, &desc.range, 4);
    Put32(p, 8, rangeBits);
    Put32(p, 12, uint32_t(desc.strings.size()));
    Put32(p, 16, 48);
    std::string offsets, texts;
    // Text offsets count from the start of the offset table, not of the program. For "ab" and "c"
    // the table takes 8 bytes, so the offsets are 9 and 13.
    const size_t textAt = desc.strings.size() * 4;
    for (const std::string& s : desc.strings) {
        Add32(offsets, uint32_t(textAt + texts.size() + 1));  // the first character, past the length byte
        texts += char(s.size());
        texts += s;
        texts += '\0';
    }
    p += offsets + texts;
    Align4(p);
    Put32(p, 24, uint32_t(desc.variables.size()));
    Put32(p, 28, uint32_t(p.size()));
    for (int32_t v : desc.variables)
        Add32(p, uint32_t(v));
    Put32(p, 40, uint32_t(p.size()));
    // Taken from the code itself, so the padding added below is not counted.
    Put32(p, 44, uint32_t(desc.code.size()));
    p += desc.code;
    Align4(p);
    return p;
}

// Folds spaces, slashes and case before hashing, so "A/B" and "a\b" give the same value, 96167.
// The sum wraps at 32 bits.
uint32_t ProgramNameHash(std::string_view name) {
    uint32_t h = 0;
    for (unsigned char c : name) {
        if (c == ' ')
            c = '_';
        else if (c == '/')
            c = '\\';
        else if (c >= 'A' && c <= 'Z')
            c = uint8_t(c - 'A' + 'a');
        h = h * 31u + c;
    }
    return h;
}

std::string Archive(const std::vector<std::pair<std::string, std::string>>& programs, int32_t kept) {
    std::string image;
    std::vector<std::pair<uint32_t, uint32_t>> buckets[64];
    for (const auto& [name, body] : programs) {
        const uint32_t h = ProgramNameHash(name);
        // The low six bits pick the bucket: hash 96167 goes to bucket 39. The offset is from the
        // start of the archive, and programs in one bucket keep their input order.
        buckets[h & 63].push_back({h, uint32_t(image.size())});
        image += body;
        Align4(image);
    }
    const uint32_t tableAt = uint32_t(image.size());
    std::string entries;
    uint32_t first = 0;
    for (const auto& bucket : buckets) {
        // A bucket holds the index of its first entry and a count. The entries follow the 512-byte
        // table, so entry k lies at tableAt + 512 + 8 * k.
        Add32(image, first);
        Add32(image, uint32_t(bucket.size()));
        for (const auto& [h, offset] : bucket) {
            Add32(entries, h);
            Add32(entries, offset);
        }
        first += uint32_t(bucket.size());
    }
    image += entries;
    Add32(image, uint32_t(kept));
    Add32(image, tableAt);
    return image;
}

std::string ListFile::Text() const {
    std::vector<std::string> sections(7);
    auto names = [](const std::vector<std::string>& list) {
        std::string s = std::to_string(list.size()) + "\n";
        for (const std::string& n : list)
            s += n + "\n";
        return s;
    };
    auto pairs = [](const std::vector<std::pair<int32_t, std::string>>& list) {
        std::string s = std::to_string(list.size()) + "\n";
        for (const auto& [count, name] : list)
            s += std::to_string(count) + "\n" + name + "\n";
        return s;
    };
    sections[0] = names(preload);
    sections[1] = names(ogg);
    sections[2] = names(flat);
    sections[3] = pairs(nameLimits);
    sections[4] = pairs(programLimits);
    sections[5] = std::to_string(groups.size()) + "\n";
    for (const DirectionalGroupSpec& g : groups) {
        // The member count comes before the sound name, while the members follow it. Floats get
        // six decimals, so 100 is written as 100.000000.
        sections[5] += std::to_string(g.threshold) + "\n" + std::to_string(g.minDistance) + "\n" +
                       std::to_string(g.group) + "\n" + std::to_string(g.members.size()) + "\n" + g.sound + "\n";
        for (const std::string& m : g.members)
            sections[5] += m + "\n";
    }
    sections[6] = names(memory);
    // The last test that holds wins, so empty sections before a filled one are still written as a
    // zero count: with only groups set, sections 4 and 5 are each "0".
    size_t last = 3;  // sections 1 to 3 are always written
    if (!nameLimits.empty())
        last = 4;
    if (!programLimits.empty())
        last = 5;
    if (!groups.empty())
        last = 6;
    if (!memory.empty())
        last = 7;
    std::string text;
    for (size_t i = 0; i < last; ++i)
        text += sections[i];
    return text;
}

}  // namespace sound_tools
