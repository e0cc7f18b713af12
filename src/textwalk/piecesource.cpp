/*
 * Judges bytes read after the first piece against the format that piece gave, either fed in file
 * order or one whole piece at a time.
 */
#include "textwalk/piecesource.h"

#include <algorithm>

Disproof LaterBytesCheck::feed(std::span<const std::uint8_t> bytes) {
    if (m_check == LaterCheck::None)
        return Disproof::None;
    // A zero byte disproves any check, and is looked for before the eight-bit or UTF-8 test.
    if (holdsZeroByte(QByteArrayView(bytes.data(), qsizetype(bytes.size()))))
        return Disproof::ZeroByte;
    switch (m_check) {
    case LaterCheck::SevenBit:
        return std::any_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b >= 0x80; }) ? Disproof::EightBit
                                                                                                 : Disproof::None;
    case LaterCheck::Utf8:
        m_utf8.feed(bytes);
        // An empty span is the end of the file, so finish() decides instead of valid().
        return (bytes.empty() ? m_utf8.finish() : m_utf8.valid()) ? Disproof::None : Disproof::NotUtf8;
    default:
        return Disproof::None;
    }
}

Disproof LaterBytesCheck::checkPiece(LaterCheck check, std::span<const std::uint8_t> piece) {
    LaterBytesCheck one(check);
    const Disproof found = one.feed(piece);
    // An empty piece was already fed as the end of file; otherwise an empty feed follows.
    return found != Disproof::None || piece.empty() ? found : one.feed({});
}
