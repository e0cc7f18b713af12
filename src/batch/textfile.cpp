#include "batch/textfile.h"

#include "common/paths.h"
#include "files/newfile.h"
#include "files/outputfolder.h"
#include "files/sourcefile.h"
#include "textwalk/codepage.h"
#include "textwalk/utf8.h"

#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

namespace {

QString couldNotWrite(const QString& path) {
    return QStringLiteral("Could not write \"%1\"").arg(path);
}

} // namespace

TextSource::TextSource(std::unique_ptr<SourceFile> file, FileIdentity identity, std::optional<std::uint64_t> digest,
                       QByteArray start, bool startIsWhole, Detection detection, QString ansiCodePage)
    : m_file(std::move(file)), m_identity(identity), m_digest(digest), m_start(std::move(start)),
      m_startIsWhole(startIsWhole), m_format(std::move(detection.format)), m_firstPieceFormat(m_format),
      m_check(detection.check), m_fallback(std::move(detection.fallback)), m_ansiCodePage(std::move(ansiCodePage)) {
    // A file read whole has no later bytes to check.
    if (m_check == LaterCheck::Utf8 && !m_startIsWhole)
        m_afterStart.feed({reinterpret_cast<const std::uint8_t*>(m_start.constData()), std::size_t(m_start.size())});
    restartCheck();
}

TextSource::TextSource(TextSource&&) noexcept = default;
TextSource::~TextSource() = default;

std::size_t TextSource::sizeHint() const {
    return m_startIsWhole ? std::size_t(m_start.size()) : textPieceSize;
}

void TextSource::restartCheck() {
    m_later = LaterBytesCheck(m_check);
    m_later.continueFrom(m_afterStart);
}

SourceRead TextSource::read(std::uint8_t* buffer, std::size_t capacity) {
    const bool started = m_startOffset >= m_start.size();
    const std::size_t got = readUnchecked(buffer, capacity);
    if (!started || m_startIsWhole || !m_file)
        return {got};
    const Disproof disproof = m_later.feed({buffer, got});
    if (disproof != Disproof::None)
        disprove(disproof);
    return {got, disproof};
}

std::size_t TextSource::readUnchecked(std::uint8_t* buffer, std::size_t capacity) {
    if (m_startOffset < m_start.size()) {
        const std::size_t n = std::min(capacity, std::size_t(m_start.size() - m_startOffset));
        std::memcpy(buffer, m_start.constData() + m_startOffset, n);
        m_startOffset += qsizetype(n);
        return kept(buffer, n);
    }
    if (m_startIsWhole || !m_file)
        return 0;
    const std::size_t got = m_file->read(buffer, capacity);
    if (got == 0)
        m_file->checkUnchanged();
    return kept(buffer, got);
}

std::size_t TextSource::kept(const std::uint8_t* bytes, std::size_t size) {
    if (m_copy)
        m_copy->write(bytes, size);
    return size;
}

void TextSource::disprove(Disproof disproof) {
    switch (disproof) {
    case Disproof::None:
        return;
    case Disproof::ZeroByte:
        m_format.text = false;
        m_check = LaterCheck::None;
        break;
    case Disproof::NotUtf8:
        m_format = m_fallback;
        m_check = LaterCheck::ZeroByte;
        break;
    case Disproof::EightBit:
        // Neither ISO-2022-JP nor anything else: read otherwise, its escapes would change case.
        m_format.refused = iso2022JpWithEightBitBytes();
        m_check = LaterCheck::None;
        break;
    }
}

void TextSource::rewind() {
    m_startOffset = 0;
    restartCheck();
    if (m_file && !m_startIsWhole)
        m_file->seek(m_start.size());
}

TextSource ReadTextFile(const QString& path, const QString& ansiCodePage) {
    return ReadTextFile(std::make_unique<SourceFile>(path), ansiCodePage);
}

TextSource ReadTextFile(std::unique_ptr<SourceFile> file, const QString& ansiCodePage) {
    // Most pages are far smaller than a piece: a buffer of their own size (and one byte more, to see the end)
    // spares allocating and touching a whole piece per file.
    const qint64 size = file->identity().size;
    const qsizetype capacity =
        size >= 0 && size < qint64(textPieceSize) ? qsizetype(size) + 1 : qsizetype(textPieceSize);
    QByteArray start(capacity, Qt::Uninitialized);
    start.truncate(qsizetype(file->read(reinterpret_cast<std::uint8_t*>(start.data()), std::size_t(capacity))));
    bool startIsWhole = start.size() < capacity;

    Detection detection = detectFormat(start, startIsWhole, ansiCodePage);
    // All of it is read: from now on only a change since the open could spoil it.
    if (startIsWhole)
        file->checkUnchanged();
    const FileIdentity identity = file->identity();
    const std::optional<std::uint64_t> digest = file->digest();
    if (startIsWhole)
        file.reset();
    return TextSource(std::move(file), identity, digest, std::move(start), startIsWhole, std::move(detection),
                      ansiCodePage);
}

