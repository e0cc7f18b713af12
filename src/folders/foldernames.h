#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>

// A name the file system cannot carry safely: a control character, U+007F to U+009F, "?", or a character with no
// form in the file-system encoding. Letters of any script are fine.
bool HasUnsupportedCharacters(const QString& name);

// The name as text (see common/filenames.h), or nothing where names are UTF-16 and its bytes are not UTF-8 (such a
// name could not be handed back to the file system as it is).
std::optional<QString> decodeFileName(QByteArrayView native);

// A file-system name for messages: valid UTF-8 as it is, every other byte as \xHH.
QString printableName(QByteArrayView name);

// Length in the file-system encoding's units, which is what the platform's path limit counts.
qsizetype nativeLength(QStringView text);

// Names in the order a folder is shown in: letters compared without regard to case, ties broken by the exact
// text so that the order never depends on the file system or the locale.
bool precedesInListing(const QString& a, const QString& b);
