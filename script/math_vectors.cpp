// The vector classes of the script module Math: Vector3f, Vector3d, Vector4f and Vector4d.
#include <lua.hpp>

#include <array>
#include <cmath>
#include <type_traits>

#include "math/vector.h"
#include "script/math_local.h"

namespace script::math_module {

// The vector classes' helpers have a namespace of their own: the matrix classes' file names its helpers alike.
namespace {
namespace vectors {

using velmora::math::TVector3;
using velmora::math::TVector4;

// Only declared, so a vector type without a specialization below fails to compile. A
// specialization ties the C++ type to its entries in the type table.
template <class V>
struct VecInfo;
template <>
struct VecInfo<TVector3<float>> {
    using Other = TVector3<double>;
    // kOther must be the entry of the type named Other: AddOther, SubOther and NewConvert read an
    // argument as Other after it was matched by kOther. kElem is the entry for references to
    // single components.
    static constexpr uint8_t kSelf = kVector3f, kOther = kVector3d, kElem = kFloatRef;
};
template <>
struct VecInfo<TVector3<double>> {
    using Other = TVector3<float>;
    static constexpr uint8_t kSelf = kVector3d, kOther = kVector3f, kElem = kDoubleRef;
};
template <>
struct VecInfo<TVector4<float>> {
    using Other = TVector4<double>;
    static constexpr uint8_t kSelf = kVector4f, kOther = kVector4d, kElem = kFloatRef;
};
// Apart from the table entries, this class differs from Vector3d in its results: kSingleResult
// below includes it, so its dot product and lengths are rounded to float.
template <>
struct VecInfo<TVector4<double>> {
    using Other = TVector4<float>;
    static constexpr uint8_t kSelf = kVector4d, kOther = kVector4f, kElem = kDoubleRef;
};

template <class V>
using Elem = std::remove_reference_t<decltype(std::declval<V&>().x)>;
// The component count follows from the size, 12 / 4 = 3 for TVector3<float> and 32 / 8 = 4 for
// TVector4<double>. It holds only while the vectors contain nothing but their components.
template <class V>
constexpr int kSize = sizeof(V) / sizeof(Elem<V>);
template <class V>
constexpr bool kSingle = std::is_same_v<Elem<V>, float>;
// Dot and the lengths come back as single precision for the float classes and for Vector4d.
template <class V>
constexpr bool kSingleResult = kSingle<V> || std::is_same_v<V, TVector4<double>>;

template <class V>
V& Self(Call& c) {
    // Slot 0 is script argument 1. The reference leads to the script's own vector, so the methods
    // that change it need no write-back.
    return *c.Obj<V>(0);
}

template <class V>
int PushNew(Call& c, const V& value) {
    // The table entry follows from the type of the value, so the result always has the class of
    // the vector passed in.
    PushOwned(c.L, c.Type(VecInfo<V>::kSelf), value);
    return 1;
}

// A new view of the object itself (argument 1), which it keeps alive.
template <class V>
int PushSelf(Call& c) {
    PushView(c.L, c.Type(VecInfo<V>::kSelf), c.obj[0], 1);
    return 1;
}

// The sum of products in double.
template <class V>
double DotSum(const V& a, const V& b) {
    // The product of two floats fits into a double without rounding, so for the float classes only
    // the additions can lose digits.
    double sum = 0;
    for (int i = 0; i < kSize<V>; ++i)
        sum += static_cast<double>(a[i]) * static_cast<double>(b[i]);
    return sum;
}

template <class V>
double DotResult(const V& a, const V& b) {
    const double sum = DotSum(a, b);
    // Rounding happens once, after the sum. A sum of 0.1 comes back as 0.1 from Vector3d but as
    // about 0.1000000015 from Vector4d and the float classes.
    return kSingleResult<V> ? static_cast<float>(sum) : sum;
}

template <class V>
double SquaredResult(const V& a) {
    // The float classes round each square to float before adding it in double, then round the sum
    // again. DotSum does not round its products, so v:MagnitudeSquared() and v:Dot(v) can differ
    // in the last digit.
    if constexpr (kSingle<V>) {
        double sum = 0;
        for (int i = 0; i < kSize<V>; ++i)
            sum += static_cast<float>(static_cast<double>(a[i]) * a[i]);
        return static_cast<float>(sum);
    } else {
        const double sum = DotSum(a, a);
        return kSingleResult<V> ? static_cast<float>(sum) : sum;
    }
}

template <class V>
double MagnitudeResult(const V& a) {
    // Here the sum is rounded to float before the root, and the root itself is taken at single
    // precision. For (3, 4, 0) the sum is 25 and the length 5.
    if constexpr (kSingle<V>) {
        return std::sqrt(static_cast<float>(SquaredResult(a)));
    } else {
        // The root is taken from the unrounded sum and not from SquaredResult, which for Vector4d
        // has already been rounded to float.
        const double length = std::sqrt(DotSum(a, a));
        return kSingleResult<V> ? static_cast<float>(length) : length;
    }
}

// ---- Members ----------------------------------------------------------------------------------------------------

template <class V, int I>
int Component(Call& c) {
    // With three components the script gets a plain number, which does not follow later changes.
    // With four it gets a reference into the vector, whose last argument says how many elements
    // can be read from there: 4 for x, 3 for y, 2 for z. NewFromElements depends on that count.
    V& v = Self<V>(c);
    if constexpr (kSize<V> == 3) {
        PushNumber(c.L, v[I]);
    } else {
        // The 4-component classes hand out element references of the component.
        PushView(c.L, c.Type(VecInfo<V>::kElem), &v[I], 1, kSize<V> - I);
    }
    return 1;
}

template <class V>
int SetAll(Call& c) {
    V& v = Self<V>(c);
    // Slot 0 holds the object, so component i comes from slot 1 + i.
    for (int i = 0; i < kSize<V>; ++i)
        v[i] = static_cast<Elem<V>>(c.num[1 + i]);
    return PushSelf<V>(c);
}

template <class V, int I>
int SetComponent(Call& c) {
    Self<V>(c)[I] = static_cast<Elem<V>>(c.num[1]);
    // Returns nothing, so unlike Set a single-component setter cannot be chained.
    return 0;
}

template <class V>
int Equal(Call& c) {
    PushBool(c.L, Self<V>(c) == *c.Obj<V>(1));
    return 1;
}

template <class V>
int Unm(Call& c) {
    // Makes a new vector, while Negate below changes the object and returns a view of it.
    return PushNew(c, -Self<V>(c));
}

// The factor is taken at single precision in every class.
template <class V>
int Mul(Call& c) {
    // The number passes through float even for the double classes: multiplying a Vector3d by 0.1
    // uses about 0.1000000015.
    const auto s = static_cast<Elem<V>>(static_cast<float>(c.num[1]));
    return PushNew(c, Self<V>(c) * s);
}

template <class V>
int Div(Call& c) {
    // The divisor is rounded to float first, as in Mul, so v / 0.1 and v * 10 can differ visibly
    // in a double vector.
    const auto s = static_cast<Elem<V>>(static_cast<float>(c.num[1]));
    return PushNew(c, Self<V>(c) / s);
}

template <class V>
int Negate(Call& c) {
    Self<V>(c).Negate();
    return PushSelf<V>(c);
}

template <class V>
int IsFinite(Call& c) {
    PushBool(c.L, Self<V>(c).IsFinite());
    return 1;
}

template <class V>
int Max(Call& c) {
    // The object itself takes the result, and the script gets a view of it rather than a new
    // vector. Min, Ceil and Floor work the same way.
    Self<V>(c).Max(*c.Obj<V>(1));
    return PushSelf<V>(c);
}

template <class V>
int Min(Call& c) {
    Self<V>(c).Min(*c.Obj<V>(1));
    return PushSelf<V>(c);
}

template <class V>
int Ceil(Call& c) {
    Self<V>(c).Ceil();
    return PushSelf<V>(c);
}

template <class V>
int Floor(Call& c) {
    Self<V>(c).Floor();
    return PushSelf<V>(c);
}

// No test for length zero: a zero vector becomes non-numbers.
template <class V>
int Normalize(Call& c) {
    V& v = Self<V>(c);
    using T = Elem<V>;
    // The double classes take the root of the unrounded sum here. MagnitudeResult would round the
    // length of a Vector4d to float and leave the vector less exactly of unit length.
    const T length = static_cast<T>(kSingle<V> ? MagnitudeResult(v) : std::sqrt(DotSum(v, v)));
    // One division, then a multiplication per component: (3, 0, 4) has length 5 and inverse 0.2
    // and becomes about (0.6, 0, 0.8). The last digits can differ from dividing each component by
    // the length.
    const T inverse = T(1) / length;
    for (int i = 0; i < kSize<V>; ++i)
        v[i] *= inverse;
    return PushSelf<V>(c);
}

template <class V>
int Dot(Call& c) {
    PushNumber(c.L, DotResult(Self<V>(c), *c.Obj<V>(1)));
    return 1;
}

template <class V>
int Cross(Call& c) {
    return PushNew(c, Self<V>(c).Cross(*c.Obj<V>(1)));
}

// The part of the other along the object: object * (other.object / object.object).
template <class V>
int Project(Call& c) {
    const V& a = Self<V>(c);
    const V& b = *c.Obj<V>(1);
    using T = Elem<V>;
    T q;
    // The float classes round both sums to float before dividing; the double classes stay in
    // double. With object (2, 0, 0) and other (3, 4, 0) the sums are 6 and 4, q is 1.5 and the
    // result is (3, 0, 0). A zero object gives 0 / 0 and so a vector of non-numbers.
    if constexpr (kSingle<V>)
        q = static_cast<float>(DotSum(b, a)) / static_cast<float>(DotSum(a, a));
    else
        q = DotSum(b, a) / DotSum(a, a);
    return PushNew(c, a * q);
}

template <class V>
int Magnitude(Call& c) {
    PushNumber(c.L, MagnitudeResult(Self<V>(c)));
    return 1;
}

template <class V>
int MagnitudeSquared(Call& c) {
    PushNumber(c.L, SquaredResult(Self<V>(c)));
    return 1;
}

template <class V>
int ToString(Call& c) {
    return PushTextForm(c.L, Self<V>(c));
}

template <class V>
int GetItem(Call& c) {
    // Same index rule as for the matrices: counted from 0 and truncated, so v[2.9] is v[2].
    const int i = IndexIn(c.num[1], kSize<V>);
    if (i < 0)
        RaiseArgument(c.L, 2);
    // Indexing yields an element reference in all four classes, also where x() returns a number.
    // The count covers the elements from i to the end: v[2] of a Vector3f has 1, v[1] of a
    // Vector4f has 3.
    PushView(c.L, c.Type(VecInfo<V>::kElem), &Self<V>(c)[i], 1, kSize<V> - i);
    return 1;
}

template <class V>
int AddSame(Call& c) {
    return PushNew(c, Self<V>(c) + *c.Obj<V>(1));
}

template <class V>
int SubSame(Call& c) {
    return PushNew(c, Self<V>(c) - *c.Obj<V>(1));
}

// With the other precision the sum is formed in double and stored in the object's precision.
template <class V>
int AddOther(Call& c) {
    // The result has the class of the left operand. A Vector3f component of 1 plus a Vector3d
    // component of 1e-9 gives 1.000000001 in double, which is stored as 1 in the float result.
    const V& a = Self<V>(c);
    const auto& b = *c.Obj<typename VecInfo<V>::Other>(1);
    V r;
    for (int i = 0; i < kSize<V>; ++i)
        r[i] = static_cast<Elem<V>>(static_cast<double>(a[i]) + static_cast<double>(b[i]));
    return PushNew(c, r);
}

template <class V>
int SubOther(Call& c) {
    const V& a = Self<V>(c);
    const auto& b = *c.Obj<typename VecInfo<V>::Other>(1);
    // The difference goes into a fresh vector, so neither operand is written to.
    V r;
    for (int i = 0; i < kSize<V>; ++i)
        r[i] = static_cast<Elem<V>>(static_cast<double>(a[i]) - static_cast<double>(b[i]));
    return PushNew(c, r);
}

// ---- Constructors and constants ---------------------------------------------------------------------------------

template <class V>
int NewDefault(Call& c) {
    return PushNew(c, V());
}

// Reads the consecutive values that an element reference points at; it must have that many behind it.
template <class V>
int NewFromElements(Call& c) {
    // The slot read by Obj gives only the pointer, so the bound object is fetched again for its
    // element count. A reference from v4:y() has 3 elements left: enough for a Vector3f, while
    // Vector4f refuses it as argument 1.
    const BoundObject* ref = ToBound(c.L, 1);
    if (!ref || ref->count < kSize<V>)
        RaiseArgument(c.L, 1);
    // The values are read at the vector's own element type. That fits because the signature in
    // kNew admits only references of kElem, the same precision.
    const auto* values = c.Obj<Elem<V>>(0);
    V r;
    for (int i = 0; i < kSize<V>; ++i)
        r[i] = values[i];
    return PushNew(c, r);
}

template <class V>
int NewCopy(Call& c) {
    return PushNew(c, *c.Obj<V>(0));
}

template <class V>
int NewConvert(Call& c) {
    // Converts from the other precision through the vector's own constructor. Same-precision
    // arguments go to NewCopy instead.
    return PushNew(c, V(*c.Obj<typename VecInfo<V>::Other>(0)));
}

template <class V>
int NewFill(Call& c) {
    V r;
    // One number fills all components: Vector3f(2) is (2, 2, 2).
    for (int i = 0; i < kSize<V>; ++i)
        r[i] = static_cast<Elem<V>>(c.num[0]);
    return PushNew(c, r);
}

template <class V>
int NewComponents(Call& c) {
    V r;
    // The numbers start at slot 0, as a constructor has no object in front; SetAll starts at slot
    // 1.
    for (int i = 0; i < kSize<V>; ++i)
        r[i] = static_cast<Elem<V>>(c.num[i]);
    return PushNew(c, r);
}

// Constants are handed out as owned copies: the native constants are read-only and shared with native code.
template <class V, const V* Constant>
int GetConstant(Call& c) {
    // The constant is a template argument, so each getter is a function of its own and needs no
    // argument from the script.
    return PushNew(c, *Constant);
}

// ---- Tables -----------------------------------------------------------------------------------------------------

template <class V>
struct VectorTables {
    using I = VecInfo<V>;
    static constexpr int N = kSize<V>;
    // As in the matrix tables, the signature is what guarantees the type of a slot: kP is the
    // object, kR a vector of the same class and kO one of the other precision.
    static constexpr Arg kP = Ptr(I::kSelf);
    static constexpr Arg kR = Ref(I::kSelf);
    static constexpr Arg kO = Ref(I::kOther);

