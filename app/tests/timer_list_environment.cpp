// The test process ends the frame timers as the program's shutdown does. A test that wires the world again releases
// the tickers the wiring before it made; they stay on the timer list until a frame drops them, and a run that ends
// without such a frame would lose them with the list.
#include <gtest/gtest.h>

#include "core/frame_timer.h"

namespace {

class TimerListShutdown final : public ::testing::Environment {
public:
    void TearDown() override { FrameTimer::ReleaseAll(); }
};

[[maybe_unused]] ::testing::Environment* const g_timerListShutdown =
    ::testing::AddGlobalTestEnvironment(new TimerListShutdown);

}  // namespace
