// Helpers shared by the templates' ToString: the type name and the 5-digit %g number form.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <string>
#include <type_traits>

namespace velmora::math {

template <typename T>
constexpr const char* TypeName() {
    return std::is_same_v<T, float> ? "float" : "double";
}

// %g with 5 significant digits, as a default-format stream of precision 5 writes a number.
inline void AppendNumber(std::string& s, double value) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.5g", value);
    s += buffer;
}

// "<name><float|double>(a,b,...)": the text form of the vector and quaternion templates.
template <typename T>
std::string TupleText(const char* name, std::initializer_list<T> values) {
    std::string s = name;
    s += '<';
    s += TypeName<T>();
    s += ">(";
    bool first = true;
    for (T v : values) {
        if (!first)
            s += ',';
        first = false;
        AppendNumber(s, v);
    }
    s += ')';
    return s;
}

}  // namespace velmora::math
