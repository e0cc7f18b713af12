#include "batch/changetagcase.h"

#include "batch/textfile.h"
#include "common/errorreport.h"
#include "common/paths.h"
#include "common/platform.h"
#include "common/settings.h"
#include "files/descriptors.h"
#include "files/outputfolder.h"
#include "files/sourcefile.h"
#include "textwalk/codepage.h"
#include "textwalk/multibytewalk.h"
#include "textwalk/nameswalk.h"
#include "textwalk/piecewalk.h"
#include "textwalk/tagwalk.h"
#include "textwalk/utf8.h"

#include <cstring>
#include <memory>
#include <span>
#include <vector>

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

// The code page of a page that declares nothing was only a guess, and changing a byte above 0x7F could break a
// character of the encoding the detector leaned to.
struct UncertainGuess {};

// Whether the walk changed a byte above 0x7F, or the byte after one: read as a multi-byte encoding, that is part of
// a character too (Shift_JIS, Big5 and GBK trail bytes include ASCII letters). A single-byte walk gives one byte for
// each.
bool changesEightBitByte(std::span<const std::uint8_t> input, const std::uint8_t* output) {
    for (std::size_t k = 0; k < input.size(); ++k) {
        if ((input[k] >= 0x80 || (k > 0 && input[k - 1] >= 0x80)) && output[k] != input[k])
            return true;
    }
    return false;
}

// `carryRoom`: the most a walk leaves unconsumed at the end of a piece. Without `maxOutput` the walk runs in place.
// False when a later byte disproved the source's format. With `guarded`, a changed byte above 0x7F throws
// UncertainGuess.
template <class Walker>
bool convert(TextSource& source, Walker& walker, std::size_t carryRoom, std::size_t (*maxOutput)(std::size_t),
             TextSink& sink, bool guarded = false) {
    const std::size_t piece = std::min(source.sizeHint(), textPieceSize);
    // Not zeroed: every byte is written before it is read, and clearing them cost more than walking a small file.
    const auto input = std::make_unique_for_overwrite<std::uint8_t[]>(piece + carryRoom);
    const auto separate = std::make_unique_for_overwrite<std::uint8_t[]>(maxOutput ? maxOutput(piece + carryRoom) : 0);
    std::uint8_t* const output = maxOutput ? separate.get() : input.get();
    std::size_t carried = 0;
    for (;;) {
        const SourceRead read = source.read(input.get() + carried, piece);
        if (read.disproof != Disproof::None)
            return false;
        const std::size_t got = read.size;
        const bool last = got == 0;
        const std::size_t available = carried + got;
        const WalkResult result = walker.walk({input.get(), available}, output, last);
        if (guarded && changesEightBitByte({input.get(), result.consumed}, output))
            throw UncertainGuess{};
        sink.write(output, result.produced);
        carried = available - result.consumed;
        std::memmove(input.get(), input.get() + result.consumed, carried);
        if (last)
            return true;
    }
}

// The output would be read otherwise than its source, and its text outside the tags would change meaning too:
// changing the case of letters inside tags can make legacy text well-formed UTF-8, or take UTF-16 without a
// byte-order mark off its pattern (ÿ and Ÿ, İ and i have a zero high byte on one side only).
struct WouldReadOtherwise {};

// The output would declare another encoding than its source: a letter of a meta element changed case.
struct DeclarationWouldChange {
    QString now;
};

