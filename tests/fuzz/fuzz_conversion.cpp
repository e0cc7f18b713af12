// The conversion of one source as the batch does it: the file's encoding detected from the file itself (or the file
// found not to be text), then the tag walk in the detected encoding; and the output converted once more as the next
// run would see it. Text in a multi-byte encoding is checked character by character against the reference walk.
//
// Input: two control bytes, then the file's content.
//   byte 0, bits 0-1: the case (upper, lower, drop; 3 is upper); bits 2-4: the code page for text that is neither
//           UTF-8 nor UTF-16; bits 5-7: the largest piece (1 to 128 bytes) of the pieced walk;
//   byte 1: seeds the piece lengths; its top bit makes the piece holding the last bytes also the last call, and bit 6
//           keeps a few names in the names-only conversion.
// The conversion also runs split into pieces walked side by side, twice the largest piece long, whole-tag and names
// only. The detector for pages that declare nothing and are not UTF-8 runs on its own too: what it names decodes the
// file, and a code page it doubts never has a byte above 0x7F changed. One "code page" is Shift_JIS, the multi-byte
// setting.

#include "fuzzcheck.h"

#include "batch/changetagcase.h"
#include "batch/textfile.h"
#include "common/errorreport.h"
#include "textwalk/codepage.h"
#include "textwalk/detection.h"
#include "textwalk/icuconverter.h"
#include "textwalk/keptnames.h"
#include "textwalk/legacyguess.h"
#include "textwalk/multibytewalk.h"
#include "textwalk/namesreference.h"
#include "textwalk/piecewalk.h"
#include "textwalk/tagreference.h"
#include "textwalk/tagwalk.h"
#include "textwalk/textdecode.h"
#include "textwalk/utf8.h"
#include "textwalk/walkpool.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

