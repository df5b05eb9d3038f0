// Tests of the script module Math on a real Lua state: the module table, bound objects, dispatch, error texts,
// vectors and matrices. Expected values are worked by hand, from float arithmetic written out here, or from glm.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include <glm/glm.hpp>

#include "math/vector.h"
#include "script/binding.h"
#include "script/script_mgr.h"
#include "script/tests/script_test_util.h"

namespace {

using script_test::Number;
using script_test::RunCode;
using script_test::Text;

std::string Fmt(double v) {
    // The longest text "%.17g" gives for a double has 24 characters (sign, 17 digits, point, and
    // an exponent such as e-308), so 40 bytes cannot truncate it.
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.17g", v);
    return buffer;
}

// Gives a test its own Lua state, so globals and changed module entries end with the test. Within
// one test the state is shared: the rows of a case table run one after another on it, and what a
// setup assigns is still there for the rows below.
class MathModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        L_ = luaL_newstate();
        ASSERT_NE(L_, nullptr);
        LuaOpenerRegistry::OpenAll(L_);
        // The openers must leave the stack balanced; a leftover value here would sit beneath
        // everything the test pushes later.
        ASSERT_EQ(lua_gettop(L_), 0);
        // M is a second name for the same table, not a copy: a row that assigns to a field of M
        // changes Math as well.
        ASSERT_EQ(RunCode(L_, "M = Math"), "");
    }
    // Closing the state also runs the finalizers of the objects still alive in it, so bound
    // objects need no cleanup in the tests.
    void TearDown() override { lua_close(L_); }

    // Runs setup code, then evaluates the expression as text.
    std::string Eval(const std::string& setup, const std::string& expression) {
        // Setup and expression are handed to Lua separately, and a local would end with its chunk.
        // Setups therefore assign globals for the expression to read.
        const std::string error = RunCode(L_, setup);
        // The prefix differs from the "error: " that expected texts start with, so a broken setup
        // cannot pass for the error a row is waiting for.
        if (!error.empty())
            return "setup error: " + error;
        return Text(L_, expression);
    }

    // Owned by the fixture: created in SetUp, closed in TearDown. Tests borrow it and must not
    // close it.
    lua_State* L_ = nullptr;
};

// Pins the size of the module table, so adding or dropping a binding fails here until the totals
// are adjusted. It then checks that aliases and methods are the very same function values, and
// what the two helpers bound_type and bound_equals tell apart.
TEST_F(MathModuleTest, ModuleHoldsTheFlatFunctionsAndClassConstructors) {
    // The first loop counts by value type, the other two by key. '^Vector3f' is anchored, so
    // new_Vector3f and delete_Vector3f have to be named separately; 'Matrix4x4d' is not anchored
    // and finds its new_ and delete_ entries by itself. Calling k:match also requires string keys
    // throughout: a numeric key would raise an error and fail the assertion.
    ASSERT_EQ(RunCode(L_,
                      "n = 0 for k, v in pairs(Math) do if type(v) == 'function' then n = n + 1 end end "
                      "v3 = 0 for k, v in pairs(Math) do if k:match('^Vector3f') or k == 'new_Vector3f' "
                      "or k == 'delete_Vector3f' then v3 = v3 + 1 end end "
                      "m4 = 0 for k, v in pairs(Math) do if k:match('Matrix4x4d') then m4 = m4 + 1 end end"),
              "");
    // 222 functions plus the eight constructors stored again under the class names.
    EXPECT_EQ(Number(L_, "n"), 222 + 8);
    EXPECT_EQ(Number(L_, "v3"), 33 + 1);  // with the class alias 'Vector3f'
    EXPECT_EQ(Number(L_, "m4"), 24 + 1);
    EXPECT_EQ(Text(L_, "rawequal(Math.Vector3f, Math.new_Vector3f)"), "true");
    // Looking a method up through an object yields the flat function itself rather than a wrapper,
    // which is why both ways of calling share their error texts.
    EXPECT_EQ(Text(L_, "rawequal(Math.Vector3f_Dot, Math.Vector3f(1,2,3).Dot)"), "true");
    EXPECT_EQ(Text(L_, "bound_type(Math.Vector3f())"), "_p_velmora__math__TVector3Tfloat_t");
    EXPECT_EQ(Text(L_, "bound_type(Math.Matrix4x4d())"), "_p_velmora__math__TMatrix4x4Tdouble_t");
    EXPECT_EQ(Text(L_, "bound_type({})"), "nil");
    // Set returns a reference to its receiver, so a and b are two handles on one vector. The next
    // check is the counterpart: two vectors with equal components are still different objects.
    // bound_equals thus tests identity, while == between vectors compares values.
    EXPECT_EQ(Eval("a = M.Vector3f(1,2,3) b = a:Set(1,2,3)", "bound_equals(a, b)"), "true");
    EXPECT_EQ(Eval("a = M.Vector3f(1,2,3) b = M.Vector3f(1,2,3)", "bound_equals(a, b)"), "false");
}