// Passes the output on, and tells at its end whether the next run would read it as the source was read.
class ReadBackCheck : public TextSink {
public:
    // `legacy`: the output must not be UTF-8; `sniffed`: it must keep its UTF-16 pattern; `declaring`: it must
    // declare what the source declared. With `source`, for a page whose content alone decided its format, the
    // output's first piece must be detected as the source's was.
    ReadBackCheck(TextSink& sink, const TextFormat& format, bool legacy, bool sniffed, bool declaring,
                  const TextSource* source)
        : m_sink(sink), m_format(format), m_legacy(legacy), m_sniffed(sniffed), m_declaring(declaring),
          m_source(source) {}
    void write(const std::uint8_t* data, std::size_t size) override {
        m_sink.write(data, size);
        if (m_legacy)
            m_utf8.feed({data, size});
        const qsizetype kept = m_source ? qsizetype(textPieceSize) : (m_sniffed || m_declaring) ? prescanLength : 0;
        if (m_start.size() < kept)
            m_start.append(reinterpret_cast<const char*>(data), std::min(qsizetype(size), kept - m_start.size()));
        m_written += size;
    }
    // An output read otherwise is walked again with ASCII letters alone, which keep any declaration as it was.
    void finish() const {
        if ((m_legacy && m_utf8.finish()) ||
            (m_sniffed && utf16WithoutByteOrderMark(m_start) != std::optional(m_format.encoding)) ||
            (m_source &&
             !sameReading(detectFormat(m_start, m_written < textPieceSize, m_source->ansiCodePage()).format)))
            throw WouldReadOtherwise{};
        if (m_declaring) {
            const std::optional<Declaration> now = prescanDeclaration(m_start);
            const QString name = now ? QString(now->encoding.name) : QString();
            if (name != m_format.declared)
                throw DeclarationWouldChange{name};
        }
    }

private:
    bool sameReading(const TextFormat& again) const {
        const TextFormat& first = m_source->firstPieceFormat();
        return again.text == first.text && again.encoding == first.encoding && again.multiByte == first.multiByte &&
               again.codePage == first.codePage;
    }

    TextSink& m_sink;
    const TextFormat& m_format;
    bool m_legacy;
    bool m_sniffed;
    bool m_declaring;
    const TextSource* m_source;
    std::size_t m_written = 0;
    Utf8Validator m_utf8;
    QByteArray m_start;
};

bool isUtf32(const TextFormat& format) {
    return format.multiByte && format.codePage.startsWith(QLatin1StringView("UTF-32"));
}

// Multi-byte text grows and shrinks as its characters are encoded again, so its output has no fixed bound.
bool convertMultiByte(TextSource& source, TagCase tagCase, const TagScope& scope, TextSink& sink, bool asciiOnly) {
    MultiByteWalker walker(source.format().codePage, tagCase, scope == TagScope::NamesOnly, asciiOnly, scope.keep());
    std::vector<std::uint8_t> input(std::min(source.sizeHint(), textPieceSize));
    QByteArray output;
    for (;;) {
        const SourceRead read = source.read(input.data(), input.size());
        if (read.disproof != Disproof::None)
            return false;
        const std::size_t got = read.size;
        output.clear();
        walker.walk({input.data(), got}, got == 0, output);
        sink.write(reinterpret_cast<const std::uint8_t*>(output.constData()), std::size_t(output.size()));
        if (got == 0)
            return true;
    }
}

// With `asciiOnly` only ASCII letters change; that never makes text well-formed UTF-8 or breaks it, nor moves UTF-16
// off its pattern. False when a later byte disproved the source's format.
bool convert(TextSource& source, TagCase tagCase, const TagScope& scope, TextSink& sink, bool asciiOnly) {
    const TextFormat& format = source.format();
    const bool legacy = format.encoding == TextEncoding::SingleByte;
    // ISO-2022-JP is seven-bit, read as such beside its declaration, and stays seven-bit.
    const bool sevenBit = format.multiByte && format.codePage == QLatin1StringView("ISO-2022-JP");
    const bool check = !asciiOnly && tagCase != TagCase::Drop;
    // ASCII letters change nothing the prescan sees.
    const bool declaring = check && !isUtf32(format) &&
                           (format.encoding == TextEncoding::SingleByte || format.encoding == TextEncoding::Utf8);
    // A page that declares nothing was read by its content alone, which the case of its letters can change.
    const bool byContent = format.strayBytes || (format.declared.isEmpty() && legacy && !sevenBit && !isUtf32(format));
    ReadBackCheck output(sink, format, check && legacy && !sevenBit && !isUtf32(format), check && format.sniffed,
                         declaring, check && byContent ? &source : nullptr);
    const bool guarded = check && format.guessed;
    // A file longer than one piece is read, walked and written side by side; a small one is not worth a thread. A
    // guessed code page is walked on this thread, where each output byte meets its source byte.
    const bool large = (pieceShapeForTests || !source.whole()) && !guarded;
    const PieceShape shape = !large               ? PieceShape{}
                             : pieceShapeForTests ? *pieceShapeForTests
                                                  : PieceShape::forThisMachine();
    const bool threads = large && walksSideBySide(shape);
    if (format.multiByte) {
        if (!convertMultiByte(source, tagCase, scope, output, asciiOnly))
            return false;
    } else if (scope == TagScope::NamesOnly) {
        // Only ASCII letters change.
        NamesWalker walker(format.encoding, tagCase, scope.keep());
        if (threads)
            return walkNamesSideBySide(source, walker, format.encoding, sink, shape) == PieceWalkEnd::Walked;
        return convert(source, walker, NamesWalker::maxCarry, nullptr, sink);
    } else {
        TagWalker walker(format.encoding, tagCase,
                         legacy ? &byteCaseMap(asciiOnly ? QString() : format.codePage, tagCase) : nullptr, asciiOnly);
        // A few bytes of room for a character cut off at the end of a piece.
        if (!(threads ? walkPiecesSideBySide(source, walker, format.encoding, output, shape) == PieceWalkEnd::Walked
                      : convert(source, walker, 4, TagWalker::maxOutput, output, guarded)))
            return false;
    }
    output.finish();
    return true;
}

