// The keyboard- and case-lighting stand-in: the vendor lighting library as a module loaded by name with entry
// points looked up by name. Backends, chosen by name: "none" (no library on this machine: loading fails) and
// "record" (every entry point present; each call is recorded with its arguments, results and light 0's colour
// are scripted). Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lighting {

// The library's colour record: red, green, blue, brightness.
struct LfxColor {
    uint8_t red = 0, green = 0, blue = 0, brightness = 0;
};

// The entry points' shapes (results: 0 success, else the library's code).
using LfxVoidFn = uint32_t (*)();
using LfxGetNumLightsFn = uint32_t (*)(uint32_t device, uint32_t* count);
using LfxSetLightColorFn = uint32_t (*)(uint32_t device, uint32_t light, const LfxColor* colour);
using LfxGetLightColorFn = uint32_t (*)(uint32_t device, uint32_t light, LfxColor* colour);
using LfxLightFn = uint32_t (*)(uint32_t locationMask, uint32_t colour);
using LfxActionColorFn = uint32_t (*)(uint32_t locationMask, uint32_t action, uint32_t colour);
using LfxActionColorExFn = uint32_t (*)(uint32_t locationMask, uint32_t action, uint32_t colour, uint32_t colour2);
using AnyProc = void (*)();

struct Module;

// Loads the library through the current backend; null when there is none (the error code is then set).
Module* LoadModule(const char* name);
// The entry point of that name, or null (the error code is then set). Cast to its shape above.
AnyProc FindProc(Module* module, const char* name);
// The code of the last failed load or lookup (0 after none).
uint32_t LastError();

// Chooses the backend by name; false (nothing changes) for an unknown name. "none" at start.
bool SelectBackend(const char* name);
const char* BackendName();

// ---- The record backend -------------------------------------------------------------------------------------------

struct RecordedCall {
    std::string entry;   // "LFX_Update", ...
    uint32_t args[4];    // in order; unused ones 0 (colour records packed 0xBBRRGGBB)
    uint32_t result;
};
// The calls since the last reset, in order.
const std::vector<RecordedCall>& RecordedCalls();
// Forgets the calls and the scripted values: light 0 black with brightness 0, every result 0, every entry present.
void ResetRecord();
// Light 0's colour as the library reports it; LFX_SetLightColor and LFX_Light change it too.
void SetRecordedLight0(LfxColor colour);
LfxColor RecordedLight0();
// The result an entry point answers from now on.
void SetRecordedResult(const char* entry, uint32_t result);
// An entry point the library lacks from now on (its lookup fails).
void SetRecordedMissing(const char* entry);

// The packed 0xBBRRGGBB form of a colour record.
uint32_t PackColor(const LfxColor& colour);

}  // namespace lighting
