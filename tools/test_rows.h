// Table-driven tests that walk their cases in one test (one process under CI rather than one per case) while each
// row keeps what a test of its own had: a fresh fixture, and a fatal failure that stops that row only.
#pragma once

#include <gtest/gtest.h>

namespace testrows {

// Whether a fatal failure was recorded in the running test since its result held `from` parts.
inline bool FatalFailureSince(int from) {
    const ::testing::TestResult* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
    for (int i = from; i < result->total_part_count(); ++i) {
        if (result->GetTestPartResult(i).fatally_failed())
            return true;
    }
    return false;
}

// The number of parts the running test's result holds so far.
inline int PartCount() {
    return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
}

// Runs body(fixture) on a fresh Fixture as gtest runs one test: SetUp, the body unless SetUp failed fatally,
// TearDown. The body is usually a lambda calling a public member of Fixture that holds the old test's body.
template <class Fixture, class Body>
void OnFreshFixture(Body&& body) {
    struct Row final : Fixture {
        using Fixture::SetUp;
        using Fixture::TearDown;
        void TestBody() override {}
    };
    const int before = PartCount();
    Row row;
    row.SetUp();
    if (!FatalFailureSince(before))
        body(static_cast<Fixture&>(row));
    row.TearDown();
}

}  // namespace testrows
