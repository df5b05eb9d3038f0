// The id of one playing sound of the sound output layer.
#pragma once

#include <cstdint>

// A 32-bit id with a slot index and a generation: 0 is none, and an id whose sound was released resolves to nothing,
// so every call with it acts as on none.
using SoundHandle = uint32_t;
