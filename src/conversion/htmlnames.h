#pragma once

#include <cstddef>
#include <string_view>

// No camelCase name and no raw-text element's name is longer.
constexpr std::size_t maxSpecialName = 19;

// Canonical camelCase spellings of SVG and MathML names, for an ASCII lower-case name; empty when it has none.
std::string_view camelCaseTagName(std::string_view lowerCaseName);
std::string_view camelCaseAttributeName(std::string_view lowerCaseName);
