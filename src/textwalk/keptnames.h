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
// may hold are part of it. Besides the names listed, it may keep every name HTML, SVG and MathML do not define.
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

    // Also keeps every name that isDefinedName() refuses: custom elements, framework syntax, unknown names.
    void keepUndefinedNames(bool keep = true) { m_undefined = keep; }
    bool keepsUndefinedNames() const { return m_undefined; }

    bool isEmpty() const { return m_lowerCase.empty() && !m_undefined; }
    // Beyond this length a name is kept only as undefined.
    std::size_t longest() const;
    // Whether a name `size` characters long may be kept: a test cheap enough for every name of a page.
    bool hasLength(std::size_t size) const { return m_undefined || (size <= maxLength && m_lengths[size]); }
    // Whether the list holds `lowerCaseName`, in ASCII lower case.
    bool contains(std::string_view lowerCaseName) const;
    // Whether the name, ASCII as written, is kept as a tag's name (`tag`) or an attribute's.
    bool keeps(std::string_view name, bool tag) const;
    // The names as first given, without repeats: the list to store and show.
    const QStringList& names() const { return m_names; }

private:
    void add(QStringView name);

    std::vector<std::string> m_lowerCase; // sorted
    std::bitset<maxLength + 1> m_lengths;
    std::size_t m_longest = 0;
    QStringList m_names;
    bool m_undefined = false;
};
