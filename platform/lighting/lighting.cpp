// The lighting stand-in's backends: "none" (no library) and "record" (every call recorded, results scripted).
#include "platform/lighting/lighting.h"

#include <cstring>
#include <map>
#include <set>

namespace lighting {

// Callers see this type only as an opaque pointer. The single instance is static, so a loaded
// module is never freed.
struct Module {
    int backend;
};

namespace {

constexpr uint32_t kModuleNotFound = 126;  // what a failed module load reports
constexpr uint32_t kProcNotFound = 127;    // what a failed entry-point lookup reports

// The values index kBackendNames, so both must keep the same order.
enum Backend : int { kNone, kRecord };

// What all the functions here share. Results and missing entries are keyed by entry-point name,
// and light 0 is the one light whose colour is remembered.
struct State {
    Backend backend = kNone;
    uint32_t lastError = 0;
    std::vector<RecordedCall> calls;
    std::map<std::string, uint32_t> results;
    std::set<std::string> missing;
    LfxColor light0;
};

// Built at first use, so it is ready even for a call made during static initialization.
State& S() {
    static State state;
    return state;
}

Module recordModule{kRecord};

// Logs the call together with its scripted result, 0 when none is set. The result is handed back
// so that the entry points can change light 0 only on success.
uint32_t Record(const char* entry, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0, uint32_t d = 0) {
    auto it = S().results.find(entry);
    const uint32_t result = it == S().results.end() ? 0 : it->second;
    S().calls.push_back({entry, {a, b, c, d}, result});
    return result;
}

// The reverse of PackColor: 0xFF102030 gives red 0x10, green 0x20, blue 0x30 and brightness 0xFF.
LfxColor Unpack(uint32_t packed) {
    return LfxColor{uint8_t(packed >> 16), uint8_t(packed >> 8), uint8_t(packed), uint8_t(packed >> 24)};
}

uint32_t Initialize() {
    return Record("LFX_Initialize");
}
uint32_t Release() {
    return Record("LFX_Release");
}
uint32_t Reset() {
    return Record("LFX_Reset");
}
uint32_t Update() {
    return Record("LFX_Update");
}
uint32_t GetNumLights(uint32_t device, uint32_t* count) {
    if (count)
        *count = 1;
    return Record("LFX_GetNumLights", device);
}
uint32_t SetLightColor(uint32_t device, uint32_t light, const LfxColor* colour) {
    // A null colour is logged as 0 and leaves light 0 as it was.
    const uint32_t packed = colour ? PackColor(*colour) : 0;
    const uint32_t result = Record("LFX_SetLightColor", device, light, packed);
    if (result == 0 && colour && device == 0 && light == 0)
        S().light0 = *colour;
    return result;
}
uint32_t GetLightColor(uint32_t device, uint32_t light, LfxColor* colour) {
    const uint32_t result = Record("LFX_GetLightColor", device, light);
    // On a failure, or for another device or light, the caller's record is left untouched.
    if (result == 0 && colour && device == 0 && light == 0)
        *colour = S().light0;
    return result;
}
uint32_t Light(uint32_t mask, uint32_t colour) {
    const uint32_t result = Record("LFX_Light", mask, colour);
    // Light 0 takes the colour whatever the mask says; the mask is only logged.
    if (result == 0)
        S().light0 = Unpack(colour);
    return result;
}
// Both action calls are only logged and do not change light 0's colour.
uint32_t ActionColor(uint32_t mask, uint32_t action, uint32_t colour) {
    return Record("LFX_ActionColor", mask, action, colour);
}
uint32_t ActionColorEx(uint32_t mask, uint32_t action, uint32_t colour, uint32_t colour2) {
    return Record("LFX_ActionColorEx", mask, action, colour, colour2);
}

struct Entry {
    const char* name;
    AnyProc proc;
};
// The casts let functions of different shapes share one table. A caller must cast back to the
// exact shape before calling.
const Entry kEntries[] = {
    {"LFX_Initialize", reinterpret_cast<AnyProc>(&Initialize)},
    {"LFX_Release", reinterpret_cast<AnyProc>(&Release)},
    {"LFX_Reset", reinterpret_cast<AnyProc>(&Reset)},
    {"LFX_Update", reinterpret_cast<AnyProc>(&Update)},
    {"LFX_GetNumLights", reinterpret_cast<AnyProc>(&GetNumLights)},
    {"LFX_SetLightColor", reinterpret_cast<AnyProc>(&SetLightColor)},
    {"LFX_GetLightColor", reinterpret_cast<AnyProc>(&GetLightColor)},
    {"LFX_Light", reinterpret_cast<AnyProc>(&Light)},
    {"LFX_ActionColor", reinterpret_cast<AnyProc>(&ActionColor)},
    {"LFX_ActionColorEx", reinterpret_cast<AnyProc>(&ActionColorEx)},
};

const char* const kBackendNames[] = {"none", "record"};

}  // namespace

Module* LoadModule(const char* name) {
    // Any name that is not empty loads the same module while "record" is chosen.
    if (S().backend != kRecord || !name || !*name) {
        S().lastError = kModuleNotFound;
        return nullptr;
    }
    S().lastError = 0;
    return &recordModule;
}

AnyProc FindProc(Module* module, const char* name) {
    // The missing set is asked first, so an entry can be hidden though the table has it. Pointers
    // handed out earlier keep working.
    if (module == &recordModule && name && !S().missing.count(name)) {
        for (const Entry& entry : kEntries) {
            if (std::strcmp(entry.name, name) == 0) {
                S().lastError = 0;
                return entry.proc;
            }
        }
    }
    S().lastError = kProcNotFound;
    return nullptr;
}

uint32_t LastError() {
    return S().lastError;
}

bool SelectBackend(const char* name) {
    for (int i = 0; i < int(std::size(kBackendNames)); ++i) {
        if (name && std::strcmp(name, kBackendNames[i]) == 0) {
            S().backend = Backend(i);
            return true;
        }
    }
    return false;
}

const char* BackendName() {
    return kBackendNames[S().backend];
}

const std::vector<RecordedCall>& RecordedCalls() {
    return S().calls;
}

// The chosen backend and the last error code stay as they are.
void ResetRecord() {
    S().calls.clear();
    S().results.clear();
    S().missing.clear();
    S().light0 = LfxColor{};
}

void SetRecordedLight0(LfxColor colour) {
    S().light0 = colour;
}

LfxColor RecordedLight0() {
    return S().light0;
}

void SetRecordedResult(const char* entry, uint32_t result) {
    // Applies to later calls only; calls already logged keep the result they had.
    S().results[entry] = result;
}

void SetRecordedMissing(const char* entry) {
    S().missing.insert(entry);
}

uint32_t PackColor(const LfxColor& colour) {
    // Each part is widened before the shift, since a brightness of 128 or more moved up 24 bits
    // would overflow a signed int.
    return (uint32_t(colour.brightness) << 24) | (uint32_t(colour.red) << 16) | (uint32_t(colour.green) << 8) |
           colour.blue;
}

}  // namespace lighting
