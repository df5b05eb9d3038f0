// The controller backend over SDL's raw joystick layer: axes, buttons and hats in device order, as the device
// reports them. SDL's game-controller layer is not used: it remaps to a standard pad and leaves out devices without
// a mapping (dance pads, guitars), whose raw button numbers the games rely on.
#include <SDL2/SDL.h>

#include <cstring>

#include "platform/input/v3d_joystick.h"

namespace {

// The joystick subsystem is started when it is not running and left running until SDL itself quits: quitting it
// also ended SDL's event handling under the window, whose keys then no longer arrived.
int Start() {
    return SDL_WasInit(SDL_INIT_JOYSTICK) != 0 || SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0 ? 1 : 0;
}

void Stop() {}

int DeviceCount() {
    const int n = SDL_NumJoysticks();
    return n > 0 ? n : 0;
}

int Describe(int index, V3DJOYDEVICEINFO* out) {
    const SDL_JoystickGUID guid = SDL_JoystickGetDeviceGUID(index);
    static_assert(sizeof guid.data == sizeof out->guid);
    std::memcpy(out->guid, guid.data, sizeof out->guid);
    const char* name = SDL_JoystickNameForIndex(index);
    std::strncpy(out->name, name ? name : "", sizeof out->name - 1);
    out->needsPoll = 1;
    // SDL's -32768..32767 is stored shifted by 32768, so every axis has the range 0..65535.
    out->axisMin = 0;
    out->axisMax = 65535;
    return 1;
}

void* Open(int index) {
    SDL_Joystick* j = SDL_JoystickOpen(index);
    return j;
}

void Close(void* device) {
    SDL_JoystickClose(static_cast<SDL_Joystick*>(device));
}

void Update() {
    SDL_JoystickUpdate();
}

uint32_t HatReading(Uint8 hat) {
    struct Row {
        Uint8 hat;
        uint32_t reading;
    };
    static const Row kHats[] = {
        {SDL_HAT_UP, 0},       {SDL_HAT_RIGHTUP, 4500},   {SDL_HAT_RIGHT, 9000}, {SDL_HAT_RIGHTDOWN, 13500},
        {SDL_HAT_DOWN, 18000}, {SDL_HAT_LEFTDOWN, 22500}, {SDL_HAT_LEFT, 27000}, {SDL_HAT_LEFTUP, 31500},
    };
    for (const Row& r : kHats)
        if (r.hat == hat)
            return r.reading;
    return 0xFFFF;
}

int Read(void* device, V3DJOYRAW* out) {
    auto* j = static_cast<SDL_Joystick*>(device);
    if (!SDL_JoystickGetAttached(j))
        return 0;
    const int axes = SDL_JoystickNumAxes(j);
    for (int i = 0; i < 8 && i < axes; ++i)
        out->axes[i] = int32_t(SDL_JoystickGetAxis(j, i)) + 32768;
    const int hats = SDL_JoystickNumHats(j);
    for (int i = 0; i < kJoyMaxPovs && i < hats; ++i)
        out->povs[i] = HatReading(SDL_JoystickGetHat(j, i));
    const int buttons = SDL_JoystickNumButtons(j);
    for (int i = 0; i < kJoyMaxButtons && i < buttons; ++i)
        out->buttons[i] = SDL_JoystickGetButton(j, i) ? 0x80 : 0;
    return 1;
}

int DescribeOpened(int index, V3DJOYDEVICEINFO* out);

const V3DJOYBACKEND kSdl = {"sdl", Start, Stop, DeviceCount, DescribeOpened, Open, Close, Update, Read};

// The counts need an open device; SDL hands back the same joystick (reference-counted) to the later Open.
int DescribeOpened(int index, V3DJOYDEVICEINFO* out) {
    if (!Describe(index, out))
        return 0;
    SDL_Joystick* j = SDL_JoystickOpen(index);
    if (!j)
        return 0;
    out->axes = SDL_JoystickNumAxes(j);
    out->buttons = SDL_JoystickNumButtons(j);
    out->povs = SDL_JoystickNumHats(j);
    SDL_JoystickClose(j);
    return out->axes >= 0 && out->buttons >= 0 && out->povs >= 0 ? 1 : 0;
}

}  // namespace

const V3DJOYBACKEND* V3D_JoystickSdlBackend() {
    return &kSdl;
}
