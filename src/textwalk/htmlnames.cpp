/*
 * Maps an ASCII lower-case tag or attribute name to its camelCase spelling, using two fixed
 * tables: SVG element names, and SVG attribute names plus MathML's definitionURL. Each table is
 * built once at static initialization, with its names grouped by length. A per-length bitmask
 * records which first letters occur, so most lookups fail on the length and first letter before
 * any characters are compared. The masks are also returned on their own, so callers can run the
 * same cheap test without a lookup.
 */
#include "textwalk/htmlnames.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace {

struct CamelCaseTable {
    FirstLetters firstLetters{};
    // Indexed by name length, from 0 to maxSpecialName. Every name given to the constructor must
    // be at most that long and must start with an ASCII letter, or the indexing and the bit shift
    // go out of range.
    std::array<std::vector<std::string_view>, maxSpecialName + 1> byLength;

    CamelCaseTable(std::initializer_list<std::string_view> names) {
        for (std::string_view name : names) {
            // Lowering the first letter gives "feBlend" bit 'f' - 'a' = 5 of entry 7, so the mask
            // answers for either case of the letter.
            firstLetters[name.size()] |= 1u << (lowerAscii(std::uint8_t(name[0])) - 'a');
            byLength[name.size()].push_back(name);
        }
    }
    std::string_view find(std::string_view lower) const {
        if (lower.empty() || lower.size() > maxSpecialName)
            return {};
        // The arithmetic is unsigned, so a byte below 'a' wraps to a huge value. The one test
        // `first >= 26` therefore rejects digits, upper-case letters and every other byte that is
        // not a lower-case letter.
        const std::uint32_t first = std::uint8_t(lower[0]) - 'a';
        if (first >= 26 || !(firstLetters[lower.size()] >> first & 1))
            return {};
        // Each table name is lowered as it is compared, but `lower` is not lowered, so "viewbox"
        // finds "viewBox" while "viewBox" finds nothing. The table's own spelling is returned.
        for (std::string_view name : byLength[lower.size()]) {
            std::size_t m = 0;
            while (m < name.size() && lowerAscii(std::uint8_t(name[m])) == std::uint8_t(lower[m]))
                ++m;
            if (m == name.size())
                return name;
        }
        return {};
    }
};

// The HTML parsing rules' tables for SVG element names, SVG attribute names and MathML's one attribute.
const CamelCaseTable tagNames{
    "altGlyph",
    "altGlyphDef",
    "altGlyphItem",
    "animateColor",
    "animateMotion",
    "animateTransform",
    "clipPath",
    "feBlend",
    "feColorMatrix",
    "feComponentTransfer",
    "feComposite",
    "feConvolveMatrix",
    "feDiffuseLighting",
    "feDisplacementMap",
    "feDistantLight",
    "feDropShadow",
    "feFlood",
    "feFuncA",
    "feFuncB",
    "feFuncG",
    "feFuncR",
    "feGaussianBlur",
    "feImage",
    "feMerge",
    "feMergeNode",
    "feMorphology",
    "feOffset",
    "fePointLight",
    "feSpecularLighting",
    "feSpotLight",
    "feTile",
    "feTurbulence",
    "foreignObject",
    "glyphRef",
    "linearGradient",
    "radialGradient",
    "textPath",
};

const CamelCaseTable attributeNames{
    "attributeName",
    "attributeType",
    "baseFrequency",
    "baseProfile",
    "calcMode",
    "clipPathUnits",
    "diffuseConstant",
    "edgeMode",
    "filterUnits",
    "glyphRef",
    "gradientTransform",
    "gradientUnits",
    "kernelMatrix",
    "kernelUnitLength",
    "keyPoints",
    "keySplines",
    "keyTimes",
    "lengthAdjust",
    "limitingConeAngle",
    "markerHeight",
    "markerUnits",
    "markerWidth",
    "maskContentUnits",
    "maskUnits",
    "numOctaves",
    "pathLength",
    "patternContentUnits",
    "patternTransform",
    "patternUnits",
    "pointsAtX",
    "pointsAtY",
    "pointsAtZ",
    "preserveAlpha",
    "preserveAspectRatio",
    "primitiveUnits",
    "refX",
    "refY",
    "repeatCount",
    "repeatDur",
    "requiredExtensions",
    "requiredFeatures",
    "specularConstant",
    "specularExponent",
    "spreadMethod",
    "startOffset",
    "stdDeviation",
    "stitchTiles",
    "surfaceScale",
    "systemLanguage",
    "tableValues",
    "targetX",
    "targetY",
    "textLength",
    "viewBox",
    "viewTarget",
    "xChannelSelector",
    "yChannelSelector",
    "zoomAndPan",
    "definitionURL",
};

} // namespace

// "clippath" gives "clipPath", while "div" gives an empty view because no name of length 3 is in
// the table.
std::string_view camelCaseTagName(std::string_view lowerCaseName) {
    return tagNames.find(lowerCaseName);
}

std::string_view camelCaseAttributeName(std::string_view lowerCaseName) {
    return attributeNames.find(lowerCaseName);
}

const FirstLetters& camelCaseTagFirstLetters() {
    return tagNames.firstLetters;
}

const FirstLetters& camelCaseAttributeFirstLetters() {
    return attributeNames.firstLetters;
}
