// The controller records: start-up over a backend, the per-frame poll with its debounce, axis mapping and
// calibration, and the readers over one controller or over all of them.
#include "platform/input/v3d_joystick.h"

#include <algorithm>
#include <cstring>

namespace {

// Keeps one record per opened controller in a single global state, filled through a backend's
// function table. Start-up picks the backend, and each device that can be described and opened
// takes the next record. Every poll reads the raw states and then debounces them; the button and
// POV readers return the debounced values, while axes are mapped from the raw reading when asked
// for. Shutdown closes the devices and zeroes the counts, after which the readers find no record
// and return 0 or null.
struct JoystickState {
    V3DJOYSTICK records[kJoyMaxDevices];
    int count = 0;
    int buttonTotal = 0;
    int povTotal = 0;
    bool started = false;
    const V3DJOYBACKEND* chosen = nullptr;  // for the next start-up
    const V3DJOYBACKEND* active = nullptr;  // the running one
};
JoystickState g;

const char* const kSlotNames[kJoyAxisSlots] = {"X Axis",     "Y Axis", "Z Axis", "X Rotation", "Y Rotation",
                                               "Z Rotation", "Slider", "Slider", "Off"};

V3DJOYSTICK* Record(int joystick) {
    return joystick >= 0 && joystick < g.count ? &g.records[joystick] : nullptr;
}

// A non-null result proves both indices valid, so callers may then index g.records directly, as
// the setters do to get write access.
const V3DJOYAXIS* Slot(int joystick, int slot) {
    V3DJOYSTICK* r = Record(joystick);
    return r && slot >= 0 && slot < kJoyAxisSlots ? &r->axes[slot] : nullptr;
}

void CopyName(char* to, const char* from) {
    std::strncpy(to, from ? from : "", kJoyNameSize - 1);
    // strncpy adds no terminator when the source fills the space, so the last byte is set by hand.
    to[kJoyNameSize - 1] = 0;
}

// The mapped value before the centre is taken off: -32768..32767.
int32_t MappedValue(const V3DJOYSTICK& r, const V3DJOYAXIS& a) {
    int32_t raw = 0;
    // stateOffset counts bytes into the raw axes, four to an axis: offset 20 is index 5.
    const int index = a.stateOffset / 4;
    if (index >= 0 && index < 8)
        raw = r.raw.axes[index];
    // The scale stretches the device's range over all 32 bits. For 0 to 65535 it is 65537, so raw
    // 32768 gives 0x80008000, whose top half less 32768 is 0; raw 65535 gives 32767.
    const uint32_t d = (uint32_t(raw) + uint32_t(a.rangeOffset)) * a.rangeScale;  // wraps as 32-bit arithmetic
    // The complement mirrors the range, so raw 0 reads 32767 instead of -32768.
    const uint32_t v = a.inverted ? (0xFFFFFFFFu - d) : d;
    return int32_t(v >> 16) - 32768;
}

// Clears buttons and centres POVs but leaves the axes as they are.
void Released(V3DJOYRAW* raw) {
    std::memset(raw->buttons, 0, sizeof raw->buttons);
    for (uint32_t& p : raw->povs)
        p = 0xFFFF;
}

// Adds one device as the next record. A device that fails to describe or open returns before the
// count goes up, so records stay without gaps and a record's index can be lower than the
// backend's. The caller makes sure that there is room.
void Describe(int index) {
    V3DJOYDEVICEINFO info{};
    if (!g.active->describe(index, &info))
        return;
    void* device = g.active->open(index);
    if (!device)
        return;
    V3DJOYSTICK& r = g.records[g.count];
    // The record may hold data from an earlier start; clearing it also drops old debounce
    // counters, inversion and calibration.
    std::memset(&r, 0, sizeof r);
    std::memcpy(r.guid, info.guid, sizeof r.guid);
    CopyName(r.name, info.name);
    r.device = device;
    // The counts come from the device and index fixed-size arrays, so they are held to the array
    // sizes.
    r.buttonCount = std::clamp(info.buttons, 0, kJoyMaxButtons);
    r.povCount = std::clamp(info.povs, 0, kJoyMaxPovs);
    r.polled = info.needsPoll ? 1 : 0;
    // Buttons are numbered through all controllers: after a first one with 12 buttons, a second
    // with 10 owns 12 to 21. POVs work the same way.
    r.firstButton = g.buttonTotal;
    r.firstPov = g.povTotal;
    g.buttonTotal += r.buttonCount;
    g.povTotal += r.povCount;
    for (int i = 0; i < kJoyMaxPovs; ++i)
        r.raw.povs[i] = 0xFFFF;
    // The pseudo-axis: present, reading the low end (less its centre).
    V3DJOYAXIS& off = r.axes[8];
    CopyName(off.name, kSlotNames[8]);
    off.present = 1;
    // Axes 0-5 are X..Rz and 6, 7 the sliders; a device's further axes get no slot.
    const int axes = std::clamp(info.axes, 0, 8);
    for (int slot = 0; slot < axes; ++slot) {
        V3DJOYAXIS& a = r.axes[slot];
        r.hasAxes = 1;
        a.present = 1;
        CopyName(a.name, kSlotNames[slot]);
        a.stateOffset = 4 * slot;
        // A range whose ends are equal has no scale: the slot reads as its low end.
        if (info.axisMax > info.axisMin) {
            // The offset moves the low end to 0: a range of -32768 to 32767 gets offset 32768 and
            // the same scale as 0 to 65535.
            a.rangeOffset = -info.axisMin;
            a.rangeScale = 0xFFFFFFFFu / uint32_t(info.axisMax - info.axisMin);
        }
        // Until the first poll the axis rests at mid-range. The sum is taken in 64 bits because
        // two large ends could overflow 32.
        r.raw.axes[slot] = int32_t((int64_t(info.axisMin) + info.axisMax) / 2);
    }
    ++g.count;
}

// A changed button restarts its counter and must then repeat for three more polls, so it is
// accepted on the fourth poll in a row; a POV needs a fifth. Shorter changes never reach the
// readers. The count is in polls, so the delay depends on how often the poll is called.
void Debounce(V3DJOYSTICK& r) {
    for (int b = 0; b < r.buttonCount; ++b) {
        const uint8_t now = r.raw.buttons[b];
        if (now == r.lastButtons[b]) {
            if (++r.buttonCounters[b] >= 3)
                r.buttons[b] = now;
        } else {
            r.lastButtons[b] = now;
            r.buttonCounters[b] = 0;
        }
    }
    for (int p = 0; p < r.povCount; ++p) {
        // The direction is compared, not the angle, so small movements within one sector do not
        // restart the count.
        const uint8_t dir = uint8_t(V3D_JoystickPOVDirection(r.raw.povs[p]));
        if (dir == r.lastPovs[p]) {
            if (++r.povCounters[p] >= 4)
                r.povDirections[p] = dir;
        } else {
            r.lastPovs[p] = dir;
            r.povCounters[p] = 0;
        }
    }
}

}  // namespace