// Covers which argument lists find a constructor or operator and which text a script gets
// otherwise. The exact wording is part of the expectation, including the flat name of the function
// that refused the call.
TEST_F(MathModuleTest, ConstructorsAndTheirNoMatchingTexts) {
    struct Case {
        const char* expression;
        const char* expected;
    };
    // tostring shows five significant digits: 123456 becomes 1.2346e+05 and 1/3 becomes 0.33333,
    // so these rows cannot prove exact values. Numeric strings count as numbers. A wrong count or
    // type usually ends in the overload text, but a lone nil is reported as a missing argument 1.
    // Widening from Vector3f to Vector3d is accepted for a vector alone, yet a float matrix with a
    // double vector matches no Matrix4x4d constructor.
    const Case cases[] = {
        {"tostring(M.Vector3f())", "velmora::math::TVector3<float>(0,0,0)"},
        {"tostring(M.new_Vector3f(2))", "velmora::math::TVector3<float>(2,2,2)"},
        {"tostring(M.Vector3f(1, 2.5, -3))", "velmora::math::TVector3<float>(1,2.5,-3)"},
        {"tostring(M.Vector3f('1', '2', '3'))", "velmora::math::TVector3<float>(1,2,3)"},
        {"tostring(M.Vector4d(1, 2, 3, 4))", "velmora::math::TVector4<double>(1,2,3,4)"},
        {"tostring(M.Vector3d(M.Vector3f(1, 2, 3)))", "velmora::math::TVector3<double>(1,2,3)"},
        {"tostring(M.Vector4d_kUnitW)", "velmora::math::TVector4<double>(0,0,0,1)"},
        {"tostring(M.Vector3f(123456, 0.00001, 1/3))", "velmora::math::TVector3<float>(1.2346e+05,1e-05,0.33333)"},
        {"M.new_Vector3f(1, 2)", "error: No matching function for overloaded 'new_Vector3f'"},
        {"M.Vector4f(1, 2, 3)", "error: No matching function for overloaded 'new_Vector4f'"},
        {"M.Vector3d({})", "error: No matching function for overloaded 'new_Vector3d'"},
        {"M.Vector3f(nil)", "error: argument 1 incorrect/missing"},
        {"M.Vector3f(M.Matrix3x3f())", "error: No matching function for overloaded 'new_Vector3f'"},
        {"M.Matrix3x3f(1, 2)", "error: No matching function for overloaded 'new_Matrix3x3f'"},
        {"M.Matrix4x4d(M.Matrix3x3f(), M.Vector3d())", "error: No matching function for overloaded 'new_Matrix4x4d'"},
        {"M.Vector3f() + 1", "error: No matching function for overloaded 'Vector3f___add'"},
        {"M.Vector4d() - M.Vector3d()", "error: No matching function for overloaded 'Vector4d___sub'"},
        {"M.Matrix3x3f() * 2", "error: No matching function for overloaded 'Matrix3x3f___mul'"},
        {"M.Matrix4x4f_Transpose(M.Matrix4x4f(), 1)",
         "error: No matching function for overloaded 'Matrix4x4f_Transpose'"},
        {"M.Matrix4x4f():Set(1, 2)", "error: No matching function for overloaded 'Matrix4x4f_Set'"},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a failure, and the streamed
    // expression tells which row it was.
    for (const Case& c : cases)
        EXPECT_EQ(Text(L_, c.expression), c.expected) << c.expression;
}

// Covers how names are looked up on objects and on the module, and the two kinds of argument
// error: the short text for a value that is no usable object, the long one for a bound object of
// another type.
TEST_F(MathModuleTest, LookupArgumentTestsAndErrorTexts) {
    struct Case {
        const char* setup;
        const char* expression;
        const char* expected;
    };
    // Argument numbers count the receiver: in v:Dot() the missing vector is argument 2, and in
    // Set(1, 'x', 3) the bad string is argument 3. An operator passes its operands in written
    // order, so 2 * v fails on argument 1. The last row overwrites M.Vector3f_Dot for the rest of
    // the test and has to stay below the row that calls it; v:Dot still works afterwards because
    // methods are not looked up in the module table.
    const Case cases[] = {
        // A method name gives the function; calling it gives the component.
        {"v = M.Vector3f(1, 2, 3)", "type(v.x)", "function"},
        {"v = M.Vector3f(1, 2, 3)", "v:x()", "1"},
        {"v = M.Vector3f(1, 2, 3)", "M.Vector3f_Dot(v, M.Vector3f(1, 1, 1)) == v:Dot(M.Vector3f(1, 1, 1))", "true"},
        {"v = M.Vector3f(1, 2, 3)", "v:y(1, 2, 3)", "2"},  // extra arguments are ignored
        {"v = M.Vector3f(1, 2, 3)", "v.foo", "error: argument 2 incorrect/missing"},
        {"v = M.Vector3f(1, 2, 3) v.foo = 5 v.x = 9", "v:x()", "1"},  // assignments do nothing
        {"", "M.Vector3f_x(5)", "error: argument 1 incorrect/missing"},
        {"", "M.Vector3f_x()", "error: argument 1 incorrect/missing"},
        {"", "M.Vector3f_x(nil)", "error: argument 1 incorrect/missing"},
        {"", "M.Vector3f_x(newproxy(true))", "error: argument 1 incorrect/missing"},
        {"", "M.Vector3f_x(M.Vector3d())",
         "error: Error in Vector3f_x, expected a velmora::math::TVector3<float > * at argument number 1\n"},
        {"", "M.Vector3f(1, 2, 3):Dot(M.Vector4f())",
         "error: Error in Vector3f_Dot, expected a velmora::math::TVector3<float > * at argument number 2\n"},
        {"", "M.Vector3f(1, 2, 3):Dot()", "error: argument 2 incorrect/missing"},
        {"", "M.Vector3f(1, 2, 3):Set(1, 'x', 3)", "error: argument 3 incorrect/missing"},
        {"", "2 * M.Vector3f(1, 2, 3)", "error: argument 1 incorrect/missing"},
        {"", "M.Vector3f(1, 0, 0) * M.Matrix3x3f()", "error: argument 2 incorrect/missing"},
        // Module variables: getters only; the table's own keys are plain fields.
        {"M.Vector3f_kUnitX = nil", "tostring(M.Vector3f_kUnitX)", "velmora::math::TVector3<float>(1,0,0)"},
        {"", "M.Vector3f_kUnitX_get():x()", "1"},
        {"", "M.NoSuchThing", "nil"},
        {"M.Vector3f_Dot = 5", "M.Vector3f(1, 0, 0):Dot(M.Vector3f(2, 0, 0))", "2"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Eval(c.setup, c.expression), c.expected) << c.setup << " | " << c.expression;

    // A light userdata is never read as an object.
    lua_pushlightuserdata(L_, this);
    // Setting the global pops the pointer, so the stack is level again before Text runs. The
    // fixture's address merely serves as a valid, non-null pointer that is no bound object.
    lua_setglobal(L_, "light");
    EXPECT_EQ(Text(L_, "M.Vector3f_x(light)"), "error: argument 1 incorrect/missing");
    // The constructor has several overloads to try, so the same value is refused with the overload
    // text here instead of the argument text.
    EXPECT_EQ(Text(L_, "M.Vector3f(light)"), "error: No matching function for overloaded 'new_Vector3f'");
}

// Checks numbers in two ways: the first table compares doubles exactly and so exposes where a
// result is rounded to single precision; the second compares text and covers result types,
// in-place changes, NaN, infinities and element references.
TEST_F(MathModuleTest, VectorArithmeticAndPrecision) {
    struct Case {
        const char* setup;
        const char* expression;
        std::string expected;
    };
    // Values worked out in single precision here: narrowing, single-precision factors and results.
    struct NumberCase {
        const char* setup;
        const char* expression;
        double expected;
    };
    // 0.1f widened to double is about 0.100000001490116, not 0.1, so these rows show where
    // narrowing happens. A Vector3d times 0.1 gives the widened 0.1f: the factor passes through
    // float even for a double vector. Vector3d's Dot keeps the double 0.1 * 0.1, while Vector4d's
    // Dot returns it rounded to float. Vector3f's Dot adds in double and rounds once at the end.
    // Lengths chosen to be whole, such as sqrt(9 + 16 + 144) = 13, need no such care.
    const NumberCase numbers[] = {
        {"a = M.Vector3f(M.Vector3d(0.1, 0.2, 0.3))", "a:x()", 0.1f},
        {"a = M.Vector3f(M.Vector3d(0.1, 0.2, 0.3))", "a:y()", 0.2f},
        {"a = M.Vector3f(M.Vector3d(0.1, 0.2, 0.3))", "a:z()", 0.3f},
        {"a = M.Vector3d(1, 1, 1)", "(a * 0.1):x()", static_cast<double>(0.1f)},
        {"a = M.Vector3d(1, 1, 1)", "(a / 0.1):x()", 1.0 / static_cast<double>(0.1f)},
        {"a = M.Vector3f(3, 0, 4) a:Normalize()", "a:x()", 0.6f},
        {"a = M.Vector3f(3, 0, 4) a:Normalize()", "a:z()", 0.8f},
        {"", "M.Vector3d(0.1, 0, 0):Dot(M.Vector3d(0.1, 0, 0))", 0.1 * 0.1},
        {"", "M.Vector4d(0.1, 0, 0, 0):Dot(M.Vector4d(0.1, 0, 0, 0))", static_cast<float>(0.1 * 0.1)},
        {"", "M.Vector3f(0.1, 0.2, 0.3):Dot(M.Vector3f(1, 1, 1))",
         static_cast<float>(static_cast<double>(0.1f) + static_cast<double>(0.2f) + static_cast<double>(0.3f))},
        {"", "M.Vector3f(3, 4, 12):Magnitude()", 13},
        {"", "M.Vector4d(1, 1, 1, 1):Magnitude()", 2},
    };
    for (const NumberCase& c : numbers) {
        // A failed setup ends the test here, since the expression would otherwise read the a of an
        // earlier row and report a misleading number.
        ASSERT_EQ(RunCode(L_, c.setup), "") << c.setup;
        // Exact comparison on purpose: a tolerance would hide the difference between 0.1 and 0.1f
        // that the table is about.
        EXPECT_EQ(Number(L_, c.expression), c.expected) << c.setup << " | " << c.expression;
    }

    // The left operand decides the result type, so a + b is float and b + a double. Max and Min
    // change their receiver and return it, and a NaN argument leaves the component alone: Min of 3
    // and NaN stays 3. Project takes the receiver as the axis: (1,0,0) with (2,3,0) gives (2,0,0).
    // An element reference may be read as a run of values only as far as the vector reaches, so
    // v:y() of a Vector4f can fill a Vector3f but not a Vector4f.
    const Case cases[] = {
        {"a = M.Vector3f(1, 2, 3) b = M.Vector3d(1, 2, 3)", "bound_type(a + b)", "_p_velmora__math__TVector3Tfloat_t"},
        {"a = M.Vector3f(1, 2, 3) b = M.Vector3d(1, 2, 3)", "bound_type(b + a)", "_p_velmora__math__TVector3Tdouble_t"},
        {"a = M.Vector3f(1, 2, 3) b = M.Vector3d(0.5, 0.5, 0.5)", "tostring(a - b)",
         "velmora::math::TVector3<float>(0.5,1.5,2.5)"},
        {"a = M.Vector3f(1, 2, 3)", "tostring(a * 2)", "velmora::math::TVector3<float>(2,4,6)"},
        {"a = M.Vector3f(1, 2, 3)", "tostring(-a)", "velmora::math::TVector3<float>(-1,-2,-3)"},
        {"a = M.Vector3f(1, 0, -1) d = a / 0",
         "tostring(d:x() == math.huge and d:y() ~= d:y() and d:z() == -math.huge)", "true"},
        {"a = M.Vector3f(0, 0, 0) a:Normalize()", "tostring(a:x() ~= a:x()) .. tostring(a:IsFinite())", "truefalse"},
        {"a = M.Vector3f(3, 0, 4)", "a:Normalize() == a and not rawequal(a:Normalize(), a)", "true"},
        {"a = M.Vector3f(1, 5, 3) r = a:Max(M.Vector3f(2, 4, 3))", "tostring(a) .. ' ' .. tostring(r)",
         "velmora::math::TVector3<float>(2,5,3) velmora::math::TVector3<float>(2,5,3)"},
        {"a = M.Vector3f(1, 5, 3) a:Min(M.Vector3f(2, 4, 0 / 0))", "tostring(a)",
         "velmora::math::TVector3<float>(1,4,3)"},
        {"", "tostring(M.Vector3f(1, 0, 0):Cross(M.Vector3f(0, 1, 0)))", "velmora::math::TVector3<float>(0,0,1)"},
        {"", "tostring(M.Vector3f(1, 0, 0):Project(M.Vector3f(2, 3, 0)))", "velmora::math::TVector3<float>(2,0,0)"},
        {"", "M.Vector3f(1, 2, 3) == M.Vector3f(1, 2, 3)", "true"},
        {"", "M.Vector3f(1, 2, 3) == M.Vector3d(1, 2, 3)", "false"},
        {"", "M.Vector3f(1, 2, 3):MagnitudeSquared()", "14"},
        {"", "M.Vector4f(1, 2, 3, 4):Dot(M.Vector4f(1, 1, 1, 1))", "10"},
        {"", "tostring(M.Vector4f(-1.5, 1.5, 2.2, -0.5):Floor())", "velmora::math::TVector4<float>(-2,1,2,-1)"},
        {"", "tostring(M.Vector3d(-1.5, 1.5, 2.2):Ceil())", "velmora::math::TVector3<double>(-1,2,3)"},
        {"a = M.Vector3f(1, 2, 3) a:SetY(7)", "select('#', a:SetX(5)) .. tostring(a)",
         "0velmora::math::TVector3<float>(5,7,3)"},
        {"a = M.Vector3f(1, 2, 3) b = a:Set(4, 5, 6) b:SetZ(9)", "tostring(a)",
         "velmora::math::TVector3<float>(4,5,9)"},
        {"a = M.Vector3f(1, 2, 3) a:Negate()", "tostring(a)", "velmora::math::TVector3<float>(-1,-2,-3)"},
        // Element references: four values behind x of a Vector4f, three behind y; none behind [2] of a Vector3f.
        {"v = M.Vector4f(1, 2, 3, 4)", "tostring(M.Vector3f(v:x()))", "velmora::math::TVector3<float>(1,2,3)"},
        {"v = M.Vector4f(1, 2, 3, 4)", "tostring(M.Vector3f(v:y()))", "velmora::math::TVector3<float>(2,3,4)"},
        {"v = M.Vector4f(1, 2, 3, 4)", "M.Vector4f(v:y())", "error: argument 1 incorrect/missing"},
        {"v = M.Vector3f(1, 2, 3)", "tostring(M.Vector3f(v[0]))", "velmora::math::TVector3<float>(1,2,3)"},
        {"v = M.Vector3f(1, 2, 3)", "M.Vector3f(v[1])", "error: argument 1 incorrect/missing"},
        {"v = M.Vector3f(1, 2, 3)", "v[3]", "error: argument 2 incorrect/missing"},
        {"v = M.Vector3f(1, 2, 3)", "v[-1]", "error: argument 2 incorrect/missing"},
        {"v = M.Vector4d(1, 2, 3, 4)", "bound_type(v[2.9])", "_p_double"},
        {"v = M.Vector4d(1, 2, 3, 4)", "v:x().x", "error: [string \"test\"]:1: attempt to index a userdata value"},
        {"v = M.Vector3f(1, 2, 3)", "M.Vector3d(v[0])", "error: No matching function for overloaded 'new_Vector3d'"},
    };
    // The rows share the globals a, b, v and so on, and each one assigns those it reads, so rows
    // can be reordered or removed freely.
    for (const Case& c : cases)
        EXPECT_EQ(Eval(c.setup, c.expression), c.expected) << c.setup << " | " << c.expression;
}

TEST_F(MathModuleTest, ConstantsAreCopiesThatNeverChangeTheSharedValues) {
    // Three writes to constants: through a variable, and twice directly on the value just read.
    // Each lands in a copy of its own.
    ASSERT_EQ(RunCode(L_, "k = M.Vector3f_kUnitX k:SetX(5) M.Vector3f_kUnitZ:SetZ(2) M.Vector4f_kUnitW:SetW(7)"), "");
    // The copy itself is writable and keeps the 5; reading the constant's name again below yields
    // a fresh (1,0,0).
    EXPECT_EQ(Number(L_, "k:x()"), 5);
    EXPECT_EQ(Text(L_, "tostring(M.Vector3f_kUnitX)"), "velmora::math::TVector3<float>(1,0,0)");
    EXPECT_EQ(Text(L_, "M.Matrix3x3f():IsIdentity() and M.Matrix4x4f():Identity():IsIdentity()"), "true");
    // Looks at the C++ constant itself, because a script-side read could not tell a changed
    // original from a wrongly made copy.
    EXPECT_EQ(velmora::math::TVector3<float>::kUnitZ.z, 1.0f);
}

// Checks ownership: which handle may destroy an object, what a handle answers afterwards, and that
// a row or element taken from a temporary outlives the temporary's own handle.
TEST_F(MathModuleTest, ObjectLifetimesDeleteAndViews) {
    struct Case {
        const char* setup;
        const char* expression;
        const char* expected;
    };
    // In the third row w is a view of v, so deleting w frees nothing and 1 + 2 = 3 can still be
    // read. In the fourth the matrix is deleted while its row r is held, and r still reads 1.
    // collectgarbage is called twice because Lua finalizes a userdata in one cycle and releases
    // its memory in a later one; a view that failed to hold its owner would be exposed by then.
    // The Y row (0,1,0) with x set to 5 gives 5 + 1 = 6.
    const Case cases[] = {
        // A deleted object is refused from then on; deleting twice or deleting a view is harmless.
        {"v = M.Vector3f(1, 2, 3) M.delete_Vector3f(v)", "v:x()", "error: argument 1 incorrect/missing"},
        {"v = M.Vector3f(1, 2, 3) M.delete_Vector3f(v)", "M.delete_Vector3f(v)", "error: argument 1 incorrect/missing"},
        {"v = M.Vector3f(1, 2, 3) w = v:Set(1, 2, 3) M.delete_Vector3f(w)", "v:x() + w:y()", "3"},
        {"m = M.Matrix3x3f() r = m:X() M.delete_Matrix3x3f(m)", "r:x()", "1"},
        // Views keep what they look into alive.
        {"r = M.Matrix3x3f():Y() collectgarbage() collectgarbage() r:SetX(5)", "r:x() + r:y()", "6"},
        {"e = M.Vector4f(1, 2, 3, 4):z() collectgarbage() collectgarbage()",
         "tostring(M.Vector3f(M.Vector4f(9, 9, 9, 9):x()))", "velmora::math::TVector3<float>(9,9,9)"},
        {"e = M.Vector4f(1, 2, 3, 4):y() collectgarbage() collectgarbage()", "tostring(M.Vector3f(e))",
         "velmora::math::TVector3<float>(2,3,4)"},
        {"", "M.delete_Vector3f(M.Vector3f_kZero)", "nil"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Eval(c.setup, c.expression), c.expected) << c.setup << " | " << c.expression;
}

// Matrices are written and printed row by row, and m * v treats v as a row vector: (1,0,0) picks
// out row X, and row W holds the translation. With W = (5,6,7,1) the point (1,2,3) therefore moves
// to (6,8,10), while the Vector4f (1,2,3,0) stays put because its w is 0.
TEST_F(MathModuleTest, MatrixMembers) {
    // The expression is a std::string here, unlike in the other tables, because one row builds it
    // from Fmt.
    struct Case {
        const char* setup;
        std::string expression;
        std::string expected;
    };
    // Every row of a matrix prints as its own line with the type name in front, and the last line
    // ends in a newline too.
    const std::string identity3 =
        "velmora::math::TMatrix3x3<float> [1, 0, 0]\nvelmora::math::TMatrix3x3<float> [0, 1, 0]\n"
        "velmora::math::TMatrix3x3<float> [0, 0, 1]\n";
    // The 3x3 Trace is expected one above the diagonal sum: 1 + 5 + 10 + 1 = 17, and 4 for the
    // identity. Determinant comes back in single precision even for a double matrix, hence 0.001f.
    // Set(1.9, 2, 9) truncates the row to 1 and writes 9 at row 1, column 2; a row of 4 is refused
    // as argument 2. Transpose() works in place and returns the matrix itself, whereas
    // Transpose(b) fills b, leaves a alone and returns nothing. The Multiply(v, v) and
    // Transpose(a) rows check that the output may be the input.
    const Case cases[] = {
        {"", "tostring(M.Matrix3x3f())", identity3},
        {"m = M.Matrix3x3f(0, 1, 0, 1, 0, 0, 0, 0, 1)", "tostring(m:IsIdentity())", "false"},
        {"m = M.Matrix3x3f(0, 1, 0, 1, 0, 0, 0, 0, 1) m:Identity()", "tostring(m:IsIdentity())", "true"},
        {"m = M.Matrix3x3f() m:RotateZ(math.pi / 2)", "math.abs(m:X():x()) < 1e-6 and m:X():y() == -1", "true"},
        {"m = M.Matrix3x3f() m:RotateZ(math.pi / 2) v = m * M.Vector3f(1, 0, 0)",
         "math.abs(v:x()) < 1e-6 and v:y() == -1 and v:z() == 0", "true"},
        {"m = M.Matrix3x3f(1, 2, 3, 4, 5, 6, 7, 8, 10)", "m:Trace()", "17"},
        {"", "M.Matrix3x3d():Trace()", "4"},
        {"", "M.Matrix4x4f():Trace()", "4"},
        {"m = M.Matrix3x3d(0.1, 0, 0, 0, 0.1, 0, 0, 0, 0.1)", "m:Determinant() == " + Fmt(0.001f), "true"},
        {"m = M.Matrix3x3f(2, 0, 0, 0, 3, 0, 1, 1, 4)", "m:Determinant()", "24"},
        {"t = M.Matrix4x4f() t:W():Set(5, 6, 7, 1)", "tostring(t * M.Vector3f(1, 2, 3))",
         "velmora::math::TVector3<float>(6,8,10)"},
        {"t = M.Matrix4x4f() t:W():Set(5, 6, 7, 1)", "tostring(t * M.Vector4f(1, 2, 3, 0))",
         "velmora::math::TVector4<float>(1,2,3,0)"},
        {"r = M.Matrix3x3f(1, 2, 3, 4, 5, 6, 7, 8, 9) a = M.Matrix4x4f(r, M.Vector3f(5, 6, 7))", "tostring(a)",
         "velmora::math::TMatrix4x4<float> [1, 2, 3, 0]\nvelmora::math::TMatrix4x4<float> [4, 5, 6, 0]\n"
         "velmora::math::TMatrix4x4<float> [7, 8, 9, 0]\nvelmora::math::TMatrix4x4<float> [5, 6, 7, 1]\n"},
        {"r = M.Matrix3x3f(1, 2, 3, 4, 5, 6, 7, 8, 9) a = M.Matrix4x4f(r, M.Vector3f(5, 6, 7)) "
         "b = M.Matrix4x4f(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0) c = b:Set(r, M.Vector3f(5, 6, 7))",
         "tostring(a) == tostring(b) and bound_equals(b, c)", "true"},
        {"m = M.Matrix4x4f() m:Set(1.9, 2, 9)", "tostring(m)",
         "velmora::math::TMatrix4x4<float> [1, 0, 0, 0]\nvelmora::math::TMatrix4x4<float> [0, 1, 9, 0]\n"
         "velmora::math::TMatrix4x4<float> [0, 0, 1, 0]\nvelmora::math::TMatrix4x4<float> [0, 0, 0, 1]\n"},
        {"m = M.Matrix4x4f()", "m:Set(4, 0, 1)", "error: argument 2 incorrect/missing"},
        {"m = M.Matrix4x4d()", "m:Set(0, -1, 1)", "error: argument 3 incorrect/missing"},
        {"m = M.Matrix3x3f()", "m[3]", "error: argument 2 incorrect/missing"},
        {"m = M.Matrix3x3f()", "m.nothing", "error: argument 2 incorrect/missing"},
        {"m = M.Matrix3x3f(1, 2, 3, 4, 5, 6, 7, 8, 9)", "tostring(m[1])", "velmora::math::TVector3<float>(4,5,6)"},
        {"m = M.Matrix3x3f() m:Orthonormalize()", "tostring(m:IsIdentity())", "true"},
        {"m = M.Matrix3x3f(0, 0, 0, 0, 1, 0, 0, 0, 1) m:Orthonormalize()", "tostring(m:IsFinite())", "false"},
        {"m = M.Matrix4x4f(1, 0, 0, 5, 1, 1, 0, 5, 0, 0, 2, 5, 9, 9, 9, 9) m:Orthonormalize()", "tostring(m)",
         "velmora::math::TMatrix4x4<float> [1, 0, 0, 0]\nvelmora::math::TMatrix4x4<float> [0, 1, 0, 0]\n"
         "velmora::math::TMatrix4x4<float> [0, 0, 1, 0]\nvelmora::math::TMatrix4x4<float> [9, 9, 9, 9]\n"},
        {"m = M.Matrix3x3f() m:RotateX(0.5) v = M.Vector3f(1, 2, 3) w = m * v m:Multiply(v, v)", "v == w", "true"},
        {"m = M.Matrix4x4d() m:RotateY(0.5) v = M.Vector4d(1, 2, 3, 1) w = m * v m:Multiply(v, v)", "v == w", "true"},
        {"a = M.Matrix3x3f(1, 2, 3, 4, 5, 6, 7, 8, 9) b = a:Transpose() b:X():SetX(0)", "tostring(a[0])",
         "velmora::math::TVector3<float>(0,4,7)"},
        {"a = M.Matrix3x3f(1, 2, 3, 4, 5, 6, 7, 8, 9) b = M.Matrix3x3f() r = a:Transpose(b)",
         "tostring(r) .. tostring(a[0]) .. tostring(b[0])",
         "nilvelmora::math::TVector3<float>(1,2,3)velmora::math::TVector3<float>(1,4,7)"},
        {"a = M.Matrix4x4f(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16) a:Transpose(a)", "tostring(a:W())",
         "velmora::math::TVector4<float>(4,8,12,16)"},
        {"m = M.Matrix3x3f() m:X():SetY(5)", "m:X():y()", "5"},
        {"m = M.Matrix4x4f() m:Y3():SetZ(5)", "tostring(m:Y())", "velmora::math::TVector4<float>(0,1,5,0)"},
        {"a = M.Matrix3x3f(1, 2, 3, 4, 5, 6, 7, 8, 9) b = M.Matrix3x3f(a) c = a * b",
         "tostring(a[0]) .. tostring(c[0])",
         "velmora::math::TVector3<float>(1,2,3)velmora::math::TVector3<float>(30,36,42)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Eval(c.setup, c.expression), c.expected) << c.setup << " | " << c.expression;
}

// Products, points and determinants of a general 4x4 against glm. glm stores columns and multiplies column
// vectors; loading our row r as glm column r gives glm the transpose, so our A * B is glm's B * A and our v * M
// is glm's M * v.
TEST_F(MathModuleTest, Matrix4x4AgainstGlm) {
    // Neither matrix has a plain (0,0,0,1) last column, so an implementation that assumed one
    // would fail. The two also do not commute, which makes a swapped multiplication order visible.
    const double a[16] = {2, -1, 0, 3, 1, 4, -2, 0.5, 0, 3, 5, -1, 7, -3, 2, 1};
    const double b[16] = {1, 0, 2, -1, 3, 1, 0, 2, -2, 4, 1, 0, 0.25, 5, -3, 2};
    glm::dmat4 ga, gb;
    std::string sa, sb;
    for (int i = 0; i < 16; ++i) {
        // The same flat index feeds glm and the script text: i = 6 puts -2 at ga[1][2], which Lua
        // receives as row 1, column 2.
        ga[i / 4][i % 4] = a[i];
        gb[i / 4][i % 4] = b[i];
        // The comma goes in front of the second and later numbers, giving an argument list without
        // a trailing comma.
        sa += (i ? "," : "") + Fmt(a[i]);
        sb += (i ? "," : "") + Fmt(b[i]);
    }
    ASSERT_EQ(RunCode(L_, "A = M.Matrix4x4d(" + sa + ") B = M.Matrix4x4d(" + sb +
                              ") C = A * B "
                              "v = A * M.Vector4d(1, -2, 3, 0.5)"),
              "");
    // Worked for element [0][0]: our row 0 of A by column 0 of B is 2*1 - 1*3 + 0*(-2) + 3*0.25 =
    // -0.25, and gb * ga sums the same four products.
    const glm::dmat4 gc = gb * ga;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            // Serves as the label in a failure message; it is not run as script.
            const std::string element = "C[" + std::to_string(r) + "]:" + "xyzw"[c] + "()";
            // Element references of Vector4d: read the value back through a 4-vector made from them.
            const double value = Number(L_, "M.Vector4d(C[" + std::to_string(r) + "]:x()):Dot(M.Vector4d_kUnit" +
                                                std::string(1, "XYZW"[c]) + ")");
            EXPECT_NEAR(value, gc[r][c], 1e-5) << element;
        }
    }
    // By hand, x is 2*1 + 1*(-2) + 0*3 + 7*0.5 = 3.5 and w is 3*1 + 0.5*(-2) - 1*3 + 1*0.5 = -0.5.
    const glm::dvec4 gv = ga * glm::dvec4(1, -2, 3, 0.5);
    EXPECT_NEAR(Number(L_, "v:Dot(M.Vector4d_kUnitX)"), gv.x, 1e-5);
    EXPECT_NEAR(Number(L_, "v:Dot(M.Vector4d_kUnitW)"), gv.w, 1e-5);
    // A transposed matrix has the same determinant, so glm's layout needs no correction here. The
    // narrowing to float mirrors what Determinant returns, and the result must then agree exactly.
    EXPECT_EQ(Number(L_, "A:Determinant()"), static_cast<double>(static_cast<float>(glm::determinant(ga))));
}

// Other modules declare the Math vector types under the same mangled names: one record per name and process, so
// a vector they hand out has the Math class wherever it is made.
TEST_F(MathModuleTest, TypeRecordsAreSharedAcrossModulesAndStates) {
    // Static, like the tables below, so that the pointers held in the module definition stay good
    // for both Lua states and beyond the end of this test.
    static script::TypeRecord ownTypes[] = {
        {"_p_velmora__math__TVector3Tfloat_t", "velmora::math::TVector3<float > *", nullptr, nullptr},
    };
    static script::TypeRecord* types[1] = {};
    // Takes no arguments, pushes one vector that Lua then owns, and returns 1 as the number of
    // results.
    static const script::Candidate kMake[] = {{script::Sig({}), [](script::Call& c) {
                                                   script::PushOwned(c.L, c.Type(0),
                                                                     velmora::math::TVector3<float>(1, 2, 3));
                                                   return 1;
                                               }}};
    // The two zeros differ in meaning: Ref(0) names the module's first type, Obj(0) the call's
    // first argument. Error texts count arguments from 1 instead.
    static const script::Candidate kTake[] = {{script::Sig({script::Ref(0)}), [](script::Call& c) {
                                                   lua_pushnumber(c.L, c.Obj<velmora::math::TVector3<float>>(0)->z);
                                                   return 1;
                                               }}};
    // With kFree the functions appear under their bare names, as Other.MakeVector, without a class
    // prefix.
    static const script::MemberDef kFunctions[] = {
        {"MakeVector", script::FlatName::kFree, kMake, 1, false},
        {"TakeVector", script::FlatName::kFree, kTake, 1, false},
    };
    // The counts after the arrays have to match them: one type and two functions, with null and 0
    // for the tables this module does not have.
    static script::ModuleDef other = {"Other", ownTypes, types, 1, nullptr, 0, kFunctions, 2, nullptr, 0, nullptr, 0};
    // Math was opened in SetUp, so its vector type is already known when this module declares the
    // same name.
    script::OpenModule(L_, other);
    // Drops whatever opening the module left on the stack, so the checks below start from an empty
    // one.
    lua_settop(L_, 0);
    // The object is made by Other but added by Math's operator: (1,2,3) + (1,1,1) = (2,3,4). The
    // next check goes the other way, handing a Math vector to Other and reading back its z.
    EXPECT_EQ(Text(L_, "tostring(Other.MakeVector() + M.Vector3f(1, 1, 1))"), "velmora::math::TVector3<float>(2,3,4)");
    EXPECT_EQ(Number(L_, "Other.TakeVector(M.Vector3f(7, 8, 9))"), 9);
    // Sharing records does not loosen the type test: a double vector is still refused, with the
    // name of the type that was expected.
    EXPECT_EQ(Text(L_, "Other.TakeVector(M.Vector3d())"),
              "error: Error in TakeVector, expected a velmora::math::TVector3<float > * at argument number 1\n");

    // A second state: the same records, the class known there as well.
    lua_State* second = luaL_newstate();
    LuaOpenerRegistry::OpenAll(second);
    script::OpenModule(second, other);
    lua_settop(second, 0);
    // Spelled Math here, because the short name M is a global of the fixture's state alone. The
    // result is 1 + 2 + 3 = 6.
    EXPECT_EQ(Text(second, "Other.MakeVector():Dot(Math.Vector3f(1, 1, 1))"), "6");
    // The fixture closes just its own state, so this one has to be closed by hand.
    lua_close(second);
}

}  // namespace