// Why a text is not converted at all, or "".
QString refusal(const TextFormat& format, const QString& sourcePath) {
    if (!format.refused.isEmpty())
        return QStringLiteral("\"%1\" %2; it was not converted.").arg(sourcePath, format.refused);
    if (format.multiByte && !MultiByteWalker::isKnown(format.codePage))
        return QStringLiteral("\"%1\" is in %2, which Orvalune does not convert; it was not converted.")
            .arg(sourcePath, format.codePage);
    return {};
}

QString notRoundTrip(const TextFormat& format, const QString& sourcePath) {
    return QStringLiteral("\"%1\" is in %2 and holds bytes that would not come back unchanged; it was not converted.")
        .arg(sourcePath, format.codePage);
}

QString uncertainGuess(const TextFormat& format, const QString& sourcePath) {
    return QStringLiteral(
               "\"%1\" declares no encoding and may not be in %2, as it is taken to be: changing its letters "
               "could break characters of another encoding; it was not converted.")
        .arg(sourcePath, format.codePage);
}

QString declarationWouldChange(const TextFormat& format, const QString& sourcePath, const QString& now) {
    const auto named = [](const QString& name) { return name.isEmpty() ? QStringLiteral("no encoding") : name; };
    return QStringLiteral("\"%1\" declares %2, but once converted it would declare %3; it was not converted.")
        .arg(sourcePath, named(format.declared), named(now));
}

QString lettersKept(const QString& sourcePath) {
    return QStringLiteral("\"%1\" was converted with its letters beyond ASCII kept as they were: changed, they would "
                          "make the file read as another encoding.")
        .arg(sourcePath);
}

// Why a walk was abandoned, as the user reads it.
struct NotConverted {
    QString why;
};

// Runs `produce` over the source until a walk completes: from the start again when a later byte disproved the
// format (`produce` gives false), or when the output would be read otherwise (then with ASCII letters alone). False
// for a binary file. Throws NotConverted for a text that is not converted; `keptLetters` tells whether only ASCII
// letters changed.
template <class Produce>
bool walkToTheEnd(TextSource& source, const QString& sourcePath, Produce&& produce, bool* keptLetters = nullptr) {
    bool asciiOnly = false;
    for (;;) {
        try {
            if (const QString why = refusal(source.format(), sourcePath); !why.isEmpty())
                throw NotConverted{why};
            if (produce(asciiOnly)) {
                if (keptLetters)
                    *keptLetters = asciiOnly;
                return true;
            }
            source.rewind();
            if (!source.format().text)
                return false;
        } catch (const WouldReadOtherwise&) {
            // Rare: keep the output in the source's encoding, leaving letters outside ASCII as they are.
            source.rewind();
            asciiOnly = true;
        } catch (const NotRoundTrip&) {
            throw NotConverted{notRoundTrip(source.format(), sourcePath)};
        } catch (const UncertainGuess&) {
            throw NotConverted{uncertainGuess(source.format(), sourcePath)};
        } catch (const DeclarationWouldChange& change) {
            throw NotConverted{declarationWouldChange(source.format(), sourcePath, change.now)};
        }
    }
}

} // namespace

