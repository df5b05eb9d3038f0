// A program's main sits above every library: this include is not checked.
#include "top/top.h"
