#include "textwalk/legacyguess.h"

#include "textwalk/encodinglabels.h"
#include "textwalk/icuconverter.h"
#include "textwalk/multibytewalk.h"
#include "textwalk/utf8.h"

#include <QHash>

#include <unicode/ucsdet.h>

#include <algorithm>
#include <memory>

namespace {

// The detector's verdict on so much is as good as on the whole first piece, and it runs in a fraction of the time.
constexpr qsizetype detectorLength = 64 * 1024;

// ICU's names for the multi-byte encodings the walk knows, and the web's.
QString multiByteOf(const char* icuName) {
    static const QHash<QByteArray, QString> names{
        {"Shift_JIS", QStringLiteral("Shift_JIS")}, {"EUC-JP", QStringLiteral("EUC-JP")},
        {"EUC-KR", QStringLiteral("EUC-KR")},       {"GB18030", QStringLiteral("gb18030")},
        {"Big5", QStringLiteral("Big5")},
    };
    return names.value(QByteArray(icuName));
}

// Whether the start decodes in `encoding` and holds at least one character of two bytes or more there: ICU's
// figures for a page without one say only that its bytes are not wrong in it.
bool decodesWithMultiByteCharacter(QByteArrayView start, bool whole, const QString& encoding) {
    // A character the end of the first piece cuts off waits in the decoder; only the whole file must end cleanly.
    IcuConverter decoder(MultiByteWalker::converterName(encoding));
    QString text;
    if (!decoder.decode(start, whole, text))
        return false;
    const qsizetype eightBitBytes = std::count_if(start.begin(), start.end(), [](char c) { return c & 0x80; });
    const qsizetype beyondAscii = std::count_if(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x80; });
    return eightBitBytes > beyondAscii;
}

} // namespace

LegacyGuess guessLegacyEncoding(QByteArrayView start, bool whole, const QString& codePage) {
    LegacyGuess guess;
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<UCharsetDetector, void (*)(UCharsetDetector*)> detector(ucsdet_open(&status), ucsdet_close);
    if (U_FAILURE(status))
        return guess;
    // Markup says nothing of the language; ICU looks past it where enough text is left.
    ucsdet_enableInputFilter(detector.get(), true);
    const QByteArrayView sample = start.first(std::min(start.size(), detectorLength));
    ucsdet_setText(detector.get(), sample.data(), std::int32_t(sample.size()), &status);
    std::int32_t count = 0;
    const UCharsetMatch** matches = ucsdet_detectAll(detector.get(), &count, &status);
    if (U_FAILURE(status))
        return guess;
    const std::optional<Encoding> own = encodingOfLabel(codePage.toLatin1());
    QString multiByte;
    int multiByteConfidence = 0, codePageConfidence = 0;
    for (std::int32_t k = 0; k < count; ++k) {
        const char* name = ucsdet_getName(matches[k], &status);
        const int confidence = ucsdet_getConfidence(matches[k], &status);
        if (U_FAILURE(status))
            return guess;
        const QString candidate = multiByteOf(name);
        if (!candidate.isEmpty() && confidence > multiByteConfidence) {
            multiByte = candidate;
            multiByteConfidence = confidence;
        }
        const std::optional<Encoding> named = encodingOfLabel(name);
        if (own && named && named->name == own->name)
            codePageConfidence = std::max(codePageConfidence, confidence);
    }
    const bool sampleWhole = whole && sample.size() == start.size();
    if (multiByteConfidence >= takenAt && multiByteConfidence > codePageConfidence &&
        decodesWithMultiByteCharacter(sample, sampleWhole, multiByte)) {
        guess.multiByte = multiByte;
        return guess;
    }
    // ICU says little of a short page, and a long one in English with a few words of Japanese still scores as the
    // code page: that its bytes read as characters of a multi-byte encoding is enough doubt.
    {
        static const QString candidates[] = {QStringLiteral("Shift_JIS"), QStringLiteral("EUC-JP"),
                                             QStringLiteral("EUC-KR"), QStringLiteral("gb18030"),
                                             QStringLiteral("Big5")};
        guess.uncertain = std::any_of(std::begin(candidates), std::end(candidates), [&](const QString& candidate) {
            return decodesWithMultiByteCharacter(sample, sampleWhole, candidate);
        });
    }
    return guess;
}

bool mostlyUtf8(QByteArrayView start, bool whole) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(start.data());
    const std::size_t size = std::size_t(start.size());
    qsizetype wellFormed = 0, strays = 0;
    for (std::size_t at = 0; at < size;) {
        if (p[at] < 0x80) {
            ++at;
            continue;
        }
        const int length = utf8SequenceLength(p + at, size - at);
        if (length < 0 && !whole)
            break;
        if (length > 1) {
            ++wellFormed;
            at += std::size_t(length);
        } else {
            ++strays;
            ++at;
        }
    }
    return strays > 0 && wellFormed >= 2 * strays;
}