namespace {

// Where an output goes: a folder opened once, the name in it, and the path the user reads in reports.
struct Output {
    std::shared_ptr<OutputFolder> folder;
    QString name;
    QString path;
};

// Whether an earlier output of the run stands where this one would go: the outcome then, and the file is told why.
std::optional<ConversionOutcome> refusedAsWrittenBefore(Procedure& procedure, const TextSource& source,
                                                        const QString& sourcePath, const Output& output,
                                                        BatchOutputs* batch) {
    const std::optional<BatchOutputs::Earlier> earlier =
        batch->writtenTo(BatchOutputs::outputKey(output.folder->identityKey(), output.name));
    if (earlier && (earlier->device != source.identity().device || earlier->inode != source.identity().inode)) {
        // One file named twice, converted in place by its first naming: nothing is left to do, and its backup
        // must stay the text it had before the run.
        if (sameExistingFile(earlier->sourcePath, sourcePath))
            return ConversionOutcome::Converted;
        procedure.report(154, QStringLiteral("Did not convert \"%1\": its output \"%2\" was already written in this "
                                             "run from \"%3\", and a second file of the same name would replace it.")
                                  .arg(sourcePath, output.path, earlier->sourcePath));
        return ConversionOutcome::NotConverted;
    }
    // Where the drive takes the two spellings for one name, the same holds.
    const std::optional<BatchOutputs::Earlier> spelled =
        batch->writtenInAnyCase(output.folder->identityKey(), output.name);
    const std::optional<QString> listedAs =
        spelled && (spelled->device != source.identity().device || spelled->inode != source.identity().inode)
            ? output.folder->spellingOf(output.name)
            : std::nullopt;
    if (listedAs) {
        procedure.report(154, QStringLiteral("Did not convert \"%1\": its output \"%2\" is the file \"%3\" "
                                             "written in this run from \"%4\", since this drive does not tell "
                                             "upper from lower case, and would replace it.")
                                  .arg(sourcePath, output.path, PathInFolder(output.folder->path(), *listedAs),
                                       spelled->sourcePath));
        return ConversionOutcome::NotConverted;
    }
    return std::nullopt;
}

// The write of ChangeTagCase, after the source is read.
ConversionOutcome writeOutput(Procedure& procedure, TextSource& source, const QString& sourcePath, CaseMode mode,
                              Output& output, BatchOutputs* batch, const TagScope& scope, WriteOptions options) {
    // Left as it is, it still gets the backup asked for, as an unchanged file does.
    const auto notText = [&] {
        if (!options.backupSuffix.isEmpty())
            procedure.step(154, [&] { CopyAsBackup(*output.folder, output.name, output.path, options.backupSuffix); });
        return ConversionOutcome::NotText;
    };
    if (!source.format().text)
        return notText();
    if (const QString why = refusal(source.format(), sourcePath); !why.isEmpty()) {
        procedure.report(100, why);
        return ConversionOutcome::NotConverted;
    }
    // The run's record of its outputs may fail to be read or kept (a full temporary folder): then no file can be
    // written safely, and each is told so.
    std::optional<ConversionOutcome> refused;
    if (batch &&
        !procedure.step(154, [&] { refused = refusedAsWrittenBefore(procedure, source, sourcePath, output, batch); }))
        return ConversionOutcome::NotConverted;
    if (refused)
        return *refused;

    bool written = false;
    bool text = true;
    bool keptLetters = false;
    std::vector<NewFile::LeftBehind> leftBehind;
    options.leftBehind = &leftBehind;
    procedure.step(154, [&] {
        options.source = source.identity();
        options.reading = &source;
        // Another file of this run under the output's name would be lost before its own turn came.
        if (batch)
            options.mustStay = [batch](const FileIdentity& file) {
                return batch->isSourceOfRun(file.device, file.inode);
            };
        try {
            text = walkToTheEnd(
                source, sourcePath,
                [&](bool asciiOnly) {
                    return WriteTextFile(
                        *output.folder, output.name,
                        [&](TextSink& sink) { return convert(source, tagCaseOf(mode), scope, sink, asciiOnly); },
                        options);
                },
                &keptLetters);
            written = text;
        } catch (const ReadFailure& failure) {
            procedure.report(100, failure.description());
        } catch (const NotConverted& refused) {
            procedure.report(100, refused.why);
        }
    });
    for (const NewFile::LeftBehind& left : leftBehind)
        procedure.report(154,
                         QStringLiteral("\"%1\" is left with a temporary of Orvalune's, \"%2\", which could not be "
                                        "removed: %3")
                             .arg(sourcePath, left.path, left.reason));
    // Written, but not all that was asked: the user is told which file keeps letters of the other case.
    if (written && keptLetters)
        procedure.report(154, lettersKept(sourcePath));
    if (written && batch)
        procedure.step(154, [&] {
            batch->recordWritten(output.folder->identityKey(), output.name, sourcePath, source.identity());
        });
    if (!text)
        return notText();
    return written ? ConversionOutcome::Converted : ConversionOutcome::NotConverted;
}

// The folder at `path`: below a named folder reached from its handle, never through a link.
std::shared_ptr<OutputFolder> openFolder(const QString& path, const QString& named, const QString& whatFailed,
                                         BatchOutputs* batch) {
    if (batch)
        return batch->folder(path, named, whatFailed);
    BatchOutputs alone;
    return alone.folder(path, named, whatFailed);
}

QString couldNotRead(const QString& path) {
    return QStringLiteral("Could not read \"%1\"").arg(path);
}

// Opens the source, from its folder's handle below a named folder, and detects its format, as step 100; nothing
// when that failed, which is reported. `open` gives the open file.
template <class Open> std::optional<TextSource> readSource(Procedure& procedure, BatchOutputs* batch, Open&& open) {
    std::optional<TextSource> source;
    const QString codePage = batch ? batch->ansiCodePage() : Settings::codePage.defaultValue;
    procedure.step(100, [&] { source.emplace(ReadTextFile(open(), codePage)); });
    if (source && batch)
        batch->countRead(source->identity().size);
    return source;
}

std::shared_ptr<OutputFolder> openOutputFolder(const QString& path, const QString& outputPath, BatchOutputs* batch) {
    const QString whatFailed = QStringLiteral("Could not write \"%1\"").arg(outputPath);
    return openFolder(path, batch ? batch->namedFolders().output : QString(), whatFailed, batch);
}

} // namespace

