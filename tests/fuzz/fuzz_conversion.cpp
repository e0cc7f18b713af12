// The conversion of one source as the batch does it: the file's encoding detected from the file itself (or the file
// found not to be text), then the tag walk in the detected encoding; and the output converted once more as the next
// run would see it. Text in a multi-byte encoding is checked character by character against the reference walk.
//
// Input: two control bytes, then the file's content.
//   byte 0, bits 0-1: the case (upper, lower, drop; 3 is upper); bits 2-4: the code page for text that is neither
//           UTF-8 nor UTF-16; bits 5-7: the largest piece (1 to 128 bytes) of the pieced walk;
//   byte 1: seeds the piece lengths; its top bit makes the piece holding the last bytes also the last call.
// The conversion also runs split into pieces walked side by side, twice the largest piece long, whole-tag and names
// only.

#include "fuzzcheck.h"

#include "batch/changetagcase.h"
#include "batch/textfile.h"
#include "common/errorreport.h"
#include "textwalk/codepage.h"
#include "textwalk/detection.h"
#include "textwalk/multibytewalk.h"
#include "textwalk/namesreference.h"
#include "textwalk/piecewalk.h"
#include "textwalk/tagreference.h"
#include "textwalk/tagwalk.h"
#include "textwalk/utf8.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringDecoder>

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