void V3D_JoystickSetBackend(const V3DJOYBACKEND* backend) {
    // A running backend is not touched; the choice counts from the next start-up, and null goes
    // back to the SDL backend.
    g.chosen = backend;
}

int V3D_JoystickInit(void*) {
    // Starting again first closes the old devices through the backend that opened them, before
    // active is replaced.
    if (g.started)
        V3D_JoystickShutdown();
    g.active = g.chosen ? g.chosen : V3D_JoystickSdlBackend();
    if (!g.active || !g.active->start()) {
        g.active = nullptr;
        return 0;
    }
    g.count = g.buttonTotal = g.povTotal = 0;
    const int devices = g.active->deviceCount();
    for (int i = 0; i < devices && g.count < kJoyMaxDevices; ++i)
        Describe(i);
    // Having no usable controller counts as a failed start-up, and V3D_JoystickIsStarted then
    // returns 0.
    if (g.count == 0) {
        g.started = true;  // so that shutdown releases the backend
        V3D_JoystickShutdown();
        return 0;
    }
    g.started = true;
    return 1;
}

void V3D_JoystickShutdown() {
    if (g.active) {
        // Devices are closed while their backend is still running; stop comes after.
        for (int i = 0; i < g.count; ++i)
            if (g.records[i].device)
                g.active->close(g.records[i].device);
        if (g.started)
            g.active->stop();
    }
    g.count = g.buttonTotal = g.povTotal = 0;
    g.started = false;
    g.active = nullptr;
}

int V3D_JoystickIsStarted() {
    return g.started ? 1 : 0;
}

void V3D_JoystickPoll() {
    if (!g.started)
        return;
    g.active->update();
    for (int i = 0; i < g.count; ++i) {
        V3DJOYSTICK& r = g.records[i];
        if (!r.device)
            continue;
        // A device that is gone reads as released rather than keeping its last buttons down.
        if (!g.active->read(r.device, &r.raw))
            Released(&r.raw);
    }
    for (int i = 0; i < g.count; ++i)
        if (g.records[i].device)
            Debounce(g.records[i]);
}

// Our backends keep the devices open while started; acquiring is theirs.
void V3D_JoystickAcquireAll() {}
void V3D_JoystickUnacquireAll() {}

int V3D_JoystickGetCount() {
    return g.count;
}
int V3D_JoystickGetButtonTotal() {
    return g.buttonTotal;
}
int V3D_JoystickGetPOVTotal() {
    return g.povTotal;
}

const char* V3D_JoystickGetName(int joystick) {
    const V3DJOYSTICK* r = Record(joystick);
    return r ? r->name : nullptr;
}

