// The auction windows' texts: the remaining time of a listing, an auction duration, and the name filter cut into
// search words.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct AuctionListing;

// Longest remaining-time and duration texts (the terminator not counted).
inline constexpr size_t kAuctionTimeTextMax = 63;

// The time left of a listing ending secondsLeft from now: "Expired", "%d minute(s)", "%d hour(s)[, %d minute(s)]",
// "%d day(s)[, %d hour(s)]", "%d days", "%d month(s)", "%d year(s)" or "over 100 years". A listing at or past its
// end is "Expired".
std::string FormatTimeLeft(double secondsLeft);
// The same for a listing at the game clock's synchronised time now.
std::string FormatTimeLeft(const AuctionListing& listing, double now);

// An auction duration of hours: below 48 in hours ("%d hour"/"%d hours"), from 48 in whole days rounded up. The
// words come from the string table (lookup: id -> text; null uses the program's own table through the UI shell).
std::string FormatDuration(uint32_t hours, const char* (*lookup)(int32_t id) = nullptr);

// Cuts the name filter into at most maxTerms words (spaces separate words; a word that begins with a double quote
// runs to the next double quote or the end). False ("The search term is too long") when a word reaches maxLength
// characters or any text, even a space, remains after the last allowed word; a limit of 0 takes no words at all.
// Empty words are skipped.
bool SplitSearchName(const char* text, int32_t maxTerms, int32_t maxLength, std::vector<std::string>* words);

// Fills a string-table format without printf: each "%d" or "%s" takes the next argument text in turn (missing ones
// give nothing); every other character, "%" sequences included, is copied as it stands. At most 511 characters.
std::string FillFormat(const char* format, const std::vector<std::string>& arguments);
