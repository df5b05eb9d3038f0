// The suggested character builds of the attributes window, read from "attributes_template.ini": one build per INI
// section, each with a weight in percent per attribute, skill or mutation (keys in file form: spaces and hyphens
// written as underscores, case kept). The builds are advice only: they place a marker on the rows' bars and nothing
// is sent. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct VFDIR;

struct BuildTemplate {
    char name[128] = {};
    std::vector<std::pair<std::string, int32_t>> weights;  // file-form name, weight in percent (file order)

    // The weight of a file-form name; false when the build has none.
    bool Weight(const std::string& fileName, int32_t* weight) const;
};

// One attribute as the build tooltip reads it: its display name and type letter.
struct BuildAttribute {
    std::string name;
    char type = 0;
};

class BuildTemplates {
public:
    static constexpr const char* kFileName = "attributes_template.ini";

    // Reads the file through the file layer (loose files and mounted archives); false, with no builds, when it
    // cannot be read.
    bool Load(VFDIR* dir);
    // Parses an INI text (cut in place): consecutive entries of one section form one build; a section name that
    // returns after another starts a second build of the same name; entries before the first section are skipped.
    void Parse(char* text);

    int32_t Count() const { return int32_t(builds_.size()); }
    const BuildTemplate* At(int32_t index) const;
    // -1 (none) or an index; a selection outside the list is none.
    void Select(int32_t index);
    int32_t SelectedIndex() const { return selected_; }
    const BuildTemplate* Selected() const { return At(selected_); }

    // The marker position (percent of the bar) of a row at the level: s * 100, or 0 when no build is selected, the
    // build has no weight for the name, the weight gives m = 0, or the level is 0.
    float MarkerPercent(const std::string& displayName, char type, int32_t level) const;
    // The suggestion value s (-1 for none) behind the marker.
    float Suggestion(const std::string& displayName, char type, int32_t level) const;

    // "Suggested <name> Build:\n" and the build's stats, skills and mutations among the attributes (their order).
    static std::string Tooltip(const BuildTemplate& build, const std::vector<BuildAttribute>& attributes);
    // The file form of a display name (at most 127 characters; spaces and hyphens become underscores).
    static std::string FileForm(const std::string& displayName);

private:
    std::vector<BuildTemplate> builds_;
    int32_t selected_ = -1;
};
