// The auction categories file: attributes, categories, their slot masks and numbers.
#include "ui/economy/auction_categories.h"

#include <strings.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/ini_file.h"
#include "core/loaded_file.h"
#include "core/log.h"

namespace {

// A categories file is a few kilobytes; a far larger one is not one. Entries beyond the cap are dropped.
constexpr size_t kMaxFileBytes = 1u << 20;
constexpr size_t kMaxEntries = 4096;

// Attribute entries fill positions 0 to g_attributeCount - 1 and categories follow, so category
// list row i is entry g_attributeCount + i. Anything that reorders the vector breaks that mapping.
std::vector<AuctionCategoryEntry> g_entries;
int32_t g_attributeCount = 0;
bool g_loaded = false;

bool SectionIs(const IniEntry* e, const char* name) {
    return e->section && strcasecmp(e->section, name) == 0;
}

// from_chars takes a minus sign but neither leading blanks nor a plus, so those are skipped first.
// " +12abc" gives 12 and "-1" gives -1; null, no digits or an out-of-range number gives 0.
int32_t ReadDecimal(const char* text) {
    if (!text)
        return 0;
    while (*text == ' ' || *text == '\t')
        ++text;
    if (*text == '+')
        ++text;
    int32_t value = 0;
    std::from_chars(text, text + std::strlen(text), value);
    return value;
}

// Unsigned base 16, stopping at the first other character (an optional "0x" first).
uint32_t ReadHex(const char* text) {
    if (!text)
        return 0;
    while (*text == ' ' || *text == '\t')
        ++text;
    // from_chars with base 16 does not accept the prefix itself: without this skip "0x1F" would
    // stop at the x and give 0 instead of 31. A value above 32 bits also leaves 0.
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text += 2;
    uint32_t value = 0;
    std::from_chars(text, text + std::strlen(text), value, 16);
    return value;
}

void CopyName(char (&to)[128], const char* from) { std::snprintf(to, sizeof to, "%s", from ? from : ""); }

}  // namespace

// g_loaded is not set here, so a later first LoadAuctionCategories call still reads the file and
// may replace this table.
int32_t ParseAuctionCategories(char* text) {
    g_entries.clear();
    g_attributeCount = 0;
    IniFile ini;
    ini.LoadFromText(text);
    for (IniEntry* e = ini.GetFirstEntry(); e && g_entries.size() < kMaxEntries;
         e = reinterpret_cast<IniEntry*>(e->link.next)) {
        if (!SectionIs(e, "ATTRIBUTES"))
            continue;
        AuctionCategoryEntry entry;
        entry.attributeValue = ReadDecimal(e->value);
        // Real attributes are indented by two spaces under their heading: a key Strength with
        // value 3 is listed as "  Strength".
        if (entry.attributeValue > 0)
            std::snprintf(entry.name, sizeof entry.name, "  %s", e->key);
        else
            CopyName(entry.name, e->key);
        g_entries.push_back(entry);
    }
    // Taken between the two passes, while the table holds attributes alone. Both passes share the
    // one cap.
    g_attributeCount = static_cast<int32_t>(g_entries.size());
    for (IniEntry* e = ini.GetFirstEntry(); e && g_entries.size() < kMaxEntries;
         e = reinterpret_cast<IniEntry*>(e->link.next)) {
        if (!SectionIs(e, "KEYS"))
            continue;
        AuctionCategoryEntry entry;
        CopyName(entry.name, e->value);
        // The key of the KEYS entry is looked up again in the other two sections; a null result
        // reads as 0.
        entry.slotMask = ReadHex(ini.GetString(e->key, "SLOTS"));
        entry.category = ReadDecimal(ini.GetString(e->key, "CATEGORY"));
        g_entries.push_back(entry);
    }
    return static_cast<int32_t>(g_entries.size());
}

int32_t LoadAuctionCategories() {
    if (g_loaded)
        return static_cast<int32_t>(g_entries.size());
    // Set before reading, so a missing or refused file is not tried again until
    // ResetAuctionCategories.
    g_loaded = true;
    LoadedFile file(nullptr, kAuctionCategoriesFile);
    if (file.Bytes().empty())
        return 0;
    if (file.Bytes().size() > kMaxFileBytes) {
        LogPrintf(2, "%s refused: %zu bytes", kAuctionCategoriesFile, file.Bytes().size());
        return 0;
    }
    // The parser cuts its text in place and needs a terminator, hence a writable copy of the
    // bytes.
    std::string text(file.Bytes().begin(), file.Bytes().end());
    return ParseAuctionCategories(text.data());
}

void ResetAuctionCategories() {
    g_entries.clear();
    g_attributeCount = 0;
    g_loaded = false;
}

const std::vector<AuctionCategoryEntry>& AuctionCategories() { return g_entries; }

int32_t AuctionAttributeEntryCount() { return g_attributeCount; }
