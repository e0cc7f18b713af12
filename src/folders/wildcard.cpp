/*
 * Matches file names against "*" and "?" patterns regardless of letter case. Both strings are
 * turned into case-folded code points and matched greedily. Two more cases are then let through: a
 * pattern ending in ".*" also matches without that ending, and "*." followed by three plain
 * characters also matches a longer last extension that starts with them.
 */
#include "folders/wildcard.h"

#include <QChar>
#include <QVarLengthArray>

namespace {

using Folded = QVarLengthArray<char32_t, 128>;

// A surrogate pair becomes one code point, so "?" stands for one whole character; ASCII letters
// are lowered directly and everything else goes through case folding.
Folded foldedCodePoints(QStringView text) {
    Folded result;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        result.append(c < 0x80 ? (c >= 'A' && c <= 'Z' ? c + 32 : c) : QChar::toCaseFolded(c));
    }
    return result;
}

// Greedy match that only ever backs up to the last "*": linear in practice, at worst name times pattern.
bool globMatch(const Folded& name, const Folded& pattern, qsizetype patternLength) {
    qsizetype n = 0;
    qsizetype p = 0;
    qsizetype starAt = -1;
    qsizetype starMatchEnd = 0;
    while (n < name.size()) {
        if (p < patternLength && pattern[p] == U'*') {
            starAt = p++;
            starMatchEnd = n;
        } else if (p < patternLength && (pattern[p] == U'?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (starAt >= 0) {
            // Backing up, the last star takes one more name character and the rest of the pattern
            // is tried again: "*.htm" on "ab.htm" retries at "b", then at ".".
            p = starAt + 1;
            n = ++starMatchEnd;
        } else {
            return false;
        }
    }
    // Trailing stars match the empty remainder.
    while (p < patternLength && pattern[p] == U'*')
        ++p;
    return p == patternLength;
}

bool isShortExtensionPattern(const Folded& pattern) {
    if (pattern.size() != 5 || pattern[0] != U'*' || pattern[1] != U'.')
        return false;
    for (qsizetype i = 2; i < 5; ++i) {
        if (pattern[i] == U'*' || pattern[i] == U'?' || pattern[i] == U'.')
            return false;
    }
    return true;
}

bool lastExtensionStartsWith(const Folded& name, const Folded& pattern) {
    qsizetype dot = name.size();
    while (dot > 0 && name[dot - 1] != U'.')
        --dot;
    // Only extensions of four or more characters get past this: in "page.html" the last dot sits
    // at 4, leaving "html", whose first three characters are compared with those after "*.".
    if (dot == 0 || name.size() - dot <= 3)
        return false; // no extension, or one the plain match has already judged
    return name[dot] == pattern[2] && name[dot + 1] == pattern[3] && name[dot + 2] == pattern[4];
}

} // namespace

bool matchesWildcard(QStringView name, QStringView pattern) {
    const Folded foldedName = foldedCodePoints(name);
    const Folded foldedPattern = foldedCodePoints(pattern);
    const qsizetype length = foldedPattern.size();
    if (globMatch(foldedName, foldedPattern, length))
        return true;
    // A pattern ending in ".*" also matches without it, so "*.*" matches "README" through a plain
    // "*".
    if (length >= 2 && foldedPattern[length - 2] == U'.' && foldedPattern[length - 1] == U'*' &&
        globMatch(foldedName, foldedPattern, length - 2))
        return true;
    return isShortExtensionPattern(foldedPattern) && lastExtensionStartsWith(foldedName, foldedPattern);
}