int V3D_JoystickGetButtonCount(int joystick) {
    const V3DJOYSTICK* r = Record(joystick);
    return r ? r->buttonCount : 0;
}

int V3D_JoystickGetPOVCount(int joystick) {
    const V3DJOYSTICK* r = Record(joystick);
    return r ? r->povCount : 0;
}

// Returns the debounced state, where the top bit 0x80 means down. Bad indices read as not pressed.
int V3D_JoystickGetButton(int joystick, int button) {
    const V3DJOYSTICK* r = Record(joystick);
    if (!r || !r->device || button < 0 || button >= r->buttonCount)
        return 0;
    return (r->buttons[button] & 0x80) ? 1 : 0;
}

int V3D_JoystickGetPOV(int joystick, int pov) {
    const V3DJOYSTICK* r = Record(joystick);
    if (!r || !r->device || pov < 0 || pov >= r->povCount)
        return 0;
    return r->povDirections[pov];
}

// Finds the controller whose range holds the index: with 12 and 10 buttons, index 15 is button 3
// of controller 1. A controller without buttons has an empty range and is passed over.
int V3D_JoystickGetButtonByIndex(int index) {
    for (int i = 0; i < g.count; ++i) {
        const V3DJOYSTICK& r = g.records[i];
        if (index >= r.firstButton && index < r.firstButton + r.buttonCount)
            return V3D_JoystickGetButton(i, index - r.firstButton);
    }
    return 0;
}

int V3D_JoystickGetPOVByIndex(int index) {
    for (int i = 0; i < g.count; ++i) {
        const V3DJOYSTICK& r = g.records[i];
        if (index >= r.firstPov && index < r.firstPov + r.povCount)
            return V3D_JoystickGetPOV(i, index - r.firstPov);
    }
    return 0;
}

int V3D_JoystickHasAxis(int joystick, int slot) {
    const V3DJOYAXIS* a = Slot(joystick, slot);
    return a ? a->present : 0;
}

const char* V3D_JoystickGetAxisName(int joystick, int slot) {
    const V3DJOYAXIS* a = Slot(joystick, slot);
    return a ? a->name : nullptr;
}

int V3D_JoystickGetAxis(int joystick, int slot) {
    const V3DJOYAXIS* a = Slot(joystick, slot);
    if (!a || !a->present)
        return 0;
    // Taking off the centre can leave the 16-bit range: 32767 less a centre of -1000 is 33767,
    // which is cut to 32767.
    const int64_t v = int64_t(MappedValue(g.records[joystick], *a)) - a->centre;
    return int(std::clamp<int64_t>(v, -32768, 32767));
}

void V3D_JoystickSetAxisInverted(int joystick, int slot, int inverted) {
    if (Slot(joystick, slot))
        g.records[joystick].axes[slot].inverted = inverted;
}

int V3D_JoystickGetAxisInverted(int joystick, int slot) {
    const V3DJOYAXIS* a = Slot(joystick, slot);
    return a ? a->inverted : 0;
}

void V3D_JoystickCalibrateAxis(int joystick, int slot) {
    const V3DJOYAXIS* a = Slot(joystick, slot);
    if (!a || !a->present)
        return;
    V3DJOYSTICK& r = g.records[joystick];
    // The present position becomes the new zero. It is measured after scaling and inversion, in
    // the same units the reader subtracts it from.
    r.axes[slot].centre = MappedValue(r, *a);
}

// Turns an angle in hundredths of a degree into 1 to 8, clockwise from north, or 0 when centred.
// Only the low 16 bits decide centring, so 0xFFFFFFFF counts as well as 0xFFFF.
int V3D_JoystickPOVDirection(uint32_t reading) {
    if ((reading & 0xFFFF) == 0xFFFF)
        return 0;
    // Eight 45-degree sectors centred on north, east, south and west and the diagonals between.
    struct Sector {
        uint32_t below;
        int direction;
    };
    // Upper bounds are exclusive and the first match wins, so the rows must stay in rising order.
    // 9000 passes 6750 and falls below 11250, giving 3 for east; 35000 reaches the last row, where
    // north wraps round.
    static const Sector kSectors[] = {{2250, 1},  {6750, 2},  {11250, 3}, {15750, 4}, {20250, 5},
                                      {24750, 6}, {29250, 7}, {33750, 8}, {36000, 1}};
    for (const Sector& s : kSectors)
        if (reading < s.below)
            return s.direction;
    // Angles of 36000 and above belong to no sector and read as centred.
    return 0;
}

// The pointer leads into the live global state, so its contents change with each poll and the
// record is reused at the next start-up.
const V3DJOYSTICK* V3D_JoystickGetRecord(int joystick) {
    return Record(joystick);
}

bool DirectInput_IsButtonDown(int device, int button) {
    return V3D_JoystickGetButton(device, button) != 0;
}

int DirectInput_GetAxis(int device, int axis) {
    return V3D_JoystickGetAxis(device, axis);
}
