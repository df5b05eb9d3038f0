// Keyboard and case lighting over the vendor library, and its entries in the world, options and script tables.
#include "app/keyboard_lighting.h"

#include <cstdlib>

#include "app/settings.h"
#include "core/game_clock.h"
#include "core/log.h"
#include "game/entities/entity_links.h"
#include "platform/lighting/lighting.h"
#include "script/script_modules.h"
#include "ui/lobby/options_periphery.h"

namespace alienware {

namespace {

// Drives the lights through functions looked up by name in a library loaded at run time. The table
// entries filled at the end call the LightFX front end, which forwards to its current device: one
// that does nothing until a Start succeeds, then one over the library. Starting an effect records
// its kind, start time and duration, and later Update calls end it once that time has passed.
// Effects therefore need the tick entry to be called regularly, and a new effect replaces the
// record of the one before.
constexpr char kLibraryName[] = "LightFX.dll";
// A mask with the low 27 bits set, passed as the lights to act on in the calls that take one.
constexpr uint32_t kAllLights = 0x07FFFFFF;
constexpr uint32_t kActionMorph = 1;
constexpr uint32_t kActionPulse = 2;
constexpr uint32_t kActionOff = 0;
constexpr uint32_t kAllWhite = 0xFFFFFFFFu;

// The entry points, in the order of the device's table.
enum Proc {
    // The values index both kProcNames and procs_, so a new entry needs the same position in the
    // names and room in the device's array.
    kInitialize,
    kRelease,
    kReset,
    kUpdateProc,
    kGetNumLights,
    kSetLightColor,
    kGetLightColor,
    kLight,
    kActionColor,
    kActionColorEx,
};
const char* const kProcNames[] = {"LFX_Initialize",    "LFX_Release",       "LFX_Reset", "LFX_Update",
                                  "LFX_GetNumLights",  "LFX_SetLightColor", "LFX_GetLightColor",
                                  "LFX_Light",         "LFX_ActionColor",   "LFX_ActionColorEx"};
// Checks the count only; a swapped pair of names would still compile and call the wrong function
// through a wrong signature.
static_assert(std::size(kProcNames) == 10);

double Now() {
    return GameClock::Instance()->GetAbsoluteTime();
}

}  // namespace

// Without the module all pointers stay null, and the wrappers then answer kLfxNoLibrary instead of
// calling. A single missing entry point disables just its own wrapper.
LightFXDeviceImpl::LightFXDeviceImpl() {
    module_ = lighting::LoadModule(kLibraryName);
    if (!module_)
        return;
    for (int i = 0; i < int(std::size(kProcNames)); ++i) {
        procs_[i] = lighting::FindProc(module_, kProcNames[i]);
        if (i == kRelease && !procs_[i])
            LogPrintf(1, "GetProcAddress failed: 0x%x\n", lighting::LastError());
    }
}

LightFXDeviceImpl::~LightFXDeviceImpl() {
    // Release() clears initialised_, so a device already released makes no second library call
    // here.
    if (module_ && initialised_)
        LibRelease();
}

uint32_t LightFXDeviceImpl::LibInitialize() {
    // The table stores untyped function pointers; each wrapper casts back to the signature of its
    // own entry point before calling.
    return procs_[kInitialize] ? reinterpret_cast<lighting::LfxVoidFn>(procs_[kInitialize])() : kLfxNoLibrary;
}
uint32_t LightFXDeviceImpl::LibRelease() {
    return procs_[kRelease] ? reinterpret_cast<lighting::LfxVoidFn>(procs_[kRelease])() : kLfxNoLibrary;
}
uint32_t LightFXDeviceImpl::LibReset() {
    return procs_[kReset] ? reinterpret_cast<lighting::LfxVoidFn>(procs_[kReset])() : kLfxNoLibrary;
}
uint32_t LightFXDeviceImpl::LibUpdate() {
    return procs_[kUpdateProc] ? reinterpret_cast<lighting::LfxVoidFn>(procs_[kUpdateProc])() : kLfxNoLibrary;
}
uint32_t LightFXDeviceImpl::GetNumLights(uint32_t device, uint32_t* count) {
    return procs_[kGetNumLights]
               ? reinterpret_cast<lighting::LfxGetNumLightsFn>(procs_[kGetNumLights])(device, count)
               : kLfxNoLibrary;
}
uint32_t LightFXDeviceImpl::SetLightColor(uint32_t device, uint32_t light, const lighting::LfxColor& colour) {
    return procs_[kSetLightColor]
               ? reinterpret_cast<lighting::LfxSetLightColorFn>(procs_[kSetLightColor])(device, light, &colour)
               : kLfxNoLibrary;
}
uint32_t LightFXDeviceImpl::GetLightColor(lighting::LfxColor* colour) {
    return procs_[kGetLightColor]
               ? reinterpret_cast<lighting::LfxGetLightColorFn>(procs_[kGetLightColor])(0, 0, colour)
               : kLfxNoLibrary;
}
uint32_t LightFXDeviceImpl::SetAllLights(uint32_t packed) {
    if (!procs_[kLight])
        return kLfxNoLibrary;
    const uint32_t result = reinterpret_cast<lighting::LfxLightFn>(procs_[kLight])(kAllLights, packed);
    // The update is sent only when the colour was accepted; otherwise the caller gets the
    // library's error.
    return result == 0 ? LibUpdate() : result;
}
uint32_t LightFXDeviceImpl::ActionColor(uint32_t action, uint32_t colour) {
    return procs_[kActionColor]
               ? reinterpret_cast<lighting::LfxActionColorFn>(procs_[kActionColor])(kAllLights, action, colour)
               : kLfxNoLibrary;
}
uint32_t LightFXDeviceImpl::ActionColorEx(uint32_t colour, uint32_t colour2) {
    return procs_[kActionColorEx] ? reinterpret_cast<lighting::LfxActionColorExFn>(procs_[kActionColorEx])(
                                        kAllLights, kActionMorph, colour, colour2)
                                  : kLfxNoLibrary;
}

// A second call on an initialised device answers 0 and leaves the lights alone. Otherwise the
// first nonzero answer of the reset or the update is returned, and LightFX::Start then discards
// this device.
uint32_t LightFXDeviceImpl::Initialize() {
    if (initialised_)
        return 0;
    if (!module_)
        return kLfxNoLibrary;
    if (procs_[kInitialize])
        initialised_ = LibInitialize() == 0;
    if (const uint32_t reset = LibReset(); reset != 0)
        return reset;
    return LibUpdate();
}

uint32_t LightFXDeviceImpl::Release() {
    // Cleared whatever the library answers, so later Update calls stop at kLfxNotInitialised.
    initialised_ = 0;
    return LibRelease();
}

uint32_t LightFXDeviceImpl::StartLightAction(int32_t kind, double seconds, uint32_t colour, uint32_t colour2) {
    // The timing is recorded before the kind is examined, so an unknown kind also runs out in
    // Update, though it changes no light.
    startTime_ = Now();
    kind_ = kind;
    duration_ = seconds;
    colour_ = colour;
    colour2_ = colour2;
    switch (kind) {
        case kLightPulse:
            ActionColor(kActionPulse, colour);
            break;
        case kLightMorph:
            ActionColorEx(colour, colour2);
            break;
        case kLightSteady: {
            // The read starts as full red without brightness: a library that cannot answer still gets the colour.
            lighting::LfxColor current{255, 0, 0, 0};
            GetLightColor(&current);
            // The colour is sent only when it differs from the one read at the first light, which
            // stands for all of them.
            if (lighting::PackColor(current) != colour)
                SetAllLights(colour);
            break;
        }
        default:
            break;
    }
    return LibUpdate();
}

uint32_t LightFXDeviceImpl::Update() {
    if (!initialised_)
        return kLfxNotInitialised;
    // The comparison is strict: a one-second effect started at 10.0 still runs at 11.0 and ends at
    // the first update after it.
    if (kind_ != kLightNone && Now() > startTime_ + duration_) {
        // A steady colour started no library action, so there is none to switch off and the reset
        // alone ends it.
        if (kind_ != kLightSteady)
            ActionColor(kActionOff, kAllWhite);
        LibReset();
        // Marks the effect as ended, so the reset happens once and not at each later tick.
        kind_ = kLightNone;
    }
    return LibUpdate();
}

// The do-nothing device keeps device_ non-null, so the methods below can call through it without a
// test.
LightFX::LightFX() : device_(std::make_shared<ILightFXDevice>()) {}

LightFX::~LightFX() = default;

uint32_t LightFX::Start() {
    // The old device is released before the new one initialises the library. Its flag is then
    // clear, so destroying it on replacement does not release the library under the new device. If
    // the start fails, the old device stays in place, released.
    device_->Release();
    auto device = std::make_shared<LightFXDeviceImpl>();
    const uint32_t result = device->Initialize();
    if (result == 0)
        device_ = std::move(device);
    return result;
}

uint32_t LightFX::Stop() {
    // The device is kept, not replaced; another Start is needed to light again.
    return device_->Release();
}

uint32_t LightFX::Update() {
    return device_->Update();
}

uint32_t LightFX::StartLightAction(int32_t kind, double seconds, uint32_t colour, uint32_t colour2) {
    return device_->StartLightAction(kind, seconds, colour, colour2);
}

}  // namespace alienware

