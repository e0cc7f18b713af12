#pragma once

#include <QByteArrayView>
#include <QString>

// What the detector makes of a page that declares nothing and is not UTF-8.
struct LegacyGuess {
    QString multiByte;      // the multi-byte encoding it is sure of ("Shift_JIS"), else ""
    bool uncertain = false; // it leans to a multi-byte encoding, not far enough to take it
};

// ICU's charset detector over the start of the page. A multi-byte encoding (Shift_JIS, EUC-JP, EUC-KR, gb18030,
// Big5) is taken when ICU gives it at least `takenAt` and more than it gives `codePage`, and the start decodes in it
// with a character of two bytes or more. Otherwise the code page is uncertain when the start decodes so in any of
// them.
inline constexpr int takenAt = 50;
LegacyGuess guessLegacyEncoding(QByteArrayView start, bool whole, const QString& codePage);

// UTF-8 but for a few stray bytes: at least two well-formed characters beyond ASCII for each stray byte.
bool mostlyUtf8(QByteArrayView start, bool whole);
