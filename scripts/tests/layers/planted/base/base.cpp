// The planted fault: the lowest folder reaches up.
#include "base/base.h"
#include "top/top.h"
