// The top folder's record.
#pragma once

#include "base/extra/extra.h"

struct Top {
    extra::Base base;
};
