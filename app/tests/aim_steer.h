// Steering the view of a program test until a point on screen is under the crosshair: a first small turn and pitch
// measure how far the point moves per tenth of a degree, then each frame corrects by that gain.
#pragma once

#include <cmath>
#include <cstdlib>

namespace programtest {

struct AimSteer {
    int offX = 9999, offY = 9999;  // the point's last offset from the window's middle
    int phase = 0;
    double gainX = 0, gainY = 0;  // pixels per tenth of a degree
    int lastX = 0, lastY = 0;

    // One frame with the point (dx, dy) off the middle; turn and pitch move the view by tenths of a degree. True
    // once the point is within onTarget pixels both ways.
    template <class Turn, class Pitch>
    bool Step(int dx, int dy, int onTarget, Turn turn, Pitch pitch) {
        offX = dx, offY = dy;
        constexpr double kProbe = 10;
        switch (phase) {
            case 0:
                lastX = dx, lastY = dy;
                turn(kProbe);
                pitch(kProbe);
                phase = 1;
                return false;
            case 1:
                gainX = (dx - lastX) / kProbe;
                gainY = (dy - lastY) / kProbe;
                phase = 2;
                [[fallthrough]];
            default:
                if (std::abs(dx) <= onTarget && std::abs(dy) <= onTarget)
                    return true;
                if (std::fabs(gainX) > 0.01 && std::abs(dx) > onTarget)
                    turn(-0.7 * dx / gainX);
                if (std::fabs(gainY) > 0.01 && std::abs(dy) > onTarget)
                    pitch(-0.7 * dy / gainY);
                return false;
        }
    }
};

}  // namespace programtest
