// Tests sit above every library: this include is not checked.
#include "top/top.h"
