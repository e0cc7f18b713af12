#pragma once

#include "common/failure.h"
#include "files/newfile.h"
#include "files/outputfolder.h"
#include "files/sourcefile.h"
#include "textwalk/detection.h"
#include "textwalk/piecesource.h"
#include "textwalk/tagwalk.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

// An open source file, read from its first byte on in pieces. Its encoding is what its first piece says; bytes read
// later that disprove it give the disproof with the read, which real files almost never do, so a file is read once.
class TextSource : public PieceSource {
public:
    TextSource(std::unique_ptr<SourceFile> file, FileIdentity identity, std::optional<std::uint64_t> digest,
               QByteArray start, bool startIsWhole, Detection detection, QString ansiCodePage);
    TextSource(TextSource&&) noexcept;
    ~TextSource() override;

    const TextFormat& format() const { return m_format; }
    // The code page its detection fell back to, and what its first piece was detected as before any later byte
    // disproved it: for reading an output as the next run would.
    const QString& ansiCodePage() const { return m_ansiCodePage; }
    const TextFormat& firstPieceFormat() const { return m_firstPieceFormat; }
    std::size_t sizeHint() const;

    // The next bytes, at most `capacity`; none at the end. Throws ReadFailure, also at the end when the file changed
    // while it was read. After a disproof the source has its new format(), and its walk starts again from rewind().
    SourceRead read(std::uint8_t* buffer, std::size_t capacity) override;
    std::size_t readUnchecked(std::uint8_t* buffer, std::size_t capacity) override;
    // SevenBit changes as it reads, so only read() checks it.
    LaterCheck laterCheck() const override { return m_check; }
    void disprove(Disproof disproof) override;
    // Back to the first byte, for a second walk. Throws ReadFailure.
    void rewind();
    // From now on every byte handed out is also written to `copy`, as it is read (on the reading thread of a walk
    // side by side): the source as the walk reads it, for a caller that shows it beside the conversion without
    // reading the file again.
    void keepCopy(TextSink* copy) { m_copy = copy; }

    // As the file was when it was opened.
    // As the file was opened, or as it is once read whole where only its times moved meanwhile.
    const FileIdentity& identity() const { return m_file ? m_file->identity() : m_identity; }
    // The hash of the file's bytes, once read to the end.
    std::optional<std::uint64_t> digest() const { return m_file ? m_file->digest() : m_digest; }
    // All its bytes, when the first piece held the whole file.
    std::optional<QByteArrayView> whole() const {
        return m_startIsWhole ? std::optional<QByteArrayView>(m_start) : std::nullopt;
    }

private:
    std::size_t kept(const std::uint8_t* bytes, std::size_t size);
    void restartCheck();

    std::unique_ptr<SourceFile> m_file;
    TextSink* m_copy = nullptr;
    FileIdentity m_identity;
    std::optional<std::uint64_t> m_digest; // of a file read whole at the start
    QByteArray m_start;                    // read while detecting the encoding, handed out first
    qsizetype m_startOffset = 0;
    bool m_startIsWhole = false;
    TextFormat m_format;
    TextFormat m_firstPieceFormat;
    LaterCheck m_check;
    TextFormat m_fallback;
    Utf8Validator m_afterStart; // the UTF-8 check's state after the first piece
    LaterBytesCheck m_later;
    QString m_ansiCodePage;
};

// Opens a source and detects its encoding from its first piece (detectFormat). Throws ReadFailure.
TextSource ReadTextFile(const QString& path, const QString& ansiCodePage);
// The same for a source opened already.
TextSource ReadTextFile(std::unique_ptr<SourceFile> file, const QString& ansiCodePage);

struct WriteOptions {
    // The content is on the disk before it takes the old file's place.
    bool durable = false;
    // The file the text was read from. When the target is that file, the write is durable and takes its place only
    // while it is still that file, unchanged (else ReadFailure).
    std::optional<FileIdentity> source;
    // When set, the source being read: its identity once read whole replaces `source` where the target is the
    // source (some drives move a file's times when it is read).
    const TextSource* reading = nullptr;
    // The target must be the source: anything else there is taken as another program's save (ReadFailure).
    bool onlyInPlace = false;
    // See NewFile::Replacement.
    QString backupSuffix;
    // A file that the target may be but must not be replaced: another file of the same run (Failure).
    std::function<bool(const FileIdentity&)> mustStay;
    // When set, gets every temporary of the write that stayed in the folder because it could not be removed, whether
    // the write succeeded or failed.
    std::vector<NewFile::LeftBehind>* leftBehind = nullptr;
};

// Writes what `produce` makes as the file `name` of `folder`. The content goes to a new file that takes the
// target's place in one step when complete, so the target is at every moment either the old file or the whole new
// one; a replaced file keeps its owner, group, permission bits, ACLs and extended attributes. An existing `name` that
// is a symbolic link is neither followed nor replaced: that is a failure. When `produce` gives false, what it wrote is
// dropped, nothing is written and the answer is false. Throws Failure (and whatever `produce` throws); no temporary
// file is left behind but one the system would not remove (WriteOptions::leftBehind).
bool WriteTextFile(OutputFolder& folder, const QString& name, const std::function<bool(TextSink&)>& produce,
                   const WriteOptions& options = {});

// Writes `name` + `suffix` beside the file `name` of `folder` (`path` for messages) as a copy of it as it is: the
// backup of a file that a run leaves alone. Throws Failure.
void CopyAsBackup(OutputFolder& folder, const QString& name, const QString& path, const QString& suffix);
// The same for a path; a link's backup goes beside the file it leads to, where converting it would have put it.
void CopyAsBackup(const QString& path, const QString& suffix);

// The same for a path: its folder is opened for this one write.
bool WriteTextFile(const QString& path, const std::function<bool(TextSink&)>& produce, bool durable);
