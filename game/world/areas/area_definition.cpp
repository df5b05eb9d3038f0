// Text definitions of areas: the ring and polygon grammars and adding their shapes to an area.
#include "game/world/areas/area_definition.h"

#include <cstring>

namespace {

// No definition of the game comes near this many points in one polygon.
constexpr size_t kMaxDefinitionPoints = 65536;

// The decimal integer at the start of [begin, end): optional blanks and sign, then the leading digits (0 when
// there are none); saturates instead of overflowing.
double ReadInteger(const char* begin, const char* end) {
    // Stops at the first non-digit, so "12.7" reads as 12 and text with no digits reads as 0.
    const char* p = begin;
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    bool negative = false;
    if (p < end && (*p == '-' || *p == '+'))
        negative = *p++ == '-';
    long long value = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        // Once value passes 2147483647 further digits are skipped but still consumed, so value
        // cannot overflow: "99999999999" stops growing at 9999999999 and is then clamped to
        // 2147483647, or to -2147483648 after a minus sign.
        if (value < 2147483648LL)
            value = value * 10 + (*p - '0');
    }
    if (value > 2147483647LL)
        value = negative ? 2147483648LL : 2147483647LL;
    return negative ? -double(value) : double(value);
}

// Null when c does not occur. begin may equal end, but must not lie past it, since the length is
// converted to an unsigned size.
const char* Find(const char* begin, const char* end, char c) {
    return static_cast<const char*>(std::memchr(begin, c, size_t(end - begin)));
}

// Three comma-separated numbers in [begin, end); false when a ',' is missing.
bool ReadTriple(const char* begin, const char* end, double* out) {
    const char* c1 = Find(begin, end, ',');
    const char* c2 = c1 ? Find(c1 + 1, end, ',') : nullptr;
    if (!c2)
        return false;
    // out is written only once both commas are known. The third number runs up to end, where
    // ReadInteger ignores whatever follows its digits.
    out[0] = ReadInteger(begin, c1);
    out[1] = ReadInteger(c1 + 1, c2);
    out[2] = ReadInteger(c2 + 1, end);
    return true;
}

// "10,20,0;50,40,0" fills ring with 10, 20, 0, 50, 40, 0 and three zeros, which AddDefinition
// takes as no inner sphere. A second ';' makes the third triple mandatory, so a text ending in ';'
// is rejected.
bool ParseRing(const char* p, const char* end, double* ring) {
    const char* s1 = Find(p, end, ';');
    if (!s1)
        return false;
    const char* s2 = Find(s1 + 1, end, ';');
    if (!ReadTriple(p, s1, ring) || !ReadTriple(s1 + 1, s2 ? s2 : end, ring + 3))
        return false;
    if (!s2) {
        ring[6] = ring[7] = ring[8] = 0;
        return true;
    }
    return ReadTriple(s2 + 1, end, ring + 6);
}

// Reads polygons back to back, with nothing allowed between points or before ']'. The parse ends
// with success at the first character that is not '[' where a polygon could start, so an empty
// text is accepted with no polygons.
bool ParsePolygons(const char* p, const char* end, AreaDefinition& out) {
    while (p < end && *p == '[') {
        ++p;
        // Only a '-' directly after '[' marks an exclusion; a '-' inside the parentheses is the
        // sign of a number.
        const bool exclusion = p < end && *p == '-';
        if (exclusion)
            ++p;
        std::vector<AreaVec> points;
        while (p < end && *p == '(') {
            const char* close = Find(p + 1, end, ')');
            double v[3];
            if (!close || !ReadTriple(p + 1, close, v) || points.size() >= kMaxDefinitionPoints)
                return false;
            points.emplace_back(v[0], v[1], v[2]);
            p = close + 1;
        }
        if (p >= end || *p != ']')
            return false;
        ++p;
        (exclusion ? out.exclusions : out.polygons).push_back(std::move(points));
    }
    return true;
}

}  // namespace

bool ParseAreaDefinition(const char* text, uint8_t flag, char kind, int32_t value, AreaDefinition& out) {
    // Clears what an earlier parse left in out. Kind, flag and value are then stored before any
    // check, so they are set even when the text is rejected.
    out = AreaDefinition();
    out.kind = kind;
    out.flag = flag;
    out.value = value;
    if (!text)
        return false;
    const char* p = text;
    const char* end = text + std::strlen(text);
    if (*p == '#') {
        const char* label = Find(p + 1, end, '#');
        if (!label)
            return false;
        p = label + 1;
    }
    bool ok = false;
    if (kind == 'C')
        ok = ParseRing(p, end, out.ring);
    else if (kind == 'P')
        ok = ParsePolygons(p, end, out);
    // A failed parse may already have stored some ring numbers or finished polygons; dropping them
    // means a rejected definition carries no shapes.
    if (!ok)
        FreeAreaDefinition(out);
    return ok;
}

void FreeAreaDefinition(AreaDefinition& definition) {
    definition.polygons.clear();
    definition.exclusions.clear();
    for (double& v : definition.ring)
        v = 0;
}

bool AreaInfo::AddDefinition(const char* text, char kind, uint8_t flag, int32_t value) {
    // Bit 1 follows the flag of the latest call, and changes even if the text is then rejected.
    flags = flag ? (flags | 1) : (flags & ~1);
    AreaDefinition def;
    if (!ParseAreaDefinition(text, flag, kind, value, def))
        return true;
    // A ring becomes an outer sphere plus an inner exclusion sphere, which Contains subtracts.
    if (kind == 'C') {
        AreaShape sphere;
        for (int i = 0; i < 6; ++i)
            sphere.bounds[i] = def.ring[i];
        AddSphere(sphere, false);
        const AreaVec inner(def.ring[6], def.ring[7], def.ring[8]);
        // The numbers are whole, so any nonzero inner triple has a length of at least 1; the test
        // only tells an all-zero triple, meaning no hole, from a real one.
        if (velmora::math::DVec3Length(inner) > 0.1) {
            // Only the extents change; the centre in bounds 0 to 2 is shared by both spheres.
            // Reusing the local is possible because AddSphere copies the bounds into a new shape.
            for (int i = 3; i < 6; ++i)
                sphere.bounds[i] = def.ring[i + 3];
            AddSphere(sphere, true);
        }
    } else {
        // Positive polygons go in first and exclusions after them, whatever their order in the
        // text. AddPolygon refuses those with fewer than three points, and the others are still
        // added.
        for (int pass = 0; pass < 2; ++pass) {
            for (const auto& points : pass == 0 ? def.polygons : def.exclusions) {
                AreaShape polygon;
                for (const AreaVec& v : points)
                    polygon.AddPoint(v.x, v.y, v.z);
                AddPolygon(polygon, pass == 1);
            }
        }
    }
    FreeAreaDefinition(def);
    return true;
}
