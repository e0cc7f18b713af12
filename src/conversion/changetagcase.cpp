#include "changetagcase.h"

#include "codepage.h"
#include "errorreport.h"
#include "fileaccess.h"
#include "nameswalk.h"
#include "paths.h"
#include "platform.h"
#include "settings.h"
#include "tagwalk.h"
#include "textfile.h"
#include "utf8.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <vector>

BatchOutputs::BatchOutputs(QString ansiCodePage) : m_ansiCodePage(std::move(ansiCodePage)) {}

QString BatchOutputs::defaultCodePage() {
    return Settings::codePage.defaultValue;
}

QString BatchOutputs::comparable(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

std::optional<QString> BatchOutputs::sourceWrittenTo(const QString& outputPath) const {
    const auto it = m_written.constFind(comparable(outputPath));
    if (it == m_written.cend())
        return std::nullopt;
    return *it;
}

void BatchOutputs::recordWritten(const QString& outputPath, const QString& sourcePath) {
    m_written.insert(comparable(outputPath), comparable(sourcePath));
}

QString OutputFileName(const QString& sourcePath) {
    // Splitting the name on "." and joining the pieces again gives back the name itself; a name without "." is kept
    // rather than lost.
    return FileNameOf(sourcePath);
}

namespace {

TagCase tagCaseOf(CaseMode mode) {
    switch (mode) {
    case CaseMode::Upper:
        return TagCase::Upper;
    case CaseMode::Lower:
        return TagCase::Lower;
    case CaseMode::None:
        break;
    }
    return TagCase::Drop;
}

// `carryRoom`: the most a walk leaves unconsumed at the end of a piece. Without `maxOutput` the walk runs in place.
template <class Walker>
void convert(TextSource& source, Walker& walker, std::size_t carryRoom, std::size_t (*maxOutput)(std::size_t),
             TextSink& sink, Utf8Validator* outputCheck = nullptr) {
    const std::size_t piece = std::min(source.sizeHint(), textPieceSize);
    std::vector<std::uint8_t> input(piece + carryRoom);
    std::vector<std::uint8_t> separate(maxOutput ? maxOutput(input.size()) : 0);
    std::uint8_t* const output = maxOutput ? separate.data() : input.data();
    std::size_t carried = 0;
    for (;;) {
        const std::size_t got = source.read(input.data() + carried, piece);
        const bool last = got == 0;
        const std::size_t available = carried + got;
        const WalkResult result = walker.walk({input.data(), available}, output, last);
        sink.write(output, result.produced);
        if (outputCheck)
            outputCheck->feed({output, result.produced});
        carried = available - result.consumed;
        std::memmove(input.data(), input.data() + result.consumed, carried);
        if (last)
            break;
    }
}

// Single-byte text is what is not well-formed UTF-8. Changing the case of its letters inside tags could make it
// well-formed, and the output would then read as UTF-8, its text outside the tags changing meaning too.
struct WouldReadAsUtf8 {};

// With `asciiOnly` only ASCII letters change; that never makes text well-formed UTF-8 or breaks it.
void convert(TextSource& source, TagCase tagCase, TagScope scope, TextSink& sink, bool asciiOnly) {
    const TextFormat& format = source.format();
    if (scope == TagScope::NamesOnly) {
        NamesWalker walker(format.encoding, tagCase);
        convert(source, walker, NamesWalker::maxCarry, nullptr, sink);
        return;
    }
    const bool singleByte = format.encoding == TextEncoding::SingleByte;
    TagWalker walker(format.encoding, tagCase,
                     singleByte ? &byteCaseMap(asciiOnly ? QString() : format.codePage, tagCase) : nullptr);
    const bool check = singleByte && !asciiOnly && tagCase != TagCase::Drop;
    Utf8Validator output;
    // A few bytes of room for a character cut off at the end of a piece.
    convert(source, walker, 4, TagWalker::maxOutput, sink, check ? &output : nullptr);
    if (check && output.finish())
        throw WouldReadAsUtf8{};
}

} // namespace

ConversionOutcome ChangeTagCase(const QString& sourcePath, CaseMode mode, const QString& outputFolder, ErrorReporter& reporter,
                   BatchOutputs* batch, TagScope scope) {
    Procedure procedure(reporter, changeTagCaseLocation);

    std::optional<TextSource> source;
    const QString codePage = batch ? batch->ansiCodePage() : Settings::codePage.defaultValue;
    // Without a readable source nothing is written, so an earlier output of that name stays as it was.
    if (!procedure.step(100, [&] { source.emplace(ReadTextFile(sourcePath, codePage)); }))
        return ConversionOutcome::NotConverted;

    QString name;
    procedure.step(150, [&] { name = OutputFileName(sourcePath); });
    QString outputPath;
    procedure.step(152, [&] { outputPath = outputFolder + Platform::separator + name; });

    if (batch) {
        const std::optional<QString> earlier = batch->sourceWrittenTo(outputPath);
        if (earlier && *earlier != BatchOutputs::comparable(sourcePath)) {
            procedure.report(154,
                             QStringLiteral("Did not convert \"%1\": its output \"%2\" was already written in this "
                                            "run from \"%3\", and a second file of the same name would replace it.")
                                 .arg(sourcePath, outputPath, *earlier));
            return ConversionOutcome::NotConverted;
        }
    }

    bool written = false;
    procedure.step(154, [&] {
        // Converting in place replaces the only copy of the text, so that one waits until it is on the disk.
        const bool inPlace = sameExistingFile(sourcePath, outputPath);
        try {
            const auto write = [&](bool asciiOnly) {
                WriteTextFile(
                    outputPath, [&](TextSink& sink) { convert(*source, tagCaseOf(mode), scope, sink, asciiOnly); },
                    inPlace);
            };
            try {
                write(false);
            } catch (const WouldReadAsUtf8&) {
                // Rare: keep the output in the source's encoding, leaving letters outside ASCII as they are.
                source->rewind();
                write(true);
            }
            written = true;
        } catch (const ReadFailure& failure) {
            procedure.report(100, failure.description());
        }
    });
    if (written && batch)
        batch->recordWritten(outputPath, sourcePath);
    return written ? ConversionOutcome::Converted : ConversionOutcome::NotConverted;
}

namespace {

// Compares what a conversion produces with the file it was read from.
class ComparingSink : public TextSink {
public:
    explicit ComparingSink(const QString& path) : m_original(path) {
        if (!m_original.open(QIODevice::ReadOnly))
            throw ReadFailure(
                Failure(QStringLiteral("Could not read \"%1\": %2.").arg(path, m_original.errorString())));
    }
    void write(const std::uint8_t* data, std::size_t size) override {
        if (m_differs)
            return;
        m_buffer.resize(qsizetype(size));
        if (m_original.read(m_buffer.data(), qint64(size)) != qint64(size) ||
            std::memcmp(m_buffer.constData(), data, size) != 0)
            m_differs = true;
    }
    bool differs() { return m_differs || !m_original.atEnd(); }

private:
    QFile m_original;
    QByteArray m_buffer;
    bool m_differs = false;
};

} // namespace

bool ConversionChangesFile(const QString& sourcePath, CaseMode mode, const QString& ansiCodePage, TagScope scope) {
    TextSource source = ReadTextFile(sourcePath, ansiCodePage);
    try {
        ComparingSink sink(sourcePath);
        convert(source, tagCaseOf(mode), scope, sink, false);
        return sink.differs();
    } catch (const WouldReadAsUtf8&) {
        source.rewind();
        ComparingSink sink(sourcePath);
        convert(source, tagCaseOf(mode), scope, sink, true);
        return sink.differs();
    }
}
