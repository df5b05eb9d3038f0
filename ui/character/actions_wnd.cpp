// The actions window's list: name order, categories, columns, the top-level filter and the built-in stances.
#include "ui/character/actions_wnd.h"

#include <strings.h>
#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>

namespace {

// Keeps the entries behind the actions window sorted and works out where each visible one goes.
// Add drops an entry with the same id, inserts the new one by CompareActionNames and reapplies the
// top-level filter when that is on; the filter relies on this order to find the highest level.
// Rebuild then walks the visible entries, gets a category name from ActionCategory and hands out
// tab, row and column. Category names outlast a rebuild, so their numbers hold until ClearRows.
constexpr size_t kNameMax = 31, kDescriptionMax = 1023, kCategoryMax = 63;
constexpr uint32_t kTeleportFlags = 0x1000;

// The name as it is compared (see CompareActionNames).
std::string SortKey(const char* name) {
    const char* digit = name;
    while (*digit && !std::isdigit(static_cast<unsigned char>(*digit)))
        ++digit;
    // Only a digit that ends the name is padded: "Heal 9" becomes "Heal 09" and sorts before "Heal
    // 10", which comes back unchanged.
    if (!*digit || std::strlen(digit) != 1)
        return name;
    std::string prefix(name, size_t(digit - name));
    if (!prefix.empty())
        prefix.pop_back();  // the character before the digit (usually the blank)
    return prefix + " 0" + digit;
}

// The character before the digit stays, so "Heal 2" gives "Heal " and is not grouped with a plain
// "Heal".
std::string CutAtDigit(const std::string& name) {
    const size_t at = name.find_first_of("0123456789");
    return at == std::string::npos ? name : name.substr(0, at);
}

}  // namespace

int CompareActionNames(const char* a, const char* b) {
    return strcasecmp(SortKey(a).c_str(), SortKey(b).c_str());
}

std::string ActionCategory(const char* description, uint32_t flags, bool mutationTab, AttributeNameTest isAttribute) {
    const char* suffix = mutationTab ? "" : " ";
    // Tested before the flags, so this description wins even when they equal 0x1000.
    if (std::strcmp(description, "Stances") == 0)
        return "Stances";
    if (flags == kTeleportFlags)
        return std::string("Teleport") + suffix;
    if (const char* space = std::strchr(description, ' ')) {
        const char* words = space + 1;
        const char* end = std::strstr(words, "mutation");
        if (!end)
            end = std::strstr(words, "ability");
        if (end) {
            // The length includes the character before the keyword, which the copy drops: for "A
            // Strength mutation" it is 9 and the word is "Strength".
            const size_t length = size_t(end - words);
            if (length >= 1 && length <= kCategoryMax) {
                std::string word(words, length - 1);
                if (isAttribute && isAttribute(word.c_str()))
                    return word;
            }
        }
    }
    return std::string("General") + suffix;
}

void ActionsList::Add(int32_t actionId, uint8_t type, int32_t icon, uint32_t flags, const char* name,
                      const char* description) {
    // A listed id keeps one entry (listing it twice would give two rows of one action).
    Remove(actionId == 0 ? -1 : actionId);
    ActionsWndEntry entry;
    entry.actionId = actionId;
    entry.type = type;
    entry.icon = icon;
    entry.flags = flags;
    entry.name.assign(name ? name : "", 0, kNameMax);
    entry.description.assign(description ? description : "", 0, kDescriptionMax);
    // Stops at the first entry that does not sort before the new one, so among equal names the
    // newest comes first.
    auto at = std::find_if(entries_.begin(), entries_.end(), [&](const ActionsWndEntry& e) {
        return CompareActionNames(entry.name.c_str(), e.name.c_str()) <= 0;
    });
    entries_.insert(at, std::move(entry));
    dirty_ = true;
    // The new entry starts visible; running the filter again settles which of its group stays.
    if (topLevelOnly_)
        SetTopLevelOnly(true);
}

void ActionsList::Remove(int32_t actionId) {
    std::erase_if(entries_, [&](const ActionsWndEntry& e) { return actionId == 0 || e.actionId == actionId; });
}

void ActionsList::SetTopLevelOnly(bool on) {
    topLevelOnly_ = on;
    for (ActionsWndEntry& e : entries_)
        e.hidden = 0;
    if (!on)
        return;
    // Goes backwards because higher levels sort later: with Heal 1, Heal 2 and Heal 10, the last
    // is met first and hides the other two, which the loop then skips.
    for (size_t i = entries_.size(); i-- > 0;) {
        if (entries_[i].hidden)
            continue;
        const std::string cut = CutAtDigit(entries_[i].name);
        for (size_t j = 0; j < entries_.size(); ++j) {
            if (j != i && CutAtDigit(entries_[j].name) == cut)
                entries_[j].hidden = 1;
        }
    }
}

std::vector<ActionsWndRow> ActionsList::Rebuild(AttributeNameTest isAttribute) {
    std::vector<ActionsWndRow> rows;
    int32_t tabRows[2] = {0, 0};
    // Rows per column of each category node of this rebuild, per tab (a category shared by both tabs has its
    // number once and a node in each tab's tree).
    std::map<std::pair<int32_t, int32_t>, std::pair<int32_t, int32_t>> columnRows;
    for (size_t i = 0; i < entries_.size(); ++i) {
        const ActionsWndEntry& e = entries_[i];
        if (e.hidden)
            continue;
        ActionsWndRow row;
        row.entry = i;
        row.tab = e.type == 'M' ? 1 : 0;
        row.row = tabRows[row.tab]++;
        const std::string name = ActionCategory(e.description.c_str(), e.flags, row.tab == 1, isAttribute);
        auto found = std::find(categories_.begin(), categories_.end(), name);
        if (found == categories_.end()) {
            categories_.push_back(name);
            found = categories_.end() - 1;
        }
        row.category = int32_t(found - categories_.begin()) + 1;
        auto& counts = columnRows[{row.tab, row.category}];
        // The shorter column takes the row and a tie goes to column 0, so a category fills 0, 1,
        // 0, 1.
        row.column = counts.second < counts.first ? 1 : 0;
        (row.column ? counts.second : counts.first) += 1;
        rows.push_back(row);
    }
    dirty_ = false;
    return rows;
}

const BuiltinStanceAction* FindBuiltinStance(int32_t id) {
    for (const BuiltinStanceAction& stance : kBuiltinStances) {
        if (stance.id == id)
            return &stance;
    }
    return nullptr;
}
