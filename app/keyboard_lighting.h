// Keyboard and case lighting: the front end the game and the scripts call, and the device over the vendor
// lighting library (platform/lighting). Without the library every call answers 2 and nothing lights. Main thread.
#pragma once

#include <cstdint>
#include <memory>

#include "core/singleton.h"

namespace lighting {
struct Module;
struct LfxColor;
}  // namespace lighting

namespace alienware {

// Result codes of the device.
enum : uint32_t { kLfxSuccess = 0, kLfxNoLibrary = 2, kLfxNotInitialised = 6 };
// Effect kinds.
enum : int32_t { kLightNone = 0, kLightPulse = 1, kLightMorph = 2, kLightSteady = 3 };

// The device interface; its own bodies do nothing and answer 0 (the front end's device before any Start).
class ILightFXDevice {
public:
    virtual ~ILightFXDevice() = default;
    virtual uint32_t Initialize() { return 0; }
    virtual uint32_t Release() { return 0; }
    virtual uint32_t Update() { return 0; }
    virtual uint32_t StartLightAction(int32_t kind, double seconds, uint32_t colour, uint32_t colour2) {
        (void)kind, (void)seconds, (void)colour, (void)colour2;
        return 0;
    }
};

// The device over the library, loaded anew by each device.
class LightFXDeviceImpl : public ILightFXDevice {
public:
    LightFXDeviceImpl();
    // Releases the library when it is loaded and this device initialised it.
    ~LightFXDeviceImpl() override;
    uint32_t Initialize() override;
    uint32_t Release() override;
    // Ends an effect whose time has passed (the animated kinds back to white first, then a reset) and updates.
    uint32_t Update() override;
    uint32_t StartLightAction(int32_t kind, double seconds, uint32_t colour, uint32_t colour2) override;

    // The library's wrappers: 2 without the library or the entry point.
    uint32_t LibInitialize();
    uint32_t LibRelease();
    uint32_t LibReset();
    uint32_t LibUpdate();
    uint32_t GetNumLights(uint32_t device, uint32_t* count);
    uint32_t SetLightColor(uint32_t device, uint32_t light, const lighting::LfxColor& colour);
    uint32_t GetLightColor(lighting::LfxColor* colour);  // device 0, light 0
    uint32_t SetAllLights(uint32_t packed);              // then an update when that succeeded
    uint32_t ActionColor(uint32_t action, uint32_t colour);
    uint32_t ActionColorEx(uint32_t colour, uint32_t colour2);  // action 1 (morph)

    bool Initialised() const { return initialised_ != 0; }
    int32_t EffectKind() const { return kind_; }

private:
    using AnyProc = void (*)();
    lighting::Module* module_ = nullptr;
    AnyProc procs_[10] = {};
    double startTime_ = 0;
    double duration_ = 0;
    int32_t kind_ = kLightNone;
    uint32_t colour_ = 0;
    uint32_t colour2_ = 0;
    uint8_t initialised_ = 0;
};

// The front end: the current device behind a shared owner, replaced only by a successful Start.
class LightFX : public velmora::Singleton<LightFX> {
public:
    LightFX();
    ~LightFX() override;
    // A new library device; it replaces the current one only when its initialisation answered 0.
    uint32_t Start();
    uint32_t Stop();
    uint32_t Update();
    uint32_t StartLightAction(int32_t kind, double seconds, uint32_t colour, uint32_t colour2);

private:
    std::shared_ptr<ILightFXDevice> device_;
};

// The red of a hit: brightness in the top byte, full red.
constexpr uint32_t HitColour(int brightness) {
    return (uint32_t(brightness & 0xFF) << 24) | 0x00FF0000u;
}

}  // namespace alienware

// Chooses the lighting backend by name ("none", "record"; the environment's ZENTRIX_LIGHTING at start-up) and fills
// the world's, the options window's and the scripts' lighting entries.
void RegisterKeyboardLighting();
