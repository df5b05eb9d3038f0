// Table-driven tests that walk their cases in one test (one process under CI rather than one per case) while each
// row keeps what a test of its own had: a fresh fixture, and a fatal failure that stops that row only.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <type_traits>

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

// Runs body(fixture) on a fresh Fixture as gtest runs one test: prepare, SetUp, the body unless SetUp failed
// fatally, TearDown.
template <class Fixture, class Prepare, class Body>
void RunFresh(Prepare&& prepare, Body&& body) {
    struct Row final : Fixture {
        using Fixture::SetUp;
        using Fixture::TearDown;
        void TestBody() override {}
    };
    const int before = PartCount();
    Row row;
    prepare(static_cast<Fixture&>(row));
    row.SetUp();
    if (!FatalFailureSince(before))
        body(static_cast<Fixture&>(row));
    row.TearDown();
}

// RunFresh without preparation: the body is usually a lambda calling a public member of Fixture that holds the old
// test's body.
template <class Fixture, class Body>
void OnFreshFixture(Body&& body) {
    RunFresh<Fixture>([](Fixture&) {}, body);
}

// Holds a fixture's suite-wide state (SetUpTestSuite .. TearDownTestSuite, e.g. one GL context whose device each
// SetUp resets) around the rows of a test that is not itself on that fixture.
template <class Fixture>
class SuiteScope {
    struct Access : Fixture {
        using Fixture::SetUpTestSuite;
        using Fixture::TearDownTestSuite;
    };

public:
    SuiteScope() { Access::SetUpTestSuite(); }
    ~SuiteScope() { Access::TearDownTestSuite(); }
    SuiteScope(const SuiteScope&) = delete;
    SuiteScope& operator=(const SuiteScope&) = delete;
};

// Gives a fixture the row it runs on through GetParam(), as TestWithParam did, for fixtures whose SetUp or helpers
// read it.
template <class T>
class WithRow {
public:
    const T& GetParam() const { return *row_; }
    void SetRow(const T& row) { row_ = &row; }

private:
    const T* row_ = nullptr;
};

// Runs Fixture::Run() once per row, each on a fresh Fixture given its row, with a trace naming the row: `name` is
// the suite's old test-name generator (taking a TestParamInfo), or absent for "case <index>".
template <class Fixture, class Rows, class Name>
void ForEachRow(const Rows& rows, Name&& name) {
    std::size_t index = 0;
    for (const auto& row : rows) {
        using T = std::decay_t<decltype(row)>;
        SCOPED_TRACE(name(::testing::TestParamInfo<T>(row, index)));
        ++index;
        RunFresh<Fixture>([&](Fixture& fixture) { fixture.SetRow(row); }, [](Fixture& fixture) { fixture.Run(); });
    }
}

// The trace of a row whose case carries its name in `name`, for ForEachRow.
inline constexpr auto kRowName = [](const auto& info) { return std::string(info.param.name); };

template <class Fixture, class Rows>
void ForEachRow(const Rows& rows) {
    ForEachRow<Fixture>(rows, [](const auto& info) { return "case " + std::to_string(info.index); });
}

}  // namespace testrows
