// Suggested builds: reading "attributes_template.ini", the combobox tooltips and the bar markers.
#include "ui/character/build_templates.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/ini_file.h"
#include "core/loaded_file.h"
#include "core/log.h"

namespace {

// A build file larger than this is not read.
constexpr size_t kMaxFileBytes = 1 << 20;

}  // namespace

// When a key is repeated within a build the first one in file order wins. On a miss *weight is
// left untouched, so callers must test the result before they use it.
bool BuildTemplate::Weight(const std::string& fileName, int32_t* weight) const {
    for (const auto& [key, value] : weights) {
        if (key == fileName) {
            *weight = value;
            return true;
        }
    }
    return false;
}

bool BuildTemplates::Load(VFDIR* dir) {
    builds_.clear();
    selected_ = -1;
    LoadedFile file(dir, kFileName);
    const std::vector<uint8_t>& bytes = file.Bytes();
    if (bytes.empty() || bytes.size() > kMaxFileBytes) {
        if (!bytes.empty())
            LogPrintf(3, "Builds: %s is too large", kFileName);
        return false;
    }
    // Parse cuts the text in place and stops at a terminator, so it gets its own writable copy
    // with a zero added rather than the file's bytes.
    std::vector<char> text(bytes.begin(), bytes.end());
    text.push_back('\0');
    Parse(text.data());
    return true;
}

void BuildTemplates::Parse(char* text) {
    builds_.clear();
    selected_ = -1;
    if (!text)
        return;
    // Entries point into this local object and the caller's text. Names, keys and numbers are
    // copied out below, so the builds outlive both.
    IniFile ini;
    ini.LoadFromText(text);
    const char* previous = nullptr;
    for (IniEntry* e = ini.GetFirstEntry(); e; e = reinterpret_cast<IniEntry*>(e->link.next)) {
        if (!e->section)
            continue;
        // Only the section just before is compared: entries in A, A, B, A give three builds, the
        // last one a second A. The full section name is compared, not the copy cut to 127
        // characters.
        if (!previous || std::strcmp(previous, e->section) != 0) {
            BuildTemplate b;
            std::snprintf(b.name, sizeof b.name, "%s", e->section);
            builds_.push_back(std::move(b));
        }
        previous = e->section;
        // Only leading digits count: "40%" gives 40, and a missing or non-numeric value gives 0.
        builds_.back().weights.push_back({e->key, int32_t(std::strtol(e->value ? e->value : "", nullptr, 10))});
    }
}

const BuildTemplate* BuildTemplates::At(int32_t index) const {
    return index >= 0 && index < Count() ? &builds_[size_t(index)] : nullptr;
}

void BuildTemplates::Select(int32_t index) {
    // At does the range check, so selected_ holds -1 or an index valid for the current list; Load
    // and Parse reset it because they replace that list.
    selected_ = At(index) ? index : -1;
}

float BuildTemplates::Suggestion(const std::string& displayName, char type, int32_t level) const {
    const BuildTemplate* b = Selected();
    int32_t weight = 0;
    if (!b || !b->Weight(FileForm(displayName), &weight))
        return -1.0f;
    // For weight 80, type 'A' and level 90: m is 0.80 - 0.15 = 0.65, t is |90 / 45 - 1| * 0.3 =
    // 0.3, so s is about 0.35. The volatile variables make each step round to a stored float.
    volatile float m = float(weight) * 0.01f;
    if (type == 'A')
        m = m - 0.15f;
    if (m == 0.0f || level == 0)
        return -1.0f;
    // The deduction grows with the distance from level 45 on either side: none at 45, about 0.3 at
    // 90. A small weight can therefore end up below zero.
    volatile float t = float(level) / 45.0f;
    t = t - 1.0f;
    t = std::fabs(t) * 0.3f;
    return m - t;
}

float BuildTemplates::MarkerPercent(const std::string& displayName, char type, int32_t level) const {
    const float s = Suggestion(displayName, type, level);
    // An exact comparison works here because Suggestion returns this very constant for "none".
    if (s == -1.0f)
        return 0.0f;
    volatile float percent = s * 100.0f;
    return percent;
}

std::string BuildTemplates::Tooltip(const BuildTemplate& build, const std::vector<BuildAttribute>& attributes) {
    std::string stats, skills, mutations;
    int32_t weight = 0;
    for (const BuildAttribute& a : attributes) {
        if (!build.Weight(FileForm(a.name), &weight))
            continue;
        std::string* list = a.type == 'A' ? &stats : a.type == 'S' ? &skills : a.type == 'M' ? &mutations : nullptr;
        if (list)
            *list += a.name + ",";
    }
    std::string text = std::string("Suggested ") + build.name + " Build:\n";
    // Each name was added with a comma after it, so the last comma becomes a space:
    // "Strength,Agility," turns into "Strength,Agility ". back() must not be called on an empty
    // string, hence the test.
    for (std::string* list : {&stats, &skills, &mutations})
        if (!list->empty())
            list->back() = ' ';
    if (!stats.empty())
        text += "Stats: " + stats;
    if (!skills.empty())
        text += "\nSkills: " + skills;
    if (!mutations.empty())
        text += "\nMutations: " + mutations;
    return text;
}

std::string BuildTemplates::FileForm(const std::string& displayName) {
    std::string out = displayName.substr(0, 127);
    for (char& c : out)
        if (c == ' ' || c == '-')
            c = '_';
    return out;
}
