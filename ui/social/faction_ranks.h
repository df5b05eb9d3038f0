// FactionRanks: the names of the player factions and of their ranks, read from "factionranks.inf", and the lookups
// that turn a character's packed faction title (attribute 23) into those names. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/singleton.h"

class PacketBuffer;
struct VFDIR;

// One faction of the table: its name and its rank names in file order.
struct FactionRecord {
    std::string name;
    std::vector<std::string> ranks;
};

// The packed faction title: bits 0-23 six 4-bit earned-rank counts (faction i at bits 4i..4i+3), bits 24-27 the
// selected rank number and bits 28-31 the selected faction number (both 1-based, 0 none).
class FactionRanks : public velmora::Singleton<FactionRanks> {
public:
    static constexpr int kMaxFactions = 6;
    static constexpr int kMaxRanks = 15;
    static constexpr const char* kFileName = "factionranks.inf";

    // Reads the file from dir (the data archive; null: the file layer's search paths) into an emptied table. True when
    // it read cleanly; otherwise the last error or warning, cut to size - 1 characters, is in message. An error stops
    // the read and keeps what came before it; a warning skips its line.
    bool Load(VFDIR* dir, char* message, size_t size);

    // Bits 28-31, lowered to the number of factions.
    int GetFactionNumber(uint32_t packed) const;
    // 0 without a faction; else bits 24-27 lowered to that faction's rank count.
    int GetRankNumber(uint32_t packed) const;
    // The selected rank's name, or "" when the faction or rank number is 0.
    const char* GetRankName(uint32_t packed) const;
    // Ranks earned in faction index (0-based): the 4-bit count, at most the faction's rank count minus 1; 0 for an
    // index past the table or a faction without ranks.
    int GetEarnedRankCount(int faction, uint32_t packed) const;
    const char* GetFactionName(int faction) const;
    const char* GetRankNameAt(int faction, int rank) const;

    int FactionCount() const { return int(factions_.size()); }
    const std::vector<FactionRecord>& Factions() const { return factions_; }

private:
    std::vector<FactionRecord> factions_;
};

// Message 2201: the chosen title, faction number in the high four bits and rank number in the low four.
bool SendFactionTitle(PacketBuffer* connection, int faction, int rank);
