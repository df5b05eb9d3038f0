// Game controllers: up to 16 attached joysticks, pads and guitars read once a frame, with debounced buttons and
// POV hats, calibrated axes and button/POV indices that run over all controllers. The readings come from a backend
// (SDL's raw joystick layer by default, a fake-device backend for tests). Main thread only.
#pragma once

#include <cstdint>

constexpr int kJoyMaxDevices = 16;
constexpr int kJoyMaxButtons = 128;
constexpr int kJoyMaxPovs = 4;
constexpr int kJoyAxisSlots = 9;  // X, Y, Z, Rx, Ry, Rz, slider 1, slider 2, "Off"
constexpr int kJoyNameSize = 260;

// A device's state as the backend reads it: six axes and two sliders in 0..65535, POV readings in hundredths of a
// degree (0xFFFF centred), one byte per button (bit 7 pressed).
struct V3DJOYRAW {
    int32_t axes[8];
    uint32_t povs[kJoyMaxPovs];
    uint8_t buttons[kJoyMaxButtons];
};

struct V3DJOYAXIS {
    char name[kJoyNameSize];
    int32_t present;
    int32_t inverted;
    int32_t stateOffset;  // byte offset of the value in the raw state's axes (4 x slot)
    int32_t centre;
    int32_t rangeOffset;  // minus the axis minimum
    uint32_t rangeScale;  // 0xFFFFFFFF / (maximum - minimum); 0 when unknown
};

// What a backend reports of an attached device.
struct V3DJOYDEVICEINFO {
    uint8_t guid[16];
    char name[kJoyNameSize];
    int32_t buttons;  // capped at kJoyMaxButtons by the caller
    int32_t povs;     // capped at kJoyMaxPovs by the caller
    int32_t axes;     // axes 0-5 fill X..Rz, 6 and 7 the sliders; more are not given slots
    int32_t needsPoll;
    int32_t axisMin, axisMax;  // the range of every axis (min == max: no range known)
};

struct V3DJOYSTICK {
    uint8_t guid[16];
    char name[kJoyNameSize];
    void* device;  // the backend's handle; null when the device could not be taken
    int32_t buttonCount;
    int32_t povCount;
    V3DJOYRAW raw;
    uint8_t buttons[kJoyMaxButtons];  // debounced; bit 7 pressed
    uint8_t povDirections[kJoyMaxPovs];
    V3DJOYAXIS axes[kJoyAxisSlots];
    uint8_t lastButtons[kJoyMaxButtons];
    int32_t buttonCounters[kJoyMaxButtons];
    uint8_t lastPovs[kJoyMaxPovs];
    int32_t povCounters[kJoyMaxPovs];
    int32_t polled;
    int32_t hasAxes;
    int32_t firstButton;
    int32_t firstPov;
};

// A controller backend. Every entry is required.
struct V3DJOYBACKEND {
    const char* name;
    int (*start)();  // 1 when the backend can be used
    void (*stop)();
    int (*deviceCount)();
    int (*describe)(int index, V3DJOYDEVICEINFO* out);  // 0: skip this device
    void* (*open)(int index);                           // null: skip this device
    void (*close)(void* device);
    void (*update)();  // once a poll, before the devices are read
    // Reads the state; 0 when the device is gone (the caller then reads it as released).
    int (*read)(void* device, V3DJOYRAW* out);
};

// Chooses the backend for the next V3D_JoystickInit (null: SDL's joystick layer).
void V3D_JoystickSetBackend(const V3DJOYBACKEND* backend);
const V3DJOYBACKEND* V3D_JoystickSdlBackend();

// 1 when at least one controller was found (the module is then started); 0 otherwise, with nothing kept. The window
// is not needed by our backends.
int V3D_JoystickInit(void* window);
void V3D_JoystickShutdown();
int V3D_JoystickIsStarted();
// Once a frame: reads and debounces every controller (nothing when not started). A button change takes effect at
// the fourth consecutive poll that shows it, a POV change at the fifth.
void V3D_JoystickPoll();
void V3D_JoystickAcquireAll();
void V3D_JoystickUnacquireAll();

int V3D_JoystickGetCount();
int V3D_JoystickGetButtonTotal();
int V3D_JoystickGetPOVTotal();
const char* V3D_JoystickGetName(int joystick);
int V3D_JoystickGetButtonCount(int joystick);
int V3D_JoystickGetPOVCount(int joystick);
int V3D_JoystickGetButton(int joystick, int button);
int V3D_JoystickGetPOV(int joystick, int pov);
int V3D_JoystickGetButtonByIndex(int index);
int V3D_JoystickGetPOVByIndex(int index);
int V3D_JoystickHasAxis(int joystick, int slot);
const char* V3D_JoystickGetAxisName(int joystick, int slot);
// -32768..32767 less the slot's centre; 0 for bad indices or a slot that is not present.
int V3D_JoystickGetAxis(int joystick, int slot);
void V3D_JoystickSetAxisInverted(int joystick, int slot, int inverted);
int V3D_JoystickGetAxisInverted(int joystick, int slot);
void V3D_JoystickCalibrateAxis(int joystick, int slot);
// 0 centred, 1 north .. 8 north-west.
int V3D_JoystickPOVDirection(uint32_t reading);
// The record of a controller (null for a bad index), for readers that need more than the calls above.
const V3DJOYSTICK* V3D_JoystickGetRecord(int joystick);

// The device table as game code reads it: a button is down when the device exists, the button is below its button
// count and bit 7 of its debounced byte is set; axes are the calibrated values (axis 0 horizontal, 1 vertical).
bool DirectInput_IsButtonDown(int device, int button);
int DirectInput_GetAxis(int device, int axis);