void RegisterKeyboardLighting() {
    using alienware::LightFX;
    // Without the variable the backend is left as it is; an unknown name is logged and start-up
    // goes on.
    if (const char* wanted = std::getenv("ZENTRIX_LIGHTING"); wanted && !lighting::SelectBackend(wanted))
        LogPrintf(1, "Unknown lighting backend '%s'\n", wanted);
    EntityShell().startKeyboardLighting = [] {
        // The settings bit is tested only here; the options window's start entry below does not
        // ask it.
        if (g_settingsWordB & kWordB_LightFx)
            LightFX::Instance()->Start();
    };
    EntityShell().tickKeyboardLighting = [] { LightFX::Instance()->Update(); };
    EntityShell().keyboardLightingHit = [](int intensity) {
        // Only the low byte of the intensity counts, as brightness: 128 gives 0x80FF0000, held for
        // one second.
        LightFX::Instance()->StartLightAction(alienware::kLightSteady, 1.0, alienware::HitColour(intensity), 0);
    };
    EntityShell().keyboardLightingPulse = [](int kind, float seconds, uint32_t colour, uint32_t colour2) {
        LightFX::Instance()->StartLightAction(kind, seconds, colour, colour2);
    };
    OptionsPeripheryTable().lightingStart = [] { LightFX::Instance()->Start(); };
    OptionsPeripheryTable().lightingStop = [] { LightFX::Instance()->Stop(); };
    ScriptLight().instance = []() -> void* { return LightFX::Instance(); };
    // The script's pointer is only compared, never followed, so a stale one does no harm and gets
    // 0.
    ScriptLight().startLightAction = [](void* light, int32_t kind, double seconds, uint32_t colour, uint32_t colour2) {
        // Only the live front end is called; a script's object of an earlier one is refused quietly.
        if (light != LightFX::Instance())
            return 0u;
        return LightFX::Instance()->StartLightAction(kind, seconds, colour, colour2);
    };
}