ConversionOutcome ChangeTagCase(const QString& sourcePath, CaseMode mode, const QString& outputFolder,
                                ErrorReporter& reporter, BatchOutputs* batch, TagScope scope) {
    Procedure procedure(reporter, changeTagCaseLocation);

    // Without a readable source nothing is written, so an earlier output of that name stays as it was. A link
    // found as a file in a named tree is followed: it was one when the tree was walked.
    const QString named = batch ? batch->namedFolders().source : QString();
    std::optional<TextSource> source = readSource(procedure, batch, [&] {
        if (!PathBelow(FolderOf(sourcePath), named))
            return std::make_unique<SourceFile>(sourcePath);
        const auto folder = openFolder(FolderOf(sourcePath), named, couldNotRead(sourcePath), batch);
        return std::make_unique<SourceFile>(*folder, FileNameOf(sourcePath), sourcePath, true);
    });
    if (!source)
        return ConversionOutcome::NotConverted;

    Output output;
    procedure.step(150, [&] { output.name = OutputFileName(sourcePath); });
    procedure.step(152, [&] { output.path = outputFolder + Platform::separator + output.name; });
    if (!procedure.step(154, [&] { output.folder = openOutputFolder(outputFolder, output.path, batch); }))
        return ConversionOutcome::NotConverted;
    return writeOutput(procedure, *source, sourcePath, mode, output, batch, scope, {});
}

