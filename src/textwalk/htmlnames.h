#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// The ASCII lower case of a code unit; any other unit stays.
constexpr std::uint32_t lowerAscii(std::uint32_t unit) {
    return unit - 'A' < 26 ? unit + 32 : unit;
}

// No camelCase name and no raw-text element's name is longer.
constexpr std::size_t maxSpecialName = 19;

// Canonical camelCase spellings of SVG and MathML names, for an ASCII lower-case name; empty when it has none.
std::string_view camelCaseTagName(std::string_view lowerCaseName);
std::string_view camelCaseAttributeName(std::string_view lowerCaseName);

// Bit `c - 'a'` of entry n: some camelCase name of length n starts with the letter c, in either case.
using FirstLetters = std::array<std::uint32_t, maxSpecialName + 1>;
const FirstLetters& camelCaseTagFirstLetters();
const FirstLetters& camelCaseAttributeFirstLetters();
