#pragma once

#include "textwalk/detection.h"

#include <QByteArrayView>
#include <QString>

// The text of bytes in `format` as the walk reads them: the same code page tables and converters, so that what is
// shown is what was walked. A byte or sequence without a character shows as U+FFFD.
QString decodedText(QByteArrayView bytes, const TextFormat& format);
