#pragma once

#include "textwalk/codepage.h"
#include "textwalk/detection.h"
#include "textwalk/icuconverter.h"

#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>

#include <optional>

// Text in `format` decoded piece by piece as the walk reads it: the same code page tables and converters. A byte or
// sequence without a character shows as U+FFFD.
class TextDecoder {
public:
    explicit TextDecoder(const TextFormat& format);
    QString decode(QByteArrayView bytes);

private:
    std::optional<QStringDecoder> m_decoder; // the Unicode forms, which Qt knows everywhere
    std::optional<IcuConverter> m_converter;
    bool m_atStart = true;
    std::optional<CodePageCharacters> m_characters;
    bool m_big5 = false;
};

// The text of bytes in `format` as the walk reads them: the same code page tables and converters, so that what is
// shown is what was walked. A byte or sequence without a character shows as U+FFFD.
QString decodedText(QByteArrayView bytes, const TextFormat& format);
