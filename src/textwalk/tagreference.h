#pragma once

#include "textwalk/textwalk.h"

#include <QByteArray>
#include <QByteArrayView>

// The walk over a whole text, one character at a time, written to be obviously right: the fast walker is tested
// against it. `singleByteMap` is needed for TextEncoding::SingleByte.
QByteArray referenceTagWalk(QByteArrayView text, TextEncoding encoding, TagCase tagCase,
                            const ByteMap* singleByteMap = nullptr);
