// The conversion of one source as the batch does it: the file's encoding detected from the file itself, then the
// tag walk in the detected encoding; and the output converted once more as the next run would see it.
//
// Input: two control bytes, then the file's content.
//   byte 0, bits 0-1: the case (upper, lower, drop; 3 is upper); bits 2-4: the code page for text that is neither
//           UTF-8 nor UTF-16; bits 5-7: the largest piece (1 to 128 bytes) of the pieced walk;
//   byte 1: seeds the piece lengths; its top bit makes the piece holding the last bytes also the last call.

#include "fuzzcheck.h"

#include "changetagcase.h"
#include "codepage.h"
#include "errorreport.h"
#include "tagreference.h"
#include "tagwalk.h"
#include "textfile.h"
#include "utf8.h"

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

const char* const codePages[] = {"windows-1252", "ISO-8859-1", "ISO-8859-9",   "windows-1251",
                                 "KOI8-R",       "ISO-8859-5", "windows-1250", "macintosh"};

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

class FailOnReport : public ErrorReporter {
public:
    void report(const QString& description, const QString&, int step) override {
        std::fprintf(stderr, "reported at %d: %s\n", step, qPrintable(description));
        FUZZ_CHECK(false);
    }
};

// The batch's own conversion of one file, read back from its output.
QByteArray convertFile(const QString& path, const QString& ansiCodePage, TagCase tagCase, TextFormat& format) {
    format = ReadTextFile(path, ansiCodePage).format();
    const QString folder = QFileInfo(path).path() + QStringLiteral("/converted");
    QDir().mkpath(folder);
    const CaseMode mode = tagCase == TagCase::Upper   ? CaseMode::Upper
                          : tagCase == TagCase::Lower ? CaseMode::Lower
                                                      : CaseMode::None;
    FailOnReport reporter;
    BatchOutputs batch(ansiCodePage);
    ChangeTagCase(path, mode, folder, reporter, &batch);
    return readFile(folder + QLatin1Char('/') + QFileInfo(path).fileName());
}

class PieceLengths {
public:
    PieceLengths(std::uint8_t seed, std::size_t largest) : m_state(seed * 2654435761u + 1), m_largest(largest) {}
    std::size_t next() {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return m_state % (m_largest + 1); // an empty piece too
    }

private:
    std::uint32_t m_state;
    std::size_t m_largest;
};

// The fast walker over fuzzer-chosen pieces, each output buffer exactly as large as promised.
QByteArray piecedWalk(QByteArrayView content, const TextFormat& format, TagCase tagCase, PieceLengths lengths,
                      bool lastWithData) {
    TagWalker walker(format.encoding, tagCase, mapFor(content, format, tagCase));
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
    return QStringDecoder(format.codePage.toLatin1().constData()).decode(text);
}

bool sameFormat(const TextFormat& a, const TextFormat& b) {
    return a.encoding == b.encoding && (a.encoding != TextEncoding::SingleByte || a.codePage == b.codePage);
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
    TextFormat format;
    const QByteArray once = convertFile(files().source, ansiCodePage, tagCase, format);

    // The detection: a byte-order mark, else well-formed UTF-8 (judged here by Qt's decoder, also in pieces by the
    // validator), else a single-byte code page.
    Utf8Validator validator;
    PieceLengths validatorPieces = lengths;
    for (qsizetype p = 0; p < content.size();) {
        const qsizetype n = std::min<qsizetype>(qsizetype(validatorPieces.next()), content.size() - p);
        validator.feed({reinterpret_cast<const std::uint8_t*>(content.data()) + p, std::size_t(n)});
        p += n;
    }
    FUZZ_CHECK(validator.finish() == wellFormedUtf8(content));
    if (!startsWithBom(content)) {
        FUZZ_CHECK((format.encoding == TextEncoding::Utf8) == wellFormedUtf8(content));
        FUZZ_CHECK(format.encoding == TextEncoding::Utf8 || format.encoding == TextEncoding::SingleByte);
    }
    if (format.encoding == TextEncoding::SingleByte)
        FUZZ_CHECK(isSingleByteCodePage(format.codePage));

    const QByteArray pieced = piecedWalk(content, format, tagCase, lengths, lastWithData);
    const QByteArray reference = referenceTagWalk(content, format.encoding, tagCase, mapFor(content, format, tagCase));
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
    TextFormat againFormat;
    const QByteArray twice = convertFile(files().output, ansiCodePage, tagCase, againFormat);
    const bool sameText = sameFormat(format, againFormat) || decoded(once, againFormat) == decoded(once, format);
    // Dropping what tags hold can drop a declared code page, or the very bytes that made the text no UTF-8.
    if (tagCase != TagCase::Drop)
        FUZZ_CHECK(sameText);
    FUZZ_CHECK(twice == once);
    return 0;
}
