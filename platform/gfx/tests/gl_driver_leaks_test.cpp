// The GL tests of this binary open Mesa's driver: its lifetime allocations are not this client's leaks.
#include "platform/gfx/driver_leaks.h"

ZX_DRIVER_LEAK_SUPPRESSIONS()
ZX_PIN_DRIVER_MODULES()
