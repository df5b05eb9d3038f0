// Writes the zone data files (static scenery, the character selection's backdrop, exclusion polygons and travel
// zones) as the client reads them: "OBJTYPE <type> {" entries, CR LF line ends.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tools {

class ZoneDataWriter {
public:
    // A comment line.
    ZoneDataWriter& Comment(const std::string& text);
    // An object of a definition id; a level name ("<map>:<level>") makes it a level object.
    ZoneDataWriter& Object(int32_t id, double x, double y, double z, float heading, const std::string& levelName = "");
    ZoneDataWriter& Tree(const std::string& species, double x, double y, double z, float heading);
    // Heading and pitch in tenths of a degree.
    ZoneDataWriter& Camera(double x, double y, double z, float heading, float pitch);
    // kinds: any of "EXCLUDETREE", "EXCLUDESCRUB", "EXCLUDECLUTTER"; points x, y, z.
    ZoneDataWriter& Exclusion(const std::vector<std::string>& kinds, const std::vector<std::array<float, 3>>& points);
    // words: "NOMOUNT", "NODRIVE", "NOWALK", "NORUN", "NODISPLAY".
    ZoneDataWriter& TravelZone(int32_t id, const std::vector<std::string>& words,
                               const std::vector<std::array<float, 3>>& points);
    const std::string& Text() const { return text_; }

private:
    void Keys(const std::vector<std::array<float, 3>>& points);
    std::string text_;
};

}  // namespace tools