    static constexpr Candidate kX[] = {{Sig({kP}), Component<V, 0>}};
    static constexpr Candidate kY[] = {{Sig({kP}), Component<V, 1>}};
    static constexpr Candidate kZ[] = {{Sig({kP}), Component<V, 2>}};
    static constexpr Candidate kSet[] = {{Sig({kP}, N), SetAll<V>}};
    static constexpr Candidate kSetX[] = {{Sig({kP}, 1), SetComponent<V, 0>}};
    static constexpr Candidate kSetY[] = {{Sig({kP}, 1), SetComponent<V, 1>}};
    static constexpr Candidate kSetZ[] = {{Sig({kP}, 1), SetComponent<V, 2>}};
    // N - 1 is index 3 with four components, the only case in which VectorMembers lists SetW.
    static constexpr Candidate kSetW[] = {{Sig({kP}, 1), SetComponent<V, N - 1>}};
    static constexpr Candidate kEq[] = {{Sig({kP, kR}), Equal<V>}};
    static constexpr Candidate kUnm[] = {{Sig({kP}), Unm<V>}};
    // The object comes first and the number second, the order in which Mul reads its slots.
    static constexpr Candidate kMul[] = {{Sig({kP}, 1), Mul<V>}};
    static constexpr Candidate kDiv[] = {{Sig({kP}, 1), Div<V>}};
    static constexpr Candidate kNegate[] = {{Sig({kP}), Negate<V>}};
    static constexpr Candidate kIsFinite[] = {{Sig({kP}), IsFinite<V>}};
    static constexpr Candidate kMax[] = {{Sig({kP, kR}), Max<V>}};
    static constexpr Candidate kMin[] = {{Sig({kP, kR}), Min<V>}};
    static constexpr Candidate kCeil[] = {{Sig({kP}), Ceil<V>}};
    static constexpr Candidate kFloor[] = {{Sig({kP}), Floor<V>}};
    static constexpr Candidate kNormalize[] = {{Sig({kP}), Normalize<V>}};
    static constexpr Candidate kDot[] = {{Sig({kP, kR}), Dot<V>}};
    static constexpr Candidate kProject[] = {{Sig({kP, kR}), Project<V>}};
    static constexpr Candidate kMagnitude[] = {{Sig({kP}), Magnitude<V>}};
    static constexpr Candidate kMagnitudeSquared[] = {{Sig({kP}), MagnitudeSquared<V>}};
    static constexpr Candidate kToString[] = {{Sig({kP}), ToString<V>}};
    static constexpr Candidate kGetItem[] = {{Sig({kP}, 1), GetItem<V>}};
    // Both forms take two vectors and differ only in the precision of the second one.
    static constexpr Candidate kAdd[] = {{Sig({kP, kR}), AddSame<V>}, {Sig({kP, kO}), AddOther<V>}};
    static constexpr Candidate kSub[] = {{Sig({kP, kR}), SubSame<V>}, {Sig({kP, kO}), SubOther<V>}};
    // Four of the candidates take a single argument and are told apart by its type: an element
    // reference, a vector of the same class, one of the other precision, or a number.
    static constexpr Candidate kNew[] = {
        {Sig({}), NewDefault<V>}, {Sig({Ptr(I::kElem)}), NewFromElements<V>},
        {Sig({kR}), NewCopy<V>},  {Sig({kO}), NewConvert<V>},
        {Sig({}, 1), NewFill<V>}, {Sig({}, N), NewComponents<V>},
    };
    static constexpr Candidate kDelete[] = {{Sig({kP}), DeleteObject}};
    static constexpr Candidate kZero[] = {{Sig({}), GetConstant<V, &V::kZero>}};
    static constexpr Candidate kUnitX[] = {{Sig({}), GetConstant<V, &V::kUnitX>}};
    static constexpr Candidate kUnitY[] = {{Sig({}), GetConstant<V, &V::kUnitY>}};
    static constexpr Candidate kUnitZ[] = {{Sig({}), GetConstant<V, &V::kUnitZ>}};
};

template <size_t K>
constexpr MemberDef M(const char* name, const Candidate (&candidates)[K], FlatName flat = FlatName::kMember) {
    // K is deduced from the array, and the last field marks names with more than one candidate,
    // here __add, __sub and new.
    return MemberDef{name, flat, candidates, static_cast<uint8_t>(K), K > 1};
}

// A class's functions: the methods in their table order (Cross only with three components, SetW and kUnitW only
// with four), then the constant getters, the constructor and the destructor.
template <class V>
struct VectorMembers {
    using T = VectorTables<V>;
    static constexpr bool kFour = kSize<V> == 4;
    // Initializers of static members in a template are instantiated only when used, so Cross is
    // never compiled for four components. The same holds for kUnitW below with three.
    static constexpr Candidate kCross[] = {{Sig({T::kP, T::kR}), Cross<V>}};
    static constexpr Candidate kUnitW[] = {{Sig({}), GetConstant<V, &V::kUnitW>}};
    static constexpr auto kList = [] {
        // Must match the add calls: 32 common entries, plus Cross with three components, or SetW
        // and kUnitW with four. A size too large would leave an empty record at the end of the
        // class's list.
        std::array<MemberDef, kFour ? 34 : 33> list{};
        size_t n = 0;
        auto add = [&](const MemberDef& member) { list[n++] = member; };
        add(M("x", T::kX));
        add(M("y", T::kY));
        add(M("z", T::kZ));
        add(M("Set", T::kSet));
        add(M("SetX", T::kSetX));
        add(M("SetY", T::kSetY));
        add(M("SetZ", T::kSetZ));
        if constexpr (kFour)
            add(M("SetW", T::kSetW));
        add(M("__eq", T::kEq));
        add(M("__unm", T::kUnm));
        add(M("__mul", T::kMul));
        add(M("__div", T::kDiv));
        add(M("Negate", T::kNegate));
        add(M("IsFinite", T::kIsFinite));
        add(M("Max", T::kMax));
        add(M("Min", T::kMin));
        add(M("Ceil", T::kCeil));
        add(M("Floor", T::kFloor));
        add(M("Normalize", T::kNormalize));
        add(M("Dot", T::kDot));
        if constexpr (!kFour)
            add(M("Cross", kCross));
        add(M("Project", T::kProject));
        add(M("Magnitude", T::kMagnitude));
        add(M("MagnitudeSquared", T::kMagnitudeSquared));
        add(M("__tostring", T::kToString));
        add(M("__getitem", T::kGetItem));
        add(M("__add", T::kAdd));
        add(M("__sub", T::kSub));
        // A getter's name with the class name and an underscore in front gives the matching entry
        // in the module's variable list, such as Vector3f_kZero. A new constant has to be added in
        // both places.
        add(M("kZero", T::kZero, FlatName::kGetter));
        add(M("kUnitX", T::kUnitX, FlatName::kGetter));
        add(M("kUnitY", T::kUnitY, FlatName::kGetter));
        add(M("kUnitZ", T::kUnitZ, FlatName::kGetter));
        if constexpr (kFour)
            add(M("kUnitW", kUnitW, FlatName::kGetter));
        add(M("new", T::kNew, FlatName::kNew));
        add(M("delete", T::kDelete, FlatName::kDelete));
        return list;
    }();
};

template <class V>
constexpr ClassRecord MakeClass(const char* name) {
    using List = VectorMembers<V>;
    // Points into the static kList, so the record stays valid without owning anything.
    return ClassRecord{name, VecInfo<V>::kSelf, List::kList.data(), static_cast<uint16_t>(List::kList.size()), nullptr};
}

}  // namespace vectors
}  // namespace

// Shared by the delete entries of the matrix and vector classes. It reads the bound object from
// the stack because it must change the ownership mark itself, which the slots of the call do not
// offer.
int DeleteObject(Call& call) {
    BoundObject* bound = ToBound(call.L, 1);
    // Clearing the mark makes a second delete do nothing. A view has no mark, so deleting it
    // leaves both the view and the object it points into unchanged.
    if (bound && bound->owns) {
        bound->owns = 0;
        bound->ptr = nullptr;
    }
    return 0;
}

// These records get external linkage from their extern declarations in math_local.h. The names
// given here are the script names of the classes and the prefixes in the module's variable list.
const ClassRecord kVector3fClass = vectors::MakeClass<vectors::TVector3<float>>("Vector3f");
const ClassRecord kVector3dClass = vectors::MakeClass<vectors::TVector3<double>>("Vector3d");
const ClassRecord kVector4fClass = vectors::MakeClass<vectors::TVector4<float>>("Vector4f");
const ClassRecord kVector4dClass = vectors::MakeClass<vectors::TVector4<double>>("Vector4d");

}  // namespace script::math_module
