#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <bitset>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Tag and attribute names that the names-only walk leaves exactly as they are, such as "*ngIf" or "viewBox". A name
// matches whole and ASCII-case-insensitively; "*", ":", "." and every other character that a tag or attribute name
// may hold are part of it.
class KeptNames {
public:
    // The walk holds back a name cut off by the end of a piece until it knows whether it is kept; this bounds what
    // it holds.
    static constexpr std::size_t maxLength = 64;

    KeptNames() = default;

    // A comma-separated list, blanks around each name ignored, empty entries skipped. Nothing when an entry cannot be
    // a name; `invalid` then receives that entry.
    static std::optional<KeptNames> parse(QStringView list, QString* invalid = nullptr);
    // The entries of a list that can be names; the others are passed over.
    static KeptNames validNamesOf(QStringView list);
    // Why an entry of a list is refused, in the words of a message.
    static QString rule();

    bool isEmpty() const { return m_lowerCase.empty(); }
    std::size_t longest() const { return m_longest; }
    // Whether some kept name is `size` characters long: a test cheap enough for every name of a page.
    bool hasLength(std::size_t size) const { return size <= maxLength && m_lengths[size]; }
    // `lowerCaseName` in ASCII lower case.
    bool contains(std::string_view lowerCaseName) const;
    // The names as first given, without repeats: the list to store and show.
    const QStringList& names() const { return m_names; }

private:
    void add(QStringView name);

    std::vector<std::string> m_lowerCase; // sorted
    std::bitset<maxLength + 1> m_lengths;
    std::size_t m_longest = 0;
    QStringList m_names;
};
