// The names-only walk over pieces, against its reference.
//
// Input: two control bytes, then the text.
//   byte 0, bits 0-1: the encoding (single-byte, UTF-8, UTF-16 LE, UTF-16 BE); bit 2: lower case (else upper);
//           bit 3: walk in place (else into a buffer of its own); bits 4-7: the largest piece, 8 to 128 bytes;
//   byte 1: seeds the piece lengths; its top bit makes the piece holding the last bytes also the last call, bit 6
//           keeps a few names (among them names of "x" as long as names to keep get), and bit 5 every name HTML does
//           not define.

#include "fuzzcheck.h"

#include "textwalk/htmlnames.h"
#include "textwalk/keptnames.h"
#include "textwalk/namesreference.h"
#include "textwalk/nameswalk.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

KeptNames keptNames(bool listed, bool undefined) {
    KeptNames kept =
        listed ? *KeptNames::parse(QStringLiteral("b,viewbox,script,*ngif,a:b.c,%1,%2")
                                       .arg(QString(maxSpecialName + 1, u'x'), QString(KeptNames::maxLength, u'x')))
               : KeptNames();
    kept.keepUndefinedNames(undefined);
    return kept;
}

QByteArray piecedWalk(QByteArrayView text, TextEncoding encoding, TagCase tagCase, const KeptNames& keep, bool inPlace,
                      PieceLengths lengths, bool lastWithData) {
    NamesWalker walker(encoding, tagCase, &keep);
    QByteArray result;
    std::vector<std::uint8_t> pending;
    qsizetype position = 0;
    for (;;) {
        const qsizetype n = std::min<qsizetype>(qsizetype(lengths.next()), text.size() - position);
        pending.insert(pending.end(), text.begin() + position, text.begin() + position + n);
        position += n;
        const bool atEnd = position == text.size();
        const bool last = atEnd && (lastWithData || n == 0);
        // A buffer of exactly the input's size, so that AddressSanitizer sees any write past it.
        std::vector<std::uint8_t> separate(inPlace ? 0 : pending.size());
        std::uint8_t* output = inPlace ? pending.data() : separate.data();
        const std::vector<std::uint8_t> before = pending;
        const WalkResult walked = walker.walk(before, output, last);
        FUZZ_CHECK(walked.consumed <= pending.size() && walked.produced == walked.consumed);
        FUZZ_CHECK(last ? walked.consumed == pending.size()
                        : pending.size() - walked.consumed <= NamesWalker::maxCarry);
        result.append(reinterpret_cast<const char*>(output), qsizetype(walked.produced));
        pending.assign(before.begin() + std::ptrdiff_t(walked.consumed), before.end());
        if (last)
            return result;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    const TextEncoding encoding = TextEncoding(data[0] & 3);
    const TagCase tagCase = data[0] & 4 ? TagCase::Lower : TagCase::Upper;
    const bool inPlace = data[0] & 8;
    const std::size_t largestPiece = 8 * (1 + (data[0] >> 4));
    const QByteArrayView text(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));
    const bool wide = encoding == TextEncoding::Utf16LE || encoding == TextEncoding::Utf16BE;
    static const KeptNames keeping[] = {keptNames(false, false), keptNames(false, true), keptNames(true, false),
                                        keptNames(true, true)};
    const KeptNames& keep = keeping[data[1] >> 5 & 3];

    const QByteArray expected = referenceNamesWalk(text, encoding, tagCase, keep);
    FUZZ_CHECK(expected.size() == text.size());
    const QByteArray pieced =
        piecedWalk(text, encoding, tagCase, keep, inPlace, PieceLengths(data[1], largestPiece), data[1] & 0x80);
    FUZZ_CHECK(pieced == expected);
    std::vector<std::uint8_t> whole(text.begin(), text.end());
    NamesWalker walker(encoding, tagCase, &keep);
    FUZZ_CHECK(walker.walk(whole, whole.data(), true).consumed == whole.size());
    FUZZ_CHECK(QByteArrayView(reinterpret_cast<const char*>(whole.data()), qsizetype(whole.size())) == expected);

    // Only the case of ASCII letters changes: a unit is kept, or it is a letter turned into its partner.
    const bool bigEndian = encoding == TextEncoding::Utf16BE;
    for (qsizetype k = 0; k + (wide ? 2 : 1) <= text.size(); k += wide ? 2 : 1) {
        const qsizetype low = bigEndian ? k + 1 : k;
        if (wide)
            FUZZ_CHECK(expected[bigEndian ? k : k + 1] == text[bigEndian ? k : k + 1]);
        const char in = text[low], out = expected[low];
        const bool partner = (in ^ out) == 0x20 && (in | 0x20) >= 'a' && (in | 0x20) <= 'z';
        FUZZ_CHECK(in == out || partner);
    }
    // What the walk gives, walked again, stays.
    FUZZ_CHECK(referenceNamesWalk(expected, encoding, tagCase, keep) == expected);
    return 0;
}
