#include "game/world/light_keys.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/list.h"
#include "models/v3d_model.h"
#include "scene/lights/v3d_lights.h"
#include "scene/v3d_object.h"

namespace {

constexpr int kMinutesPerDay = 1440;
constexpr int kMinutesPerSlot = 1440 / V3D_LIGHT_SCHEDULE_SLOTS;

// The values a group starts from: the previous group's, the first light's for the first group.
struct Carried {
    int colour[3] = {0, 0, 0};
    float nearRange = 0.0f, farRange = 0.0f;
    V3DLIGHTSTYLE* style = nullptr;
    float rValue = 0.0f;
    int flags = 0;
    int onTime = 0, offTime = kMinutesPerDay;
};

// What the group being read names.
struct Marks {
    bool colour = false, nearRange = false, farRange = false, style = false, rValue = false, flags = false;
    bool onTime = false, offTime = false;
};

// The whole-number value of a token side, saturated to the int range.
int WholeNumber(const char* text) {
    errno = 0;
    const long long v = std::strtoll(text, nullptr, 10);
    return int(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

// Two hexadecimal digits at pos into out (0-255); false, out untouched, when they are not both there.
bool HexPair(const std::string& text, size_t pos, int* out) {
    if (pos + 2 > text.size() || !std::isxdigit(static_cast<unsigned char>(text[pos])) ||
        !std::isxdigit(static_cast<unsigned char>(text[pos + 1])))
        return false;
    *out = std::stoi(text.substr(pos, 2), nullptr, 16);
    return true;
}

// The first on-interval of a day schedule: the slot after an off slot that is on, to the next off slot. A light
// without a schedule (or on all day) reads 0 to 1440; one never on reads 0 to 0.
void ReadSchedule(const V3DLIGHT* light, int* on, int* off) {
    *on = 0;
    *off = kMinutesPerDay;
    const uint8_t* s = light->schedule;
    if (!s)
        return;
    constexpr int n = V3D_LIGHT_SCHEDULE_SLOTS;
    int start = -1;
    for (int i = 0; i < n && start < 0; ++i)
        if (s[i] && !s[(i + n - 1) % n])
            start = i;
    if (start < 0) {
        *off = s[0] ? kMinutesPerDay : 0;
        return;
    }
    int end = start;
    while (s[end % n] && end - start < n)
        ++end;
    *on = start * kMinutesPerSlot;
    *off = (end % n) * kMinutesPerSlot;
}

Carried FromLight(const V3DLIGHT* light) {
    Carried c;
    for (int i = 0; i < 3; ++i)
        c.colour[i] = int(std::clamp(light->baseColor[i] * 255.0f, 0.0f, 255.0f));
    c.farRange = light->range;
    c.style = light->style;
    c.flags = light->mask & 0xFF;
    ReadSchedule(light, &c.onTime, &c.offTime);
    return c;
}

// Reads one token's sides split at '-' ("T1200-360T", "A*-A", "T-5T"); a side that is not '*' replaces the value,
// one that is not empty is marked.
template <class T>
void ReadPair(const std::string& content, T* first, T* second, bool* markFirst, bool* markSecond) {
    const size_t dash = content.find('-');
    const std::string a = content.substr(0, dash);
    const std::string b = dash == std::string::npos ? std::string() : content.substr(dash + 1);
    if (a != "*" && !a.empty())
        *first = T(WholeNumber(a.c_str()));
    if (b != "*" && !b.empty())
        *second = T(WholeNumber(b.c_str()));
    *markFirst |= !a.empty();
    *markSecond |= !b.empty();
}

void ApplyGroup(V3DLIGHT* light, const Carried& c, const Marks& m) {
    const auto* def = static_cast<const V3DMODELLIGHT*>(light->source);
    if (m.colour)
        V3D_SetLightColor(light, c.colour[0], c.colour[1], c.colour[2]);
    // The light keeps one range, its far edge: a near range alone takes the definition's far range back.
    if (m.farRange)
        light->range = c.farRange;
    else if (m.nearRange)
        light->range = std::max(def->range, 0.0f);
    if (m.farRange || m.nearRange)
        light->dirty = 1;
    if (m.style) {
        light->style = c.style;
        light->styleTime = 0.0f;
    }
    if (m.flags)
        light->mask = c.flags & (V3D_LIGHTMASK_TERRAIN | V3D_LIGHTMASK_LEVELS | V3D_LIGHTMASK_OBJECTS);
    if (m.onTime || m.offTime) {
        int on = 0, off = 0;
        ReadSchedule(light, &on, &off);
        if (m.onTime)
            on = c.onTime;
        if (m.offTime)
            off = c.offTime;
        V3D_ClearLightSchedule(light);
        if (on < off) {
            V3D_SetLightOnTime(light, on, off);
        } else {
            V3D_SetLightOnTime(light, on, kMinutesPerDay);
            V3D_SetLightOnTime(light, 0, off);
        }
    }
    // The manager files a light by its schedule, style and mask: a listed light is entered again.
    V3DLIGHTMAN* manager = V3D_GetSceneLightManager();
    if (const char* listed = manager ? V3D_GetLightName(light, manager, nullptr) : nullptr) {
        const std::string name = listed == V3D_LIST_UNNAMED ? std::string() : std::string(listed);
        V3D_RemoveLight(light, manager);
        V3D_AddLight(name.empty() ? nullptr : name.c_str(), light, manager);
    }
}

}  // namespace

bool IsLightKey(const char* text) {
    if (!text)
        return false;
    const char* first = std::strpbrk(text, "[{");
    return first && *first == '{';
}

int ApplyLightKeyToLights(V3DLIGHT* const* lights, int count, const char* text) {
    if (!text || !*text || !lights || count <= 0 || !lights[0])
        return 0;
    const std::string key(text);
    Carried carried = FromLight(lights[0]);
    int next = 0;  // the light the next group goes to
    size_t i = 0;
    while (i < key.size()) {
        if (key[i] != '{' || key.find('}', i) == std::string::npos)
            return 0;
        ++i;
        Marks marks;
        while (key[i] != '}') {
            const char letter = key[i];
            if (!std::strchr("#F\"TAR", letter))
                return 0;
            const size_t close = key.find(letter, i + 1);
            if (close == std::string::npos)
                return 0;
            const std::string content = key.substr(i + 1, close - i - 1);
            const bool star = content == "*";
            switch (letter) {
            case '#':
                if (!star)
                    for (int k = 0; k < 3 && HexPair(content, size_t(2 * k), &carried.colour[k]); ++k) {
                    }
                marks.colour = true;
                break;
            case 'F':
                if (!star)
                    HexPair(content, 0, &carried.flags);
                marks.flags = true;
                break;
            case '"':
                if (!star)
                    carried.style = V3D_FindLightStyle(V3D_GetSceneLightManager(), content.c_str());
                marks.style = true;
                break;
            case 'T':
                ReadPair(content, &carried.onTime, &carried.offTime, &marks.onTime, &marks.offTime);
                break;
            case 'A':
                ReadPair(content, &carried.nearRange, &carried.farRange, &marks.nearRange, &marks.farRange);
                break;
            case 'R':
                if (!star)
                    carried.rValue = float(WholeNumber(content.c_str()));
                marks.rValue = true;
                break;
            }
            i = close + 1;
            if (i >= key.size())
                return 0;
        }
        ++i;  // past '}'
        while (next < count && (!lights[next] || !lights[next]->source))
            ++next;
        if (next < count)
            ApplyGroup(lights[next++], carried, marks);
    }
    return 1;
}

int ApplyLightKey(V3DOBJECT* object, const char* text) {
    const int count = V3D_GetObjectLightCount(object);
    if (count <= 0)
        return 0;
    std::vector<V3DLIGHT*> lights(size_t(count), nullptr);
    for (int i = 0; i < count; ++i)
        lights[size_t(i)] = V3D_GetObjectLight(object, i);
    return ApplyLightKeyToLights(lights.data(), count, text);
}
