#pragma once

#include "tagwalk.h"

#include <QByteArrayView>
#include <QString>

class SettingsStore;

// Qt knows the code page and every byte is one character in it.
bool isSingleByteCodePage(const QString& name);

// The code page of text that is neither UTF-8 nor UTF-16: the "Code Page" setting when it names a single-byte code
// page, otherwise the default.
QString ansiCodePage(const SettingsStore& settings);

// The case map of a single-byte code page. A character whose partner has no byte of its own there stays as it is.
// Built once per code page and kept; an unknown name gives the ASCII map.
const ByteMap& byteCaseMap(const QString& codePage, TagCase tagCase);

// The `charset=` of a meta tag in the text's start, or "" when it declares none.
QString declaredCharset(QByteArrayView start);
