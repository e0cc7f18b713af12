#pragma once

#include <QByteArrayView>
#include <QStringView>

// XHTML and other XML pages: their names are case-sensitive, so upper-cased names break them.

// How much of a file's start tells: room for a declaration, a doctype and a comment or two before the root element.
inline constexpr qsizetype xmlLookahead = 4096;

// Whether the name ends in .xhtml, .xht, .xml or .svg, in any case.
bool hasXmlName(QStringView fileName);

// Whether `start`, the first bytes of a page, begins with an XML declaration, or its root element declares the XHTML
// namespace. It is read as its first bytes show: after a byte-order mark, or in UTF-16 or UTF-32 by the zero bytes
// beside its first character, else as ASCII. What the start cannot tell is no XML.
bool beginsAsXml(QByteArrayView start);
