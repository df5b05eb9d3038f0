// The hardware figures: the clock's second try and its default, a processor count of 0, the machine's own figures.
#include "platform/os/hardware_figures.h"

#include <gtest/gtest.h>

namespace {

TEST(HardwareFigures, ClockTriedTwiceThenDefaultAndNoProcessorsCountAsOne) {
    os::FakeHardwareFigures fake;
    os::SetHardwareFigures(&fake);
    fake.mhz = 2400;
    fake.mhzFailures = 1;
    EXPECT_EQ(os::CpuMhzOrDefault(), 2400u);
    EXPECT_EQ(fake.mhzReads, 2);
    fake.mhzFailures = -1;
    EXPECT_EQ(os::CpuMhzOrDefault(), 1000u);
    EXPECT_EQ(fake.mhzReads, 4);
    fake.processors = 0;
    EXPECT_EQ(os::ProcessorCountAtLeastOne(), 1u);
    os::SetHardwareFigures(nullptr);
    // The machine's own figures are plausible.
    EXPECT_GE(os::ProcessorCountAtLeastOne(), 1u);
    EXPECT_GT(os::GetHardwareFigures().TotalMemory(), uint64_t(16) << 20);
}

}  // namespace
