#pragma once

#include "textwalk/keptnames.h"
#include "textwalk/textwalk.h"

#include <QByteArray>
#include <QByteArrayView>

// The names-only walk over a whole text, following the tokenizer's states one character at a time, written to be
// obviously right: the streaming walker is tested against it. The names in `keep` stay as they are.
QByteArray referenceNamesWalk(QByteArrayView text, TextEncoding encoding, TagCase tagCase,
                              const KeptNames& keep = KeptNames());
