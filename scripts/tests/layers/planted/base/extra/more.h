// A second definition of top's record in the global namespace.
#pragma once

struct Top {
    int value;
};
