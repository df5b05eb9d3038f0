// The faction rank table: "factionranks.inf" through the keyword lexer and the packed-title lookups.
#include "ui/social/faction_ranks.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "core/lexer.h"
#include "net/packet_buffer.h"

namespace {

// Reads faction names and their rank names from a text file into a table, then answers questions
// about a packed title against it. Load takes the file keyword by keyword: a FACTION line opens a
// record, and the RANK lines after it add to that record. The lookups unpack the numbers and lower
// them to what the table holds, so Load has to run first; on an empty table they give 0 or "".
// SendFactionTitle doesn't use the table and packs two numbers into one byte for the connection.
constexpr int16_t kFactionWord = 1, kRankWord = 2;
const V3DKEYWORD kKeywords[] = {{"FACTION", kFactionWord}, {"RANK", kRankWord}, {"", -1}};
constexpr int kMsgFactionTitle = 2201;
// The lexer's code of '/', the comment mark (the 20th delimiter character).
constexpr int kSlashCode = -20;
static_assert(kLexDelimiterChars[19] == '/');

enum LoadState { kFine = 0, kError = 1, kWarning = 2 };

void Say(char* message, size_t size, const char* format, ...) {
    if (!message || size == 0)
        return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, size, format, args);
    va_end(args);
}

const char* LexFile(V3DLEXER* lexer) {
    return lexer && lexer->frame && lexer->frame->name ? lexer->frame->name : FactionRanks::kFileName;
}
int LexLine(V3DLEXER* lexer) {
    return lexer && lexer->frame ? lexer->frame->line : 0;
}

// The rest of the line after leading blanks, or "" for an empty rest (the line end is consumed either way).
std::string RestOfLine(V3DLEXER* lexer) {
    char text[V3D_LEX_WORD_SIZE] = {};
    const int code = V3D_LexGetStringCut(lexer, text, sizeof text, V3D_LEX_TO_LINE_END, 1, 1);
    return code == V3D_LEX_TEXT ? std::string(text) : std::string();
}

}  // namespace

// A warning makes the result false as well, yet the table stays usable: after a seventh FACTION
// line the first six are still there. A later message overwrites an earlier one.
bool FactionRanks::Load(VFDIR* dir, char* message, size_t size) {
    Say(message, size, "%s", "");
    // Entering the world again reads the file again: the table starts over rather than refusing the repeat.
    factions_.clear();
    V3DLEXER* lexer = V3D_LexOpen(dir, kFileName, kKeywords);
    if (!lexer) {
        Say(message, size, "Unable to open file '%s'", kFileName);
        return false;
    }
    V3D_LexSetDelimiters(lexer, " \t;");
    V3D_LexSetWordChars(lexer, "_-");
    int state = kFine;
    // A refused faction takes its rank lines with it: they would otherwise land on the faction before it.
    bool skippingFaction = false;
    int current = -1;
    while (state != kError) {
        char word[V3D_LEX_WORD_SIZE] = {};
        const int code = V3D_LexGetWord(lexer, word, sizeof word);
        if (code == V3D_LEX_END)
            break;
        // Messages name the keyword's line: reading the rest of it moves the lexer to the next.
        const int line = LexLine(lexer);
        if (code == kFactionWord) {
            // The name is read before the limit check, so a refused faction's name isn't left
            // behind to be lexed as a keyword.
            std::string name = RestOfLine(lexer);
            if (int(factions_.size()) >= kMaxFactions) {
                Say(message, size, "%s (line %d): Too many factions. Maximum is %d. Ignoring extra ones.",
                    LexFile(lexer), line, kMaxFactions);
                state = kWarning;
                skippingFaction = true;
                continue;
            }
            factions_.push_back(FactionRecord{std::move(name), {}});
            current = int(factions_.size()) - 1;
            skippingFaction = false;
        } else if (code == kRankWord) {
            std::string name = RestOfLine(lexer);
            if (skippingFaction)
                continue;
            // Only possible before the first FACTION line, since current never goes back to -1
            // once a faction is in.
            if (current < 0) {
                Say(message, size, "%s (line %d): Rank without faction", LexFile(lexer), line);
                state = kError;
            } else if (int(factions_[current].ranks.size()) >= kMaxRanks) {
                Say(message, size,
                    "%s (line %d): Too many ranks for the faction %s. Maximum is %d. Ignoring extra ones.",
                    LexFile(lexer), line, factions_[current].name.c_str(), kMaxRanks);
                state = kWarning;
            } else {
                factions_[current].ranks.push_back(std::move(name));
            }
        } else if (code == kSlashCode) {
            V3D_LexSkipLine(lexer);
        } else if (code == V3D_LEX_UNKNOWN_WORD) {
            Say(message, size, "%s (line %d): unknown keyword '%s'", LexFile(lexer), LexLine(lexer), word);
            state = kError;
        } else {
            Say(message, size, "%s (line %d): syntax error", LexFile(lexer), LexLine(lexer));
            state = kError;
        }
    }
    V3D_LexClose(lexer);
    return state == kFine;
}

// A number that is too high becomes the last faction: 0x73000000 holds 7, which gives 6 in a table
// of six. An empty table gives 0, which the other lookups take as no faction.
int FactionRanks::GetFactionNumber(uint32_t packed) const {
    return std::min(int(packed >> 28 & 0xF), FactionCount());
}

int FactionRanks::GetRankNumber(uint32_t packed) const {
    const int faction = GetFactionNumber(packed);
    if (faction == 0)
        return 0;
    // The faction number is 1-based, hence the minus 1 for the index. Title 0x23000000 asks for
    // rank 3 of the second faction and gives 2 if that faction has only two ranks.
    return std::min(int(packed >> 24 & 0xF), int(factions_[faction - 1].ranks.size()));
}

// The pointer leads into the table, so it must not be kept across another Load.
const char* FactionRanks::GetRankName(uint32_t packed) const {
    const int faction = GetFactionNumber(packed);
    const int rank = GetRankNumber(packed);
    return faction == 0 || rank == 0 ? "" : factions_[faction - 1].ranks[rank - 1].c_str();
}

int FactionRanks::GetEarnedRankCount(int faction, uint32_t packed) const {
    // Without the test for empty ranks, a faction that has none would come out as -1 below.
    if (faction < 0 || faction >= FactionCount() || factions_[faction].ranks.empty())
        return 0;
    // For faction 1 and packed 0x520 the shift leaves 0x52 and the mask 2. With at most six
    // factions the shift stops at 20, clear of the selected numbers in bits 24-31.
    const int count = int(packed >> (4 * faction) & 0xF);
    const int ranks = int(factions_[faction].ranks.size());
    return count >= ranks ? ranks - 1 : count;
}

const char* FactionRanks::GetFactionName(int faction) const {
    return faction >= 0 && faction < FactionCount() ? factions_[faction].name.c_str() : "";
}

const char* FactionRanks::GetRankNameAt(int faction, int rank) const {
    if (faction < 0 || faction >= FactionCount())
        return "";
    const std::vector<std::string>& ranks = factions_[faction].ranks;
    return rank >= 0 && rank < int(ranks.size()) ? ranks[rank].c_str() : "";
}

bool SendFactionTitle(PacketBuffer* connection, int faction, int rank) {
    // Faction 2 with rank 3 goes out as 0x23. The masks keep either number from spilling into the
    // other's four bits.
    return connection && connection->SendUInt8(kMsgFactionTitle, uint8_t((faction & 0xF) << 4 | (rank & 0xF)));
}