ConversionOutcome ChangeTagCaseInPlace(const QString& sourcePath, CaseMode mode, ErrorReporter& reporter,
                                       BatchOutputs* batch, TagScope scope, const QString& backupSuffix) {
    Procedure procedure(reporter, changeTagCaseLocation);

    // The folder is opened first and both the read and the write go through it, so that no path is resolved again
    // between them. A link is followed once, here, to the folder and name of the file it leads to.
    Output output;
    const QString named = batch ? batch->namedFolders().source : QString();
    std::optional<TextSource> source = readSource(procedure, batch, [&] {
        QString path = sourcePath;
        output.folder = openFolder(FolderOf(path), named, couldNotRead(path), batch);
        if (output.folder->entry(FileNameOf(path)).kind == FolderEntry::Kind::Link) {
            const QString resolved = CanonicalPath(sourcePath);
            path = resolved.isEmpty() ? sourcePath : resolved;
            output.folder = openFolder(FolderOf(path), QString(), couldNotRead(path), batch);
        }
        output.path = path;
        output.name = FileNameOf(path);
        return std::make_unique<SourceFile>(*output.folder, output.name, path, false);
    });
    if (!source)
        return ConversionOutcome::NotConverted;
    WriteOptions options;
    options.onlyInPlace = true;
    options.backupSuffix = backupSuffix;
    return writeOutput(procedure, *source, sourcePath, mode, output, batch, scope, options);
}

namespace {

// Compares what a conversion produces with the file it was read from: with the bytes the source holds already when
// it was read whole, so that most files are not opened twice.
class ComparingSink : public TextSink {
public:
    ComparingSink(const TextSource& source, const QString& path) : m_held(source.whole()) {
        if (!m_held)
            m_original.emplace(path);
    }
    void write(const std::uint8_t* data, std::size_t size) override {
        if (m_differs)
            return;
        const QByteArrayView bytes(data, qsizetype(size));
        if (m_held) {
            m_differs = m_held->size() - m_offset < bytes.size() || m_held->sliced(m_offset, bytes.size()) != bytes;
            m_offset += bytes.size();
            return;
        }
        m_buffer.resize(bytes.size());
        const std::size_t got = m_original->read(reinterpret_cast<std::uint8_t*>(m_buffer.data()), size);
        if (got != size || m_buffer != bytes)
            m_differs = true;
    }
    bool differs() {
        if (m_differs || m_held)
            return m_differs || m_offset != m_held->size();
        std::uint8_t more = 0;
        return m_original->read(&more, 1) != 0;
    }

private:
    std::optional<QByteArrayView> m_held;
    qsizetype m_offset = 0;
    std::optional<SourceFile> m_original;
    QByteArray m_buffer;
    bool m_differs = false;
};

// Runs `produce` over the whole source as ChangeTagCase would walk it. False for a file that is not text; throws
// Failure for one that is not converted.
template <class Produce> bool walkWhole(TextSource& source, const QString& sourcePath, Produce&& produce) {
    if (!source.format().text)
        return false;
    try {
        return walkToTheEnd(source, sourcePath, produce);
    } catch (const NotConverted& refused) {
        throw Failure(refused.why);
    }
}

} // namespace

bool ConversionChangesFile(const QString& sourcePath, CaseMode mode, const QString& ansiCodePage, TagScope scope,
                           bool* isText) {
    TextSource source = ReadTextFile(sourcePath, ansiCodePage);
    bool differs = false;
    const bool text = walkWhole(source, sourcePath, [&](bool asciiOnly) {
        ComparingSink sink(source, sourcePath);
        if (!convert(source, tagCaseOf(mode), scope, sink, asciiOnly))
            return false;
        differs = sink.differs();
        return true;
    });
    if (isText)
        *isText = text;
    return text && differs;
}

bool ConvertInto(const QString& sourcePath, CaseMode mode, const QString& ansiCodePage, TagScope scope, TextSink& sink,
                 const std::function<void(const TextFormat&)>& restart, TextFormat& format, TextSink* original) {
    TextSource source = ReadTextFile(sourcePath, ansiCodePage);
    source.keepCopy(original);
    const bool text = walkWhole(source, sourcePath, [&](bool asciiOnly) {
        restart(source.format());
        return convert(source, tagCaseOf(mode), scope, sink, asciiOnly);
    });
    // A later byte may have changed what the text was taken for.
    format = source.format();
    return text;
}