namespace {

const char* const codePages[] = {"windows-1252", "windows-1253", "ISO-8859-9",   "windows-1251",
                                 "KOI8-U",       "Shift_JIS",    "windows-1257", "macintosh"};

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

// Why a conversion may rightly leave a source alone, or convert only its ASCII letters; told in a report.
enum class LeftAlone { No, NotRoundTrip, Refused, Uncertain, Declaration };

LeftAlone leftAloneBy(const QString& description) {
    if (description.contains(QStringLiteral("would not come back unchanged")))
        return LeftAlone::NotRoundTrip;
    if (description.contains(QStringLiteral("which Orvalune does not convert")))
        return LeftAlone::Refused;
    if (description.contains(QStringLiteral("declares no encoding and may not be in")))
        return LeftAlone::Uncertain;
    if (description.contains(QStringLiteral("once converted it would declare")))
        return LeftAlone::Declaration;
    return LeftAlone::No;
}

// The code page of the input at hand.
QString inputCodePage;

// The map the conversion uses for single-byte text: the code page's own, unless changing the case of letters outside
// ASCII would make the text well-formed UTF-8 (it would then read back as UTF-8), or, in a page that declares nothing,
// make its detection give another format; then ASCII letters alone.
const ByteMap* mapFor(QByteArrayView content, const TextFormat& format, TagCase tagCase) {
    if (format.encoding != TextEncoding::SingleByte)
        return nullptr;
    const ByteMap* own = &byteCaseMap(format.codePage, tagCase);
    if (tagCase != TagCase::Drop) {
        const QByteArray converted = referenceTagWalk(content, format.encoding, tagCase, own);
        Utf8Validator validator;
        validator.feed({reinterpret_cast<const std::uint8_t*>(converted.constData()), std::size_t(converted.size())});
        const auto readAs = [](QByteArrayView text) {
            const TextFormat found = detectFormat(text, true, inputCodePage).format;
            return std::tuple{found.encoding, found.multiByte, found.codePage};
        };
        if (validator.finish() || (format.declared.isEmpty() && readAs(converted) != readAs(content)))
            return &byteCaseMap(QString(), tagCase);
    }
    return own;
}

// Any report fails the input, but one that leaves a text alone for a reason above, or tells letters kept.
class FailOnReport : public ErrorReporter {
public:
    void report(const QString& description, const QString&, int step) override {
        if (const LeftAlone why = leftAloneBy(description); why != LeftAlone::No) {
            leftAlone = why;
            return;
        }
        if (description.contains(QStringLiteral("letters beyond ASCII kept"))) {
            keptLetters = true;
            return;
        }
        std::fprintf(stderr, "reported at %d: %s\n", step, qPrintable(description));
        FUZZ_CHECK(false);
    }
    LeftAlone leftAlone = LeftAlone::No;
    bool keptLetters = false;
};

struct Converted {
    TextFormat format; // as the first piece says: with inputs this small, the whole file
    ConversionOutcome outcome = ConversionOutcome::Converted;
    LeftAlone leftAlone = LeftAlone::No;
    bool keptLetters = false;
    QByteArray output; // empty when nothing was written
};

// The batch's own conversion of one file, read back from its output. `onPool`: on a thread of a run's pool, whose
// other thread walks the pieces of a large file beside it.
Converted convertFile(const QString& path, const QString& ansiCodePage, TagCase tagCase,
                      TagScope scope = TagScope::WholeTag, bool onPool = false) {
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
    if (onPool) {
        // Every thread of a pool runs its work: the first to come converts, the other only helps.
        std::atomic<bool> taken{false};
        WalkPool(2, [&] {
            if (!taken.exchange(true))
                result.outcome = ChangeTagCase(path, mode, folder, reporter, &batch, scope);
        });
    } else
        result.outcome = ChangeTagCase(path, mode, folder, reporter, &batch, scope);
    result.leftAlone = reporter.leftAlone;
    result.keptLetters = reporter.keptLetters;
    FUZZ_CHECK(!reporter.keptLetters || result.outcome == ConversionOutcome::Converted);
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

// As --diff shows it: Big5-HKSCS's private-use letters as the letters they stand for, which the reference maps.
QString decoded(QByteArrayView text, const TextFormat& format) {
    return decodedText(text, format);
}

bool sameFormat(const TextFormat& a, const TextFormat& b) {
    return a.encoding == b.encoding && a.multiByte == b.multiByte &&
           (a.encoding != TextEncoding::SingleByte || a.codePage == b.codePage);
}

QByteArray utf16le(const QString& text) {
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

// Independent of the detection's own function: at least two zero bytes on the high side of the first KiB's units, at
// most a quarter as many on the low side, a "<" among the units with a zero high byte; and read so, no zero unit, no
// control character but white space, no U+FFFE or U+FFFF, every surrogate paired (a high one may end a longer file).
bool looksUtf16(QByteArrayView content, bool bigEndian) {
    const qsizetype units = std::min<qsizetype>(content.size(), 1024) / 2;
    QString text;
    qsizetype ascii = 0, other = 0;
    bool lessThan = false;
    for (qsizetype k = 0; k < units; ++k) {
        const std::uint8_t high = std::uint8_t(content[2 * k + (bigEndian ? 0 : 1)]);
        const std::uint8_t low = std::uint8_t(content[2 * k + (bigEndian ? 1 : 0)]);
        ascii += high == 0;
        other += low == 0 && high != 0;
        lessThan = lessThan || (high == 0 && low == '<');
        text += QChar(char16_t(high << 8 | low));
    }
    if (units < 2 || ascii < 2 || 4 * other > ascii || !lessThan)
        return false;
    for (qsizetype k = 0; k < text.size(); ++k) {
        const char16_t u = text[k].unicode();
        if (u == 0 || (u < 0x20 && u != 9 && u != 10 && u != 12 && u != 13) || u >= 0xFFFE)
            return false;
        if (text[k].isLowSurrogate() && (k == 0 || !text[k - 1].isHighSurrogate()))
            return false;
        if (text[k].isHighSurrogate() && k + 1 < text.size() && !text[k + 1].isLowSurrogate())
            return false;
    }
    return !text.back().isHighSurrogate() || content.size() > 1024;
}

// A multi-byte text's conversion, decoded: each character is the reference walk's, or the source's own where the
// reference's partner could not be encoded. Also the walker over fuzzer-chosen pieces gives the same bytes.
void checkMultiByte(QByteArrayView content, const Converted& converted, TagCase tagCase, PieceLengths lengths) {
    const TextFormat& format = converted.format;
    // A conversion that kept the letters beyond ASCII (changed, they would read as another encoding) walked ASCII only.
    MultiByteWalker walker(format.codePage, tagCase, false, converted.keptLetters);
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
    FUZZ_CHECK(roundTrips != (converted.leftAlone == LeftAlone::NotRoundTrip));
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
    return text.startsWith("\xFF\xFE") || text.startsWith("\xFE\xFF") || text.startsWith("\xEF\xBB\xBF") ||
           text.startsWith(QByteArrayView("\0\0\xFE\xFF", 4));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    const std::uint8_t options = data[0];
    const TagCase tagCase = (options & 3) == 1 ? TagCase::Lower : (options & 3) == 2 ? TagCase::Drop : TagCase::Upper;
    inputCodePage = QString::fromLatin1(codePages[options >> 2 & 7]);
    const QString& ansiCodePage = inputCodePage;
    const PieceLengths lengths(data[1], std::size_t(1) << (options >> 5));
    const bool lastWithData = data[1] & 0x80;
    const QByteArrayView content(data + 2, qsizetype(size - 2));

    writeFile(files().source, content);
    const Converted converted = convertFile(files().source, ansiCodePage, tagCase);
    // The same file cut into pieces of 2 to 256 bytes that two threads walk side by side: what one thread gives.
    const PieceShape shape{std::size_t(2) << (options >> 5), 2};
    pieceShapeForTests = &shape;
    const Converted split = convertFile(files().source, ansiCodePage, tagCase);
    // And by a run's two threads, the one converting and the other taking pieces as they are read.
    const Converted pooled = convertFile(files().source, ansiCodePage, tagCase, TagScope::WholeTag, true);
    // Names only, split the same way: the pieces after a ">" walked ahead as if they began in text, kept or walked
    // again in file order. What comes out is the one walk over the whole file.
    static const auto kept = std::make_shared<const KeptNames>(
        *KeptNames::parse(QStringLiteral("b,viewbox,script,*ngif,%1").arg(QString(KeptNames::maxLength, u'x'))));
    const auto keep = data[1] & 0x40 ? kept : nullptr;
    const Converted names = convertFile(files().source, ansiCodePage, tagCase, TagScope(TagScope::NamesOnly, keep));
    pieceShapeForTests = nullptr;
    FUZZ_CHECK(split.outcome == converted.outcome && split.leftAlone == converted.leftAlone &&
               split.keptLetters == converted.keptLetters);
    FUZZ_CHECK(split.output == converted.output);
    FUZZ_CHECK(pooled.outcome == converted.outcome && pooled.output == converted.output);
    const TextFormat& format = converted.format;
    // Names only, ASCII letters alone change: no byte above 0x7F, nothing the prescan tells apart.
    const bool namesMayConvert =
        converted.leftAlone == LeftAlone::Uncertain || converted.leftAlone == LeftAlone::Declaration;
    if (!format.multiByte && !namesMayConvert) {
        FUZZ_CHECK(names.outcome == converted.outcome);
        if (names.outcome == ConversionOutcome::Converted)
            FUZZ_CHECK(names.output == (tagCase == TagCase::Drop ? content.toByteArray()
                                                                 : referenceNamesWalk(content, format.encoding, tagCase,
                                                                                      keep ? *keep : KeptNames())));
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
        FUZZ_CHECK(converted.leftAlone == LeftAlone::Refused && converted.outcome == ConversionOutcome::NotConverted);
        return 0;
    }
    // The detector on its own: its encoding is one the walk knows and the start decodes in it.
    const LegacyGuess guess = guessLegacyEncoding(content, true, ansiCodePage);
    if (!guess.multiByte.isEmpty()) {
        FUZZ_CHECK(MultiByteWalker::isKnown(guess.multiByte) && !guess.uncertain);
        FUZZ_CHECK(IcuConverter::decoded(MultiByteWalker::converterName(guess.multiByte), content).has_value());
    }
    if (!startsWithBom(content) && !utf16) {
        const bool sevenBit = std::none_of(content.begin(), content.end(), [](char c) { return c & 0x80; });
        const bool jis = format.multiByte && format.codePage == QLatin1StringView("ISO-2022-JP");
        FUZZ_CHECK(!jis || sevenBit);
        // Well-formed UTF-8 is UTF-8 unless it is 7-bit ISO-2022-JP; UTF-8 that is not well-formed keeps at least one
        // well-formed character beyond ASCII for its stray bytes, or declares UTF-8.
        if (wellFormedUtf8(content) && !jis)
            FUZZ_CHECK(format.encoding == TextEncoding::Utf8 && !format.multiByte);
        if (format.encoding == TextEncoding::Utf8 && !wellFormedUtf8(content)) {
            const QString text = QString::fromUtf8(content);
            FUZZ_CHECK(format.declared == QLatin1StringView("UTF-8") ||
                       std::any_of(text.begin(), text.end(),
                                   [](QChar c) { return c.unicode() >= 0x80 && c != QChar::ReplacementCharacter; }));
        }
        FUZZ_CHECK(format.encoding == TextEncoding::Utf8 || format.encoding == TextEncoding::SingleByte);
        // The detector decides only for pages that declare nothing.
        if (format.multiByte && !jis && format.declared.isEmpty())
            FUZZ_CHECK(format.codePage == guess.multiByte || codePageFormat(ansiCodePage).codePage == format.codePage);
        FUZZ_CHECK(!format.guessed || (format.declared.isEmpty() && guess.uncertain));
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
    if (format.encoding == TextEncoding::SingleByte)
        FUZZ_CHECK(isSingleByteCodePage(format.codePage));

    QByteArray reference = referenceTagWalk(content, format.encoding, tagCase, mapFor(content, format, tagCase));
    // Left alone: an uncertain code page whose walk would change a byte above 0x7F or the byte after one, or an output
    // that would declare another encoding.
    if (converted.leftAlone == LeftAlone::Uncertain) {
        FUZZ_CHECK(format.guessed && converted.outcome == ConversionOutcome::NotConverted);
        // The code page's own map decides, before any read-back check could fall back to ASCII letters.
        const QByteArray walked =
            referenceTagWalk(content, format.encoding, tagCase, &byteCaseMap(format.codePage, tagCase));
        // A byte above 0x7F, or the one after it (a trail byte, were the page multi-byte), would change.
        bool changesEightBit = false;
        for (qsizetype k = 0; k < content.size(); ++k)
            changesEightBit = changesEightBit ||
                              ((std::uint8_t(content[k]) >= 0x80 || (k > 0 && std::uint8_t(content[k - 1]) >= 0x80)) &&
                               walked[k] != content[k]);
        FUZZ_CHECK(changesEightBit);
        return 0;
    }
    if (converted.leftAlone == LeftAlone::Declaration) {
        FUZZ_CHECK(converted.outcome == ConversionOutcome::NotConverted);
        const std::optional<Declaration> now = prescanDeclaration(reference);
        FUZZ_CHECK((now ? QString(now->encoding.name) : QString()) != format.declared);
        return 0;
    }
    FUZZ_CHECK(converted.outcome == ConversionOutcome::Converted && converted.leftAlone == LeftAlone::No);
    // UTF-16 without a byte-order mark that the mapping would take off its pattern: ASCII letters alone change.
    const bool offPattern = format.sniffed && tagCase != TagCase::Drop &&
                            !(looksUtf16(reference, format.encoding == TextEncoding::Utf16BE));
    // UTF-8 with stray bytes that the mapping would leave with too few well-formed characters: ASCII letters alone.
    const bool straysShown =
        format.strayBytes && tagCase != TagCase::Drop && !wellFormedUtf8(reference) && !mostlyUtf8(reference, true);
    const bool asciiOnly = offPattern || straysShown;
    // Letters are kept, and told, exactly where the full mapping would be read otherwise.
    const bool singleByteKept = format.encoding == TextEncoding::SingleByte && tagCase != TagCase::Drop &&
                                mapFor(content, format, tagCase) != &byteCaseMap(format.codePage, tagCase);
    FUZZ_CHECK(converted.keptLetters == (asciiOnly || singleByteKept));
    if (straysShown) {
        static const ByteMap asciiMap = asciiCaseMap(TagCase::Upper);
        static const ByteMap asciiLower = asciiCaseMap(TagCase::Lower);
        reference = referenceTagWalk(content, TextEncoding::SingleByte, tagCase,
                                     tagCase == TagCase::Upper ? &asciiMap : &asciiLower);
    }
    if (offPattern) {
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
