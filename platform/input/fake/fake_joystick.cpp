// The fake-device controller backend: a list of devices whose readings tests set.
#include "platform/input/fake/fake_joystick.h"

#include <cstring>
#include <vector>

#include "platform/input/v3d_joystick.h"

namespace joyfake {
namespace {

// Keeps a global list of pretend controllers and serves it through a table of backend functions.
// Tests add devices and set their raw readings, which Read copies out whole on request. Handles
// are made from list indices rather than addresses, so they still work when the list grows. A
// removed device keeps its place but can no longer be described or read.
struct Device {
    std::string name;
    int axes = 0, buttons = 0, hats = 0;
    bool attached = true;
    V3DJOYRAW raw{};
};
std::vector<Device> g_devices;

Device* At(int index) {
    return index >= 0 && index < int(g_devices.size()) ? &g_devices[size_t(index)] : nullptr;
}

int Start() {
    return 1;
}
void Stop() {}
int Count() {
    return int(g_devices.size());
}
int Describe(int index, V3DJOYDEVICEINFO* out) {
    const Device* d = At(index);
    if (!d || !d->attached)
        return 0;
    // At most size - 1 characters are copied and the last byte is not written, so the caller must
    // pass a zeroed record for a long name to end properly.
    std::strncpy(out->name, d->name.c_str(), sizeof out->name - 1);
    out->guid[0] = uint8_t(index);
    out->axes = d->axes;
    out->buttons = d->buttons;
    out->povs = d->hats;
    out->needsPoll = 1;
    out->axisMin = 0;
    out->axisMax = 65535;
    return 1;
}
void* Open(int index) {
    // The handle is the index plus one, so that device 0 is not null.
    return At(index) ? reinterpret_cast<void*>(intptr_t(index) + 1) : nullptr;
}
void Close(void*) {}
void Update() {}
int Read(void* device, V3DJOYRAW* out) {
    // Undoes the plus one of Open; a null handle becomes index -1, which At turns away.
    const Device* d = At(int(reinterpret_cast<intptr_t>(device) - 1));
    if (!d || !d->attached)
        return 0;
    *out = d->raw;
    return 1;
}

const V3DJOYBACKEND kFake = {"fake", Start, Stop, Count, Describe, Open, Close, Update, Read};

}  // namespace

const V3DJOYBACKEND* Backend() {
    return &kFake;
}

void Reset() {
    g_devices.clear();
}

int AddDevice(const std::string& name, int axes, int buttons, int hats) {
    Device d;
    d.name = name;
    d.axes = axes;
    d.buttons = buttons;
    d.hats = hats;
    // 32768 is the middle of the 0 to 65535 range that Describe reports, so a new device starts at
    // rest.
    for (int i = 0; i < 8; ++i)
        d.raw.axes[i] = 32768;
    for (uint32_t& p : d.raw.povs)
        p = 0xFFFF;
    g_devices.push_back(d);
    return int(g_devices.size()) - 1;
}

void SetButton(int device, int button, bool down) {
    if (Device* d = At(device); d && button >= 0 && button < kJoyMaxButtons)
        d->raw.buttons[button] = down ? 0x80 : 0;
}

void SetAxis(int device, int axis, int value) {
    // Shifts the signed value into the reported range: -32768 becomes 0 and 0 becomes 32768.
    if (Device* d = At(device); d && axis >= 0 && axis < 8)
        d->raw.axes[axis] = value + 32768;
}

void SetPov(int device, int pov, unsigned reading) {
    if (Device* d = At(device); d && pov >= 0 && pov < kJoyMaxPovs)
        d->raw.povs[pov] = reading;
}

void Remove(int device) {
    // Erasing the entry instead would shift later devices and make their handles point at the
    // wrong one.
    if (Device* d = At(device))
        d->attached = false;
}

}  // namespace joyfake
