// The lowest folder's record.
#pragma once

struct Base {
    int value;
};
