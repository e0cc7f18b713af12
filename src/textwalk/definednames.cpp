#include "textwalk/definednames.h"

#include "textwalk/htmlnames.h"

#include <algorithm>
#include <cstdint>

bool isDefinedName(std::string_view name, bool tag) {
    if (name.empty() || name.size() > longestDefinedName)
        return false;
    const DefinedNameTable& table = tag ? definedTagNames : definedAttributeNames;
    bool upper = false, lower = false, innerUpper = false;
    char lowerCase[longestDefinedName];
    for (std::size_t k = 0; k < name.size(); ++k) {
        const std::uint8_t unit = std::uint8_t(name[k]);
        const bool isUpper = unsigned(unit - 'A') < 26;
        upper = upper || isUpper;
        innerUpper = innerUpper || (isUpper && k > 0);
        lower = lower || unsigned(unit - 'a') < 26;
        lowerCase[k] = char(lowerAscii(unit));
    }
    // An attribute written with a capital first (Class, Width), as older pages do, is HTML's; a capital inside
    // (itemId, onClick) or an element's capital first (Button) is a component's way.
    const bool capitalized = !tag && upper && lower && !innerUpper;
    if (upper && lower && !capitalized)
        return std::binary_search(table.mixedCase.begin(), table.mixedCase.end(), name);
    return std::binary_search(table.lowerCase.begin(), table.lowerCase.end(), std::string_view(lowerCase, name.size()));
}
