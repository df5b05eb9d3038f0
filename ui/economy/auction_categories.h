// The auction search panel's attribute and category lists, read once per process from "auction_categories.ini":
// first every attribute entry (section ATTRIBUTES, in file order), then every category entry (section KEYS, with
// its slot mask from SLOTS and its number from CATEGORY).
#pragma once

#include <cstdint>
#include <vector>

struct AuctionCategoryEntry {
    char name[128] = {};
    uint32_t slotMask = 0;        // categories only
    int32_t category = 0;         // categories only
    int32_t attributeValue = 0;   // attributes only: -1 heading, 0 no filter, above 0 the attribute number
};

inline constexpr const char* kAuctionCategoriesFile = "auction_categories.ini";

// Reads the file through the file layer once; later calls return the count at once. A missing file leaves the
// table empty (0).
int32_t LoadAuctionCategories();
// Parses a file's text (cut in place) into the table, replacing it. The number of entries.
int32_t ParseAuctionCategories(char* text);
// Forgets the table (the next load reads the file again).
void ResetAuctionCategories();

const std::vector<AuctionCategoryEntry>& AuctionCategories();
// The attribute entries come first: category entries start at this position.
int32_t AuctionAttributeEntryCount();
