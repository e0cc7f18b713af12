/*
 * Scrambles text reversibly by adding a repeating key to each UTF-8 byte, wrapping within 1..255,
 * and undoes it by subtracting. The text forms map each scrambled byte to one QChar through
 * Latin-1 and back, so a stored record holds one character per code. checkArguments guards both
 * directions before any byte is touched.
 */
#include "common/scramble.h"

#include "common/failure.h"

namespace {

void checkArguments(qsizetype codes, QByteArrayView key) {
    if (key.isEmpty())
        throw Failure(QStringLiteral("Invalid procedure call or argument: the scrambling key is empty."));
    // The limit counts UTF-8 bytes, not characters: 20000 two-byte characters make 40000 codes and
    // throw.
    if (codes >= scrambleLimit)
        throw Failure(QStringLiteral("Overflow: a text of %1 character codes is too long to scramble; it must hold "
                                     "fewer than %2.")
                          .arg(codes)
                          .arg(scrambleLimit));
}

template <class Shift>
QByteArray shifted(QByteArrayView codes, QByteArrayView key, const std::function<void()>& yield, Shift shift) {
    checkArguments(codes.size(), key);
    QByteArray result(codes.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < codes.size(); ++i) {
        if (yield)
            yield();
        // Widening through unsigned char keeps bytes above 127 as 128..255, so the arithmetic
        // never sees negative values.
        const int a = static_cast<unsigned char>(codes[i]);
        // The key repeats: with a 3-byte key, code 4 uses key[1].
        const int k = static_cast<unsigned char>(key[i % key.size()]);
        result[i] = static_cast<char>(shift(a, k));
    }
    return result;
}

} // namespace

QByteArray scrambleCodes(QByteArrayView codes, QByteArrayView key, const std::function<void()>& yield) {
    // For a=200 and k=100, 300 is above 255, giving 45; unscrambling 45 with the same k gives -55
    // + 255 = 200 again.
    return shifted(codes, key, yield, [](int a, int k) { return a + k > 255 ? a + k - 255 : a + k; });
}

QByteArray unscrambleCodes(QByteArrayView codes, QByteArrayView key, const std::function<void()>& yield) {
    return shifted(codes, key, yield, [](int a, int k) { return a - k < 1 ? a - k + 255 : a - k; });
}

QString ScrambleText(const QString& text, const QString& key, const std::function<void()>& yield) {
    return QString::fromLatin1(scrambleCodes(text.toUtf8(), key.toUtf8(), yield));
}

QString UnscrambleText(const QString& text, const QString& key, const std::function<void()>& yield) {
    // A character that is no single code (the record was edited by hand) reads as "?", as the code page would.
    QByteArray codes(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        codes[i] = static_cast<char>(text.at(i).unicode() <= 0xFF ? text.at(i).unicode() : u'?');
    return QString::fromUtf8(unscrambleCodes(codes, key.toUtf8(), yield));
}
