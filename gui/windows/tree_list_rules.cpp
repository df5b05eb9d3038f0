// The category rules of the tree lists: loading them once from an INI file and finding the category of a title.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "core/ini_file.h"
#include "core/log.h"
#include "gui/windows/tree_list.h"

namespace {

// Titles longer than this stop growing under abbreviations (a rules file could otherwise blow a title up).
constexpr size_t kMaxCategoryLength = 1024;
// Replacements of one abbreviation in one title.
constexpr int kMaxReplacements = 4096;

// Each flag from the RULES section gates both the loading and the use of its table. The vectors
// keep file order and the maps sort by key, which decides which entry wins when several match.
struct Rules {
    bool loaded = false;
    bool prefix = false, endInDigit = false, abbreviation = false, forceBranch = false, nameMap = false,
         exclude = false, startsWith = false;
    std::vector<std::string> prefixes, forceBranches, excludes;
    // std::string orders its keys byte-wise (as unsigned characters).
    std::map<std::string, std::string> abbreviations, names, starts;
};

Rules& TheRules() {
    static Rules rules;
    return rules;
}

// Walks the keys of a section in file order.
template <class Fn>
void EachKey(IniFile* ini, const char* section, Fn fn) {
    // The key count is not known beforehand; the first null key ends the walk.
    for (int n = 0;; ++n) {
        const char* key = ini->GetKeyAt(n, section);
        if (!key)
            break;
        fn(key);
    }
}

// Only keys whose value reads as true are kept, so an entry can be switched off in the file
// without deleting it.
void LoadList(IniFile* ini, const char* section, std::vector<std::string>* list) {
    EachKey(ini, section, [&](const char* key) {
        if (ini->GetBool(key, section))
            list->push_back(key);
    });
}

// A missing value is stored as an empty string; for an abbreviation that means its key is cut out
// of the title.
void LoadMap(IniFile* ini, const char* section, std::map<std::string, std::string>* map) {
    EachKey(ini, section, [&](const char* key) {
        const char* value = ini->GetString(key, section);
        (*map)[key] = value ? value : "";
    });
}

// A string shorter than head never matches, while an empty head matches every string.
bool StartsWith(const std::string& s, const std::string& head) {
    return s.compare(0, head.size(), head) == 0;
}

}  // namespace

// The first file with a RULES section wins: later calls return at once until ResetRules clears the
// loaded flag.
void TreeList::LoadRules(IniFile* ini) {
    Rules& r = TheRules();
    if (r.loaded || !ini || !ini->HasSection("RULES"))
        return;
    r.prefix = ini->GetBool("PREFIX", "RULES");
    r.endInDigit = ini->GetBool("ENDINDIGIT", "RULES");
    r.abbreviation = ini->GetBool("ABBREVIATION", "RULES");
    r.forceBranch = ini->GetBool("FORCEBRANCH", "RULES");
    r.nameMap = ini->GetBool("NAMEMAP", "RULES");
    r.exclude = ini->GetBool("EXCLUDE", "RULES");
    r.startsWith = ini->GetBool("STARTSWITH", "RULES");
    r.loaded = true;
    if (r.prefix && ini->HasSection("PREFIX"))
        LoadList(ini, "PREFIX", &r.prefixes);
    if (r.forceBranch && ini->HasSection("FORCEBRANCH"))
        LoadList(ini, "FORCEBRANCH", &r.forceBranches);
    if (r.exclude && ini->HasSection("EXCLUDE"))
        LoadList(ini, "EXCLUDE", &r.excludes);
    if (r.abbreviation && ini->HasSection("ABBREVIATION")) {
        LoadMap(ini, "ABBREVIATION", &r.abbreviations);
        // An abbreviation whose replacement holds its own key (or an empty key) would be replaced without end.
        for (auto it = r.abbreviations.begin(); it != r.abbreviations.end();) {
            if (it->first.empty() || it->second.find(it->first) != std::string::npos) {
                LogPrintf(1, "Tree list rules: abbreviation \"%s\" contains its own key and is skipped\n",
                          it->first.c_str());
                it = r.abbreviations.erase(it);
            } else {
                ++it;
            }
        }
    }
    if (r.nameMap && ini->HasSection("NAMEMAP"))
        LoadMap(ini, "NAMEMAP", &r.names);
    if (r.startsWith && ini->HasSection("STARTSWITH"))
        LoadMap(ini, "STARTSWITH", &r.starts);
}

bool TreeList::RulesLoaded() {
    return TheRules().loaded;
}

void TreeList::ResetRules() {
    TheRules() = Rules{};
}

// The title is first rewritten (trailing digits, abbreviations, prefix), and the lookups then work
// on the rewritten text, with exclusion ahead of them all. The category is written only when the
// result is true.
bool TreeList::CategoryFor(const char* title, std::string* category) {
    const Rules& r = TheRules();
    if (!r.loaded || !title || !category)
        return false;
    std::string s = title;
    bool changed = false;
    // "Wall 12" becomes "Wall" and counts as changed. A title made up of digits and blanks alone
    // becomes empty but does not count as changed through this step.
    if (r.endInDigit) {
        size_t end = s.size();
        while (end > 0 && ((s[end - 1] >= '0' && s[end - 1] <= '9') || s[end - 1] == ' ' || s[end - 1] == '\t'))
            --end;
        if (end < s.size() && end > 0)
            changed = true;
        s.resize(end);
    }
    if (r.abbreviation) {
        for (const auto& [key, value] : r.abbreviations) {
            int replaced = 0;
            // The search restarts at the beginning after each replacement, so a key formed by
            // joining the remains is replaced too: with "ab" mapped to nothing, "aabb" becomes
            // "ab" and then empty. Hitting a limit ends this key only; the replacements made so
            // far stay.
            for (size_t at = s.find(key); at != std::string::npos; at = s.find(key)) {
                if (++replaced > kMaxReplacements || s.size() - key.size() + value.size() > kMaxCategoryLength) {
                    LogPrintf(1, "Tree list rules: abbreviation \"%s\" stopped growing a title\n", key.c_str());
                    break;
                }
                s.replace(at, key.size(), value);
                changed = true;
            }
        }
    }
    if (r.prefix) {
        // Only the first matching prefix in file order is removed, together with the one character
        // after it, whatever that is: prefix "Env" turns "Env_Rock" into "Rock".
        for (const std::string& p : r.prefixes)
            if (StartsWith(s, p)) {
                s.erase(0, std::min(s.size(), p.size() + 1));
                changed = true;
                break;
            }
    }
    if (r.exclude)
        for (const std::string& e : r.excludes)
            if (s == e)
                return false;
    if (r.nameMap)
        if (auto it = r.names.find(s); it != r.names.end()) {
            *category = it->second;
            return true;
        }
    // Keys are tried in byte order, so a shorter key comes before a longer one that begins with
    // it: "Tree" wins over "TreeHouse".
    if (r.startsWith)
        for (const auto& [key, value] : r.starts)
            if (StartsWith(s, key)) {
                *category = value;
                return true;
            }
    // These names become categories of their own even when no rule altered the title.
    if (r.forceBranch)
        for (const std::string& f : r.forceBranches)
            if (s == f) {
                *category = s;
                return true;
            }
    // With no lookup matching, only a rewritten title yields a category, named by what is left:
    // "Wall 12" goes to "Wall", whereas a plain "Wall" stays in the main list.
    if (!changed)
        return false;
    *category = s;
    return true;
}