namespace {

class NewFileSink : public TextSink {
public:
    explicit NewFileSink(NewFile& file) : m_file(file) {}
    void write(const std::uint8_t* data, std::size_t size) override { m_file.write(data, size); }

private:
    NewFile& m_file;
};

// Keeps an output in memory while it stays small, so that it can be compared with the file it would replace; a
// larger one goes on into a temporary file after all.
class HeldOutput : public TextSink {
public:
    HeldOutput(std::size_t limit, std::function<TextSink&()> spill) : m_limit(limit), m_spill(std::move(spill)) {}

    void write(const std::uint8_t* data, std::size_t size) override {
        if (!m_spilled && m_bytes.size() + size > m_limit) {
            m_spilled = &m_spill();
            m_spilled->write(reinterpret_cast<const std::uint8_t*>(m_bytes.constData()), std::size_t(m_bytes.size()));
            m_bytes.clear();
        }
        if (m_spilled)
            m_spilled->write(data, size);
        else
            m_bytes.append(reinterpret_cast<const char*>(data), qsizetype(size));
    }

    bool spilled() const { return m_spilled != nullptr; }
    const QByteArray& bytes() const { return m_bytes; }

private:
    std::size_t m_limit;
    std::function<TextSink&()> m_spill;
    TextSink* m_spilled = nullptr;
    QByteArray m_bytes;
};

} // namespace

namespace {

// Refuses a target an output must not take the place of. Gives whether it is the source itself.
bool checkTarget(OutputFolder& folder, const QString& name, const QString& path, const FolderEntry& target,
                 const WriteOptions& options) {
    switch (target.kind) {
    case FolderEntry::Kind::Link:
        throw Failure(couldNotWrite(path) +
                      QStringLiteral(": it is a symbolic link, which is neither followed nor replaced."));
    case FolderEntry::Kind::Folder:
        throw Failure::fromErrno(EISDIR, couldNotWrite(path));
    case FolderEntry::Kind::Other:
        throw Failure(couldNotWrite(path) + QStringLiteral(": it is not an ordinary file."));
    case FolderEntry::Kind::File:
    case FolderEntry::Kind::Absent:
        break;
    }
    const bool replacing = target.kind == FolderEntry::Kind::File;
    // Converting in place replaces the only copy of the text, so that one waits until it is on the disk, and takes
    // the file's place only while it is still the one that was read.
    const bool inPlace = replacing && options.source && target.identity.sameFile(*options.source);
    if (replacing && !inPlace && options.mustStay && options.mustStay(target.identity))
        throw Failure(couldNotWrite(path) +
                      QStringLiteral(": it is another file of this run, which it would replace."));
    if (options.onlyInPlace && !inPlace)
        throw ReadFailure(QStringLiteral("\"%1\" changed while it was being converted; it was not written.").arg(path));
    // The rename would replace a read-only file as easily as any other; refuse it as a plain write would.
    if (replacing && !folder.mayWrite(name))
        throw Failure::fromErrno(folder.onReadOnlyFileSystem() ? EROFS : EACCES, couldNotWrite(path));
    return inPlace;
}

// Runs over their own earlier outputs are common. A small output that already holds exactly the new bytes is left
// as it is: no write, no rename, and none of the flush that ext4 starts when a rename replaces a file.
bool upToDate(OutputFolder& folder, const QString& name, const QString& path, const FolderEntry& target,
              const HeldOutput& held) {
    if (held.spilled() || held.bytes().size() != target.identity.size || !folder.holds(name, held.bytes()))
        return false;
    // Up to date, but the user should still learn that nothing could have been written there.
    if (folder.onReadOnlyFileSystem())
        throw Failure::fromErrno(EROFS, couldNotWrite(path));
    return true;
}

void takePlace(NewFile& file, const QString& name, bool inPlace, const WriteOptions& options) {
    file.copyAttributesOf(name);
    NewFile::Replacement how;
    if (inPlace)
        how.onlyIf = options.reading ? options.reading->identity() : *options.source;
    if (inPlace && options.reading)
        how.onlyIfBytes = options.reading->digest();
    how.backupSuffix = options.backupSuffix;
    file.replace(name, how);
}

} // namespace

