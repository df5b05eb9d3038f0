// Out-of-line members of the vector templates: lengths, rounding, finiteness and the text form.
#include "math/vector.h"

#include <cmath>
#include <cstdio>

#include "math/text_form.h"

namespace velmora::math {

// Defines the members of TVector3 and TVector4 that the header only declares, then instantiates
// both for float and double. The length members take the root of the inline MagnitudeSquared,
// while Ceil and Floor change the receiver and return it, so calls can be chained. NormalizeVec3f
// stands apart: it works on a bare array of three floats and copes with a zero length.
template <typename T>
T TVector3<T>::Magnitude() const {
    return std::sqrt(MagnitudeSquared());
}

template <typename T>
TVector3<T>& TVector3<T>::Ceil() {
    // Rounded at double precision; NaN and infinities pass through std::ceil unchanged.
    x = static_cast<T>(std::ceil(static_cast<double>(x)));
    y = static_cast<T>(std::ceil(static_cast<double>(y)));
    z = static_cast<T>(std::ceil(static_cast<double>(z)));
    return *this;
}

template <typename T>
TVector3<T>& TVector3<T>::Floor() {
    // Rounds towards minus infinity, so -1.5 becomes -2 where Ceil gives -1.
    x = static_cast<T>(std::floor(static_cast<double>(x)));
    y = static_cast<T>(std::floor(static_cast<double>(y)));
    z = static_cast<T>(std::floor(static_cast<double>(z)));
    return *this;
}

template <typename T>
bool TVector3<T>::IsFinite() const {
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(z);
}

template <typename T>
std::string TVector3<T>::ToString() const {
    return TupleText<T>("velmora::math::TVector3", {x, y, z});
}

template <typename T>
T TVector4<T>::Magnitude() const {
    return std::sqrt(MagnitudeSquared());
}

template <typename T>
TVector4<T>& TVector4<T>::Ceil() {
    x = static_cast<T>(std::ceil(static_cast<double>(x)));
    y = static_cast<T>(std::ceil(static_cast<double>(y)));
    z = static_cast<T>(std::ceil(static_cast<double>(z)));
    w = static_cast<T>(std::ceil(static_cast<double>(w)));
    return *this;
}

template <typename T>
TVector4<T>& TVector4<T>::Floor() {
    x = static_cast<T>(std::floor(static_cast<double>(x)));
    y = static_cast<T>(std::floor(static_cast<double>(y)));
    z = static_cast<T>(std::floor(static_cast<double>(z)));
    w = static_cast<T>(std::floor(static_cast<double>(w)));
    return *this;
}

template <typename T>
bool TVector4<T>::IsFinite() const {
    // w counts too, so an infinite w fails the test even when x, y and z are finite.
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(z) && std::isfinite(w);
}

template <typename T>
std::string TVector4<T>::ToString() const {
    return TupleText<T>("velmora::math::TVector4", {x, y, z, w});
}

// These stay below the definitions, because an explicit instantiation covers only the members
// defined before it.
template class TVector3<float>;
template class TVector3<double>;
template class TVector4<float>;
template class TVector4<double>;

float NormalizeVec3f(float* v) {
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // Keeps 1 / length from dividing by zero. A NaN length passes this test and turns all three
    // components into NaN. For (3, 0, 4) the length is 5 and the result (0.6, 0, 0.8).
    if (length == 0.0f)
        return 0.0f;
    const float inv = 1.0f / length;
    v[0] *= inv;
    v[1] *= inv;
    v[2] *= inv;
    return length;
}

}  // namespace velmora::math