namespace {

const char* const codePages[] = {"windows-1252", "windows-1253", "ISO-8859-9",   "windows-1251",
                                 "KOI8-U",       "windows-1255", "windows-1257", "macintosh"};

// Files on tmpfs (or under ORVALUNE_FUZZ_FILES), one pair per fuzzing process.
struct Files {
    Files() {
        const QString parent = qEnvironmentVariable("ORVALUNE_FUZZ_FILES", QStringLiteral("/dev/shm"));
        const QString folder = QStringLiteral("%1/orvalune-fuzz-%2").arg(parent).arg(::getpid());
        QDir().mkpath(folder);
        source = folder + QStringLiteral("/source.html");
        output = folder + QStringLiteral("/output.html");
    }
    ~Files() { QDir(QFileInfo(source).path()).removeRecursively(); }
    QString source;
    QString output;
};

Files& files() {
    static Files instance;
    return instance;
}

void writeFile(const QString& path, QByteArrayView content) {
    std::FILE* file = std::fopen(QFile::encodeName(path).constData(), "wb");
    FUZZ_CHECK(file != nullptr);
    FUZZ_CHECK(std::fwrite(content.data(), 1, std::size_t(content.size()), file) == std::size_t(content.size()));
    FUZZ_CHECK(std::fclose(file) == 0);
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    FUZZ_CHECK(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

// Reports a conversion may make of a source it rightly leaves alone.
bool leftAloneReport(const QString& description) {
    return description.contains(QStringLiteral("would not come back unchanged")) ||
           description.contains(QStringLiteral("which Orvalune does not convert"));
}

// The map the conversion uses for single-byte text: the code page's own, unless changing the case of letters outside
// ASCII would make the text well-formed UTF-8 (it would then read back as UTF-8); then ASCII letters alone.
const ByteMap* mapFor(QByteArrayView content, const TextFormat& format, TagCase tagCase) {
    if (format.encoding != TextEncoding::SingleByte)
        return nullptr;
    const ByteMap* own = &byteCaseMap(format.codePage, tagCase);
    if (tagCase != TagCase::Drop) {
        const QByteArray converted = referenceTagWalk(content, format.encoding, tagCase, own);
        Utf8Validator validator;
        validator.feed({reinterpret_cast<const std::uint8_t*>(converted.constData()), std::size_t(converted.size())});
        if (validator.finish())
            return &byteCaseMap(QString(), tagCase);
    }
    return own;
}

// Any report fails the input, but one that leaves a multi-byte or refused text alone.
class FailOnReport : public ErrorReporter {
public:
    void report(const QString& description, const QString&, int step) override {
        if (leftAloneReport(description)) {
            leftAlone = true;
            return;
        }
        std::fprintf(stderr, "reported at %d: %s\n", step, qPrintable(description));
        FUZZ_CHECK(false);
    }
    bool leftAlone = false;
};

struct Converted {
    TextFormat format; // as the first piece says: with inputs this small, the whole file
    ConversionOutcome outcome = ConversionOutcome::Converted;
    bool leftAlone = false;
    QByteArray output; // empty when nothing was written
};

// The batch's own conversion of one file, read back from its output.
Converted convertFile(const QString& path, const QString& ansiCodePage, TagCase tagCase,
                      TagScope scope = TagScope::WholeTag) {
    Converted result;
    result.format = ReadTextFile(path, ansiCodePage).format();
    const QString folder = QFileInfo(path).path() + QStringLiteral("/converted");
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    const QString output = folder + QLatin1Char('/') + QFileInfo(path).fileName();
    const CaseMode mode = tagCase == TagCase::Upper   ? CaseMode::Upper
                          : tagCase == TagCase::Lower ? CaseMode::Lower
                                                      : CaseMode::None;
    FailOnReport reporter;
    BatchOutputs batch(ansiCodePage);
    result.outcome = ChangeTagCase(path, mode, folder, reporter, &batch, scope);
    result.leftAlone = reporter.leftAlone;
    const bool written = QFileInfo::exists(output);
    FUZZ_CHECK(written == (result.outcome == ConversionOutcome::Converted));
    FUZZ_CHECK(QDir(folder).entryList(QDir::Files | QDir::Hidden).size() == (written ? 1 : 0));
    if (written)
        result.output = readFile(output);
    return result;
}

// The fast walker over fuzzer-chosen pieces, each output buffer exactly as large as promised.
QByteArray piecedWalk(QByteArrayView content, const TextFormat& format, TagCase tagCase, PieceLengths lengths,
                      bool lastWithData, bool asciiOnly) {
    TagWalker walker(format.encoding, tagCase, mapFor(content, format, tagCase), asciiOnly);
    QByteArray result;
    std::vector<std::uint8_t> pending;
    qsizetype position = 0;
    for (;;) {
        const qsizetype n = std::min<qsizetype>(qsizetype(lengths.next()), content.size() - position);
        pending.insert(pending.end(), content.begin() + position, content.begin() + position + n);
        position += n;
        const bool atEnd = position == content.size();
        const bool last = atEnd && (lastWithData || n == 0);
        std::vector<std::uint8_t> output(TagWalker::maxOutput(pending.size()));
        const WalkResult walked = walker.walk(pending, output.data(), last);
        FUZZ_CHECK(walked.consumed <= pending.size() && walked.produced <= output.size());
        result.append(reinterpret_cast<const char*>(output.data()), qsizetype(walked.produced));
        pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(walked.consumed));
        if (last) {
            FUZZ_CHECK(pending.empty());
            return result;
        }
        FUZZ_CHECK(pending.size() <= 4);
    }
}

std::size_t unitSize(TextEncoding encoding) {
    return encoding == TextEncoding::Utf16LE || encoding == TextEncoding::Utf16BE ? 2 : 1;
}

char16_t unitAt(QByteArrayView text, qsizetype i, TextEncoding encoding) {
    const auto byte = [&](qsizetype k) { return char16_t(std::uint8_t(text[k])); };
    if (encoding == TextEncoding::Utf16LE)
        return char16_t(byte(i + 1) << 8 | byte(i));
    if (encoding == TextEncoding::Utf16BE)
        return char16_t(byte(i) << 8 | byte(i + 1));
    return byte(i);
}

// Visits every unit with whether it lies between a "<" and its ">" (the delimiters themselves do not). The odd last
// byte of UTF-16 is no unit: it counts as outside.
template <class Visit> void walkUnits(QByteArrayView text, TextEncoding encoding, Visit visit) {
    const qsizetype step = qsizetype(unitSize(encoding));
    bool inTag = false;
    qsizetype i = 0;
    for (; i + step <= text.size(); i += step) {
        const char16_t unit = unitAt(text, i, encoding);
        if (inTag && unit == u'>')
            inTag = false;
        visit(text.sliced(i, step), unit, inTag);
        if (!inTag && unit == u'<')
            inTag = true;
    }
    if (i < text.size())
        visit(text.sliced(i), char16_t(0xFFFF), false);
}

// The text with everything inside tags removed: what no conversion may change.
QByteArray skeleton(QByteArrayView text, TextEncoding encoding) {
    QByteArray result;
    walkUnits(text, encoding, [&](QByteArrayView unit, char16_t, bool inTag) {
        if (!inTag)
            result += unit;
    });
    return result;
}

bool tagsHoldOnly(QByteArrayView text, TextEncoding encoding, TagCase tagCase) {
    bool good = true;
    walkUnits(text, encoding, [&](QByteArrayView, char16_t unit, bool inTag) {
        if (inTag && tagCase == TagCase::Upper && unit >= u'a' && unit <= u'z')
            good = false;
        if (inTag && tagCase == TagCase::Lower && unit >= u'A' && unit <= u'Z')
            good = false;
    });
    return good;
}

QString decoded(QByteArrayView text, const TextFormat& format) {
    if (format.multiByte)
        return QStringDecoder(MultiByteWalker::converterName(format.codePage).constData()).decode(text);
    switch (format.encoding) {
    case TextEncoding::Utf8:
        return QStringDecoder(QStringConverter::Utf8).decode(text);
    case TextEncoding::Utf16LE:
        return QStringDecoder(QStringConverter::Utf16LE).decode(text);
    case TextEncoding::Utf16BE:
        return QStringDecoder(QStringConverter::Utf16BE).decode(text);
    case TextEncoding::SingleByte:
        break;
    }
    QString result;
    const std::optional<CodePageCharacters> characters = singleByteCharacters(format.codePage);
    FUZZ_CHECK(characters.has_value());
    for (const char byte : text) {
        const char32_t c = (*characters)[std::uint8_t(byte)];
        const char32_t units[] = {c == unassigned ? char32_t(0xFFFD) : c};
        result += QString::fromUcs4(units, 1);
    }
    return result;
}

bool sameFormat(const TextFormat& a, const TextFormat& b) {
    return a.encoding == b.encoding && a.multiByte == b.multiByte &&
           (a.encoding != TextEncoding::SingleByte || a.codePage == b.codePage);
}

QByteArray utf16le(const QString& text) {
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

// Independent of the detection's own function: no zero unit, a third of the units ASCII-like, hardly any of the
// other kind, a "<" among them.
bool looksUtf16(QByteArrayView content, bool bigEndian) {
    const qsizetype units = std::min<qsizetype>(content.size(), 1024) / 2;
    qsizetype ascii = 0, other = 0;
    bool lessThan = false;
    for (qsizetype k = 0; k < units; ++k) {
        const std::uint8_t high = std::uint8_t(content[2 * k + (bigEndian ? 0 : 1)]);
        const std::uint8_t low = std::uint8_t(content[2 * k + (bigEndian ? 1 : 0)]);
        if (high == 0 && low == 0)
            return false;
        ascii += high == 0;
        other += low == 0;
        lessThan = lessThan || (high == 0 && low == '<');
    }
    return units >= 2 && 3 * ascii >= units && 8 * other <= units && lessThan;
}

// A multi-byte text's conversion, decoded: each character is the reference walk's, or the source's own where the
// reference's partner could not be encoded. Also the walker over fuzzer-chosen pieces gives the same bytes.
void checkMultiByte(QByteArrayView content, const Converted& converted, TagCase tagCase, PieceLengths lengths) {
    const TextFormat& format = converted.format;
    MultiByteWalker walker(format.codePage, tagCase, false, false);
    QByteArray pieced;
    bool roundTrips = true;
    try {
        for (qsizetype p = 0;;) {
            const qsizetype n = std::min<qsizetype>(qsizetype(lengths.next()), content.size() - p);
            const bool last = n == 0 && p == content.size();
            walker.walk({reinterpret_cast<const std::uint8_t*>(content.data()) + p, std::size_t(n)}, last, pieced);
            p += n;
            if (last)
                break;
        }
    } catch (const NotRoundTrip&) {
        roundTrips = false;
    }
    // A round trip that fails is told and leaves the file alone; the output check may redo it with ASCII only.
    FUZZ_CHECK(roundTrips != converted.leftAlone);
    if (!roundTrips || converted.outcome != ConversionOutcome::Converted)
        return;
    const QString source = decoded(content, format);
    const QString output = decoded(converted.output, format);
    const QByteArray reference = referenceTagWalk(utf16le(source), TextEncoding::Utf16LE, tagCase);
    const QString expected(reinterpret_cast<const QChar*>(reference.constData()), reference.size() / 2);
    if (tagCase == TagCase::Drop) {
        FUZZ_CHECK(output == expected);
    } else {
        FUZZ_CHECK(output.size() == source.size() && expected.size() == source.size());
        for (qsizetype k = 0; k < source.size(); ++k)
            FUZZ_CHECK(output[k] == expected[k] || output[k] == source[k]);
        // Where every letter maps, the pieced walk is the conversion itself.
        Utf8Validator validator;
        validator.feed({reinterpret_cast<const std::uint8_t*>(pieced.constData()), std::size_t(pieced.size())});
        if (!validator.finish() || format.codePage == QLatin1StringView("ISO-2022-JP"))
            FUZZ_CHECK(pieced == converted.output);
    }
}

bool wellFormedUtf8(QByteArrayView text) {
    // Qt's decoder swallows a leading byte-order mark: keep it away from the start.
    const QByteArray shielded = "x" + text.toByteArray();
    return QString::fromUtf8(shielded).toUtf8() == shielded;
}

bool startsWithBom(QByteArrayView text) {
    return text.startsWith("\xFF\xFE") || text.startsWith("\xFE\xFF") || text.startsWith("\xEF\xBB\xBF");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    const std::uint8_t options = data[0];
    const TagCase tagCase = (options & 3) == 1 ? TagCase::Lower : (options & 3) == 2 ? TagCase::Drop : TagCase::Upper;
    const QString ansiCodePage = QString::fromLatin1(codePages[options >> 2 & 7]);
    const PieceLengths lengths(data[1], std::size_t(1) << (options >> 5));
    const bool lastWithData = data[1] & 0x80;
    const QByteArrayView content(data + 2, qsizetype(size - 2));

    writeFile(files().source, content);
    const Converted converted = convertFile(files().source, ansiCodePage, tagCase);
    // The same file cut into pieces of 2 to 256 bytes that two threads walk side by side: what one thread gives.
    const PieceShape shape{std::size_t(2) << (options >> 5), 2};
    pieceShapeForTests = &shape;
    const Converted split = convertFile(files().source, ansiCodePage, tagCase);
    // Names only, split the same way: the pieces after a ">" walked ahead as if they began in text, kept or walked
    // again in file order. What comes out is the one walk over the whole file.
    const Converted names = convertFile(files().source, ansiCodePage, tagCase, TagScope::NamesOnly);
    pieceShapeForTests = nullptr;
    FUZZ_CHECK(split.outcome == converted.outcome && split.leftAlone == converted.leftAlone);
    FUZZ_CHECK(split.output == converted.output);
    const TextFormat& format = converted.format;
    if (!format.multiByte) {
        FUZZ_CHECK(names.outcome == converted.outcome);
        if (names.outcome == ConversionOutcome::Converted)
            FUZZ_CHECK(names.output == (tagCase == TagCase::Drop
                                            ? content.toByteArray()
                                            : referenceNamesWalk(content, format.encoding, tagCase)));
    }
    const QByteArray& once = converted.output;

    // The detection: a byte-order mark; UTF-16 by its pattern; a zero byte makes it no text; well-formed UTF-8 (judged
    // here by Qt's decoder, also in pieces by the validator); else the declaration or the code page.
    Utf8Validator validator;
    PieceLengths validatorPieces = lengths;
    for (qsizetype p = 0; p < content.size();) {
        const qsizetype n = std::min<qsizetype>(qsizetype(validatorPieces.next()), content.size() - p);
        validator.feed({reinterpret_cast<const std::uint8_t*>(content.data()) + p, std::size_t(n)});
        p += n;
    }
    FUZZ_CHECK(validator.finish() == wellFormedUtf8(content));
    const bool utf16 = startsWithBom(content) ? format.encoding != TextEncoding::Utf8
                                              : looksUtf16(content, false) || looksUtf16(content, true);
    if (!startsWithBom(content) && looksUtf16(content, false))
        FUZZ_CHECK(format.encoding == TextEncoding::Utf16LE);
    else if (!startsWithBom(content) && looksUtf16(content, true))
        FUZZ_CHECK(format.encoding == TextEncoding::Utf16BE);
    const bool binary = !utf16 && content.contains('\0');
    FUZZ_CHECK(format.text == !binary);
    FUZZ_CHECK((converted.outcome == ConversionOutcome::NotText) == binary);
    if (binary)
        return 0;
    if (!format.refused.isEmpty()) {
        FUZZ_CHECK(converted.leftAlone && converted.outcome == ConversionOutcome::NotConverted);
        return 0;
    }
    if (!startsWithBom(content) && !utf16) {
        const bool sevenBitJis = format.multiByte && format.codePage == QLatin1StringView("ISO-2022-JP") &&
                                 std::none_of(content.begin(), content.end(), [](char c) { return c & 0x80; });
        FUZZ_CHECK((format.encoding == TextEncoding::Utf8 && !format.multiByte) ==
                   (wellFormedUtf8(content) && !sevenBitJis));
        FUZZ_CHECK(format.encoding == TextEncoding::Utf8 || format.encoding == TextEncoding::SingleByte);
    }
    if (format.multiByte) {
        checkMultiByte(content, converted, tagCase, lengths);
        if (converted.outcome != ConversionOutcome::Converted)
            return 0;
        writeFile(files().output, once);
        const Converted twice = convertFile(files().output, ansiCodePage, tagCase);
        if (tagCase != TagCase::Drop)
            FUZZ_CHECK(twice.output == once);
        return 0;
    }
    FUZZ_CHECK(converted.outcome == ConversionOutcome::Converted);
    if (format.encoding == TextEncoding::SingleByte)
        FUZZ_CHECK(isSingleByteCodePage(format.codePage));

    QByteArray reference = referenceTagWalk(content, format.encoding, tagCase, mapFor(content, format, tagCase));
    // UTF-16 without a byte-order mark that the mapping would take off its pattern: ASCII letters alone change.
    const bool asciiOnly = format.sniffed && tagCase != TagCase::Drop &&
                           !(looksUtf16(reference, format.encoding == TextEncoding::Utf16BE));
    if (asciiOnly) {
        FUZZ_CHECK(reference.size() == content.size());
        for (qsizetype i = 0; i + 1 < content.size(); i += 2) {
            if (unitAt(content, i, format.encoding) >= 0x80 || unitAt(reference, i, format.encoding) >= 0x80) {
                reference[i] = content[i];
                reference[i + 1] = content[i + 1];
            }
        }
    }
    const QByteArray pieced = piecedWalk(content, format, tagCase, lengths, lastWithData, asciiOnly);
    FUZZ_CHECK(once == reference);
    FUZZ_CHECK(pieced == reference);

    // Nothing outside tags and no delimiter changes; inside, every letter has the asked case, or nothing is left.
    FUZZ_CHECK(skeleton(once, format.encoding) == skeleton(content, format.encoding));
    if (tagCase == TagCase::Drop)
        FUZZ_CHECK(once == skeleton(content, format.encoding));
    else
        FUZZ_CHECK(tagsHoldOnly(once, format.encoding, tagCase));

    // The output read back as the next run reads it: the same text, and converting it again changes nothing.
    writeFile(files().output, once);
    const Converted twice = convertFile(files().output, ansiCodePage, tagCase);
    const TextFormat& againFormat = twice.format;
    // Dropping what tags hold can drop a declared code page, or the very bytes that made the text no UTF-8.
    if (tagCase != TagCase::Drop)
        FUZZ_CHECK(sameFormat(format, againFormat) || decoded(once, againFormat) == decoded(once, format));
    // Dropped, a UTF-16 text may lose its pattern and be no text any more.
    if (tagCase != TagCase::Drop || twice.outcome == ConversionOutcome::Converted)
        FUZZ_CHECK(twice.output == once);
    return 0;
}