bool WriteTextFile(OutputFolder& folder, const QString& name, const std::function<bool(TextSink&)>& produce,
                   const WriteOptions& options) {
    const QString path = PathInFolder(folder.path(), name);
    std::optional<NewFile> file;
    std::optional<NewFileSink> sink;
    const auto tellLeftBehind = qScopeGuard([&] {
        if (!file)
            return;
        file->abandon();
        if (options.leftBehind)
            options.leftBehind->insert(options.leftBehind->end(), file->leftBehind().begin(), file->leftBehind().end());
    });
    const auto openNewFile = [&]() -> TextSink& {
        file.emplace(folder, couldNotWrite(path));
        sink.emplace(*file);
        return *sink;
    };
    // A small output is held in memory before it is written, so that it can be compared with a file it would
    // replace; a larger one goes on into the new file.
    HeldOutput held(textPieceSize, openNewFile);
    const auto writeHeld = [&] {
        if (!held.spilled())
            openNewFile().write(reinterpret_cast<const std::uint8_t*>(held.bytes().constData()),
                                std::size_t(held.bytes().size()));
    };
    // Taking the old file's place alone keeps the target whole when the process is killed; only a power loss could
    // leave it without its content, so the wait for the disk is paid only where asked for.
    bool synced = false;
    const auto syncIf = [&](bool wanted) {
        if (wanted && !synced)
            file->syncToDisk();
        synced = synced || wanted;
    };

    // A new output is as private as its source; a replaced one takes the old file's attributes instead.
    const auto giveSourcePermissions = [&] {
        if (options.source)
            file->setPermissions(options.source->permissions);
    };
    if (!options.onlyInPlace && folder.namesAreNew()) {
        // Most outputs of a run into a fresh folder are new: the link is what looks at the name. It never follows
        // nor replaces anything there; a name it finds taken is looked at as below, the new file already complete.
        if (!produce(held))
            return false;
        writeHeld();
        syncIf(options.durable);
        giveSourcePermissions();
        if (file->tryCreate(name))
            return true;
        folder.foundNameTaken();
        const FolderEntry target = folder.entry(name);
        const bool inPlace = checkTarget(folder, name, path, target, options);
        if (target.kind == FolderEntry::Kind::Absent) {
            file->create(name); // removed again since the link
            return true;
        }
        if (upToDate(folder, name, path, target, held))
            return true;
        syncIf(inPlace);
        takePlace(*file, name, inPlace, options);
        return true;
    }

    const FolderEntry target = folder.entry(name);
    const bool inPlace = checkTarget(folder, name, path, target, options);
    const bool replacing = target.kind == FolderEntry::Kind::File;
    if (replacing && target.identity.size <= qint64(textPieceSize)) {
        if (!produce(held))
            return false;
        // A backup is asked for as the file was before the run, also when the run leaves the text as it is.
        if (options.backupSuffix.isEmpty() && upToDate(folder, name, path, target, held))
            return true;
        writeHeld();
    } else {
        if (!produce(openNewFile()))
            return false;
    }
    syncIf(options.durable || inPlace);
    if (!replacing) {
        giveSourcePermissions();
        file->create(name);
        return true;
    }
    takePlace(*file, name, inPlace, options);
    return true;
}

bool WriteTextFile(const QString& path, const std::function<bool(TextSink&)>& produce, bool durable) {
    OutputFolder folder(FolderOf(path), couldNotWrite(path));
    WriteOptions options;
    options.durable = durable;
    return WriteTextFile(folder, FileNameOf(path), produce, options);
}

void CopyAsBackup(OutputFolder& folder, const QString& name, const QString& path, const QString& suffix) {
    SourceFile original(folder, name, path, false);
    WriteTextFile(folder, name + suffix, [&](TextSink& sink) {
        std::vector<std::uint8_t> piece(textPieceSize);
        while (const std::size_t got = original.read(piece.data(), piece.size()))
            sink.write(piece.data(), got);
        original.checkUnchanged();
        return true;
    });
}

void CopyAsBackup(const QString& path, const QString& suffix) {
    const QString resolved = CanonicalPath(path);
    const QString file = resolved.isEmpty() ? path : resolved;
    OutputFolder folder(FolderOf(file), couldNotWrite(file + suffix));
    CopyAsBackup(folder, FileNameOf(file), file, suffix);
}
