/*
 * Builds and queries the set of names the walk keeps unchanged. parse and validNamesOf split a
 * comma-separated list and pass each usable entry to add. add keeps a sorted lower-case copy
 * without repeats for binary search, a bitset of the lengths present, the longest length, and the
 * names as first written. keeps checks the undefined-name option first, then the length bitset,
 * and only then lowers the name for the search.
 */
#include "textwalk/keptnames.h"

#include "textwalk/definednames.h"
#include "textwalk/htmlnames.h"

#include <algorithm>

namespace {

// Only ASCII letters of a name change case, so a kept name is ASCII; blanks, "/", ">" and "=" end a name in a tag.
bool canBeName(QStringView entry) {
    if (entry.isEmpty() || std::size_t(entry.size()) > KeptNames::maxLength)
        return false;
    return std::all_of(entry.begin(), entry.end(), [](QChar c) {
        // Code units up to 0x20 are blanks and control characters, and 0x7F and above are DEL or
        // beyond ASCII; both are refused.
        return c.unicode() > 0x20 && c.unicode() < 0x7F && c != u'/' && c != u'>' && c != u'=';
    });
}

} // namespace

std::optional<KeptNames> KeptNames::parse(QStringView list, QString* invalid) {
    KeptNames kept;
    for (const QStringView entry : list.tokenize(u',')) {
        const QStringView name = entry.trimmed();
        if (name.isEmpty())
            continue;
        if (!canBeName(name)) {
            if (invalid)
                *invalid = name.toString();
            return std::nullopt;
        }
        kept.add(name);
    }
    return kept;
}

KeptNames KeptNames::validNamesOf(QStringView list) {
    KeptNames kept;
    for (const QStringView entry : list.tokenize(u',')) {
        if (const QStringView name = entry.trimmed(); canBeName(name))
            kept.add(name);
    }
    return kept;
}

void KeptNames::add(QStringView name) {
    // Repeats are detected on the lower-case form, so "ViewBox" after "viewBox" is dropped, and
    // names() keeps the first spelling.
    const std::string lower = name.toString().toLower().toStdString();
    const auto at = std::lower_bound(m_lowerCase.begin(), m_lowerCase.end(), lower);
    if (at != m_lowerCase.end() && *at == lower)
        return;
    m_lowerCase.insert(at, lower);
    m_lengths.set(lower.size());
    m_longest = std::max(m_longest, lower.size());
    m_names.append(name.toString());
}

QString KeptNames::rule() {
    return QStringLiteral("a name to keep is ASCII, at most %1 characters, without blanks, \"/\", \">\" or \"=\"")
        .arg(maxLength);
}

std::size_t KeptNames::longest() const {
    return m_undefined ? std::max(m_longest, longestDefinedName) : m_longest;
}

bool KeptNames::contains(std::string_view lowerCaseName) const {
    const std::size_t size = lowerCaseName.size();
    // The bitset test runs before the binary search, so a name whose length no entry has is
    // rejected in constant time.
    return size <= maxLength && m_lengths[size] &&
           std::binary_search(m_lowerCase.begin(), m_lowerCase.end(), lowerCaseName);
}

static_assert(longestDefinedName <= KeptNames::maxLength, "a name held back whole is at most maxLength long");

bool KeptNames::keeps(std::string_view name, bool tag) const {
    if (m_undefined && !isDefinedName(name, tag))
        return true;
    // The length is checked before the lower-case copy is allocated, so most names of a page cost
    // no copy.
    if (name.size() > maxLength || !m_lengths[name.size()])
        return false;
    std::string lowerCase(name);
    for (char& c : lowerCase)
        c = char(lowerAscii(std::uint8_t(c)));
    return contains(lowerCase);
}
