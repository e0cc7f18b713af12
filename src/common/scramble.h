#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>

// The reversible scrambling of the sample-file record. It works on character codes, which here are the bytes of
// the text's UTF-8 form, so any path survives the round trip; for ASCII text that is exactly the single-byte
// result. A scrambled text holds one character code per QChar (U+0000 to U+00FF), which keeps the stored record of
// an ASCII path the same as the single-byte program's.

// Texts must hold fewer character codes than this; the position counter would overflow otherwise.
inline constexpr qsizetype scrambleLimit = 32767;

// Throw Failure for an empty key or a text of scrambleLimit codes or more. `yield` runs once per code.
QString ScrambleText(const QString& text, const QString& key, const std::function<void()>& yield = {});
QString UnscrambleText(const QString& text, const QString& key, const std::function<void()>& yield = {});

// The arithmetic itself, over codes: each code is shifted by the next key code in turn, wrapping within 1..255.
QByteArray scrambleCodes(QByteArrayView codes, QByteArrayView key, const std::function<void()>& yield = {});
QByteArray unscrambleCodes(QByteArrayView codes, QByteArrayView key, const std::function<void()>& yield = {});
