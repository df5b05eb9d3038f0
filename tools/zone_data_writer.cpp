// The zone data files' writer.
#include "tools/zone_data_writer.h"

#include <cstdio>

namespace tools {

namespace {

// Builds the text of zone data entries in memory. Each public method that writes appends one whole
// entry or comment line to text_ and returns the writer, so calls can be chained and the entries
// stand in call order. Numbers pass through Format, which needs a pattern with exactly three
// floating-point places, and strings are written as given. Entries with a point list leave their
// closing brace to Keys.
std::string Format(const char* format, double a, double b, double c) {
    char text[128];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

// %g keeps six significant digits and drops trailing zeros: 12345.678 becomes 12345.7, and 5 stays
// 5.
std::string Point(const std::array<float, 3>& p) {
    return Format("%g,%g,%g", double(p[0]), double(p[1]), double(p[2]));
}

}  // namespace

ZoneDataWriter& ZoneDataWriter::Comment(const std::string& text) {
    text_ += "# " + text + "\r\n";
    return *this;
}

ZoneDataWriter& ZoneDataWriter::Object(int32_t id, double x, double y, double z, float heading,
                                       const std::string& levelName) {
    text_ += "OBJTYPE OBJECT {\r\n  OBJECT " + std::to_string(id) + "\r\n";
    if (!levelName.empty())
        text_ += "  NAME " + levelName + "\r\n";
    text_ += Format("  POSITION %.1f,%.1f,%.1f\r\n", x, y, z);
    // Format takes doubles, so the integer zeros are converted before they reach %g; a heading of
    // 90 gives "90.0,0,0".
    text_ += Format("  ORIENTATION %.1f,%g,%g\r\n}\r\n", double(heading), 0, 0);
    return *this;
}

ZoneDataWriter& ZoneDataWriter::Tree(const std::string& species, double x, double y, double z, float heading) {
    text_ += "OBJTYPE TREE {\r\n  NAME " + species + "\r\n";
    text_ += Format("  POSITION %.1f,%.1f,%.1f\r\n", x, y, z);
    text_ += Format("  ORIENTATION %.1f,%g,%g\r\n}\r\n", double(heading), 0, 0);
    return *this;
}

ZoneDataWriter& ZoneDataWriter::Camera(double x, double y, double z, float heading, float pitch) {
    text_ += "OBJTYPE CAMERA {\r\n";
    text_ += Format("  POSITION %.1f,%.1f,%.1f\r\n", x, y, z);
    text_ += Format("  ORIENTATION %g,%g,%g\r\n}\r\n", double(heading), double(pitch), 0);
    return *this;
}

// Has to come last in an entry, since it also writes the closing brace. The count precedes the
// points; an empty list gives "KEYS 0" and no point lines.
void ZoneDataWriter::Keys(const std::vector<std::array<float, 3>>& points) {
    text_ += "  KEYS " + std::to_string(points.size()) + "\r\n";
    for (const auto& p : points)
        text_ += "  " + Point(p) + "\r\n";
    text_ += "}\r\n";
}

ZoneDataWriter& ZoneDataWriter::Exclusion(const std::vector<std::string>& kinds,
                                          const std::vector<std::array<float, 3>>& points) {
    text_ += "OBJTYPE EXCLUSION {\r\n";
    for (const std::string& kind : kinds)
        text_ += "  " + kind + "\r\n";
    Keys(points);
    return *this;
}

ZoneDataWriter& ZoneDataWriter::TravelZone(int32_t id, const std::vector<std::string>& words,
                                           const std::vector<std::array<float, 3>>& points) {
    text_ += "OBJTYPE TRAVELZONE {\r\n  ID " + std::to_string(id) + "\r\n";
    for (const std::string& word : words)
        text_ += "  " + word + "\r\n";
    Keys(points);
    return *this;
}

}  // namespace tools
