// Formats checked at compile time for the GUI's trace and message helpers.
//
// A format must be a constant text, and its conversions must match the arguments in number and
// kind (integers of the right width, floating numbers, C texts, pointers), so that data such as
// a URL holding "%20s" can only ever be an argument, never the format.
#pragma once

#include <cstddef>
#include <type_traits>

namespace gui_format {

enum class Kind { kInt32, kInt64, kDouble, kText, kPointer, kInvalid };

template <typename T>
constexpr Kind KindOf() {
    using U = std::remove_cvref_t<std::decay_t<T>>;
    if constexpr (std::is_same_v<U, char*> || std::is_same_v<U, const char*>) {
        return Kind::kText;
    } else if constexpr (std::is_pointer_v<U> || std::is_null_pointer_v<U>) {
        return Kind::kPointer;
    } else if constexpr (std::is_enum_v<U>) {
        return sizeof(U) <= 4 ? Kind::kInt32 : Kind::kInt64;
    } else if constexpr (std::is_integral_v<U>) {
        return sizeof(U) <= 4 ? Kind::kInt32 : Kind::kInt64;
    } else if constexpr (std::is_floating_point_v<U>) {
        return Kind::kDouble;
    } else {
        return Kind::kInvalid;
    }
}

// Deliberately not constexpr: reaching it in a constant evaluation is the compile error.
void FormatDoesNotMatchArguments();

constexpr bool Matches(Kind want, Kind have) {
    if (want == have) return true;
    // A pointer converted with %s is refused; a text printed with %p is fine.
    return want == Kind::kPointer && have == Kind::kText;
}

constexpr void Check(const char* format, const Kind* kinds, std::size_t count) {
    std::size_t used = 0;
    auto take = [&](Kind want) {
        if (used >= count || !Matches(want, kinds[used])) FormatDoesNotMatchArguments();
        ++used;
    };
    for (const char* p = format; *p; ++p) {
        if (*p != '%') continue;
        ++p;
        if (*p == '%') continue;
        while (*p == '-' || *p == '+' || *p == ' ' || *p == '#' || *p == '0') ++p;
        if (*p == '*') {
            take(Kind::kInt32);
            ++p;
        } else {
            while (*p >= '0' && *p <= '9') ++p;
        }
        if (*p == '.') {
            ++p;
            if (*p == '*') {
                take(Kind::kInt32);
                ++p;
            } else {
                while (*p >= '0' && *p <= '9') ++p;
            }
        }
        bool wide = false;
        if (*p == 'h') {
            ++p;
            if (*p == 'h') ++p;
        } else if (*p == 'l') {
            ++p;
            if (*p == 'l') ++p;
            wide = true;
        } else if (*p == 'z' || *p == 'j' || *p == 't') {
            ++p;
            wide = true;
        } else if (*p == 'L') {
            ++p;
        }
        switch (*p) {
            case 'd': case 'i': case 'u': case 'x': case 'X': case 'o':
                take(wide ? Kind::kInt64 : Kind::kInt32);
                break;
            case 'c':
                take(Kind::kInt32);
                break;
            case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A':
                take(Kind::kDouble);
                break;
            case 's':
                take(Kind::kText);
                break;
            case 'p':
                take(Kind::kPointer);
                break;
            default:  // %n, a bad conversion, or a format ending in '%'
                FormatDoesNotMatchArguments();
        }
    }
    if (used != count) FormatDoesNotMatchArguments();
}

template <typename... Args>
struct CheckedFormat {
    template <typename S>
        requires std::is_convertible_v<const S&, const char*>
    consteval CheckedFormat(const S& text) : text(text) {
        constexpr Kind kinds[sizeof...(Args) + 1] = {KindOf<Args>()..., Kind::kInvalid};
        Check(this->text, kinds, sizeof...(Args));
    }
    const char* text;
};

template <typename... Args>
using Format = CheckedFormat<std::type_identity_t<Args>...>;

}  // namespace gui_format
