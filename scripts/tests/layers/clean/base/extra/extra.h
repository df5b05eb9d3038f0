// A folder above base: its includes go down; a name of base's kept inside a namespace is another type.
#pragma once

#include "base/base.h"

struct Top;  // a declaration defines nothing

namespace extra {
struct Base {
    ::Base inner;
};
}  // namespace extra
