// The double-precision pi the sky and scrub sources share.
#pragma once

constexpr double kPi = 3.14159265358979323846;
