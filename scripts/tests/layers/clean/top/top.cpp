// The top folder's code.
#include "top/top.h"

#include "base/base.h"
