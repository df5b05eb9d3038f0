// Remaining-time and duration texts and the splitting of the name filter.
#include "ui/economy/auction_text.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "ui/economy/auction_mgr.h"
#include "ui/ui_shell.h"

namespace {

// The string-table ids of the duration words.
enum : int32_t { kStrHour = 69, kStrHours = 70, kStrDay = 71, kStrDays = 72 };

const char* Plural(int64_t n) { return n == 1 ? "" : "s"; }

std::string One(int64_t n, const char* unit) {
    char text[kAuctionTimeTextMax + 1];
    std::snprintf(text, sizeof text, "%lld %s%s", static_cast<long long>(n), unit, Plural(n));
    return text;
}

// Each number takes its own plural, so 1 and 30 give "1 hour, 30 minutes".
std::string Two(int64_t n, const char* unit, int64_t r, const char* rest) {
    char text[kAuctionTimeTextMax + 1];
    std::snprintf(text, sizeof text, "%lld %s%s, %lld %s%s", static_cast<long long>(n), unit, Plural(n),
                  static_cast<long long>(r), rest, Plural(r));
    return text;
}

// x / unit rounded up, for a positive x.
int64_t CeilDiv(double x, double unit) { return static_cast<int64_t>(std::ceil(x / unit)); }

}  // namespace

// Tries ever larger units and rounds up in each, so a running listing never shows 0. Each step
// divides the original seconds again instead of the already rounded smaller unit.
std::string FormatTimeLeft(double x) {
    // A listing at its end is over as much as one past it.
    if (!(x > 0) || std::isnan(x))
        return "Expired";
    const int64_t m = CeilDiv(x, 60);
    if (m >= 1 && m <= 59)
        return One(m, "minute");
    // 3601 seconds round up to 61 minutes and give "1 hour, 1 minute". From 240 minutes on, the
    // minutes are dropped.
    if (m >= 1 && m <= 239) {
        const int64_t h = m / 60, r = m % 60;
        return r == 0 ? One(h, "hour") : Two(h, "hour", r, "minute");
    }
    const int64_t hours = CeilDiv(x, 3600);
    if (hours >= 1 && hours <= 23)
        return One(hours, "hour");
    // 90000 seconds are 25 hours and give "1 day, 1 hour"; from 72 hours on, only days are shown.
    if (hours >= 1 && hours <= 71) {
        const int64_t d = hours / 24, r = hours % 24;
        return r == 0 ? One(d, "day") : Two(d, "day", r, "hour");
    }
    const int64_t days = CeilDiv(x, 86400);
    if (days >= 1 && days <= 29)
        return One(days, "day");
    // A month counts as 30 days and a year as 365. 331 days round up to 12 months, which is past
    // this range, and so become "1 year".
    const int64_t months = CeilDiv(x, 2592000);
    if (months >= 1 && months <= 11)
        return One(months, "month");
    const int64_t years = CeilDiv(x, 31536000);
    if (years >= 1 && years <= 99)
        return One(years, "year");
    return "over 100 years";
}

std::string FormatTimeLeft(const AuctionListing& listing, double now) { return FormatTimeLeft(listing.endTime - now); }

std::string FormatDuration(uint32_t hours, const char* (*lookup)(int32_t id)) {
    // A missing string becomes an empty one, because null must not reach the %s below.
    auto word = [lookup](int32_t id) {
        const char* s = lookup ? lookup(id) : UiShellCall::StringResource(id);
        return s ? s : "";
    };
    char text[kAuctionTimeTextMax + 1];
    if (hours < 48) {
        std::snprintf(text, sizeof text, "%u %s", hours, word(hours == 1 ? kStrHour : kStrHours));
    } else {
        // 48 hours give 71 / 24 = 2 days and 49 give 72 / 24 = 3. The sum is made in 64 bits so
        // that it cannot wrap for very large hours.
        const uint32_t days = static_cast<uint32_t>((uint64_t(hours) + 23) / 24);
        std::snprintf(text, sizeof text, "%u %s", days, word(days == 1 ? kStrDay : kStrDays));
    }
    return text;
}

// Empty text succeeds with no words, whatever the limits. After a false return, words may still
// hold those cut before the refusal.
bool SplitSearchName(const char* text, int32_t maxTerms, int32_t maxLength, std::vector<std::string>* words) {
    words->clear();
    if (!text || !*text)
        return true;
    if (maxTerms <= 0 || maxLength <= 0)
        return false;
    const char* p = text;
    int32_t count = 0;
    while (*p) {
        const char* start = p;
        const char* end;
        // A quote counts only at the start of a word: ab"c d gives ab"c and d.
        if (*p == '"') {
            start = p + 1;
            const char* close = std::strchr(start, '"');
            end = close ? close : start + std::strlen(start);
            // The next word may follow the closing quote directly, so "a"b gives a and b.
            p = close ? close + 1 : end;
        } else {
            const char* space = std::strchr(p, ' ');
            end = space ? space : p + std::strlen(p);
            p = end;
        }
        const size_t length = static_cast<size_t>(end - start);
        if (length >= static_cast<size_t>(maxLength))
            return false;
        // Two spaces in a row produce an empty piece, which does not use up one of the allowed
        // words.
        if (length > 0) {
            words->emplace_back(start, length);
            ++count;
        }
        if (count >= maxTerms) {
            // Anything after the last allowed word, even a space, is too much.
            if (*p)
                return false;
            break;
        }
        if (*p == ' ')
            ++p;
    }
    return true;
}

std::string FillFormat(const char* format, const std::vector<std::string>& arguments) {
    constexpr size_t kMax = 511;
    std::string out;
    size_t next = 0;
    // The limit is tested before each step, so one long argument can still overshoot it; the final
    // resize cuts that off.
    for (const char* p = format ? format : ""; *p && out.size() < kMax; ++p) {
        if (p[0] == '%' && (p[1] == 'd' || p[1] == 's')) {
            if (next < arguments.size())
                out += arguments[next];
            // Counts on even when the argument is missing: "%d of %s" with only "3" gives "3 of ".
            // Inserted text is not scanned again, so a "%s" inside an argument stays as it is.
            ++next;
            ++p;
            continue;
        }
        out += *p;
    }
    if (out.size() > kMax)
        out.resize(kMax);
    return out;
}
