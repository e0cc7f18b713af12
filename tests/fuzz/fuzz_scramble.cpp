// Input: one control byte, then (with a key of its own) that many key bytes, then the text.
//   bit 7: stretch the text to about the length limit, to probe both sides of it;
//   bit 6: use the following (control & 63) bytes as the key, UTF-8; else the program's own key.
// The text is read twice: as UTF-8 (a path as the program records it) and as raw UTF-16 code units (a stored record
// edited by hand or corrupted, with lone surrogates and codes above 255).

#include "fuzzcheck.h"

#include "common/failure.h"
#include "common/scramble.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

const QString programKey = QStringLiteral("vortelia");

qsizetype codeCount(const QString& text) {
    return text.toUtf8().size();
}

bool throwsFailure(const auto& call) {
    try {
        call();
    } catch (const Failure&) {
        return true;
    }
    return false;
}

bool allCodesBetween(const QString& text, char16_t low, char16_t high) {
    for (QChar c : text) {
        if (c.unicode() < low || c.unicode() > high)
            return false;
    }
    return true;
}

void checkScramble(const QString& text, const QString& key) {
    const QByteArray codes = text.toUtf8();
    const QByteArray keyCodes = key.toUtf8();
    if (key.isEmpty() || codes.size() >= scrambleLimit) {
        FUZZ_CHECK(throwsFailure([&] { ScrambleText(text, key); }));
        return;
    }
    qsizetype yields = 0;
    const QString scrambled = ScrambleText(text, key, [&] { ++yields; });
    FUZZ_CHECK(yields == codes.size());
    FUZZ_CHECK(scrambled.size() == codes.size());
    FUZZ_CHECK(allCodesBetween(scrambled, 0, 0xFF));
    // Codes run 1..255: a NUL in the text or the key is outside the arithmetic's range.
    const bool inRange = !codes.contains('\0') && !keyCodes.contains('\0');
    if (inRange)
        FUZZ_CHECK(allCodesBetween(scrambled, 1, 0xFF));
    if (inRange) {
        // What the record gives back is the text as UTF-8 holds it: a lone surrogate cannot survive that.
        yields = 0;
        const QString back = UnscrambleText(scrambled, key, [&] { ++yields; });
        FUZZ_CHECK(yields == codes.size());
        FUZZ_CHECK(back == QString::fromUtf8(codes));
    }
}

void checkUnscrambleStored(const QString& stored, const QString& key) {
    if (key.isEmpty() || stored.size() >= scrambleLimit) {
        FUZZ_CHECK(throwsFailure([&] { UnscrambleText(stored, key); }));
        return;
    }
    qsizetype yields = 0;
    const QString plain = UnscrambleText(stored, key, [&] { ++yields; });
    FUZZ_CHECK(yields == stored.size());
    // Scrambling again restores the record whenever its codes are the arithmetic's own (1..255) and they
    // unscramble to well-formed UTF-8.
    const QByteArray keyCodes = key.toUtf8();
    if (allCodesBetween(stored, 1, 0xFF) && !keyCodes.contains('\0')) {
        QByteArray storedCodes(stored.size(), Qt::Uninitialized);
        for (qsizetype i = 0; i < stored.size(); ++i)
            storedCodes[i] = char(stored[i].unicode());
        const QByteArray plainCodes = unscrambleCodes(storedCodes, keyCodes);
        FUZZ_CHECK(plainCodes.size() == stored.size());
        FUZZ_CHECK(scrambleCodes(plainCodes, keyCodes) == storedCodes);
        if (QString::fromUtf8(plainCodes).toUtf8() == plainCodes) {
            FUZZ_CHECK(codeCount(plain) == stored.size());
            FUZZ_CHECK(ScrambleText(plain, key) == stored);
        }
    }
}

QString stretched(const QString& text, std::uint8_t control) {
    const QByteArray codes = text.toUtf8();
    if (codes.isEmpty())
        return text;
    // Land within a few codes of the limit, on either side (a character cut at the end may shift it a little).
    const qsizetype target = scrambleLimit - 4 + (control & 7);
    QByteArray result;
    result.reserve(target + codes.size());
    while (result.size() < target)
        result += codes;
    result.truncate(target);
    return QString::fromUtf8(result);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::uint8_t control = data[0];
    const char* rest = reinterpret_cast<const char*>(data + 1);
    qsizetype restSize = qsizetype(size - 1);
    QString key = programKey;
    if (control & 0x40) {
        const qsizetype keySize = std::min<qsizetype>(control & 0x3F, restSize);
        key = QString::fromUtf8(rest, keySize);
        rest += keySize;
        restSize -= keySize;
    }

    QString asUtf8 = QString::fromUtf8(rest, restSize);
    QString asUnits(restSize / 2, Qt::Uninitialized);
    std::memcpy(asUnits.data(), rest, std::size_t(asUnits.size()) * 2);
    if (control & 0x80)
        asUtf8 = stretched(asUtf8, control);
    for (const QString& text : {asUtf8, asUnits}) {
        checkScramble(text, key);
        checkUnscrambleStored(text, key);
    }
    // The stored value as latin-1: every code 0..255 exactly once per byte.
    checkUnscrambleStored(QString::fromLatin1(rest, restSize), key);
    return 0;
}
