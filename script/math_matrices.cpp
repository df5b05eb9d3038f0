// The matrix classes of the script module Math: Matrix3x3f, Matrix3x3d, Matrix4x4f and Matrix4x4d.
#include <lua.hpp>

#include <array>
#include <type_traits>

#include "math/matrix.h"
#include "script/math_local.h"

namespace script::math_module {

namespace {

using velmora::math::TMatrix3x3;
using velmora::math::TMatrix4x4;
using velmora::math::TVector3;
using velmora::math::TVector4;

// The element type, size and the type-table entries of a matrix class and of the vectors it works with.
template <class M>
struct MatInfo {
    using T = std::remove_reference_t<decltype(std::declval<M&>().m[0].x)>;
    // A matrix made of nine elements and nothing else counts as 3 by 3, and a class of another
    // size is taken as 4 by 4. For TMatrix3x3<float> that is 36 == 9 * 4 bytes, so N is 3;
    // TMatrix4x4<float> has 64 bytes and N is 4. An extra data member in the 3 by 3 class would
    // turn it into a 4 here and pick the wrong tables.
    static constexpr int N = sizeof(M) == 9 * sizeof(T) ? 3 : 4;
    static constexpr bool kFloat = std::is_same_v<T, float>;
    using Row = std::conditional_t<N == 3, TVector3<T>, TVector4<T>>;
    // The 3 by 3 entry of the same precision, defined for the 4 by 4 classes too: they take such a
    // matrix as the rotation part in Set and in the constructor.
    static constexpr uint8_t kMat3 = kFloat ? kMatrix3x3f : kMatrix3x3d;
    static constexpr uint8_t kSelf = N == 3 ? kMat3 : uint8_t{kFloat ? kMatrix4x4f : kMatrix4x4d};
    static constexpr uint8_t kVec3 = kFloat ? kVector3f : kVector3d;
    // The entry under which a row is handed out. It has to agree with Row above, because MulRow
    // and Multiply read their arguments as Row by this entry.
    static constexpr uint8_t kRow = N == 3 ? kVec3 : uint8_t{kFloat ? kVector4f : kVector4d};
};

template <class M>
using Elem = typename MatInfo<M>::T;
template <class M>
using Row = typename MatInfo<M>::Row;
template <class M>
using Vec3 = TVector3<Elem<M>>;
template <class M>
using Mat3 = TMatrix3x3<Elem<M>>;

template <class M>
M& Self(Call& c) {
    // The slots of obj and num both follow the argument position, counted from 0: slot 0 is script
    // argument 1, the object of a method call. The reference leads to the script's own matrix, so
    // a change made through it stays.
    return *c.Obj<M>(0);
}

template <class M>
int PushSelf(Call& c) {
    // The last argument is the stack position of the object that the view keeps alive. Returning
    // the object this way lets a script chain calls on one matrix without copying it.
    PushView(c.L, c.Type(MatInfo<M>::kSelf), c.obj[0], 1);
    return 1;
}

template <class M, class X>
int PushNew(Call& c, uint8_t type, const X& value) {
    PushOwned(c.L, c.Type(type), value);
    return 1;
}

// Element (r, c) of a row-major matrix.
template <class M>
Elem<M>& At(M& m, int r, int col) {
    // There is no range test here. Callers pass either positions computed from a loop bounded by N
    // * N or indexes that IndexIn has accepted.
    return m.m[r][col];
}

// Rows X, Y, Z from the 3 by 3 rows with 0 as fourth element, row W = (x, y, z, 1).
template <class M>
M FromRotationAndTranslation(const Mat3<M>& r, const Vec3<M>& v) {
    return M(r, v.x, v.y, v.z);
}

// ---- Members ----------------------------------------------------------------------------------------------------

template <class M>
int MulMatrix(Call& c) {
    // Argument 1 is the left factor. The order matters, since a matrix product generally changes
    // when its factors are swapped.
    return PushNew<M>(c, MatInfo<M>::kSelf, Self<M>(c) * *c.Obj<M>(1));
}

// The row vector times the matrix.
template <class M>
int MulRow(Call& c) {
    // The product is formed in a local row and then handed out as a new owned vector, so the
    // vector argument is only read.
    Row<M> out;
    Self<M>(c).Multiply(*c.Obj<Row<M>>(1), out);
    return PushNew<M>(c, MatInfo<M>::kRow, out);
}

// A 3-component vector times a 4x4 matrix: the point with row W added.
template <class M>
int MulPoint(Call& c) {
    return PushNew<M>(c, MatInfo<M>::kVec3, *c.Obj<Vec3<M>>(1) * Self<M>(c));
}

template <class M>
int TransposeInPlace(Call& c) {
    Self<M>(c).Transpose();
    return PushSelf<M>(c);
}

// The transpose goes into the second matrix; a copy first, so the two may be one matrix.
template <class M>
int TransposeInto(Call& c) {
    const M source = Self<M>(c);
    c.Obj<M>(1)->Transpose(source);
    // The result is already in the second matrix, so nothing is returned, unlike the in-place
    // form, which returns the object.
    return 0;
}

template <class M, int I>
int GetRow(Call& c) {
    PushView(c.L, c.Type(MatInfo<M>::kRow), &Self<M>(c).m[I], 1);
    return 1;
}

// The first three elements of a row of a 4x4 matrix.
template <class M, int I>
int GetRow3(Call& c) {
    // The view starts at x and relies on x, y and z lying next to each other. It shares storage
    // with the matrix, and the fourth element of the row is out of its reach.
    PushView(c.L, c.Type(MatInfo<M>::kVec3), &Self<M>(c).m[I].x, 1);
    return 1;
}

template <class M>
int IsIdentity(Call& c) {
    PushBool(c.L, Self<M>(c).IsIdentity());
    return 1;
}

template <class M>
int Identity(Call& c) {
    Self<M>(c).Identity();
    return PushSelf<M>(c);
}

template <class M>
int SetElements(Call& c) {
    M& m = Self<M>(c);
    constexpr int N = MatInfo<M>::N;
    // Fills the matrix row by row. The numbers start at slot 1 because slot 0 holds the object:
    // with N = 3, i = 5 goes to row 1, column 2 and comes from num[6], the seventh script
    // argument.
    for (int i = 0; i < N * N; ++i)
        At(m, i / N, i % N) = static_cast<Elem<M>>(c.num[1 + i]);
    return PushSelf<M>(c);
}

template <class M>
int SetElement(Call& c) {
    constexpr int N = MatInfo<M>::N;
    // Indexes count from 0, unlike Lua's own arrays, and are truncated toward zero: 2.9 means 2,
    // and -0.5 means 0. A value that is not a number fails the comparison in IndexIn and gives -1.
    // The position given to RaiseArgument counts from 1 and includes the object, so num[1] is
    // argument 2.
    const int r = IndexIn(c.num[1], N);
    if (r < 0)
        RaiseArgument(c.L, 2);
    // Both indexes are tested before the write, so a bad column leaves the matrix unchanged. The
    // code relies on RaiseArgument not returning; otherwise At would be used with -1.
    const int col = IndexIn(c.num[2], N);
    if (col < 0)
        RaiseArgument(c.L, 3);
    At(Self<M>(c), r, col) = static_cast<Elem<M>>(c.num[3]);
    return PushSelf<M>(c);
}

template <class M>
int SetRotationAndTranslation(Call& c) {
    // The whole matrix is built as a temporary and assigned afterwards. This matters when the
    // translation is a view into the same matrix, as in m:Set(r, m:X3()): its three values are
    // read before the rows are overwritten.
    Self<M>(c) = FromRotationAndTranslation<M>(*c.Obj<Mat3<M>>(1), *c.Obj<Vec3<M>>(2));
    return PushSelf<M>(c);
}

// The float classes take the angle at single precision.
template <class M, int Axis>
int Rotate(Call& c) {
    M& m = Self<M>(c);
    const auto angle = static_cast<Elem<M>>(c.num[1]);
    // The axis is a template argument, so each instantiation contains just one of the three calls.
    // Values other than 0 and 1 mean Z; the tables use 0, 1 and 2.
    if constexpr (Axis == 0)
        m.RotateX(angle);
    else if constexpr (Axis == 1)
        m.RotateY(angle);
    else
        m.RotateZ(angle);
    return PushSelf<M>(c);
}

template <class M>
int Trace(Call& c) {
    // The trace keeps the precision that the matrix class returns, while Determinant below rounds
    // its result to float.
    PushNumber(c.L, Self<M>(c).Trace());
    return 1;
}

template <class M>
int IsFinite(Call& c) {
    PushBool(c.L, Self<M>(c).IsFinite());
    return 1;
}

template <class M>
int Orthonormalize(Call& c) {
    Self<M>(c).Orthonormalize();
    return PushSelf<M>(c);
}

// Returned at single precision in all four classes.
template <class M>
int Determinant(Call& c) {
    // For a double matrix whose determinant is 0.1 the script therefore sees about 0.1000000015,
    // so comparing it with a value computed in double can fail.
    PushNumber(c.L, static_cast<float>(Self<M>(c).Determinant()));
    return 1;
}

template <class M>
int Multiply(Call& c) {
    // Argument 2 is the vector read and argument 3 receives the product, the same order as in
    // MulRow. The result travels through the argument, so nothing is pushed.
    Self<M>(c).Multiply(*c.Obj<Row<M>>(1), *c.Obj<Row<M>>(2));
    return 0;
}

template <class M>
int ToString(Call& c) {
    // Text longer than 1023 characters is cut by the buffer of PushTextForm.
    return PushTextForm(c.L, Self<M>(c));
}

template <class M>
int GetItem(Call& c) {
    const int i = IndexIn(c.num[1], MatInfo<M>::N);
    if (i < 0)
        RaiseArgument(c.L, 2);
    // The row is a view, so m[1][2] first takes row 1 here and then goes through the vector
    // class's own __getitem for element 2. Both indexes count from 0.
    PushView(c.L, c.Type(MatInfo<M>::kRow), &Self<M>(c).m[i], 1);
    return 1;
}

template <class M>
int NewIdentity(Call& c) {
    return PushNew<M>(c, MatInfo<M>::kSelf, M());
}

template <class M>
int NewCopy(Call& c) {
    // A constructor has no object in front, so slot 0 is the first value the script passes. The
    // new matrix has its own storage and does not follow later changes of the source.
    return PushNew<M>(c, MatInfo<M>::kSelf, *c.Obj<M>(0));
}

template <class M>
int NewElements(Call& c) {
    M m;
    constexpr int N = MatInfo<M>::N;
    // Same row-by-row order as SetElements, but the numbers start at slot 0: with N = 4, i = 7
    // goes to row 1, column 3 and comes from the eighth argument.
    for (int i = 0; i < N * N; ++i)
        At(m, i / N, i % N) = static_cast<Elem<M>>(c.num[i]);
    return PushNew<M>(c, MatInfo<M>::kSelf, m);
}

template <class M>
int NewRotationAndTranslation(Call& c) {
    // The rotation and the translation sit one slot lower than in SetRotationAndTranslation,
    // because no object precedes them.
    return PushNew<M>(c, MatInfo<M>::kSelf, FromRotationAndTranslation<M>(*c.Obj<Mat3<M>>(0), *c.Obj<Vec3<M>>(1)));
}

// ---- Tables -----------------------------------------------------------------------------------------------------

template <class M>
struct MatrixTables {
    using I = MatInfo<M>;
    static constexpr int NN = I::N * I::N;
    // kP stands for the object of a method; kR and kRow stand for further matrix and row
    // arguments. The functions cast and dereference their slots without a test of their own, so
    // the types in a signature must match what the function reads with Obj.
    static constexpr Arg kP = Ptr(I::kSelf);
    static constexpr Arg kR = Ref(I::kSelf);
    static constexpr Arg kRow = Ref(I::kRow);

