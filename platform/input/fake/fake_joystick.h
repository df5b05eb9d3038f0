// The fake-device controller backend for tests that need controllers without SDL: devices are added with their
// counts and their readings set directly; a removed device reads as gone.
#pragma once

#include <string>

struct V3DJOYBACKEND;

namespace joyfake {

const V3DJOYBACKEND* Backend();
// Clears every device (call between tests).
void Reset();
// A new attached device; its index.
int AddDevice(const std::string& name, int axes, int buttons, int hats);
void SetButton(int device, int button, bool down);
// value -32768..32767 as SDL reports it.
void SetAxis(int device, int axis, int value);
// A POV reading in hundredths of a degree (0xFFFF centred).
void SetPov(int device, int pov, unsigned reading);
void Remove(int device);

}  // namespace joyfake