    // A candidate pairs a signature with the function to run. Here the argument count decides: one
    // matrix is transposed in place, two write the transpose of the first into the second.
    static constexpr Candidate kTranspose[] = {{Sig({kP}), TransposeInPlace<M>}, {Sig({kP, kR}), TransposeInto<M>}};
    static constexpr Candidate kX[] = {{Sig({kP}), GetRow<M, 0>}};
    static constexpr Candidate kY[] = {{Sig({kP}), GetRow<M, 1>}};
    static constexpr Candidate kZ[] = {{Sig({kP}), GetRow<M, 2>}};
    static constexpr Candidate kIsIdentity[] = {{Sig({kP}), IsIdentity<M>}};
    static constexpr Candidate kIdentity[] = {{Sig({kP}), Identity<M>}};
    // The number after the list in Sig is the count of plain numbers that follow the objects, so
    // Rotate finds its angle in num[1].
    static constexpr Candidate kRotateX[] = {{Sig({kP}, 1), Rotate<M, 0>}};
    static constexpr Candidate kRotateY[] = {{Sig({kP}, 1), Rotate<M, 1>}};
    static constexpr Candidate kRotateZ[] = {{Sig({kP}, 1), Rotate<M, 2>}};
    static constexpr Candidate kTrace[] = {{Sig({kP}), Trace<M>}};
    static constexpr Candidate kIsFinite[] = {{Sig({kP}), IsFinite<M>}};
    static constexpr Candidate kOrthonormalize[] = {{Sig({kP}), Orthonormalize<M>}};
    static constexpr Candidate kDeterminant[] = {{Sig({kP}), Determinant<M>}};
    static constexpr Candidate kMultiply[] = {{Sig({kP, kRow, kRow}), Multiply<M>}};
    static constexpr Candidate kToString[] = {{Sig({kP}), ToString<M>}};
    static constexpr Candidate kGetItem[] = {{Sig({kP}, 1), GetItem<M>}};
    // The destructor works on the bound object and not on the matrix type, so the matrix and the
    // vector classes share one function.
    static constexpr Candidate kDelete[] = {{Sig({kP}), DeleteObject}};
};

template <size_t K>
constexpr MemberDef Def(const char* name, const Candidate (&candidates)[K], FlatName flat = FlatName::kMember) {
    // The candidate count comes from the array's own type, so adding an overload needs no second
    // edit. The last field is true for an overloaded name, such as Transpose with two candidates.
    // The record refers to the array, which therefore needs static storage.
    return MemberDef{name, flat, candidates, static_cast<uint8_t>(K), K > 1};
}

// The overloads that differ between the sizes.
template <class M, int N = MatInfo<M>::N>
struct SizeTables;
// N is derived from M, so SizeTables<M> picks its specialization by itself. The general template
// has no body, which makes other sizes fail to compile.
template <class M>
struct SizeTables<M, 3> {
    using T = MatrixTables<M>;
    // A 3 by 3 matrix needs no separate form for points: its row type already is the 3-component
    // vector.
    static constexpr Candidate kMul[] = {{Sig({T::kP, T::kR}), MulMatrix<M>}, {Sig({T::kP, T::kRow}), MulRow<M>}};
    static constexpr Candidate kSet[] = {{Sig({T::kP}, 9), SetElements<M>}};
    static constexpr Candidate kNew[] = {
        {Sig({}), NewIdentity<M>}, {Sig({T::kR}), NewCopy<M>}, {Sig({}, 9), NewElements<M>}};
};
template <class M>
struct SizeTables<M, 4> {
    using T = MatrixTables<M>;
    static constexpr Arg kMat3 = Ref(MatInfo<M>::kMat3);
    static constexpr Arg kVec3 = Ref(MatInfo<M>::kVec3);
    // The second argument's type selects the function: a matrix, a 3-component vector treated as a
    // point, or a full row of four.
    static constexpr Candidate kMul[] = {
        {Sig({T::kP, T::kR}), MulMatrix<M>}, {Sig({T::kP, kVec3}), MulPoint<M>}, {Sig({T::kP, T::kRow}), MulRow<M>}};
    // The argument counts differ, so the forms cannot be confused: with the object included they
    // take 3, 4 and 17 arguments. Three numbers mean row, column and value.
    static constexpr Candidate kSet[] = {{Sig({T::kP, kMat3, kVec3}), SetRotationAndTranslation<M>},
                                         {Sig({T::kP}, 3), SetElement<M>},
                                         {Sig({T::kP}, 16), SetElements<M>}};
    static constexpr Candidate kNew[] = {{Sig({}), NewIdentity<M>},
                                         {Sig({T::kR}), NewCopy<M>},
                                         {Sig({kMat3, kVec3}), NewRotationAndTranslation<M>},
                                         {Sig({}, 16), NewElements<M>}};
    // Row W is listed only here, because index 3 would lie behind the last row of a 3 by 3 matrix.
    static constexpr Candidate kW[] = {{Sig({T::kP}), GetRow<M, 3>}};
    static constexpr Candidate kX3[] = {{Sig({T::kP}), GetRow3<M, 0>}};
    static constexpr Candidate kY3[] = {{Sig({T::kP}), GetRow3<M, 1>}};
    static constexpr Candidate kZ3[] = {{Sig({T::kP}), GetRow3<M, 2>}};
};

// A class's functions: the methods in their table order (W, X3, Y3, Z3 only with four rows), then the
// constructor and the destructor.
template <class M>
struct MatrixMembers {
    using T = MatrixTables<M>;
    using S = SizeTables<M>;
    static constexpr bool kFour = MatInfo<M>::N == 4;
    static constexpr auto kList = [] {
        // The size must equal the number of add calls below: 20 common entries, plus W, X3, Y3 and
        // Z3 for four rows. The list is built at compile time, so one entry too many fails to
        // compile, but one too few leaves an empty record that is still counted in the class.
        std::array<MemberDef, kFour ? 24 : 20> list{};
        size_t n = 0;
        auto add = [&](const MemberDef& member) { list[n++] = member; };
        add(Def("__mul", S::kMul));
        add(Def("Transpose", T::kTranspose));
        add(Def("X", T::kX));
        add(Def("Y", T::kY));
        add(Def("Z", T::kZ));
        if constexpr (kFour) {
            add(Def("W", S::kW));
            add(Def("X3", S::kX3));
            add(Def("Y3", S::kY3));
            add(Def("Z3", S::kZ3));
        }
        add(Def("IsIdentity", T::kIsIdentity));
        add(Def("Identity", T::kIdentity));
        add(Def("Set", S::kSet));
        add(Def("RotateX", T::kRotateX));
        add(Def("RotateY", T::kRotateY));
        add(Def("RotateZ", T::kRotateZ));
        add(Def("Trace", T::kTrace));
        add(Def("IsFinite", T::kIsFinite));
        add(Def("Orthonormalize", T::kOrthonormalize));
        add(Def("Determinant", T::kDeterminant));
        add(Def("Multiply", T::kMultiply));
        add(Def("__tostring", T::kToString));
        add(Def("__getitem", T::kGetItem));
        add(Def("new", S::kNew, FlatName::kNew));
        add(Def("delete", T::kDelete, FlatName::kDelete));
        return list;
    }();
};

template <class M>
constexpr ClassRecord MakeClass(const char* name) {
    using List = MatrixMembers<M>;
    // The record keeps a pointer into kList, which is valid for the whole run because the list is
    // a static member.
    return ClassRecord{name, MatInfo<M>::kSelf, List::kList.data(), static_cast<uint16_t>(List::kList.size()), nullptr};
}

}  // namespace

// A const object at namespace scope would normally be private to its file. The extern declarations
// in math_local.h give these four external linkage, so the module's type table can take their
// addresses.
const ClassRecord kMatrix3x3fClass = MakeClass<TMatrix3x3<float>>("Matrix3x3f");
const ClassRecord kMatrix3x3dClass = MakeClass<TMatrix3x3<double>>("Matrix3x3d");
const ClassRecord kMatrix4x4fClass = MakeClass<TMatrix4x4<float>>("Matrix4x4f");
const ClassRecord kMatrix4x4dClass = MakeClass<TMatrix4x4<double>>("Matrix4x4d");

}  // namespace script::math_module
