#pragma once

#include "batch/runrecords.h"
#include "common/errorreport.h"
#include "files/identity.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class ErrorReporter;
class SettingsStore;
class SpareHandles;
struct TextFormat;
class TextSink;

enum class CaseMode { None, Upper, Lower };

// The code page of text that is neither UTF-8 nor UTF-16 and declares nothing: the "Code Page" setting when it names
// a single-byte code page or a multi-byte encoding Orvalune walks, otherwise the default.
QString ansiCodePage(const SettingsStore& settings);

// What to tell once, before a run, when the "Code Page" setting is not used; "" when it is.
QString codePageSettingRefusal(const SettingsStore& settings);

class KeptNames;

// What of a tag changes case: all of it, or only the names of tags and attributes, less the names to keep.
class TagScope {
public:
    enum Kind { WholeTag, NamesOnly };
    // A kind alone keeps no name.
    TagScope(Kind kind = WholeTag, std::shared_ptr<const KeptNames> keep = {})
        : m_kind(kind), m_keep(std::move(keep)) {}

    Kind kind() const { return m_kind; }
    // The names that names only leaves as they are; null for the whole tag, or when there are none.
    const KeptNames* keep() const { return m_kind == NamesOnly ? m_keep.get() : nullptr; }
    friend bool operator==(const TagScope& scope, Kind kind) { return scope.m_kind == kind; }

private:
    Kind m_kind;
    std::shared_ptr<const KeptNames> m_keep;
};

class OutputFolder;

// The folders the user named above one file's source and output, as a tree walk found the file: below them no
// folder is reached through a symbolic link, so that a folder swapped for a link during a run leads nowhere else.
// Empty: the whole path was named.
struct NamedFolders {
    QString source;
    QString output;
};

// What one batch run shares between its files: the code page of text that is neither UTF-8 nor UTF-16, the output
// folders opened so far, and the outputs written so far, so that a later file of the same name cannot replace what
// this run has just written.
class BatchOutputs {
public:
    // Pass ansiCodePage(settings) to honour the "Code Page" setting.
    explicit BatchOutputs(QString ansiCodePage = defaultCodePage());
    ~BatchOutputs();

    const QString& ansiCodePage() const { return m_ansiCodePage; }

    // The folder at `path`, opened once for the run. Throws Failure: `whatFailed`, then the system's reason.
    std::shared_ptr<OutputFolder> outputFolder(const QString& path, const QString& whatFailed);
    // The same for a folder at or below the named folder `named` (none: "" or a folder not above it): reached from
    // the named folder's handle, never through a link.
    std::shared_ptr<OutputFolder> folder(const QString& path, const QString& named, const QString& whatFailed);

    // The named folders of a run, by path, opened once before its first file and shared by its threads; a named
    // folder not among them is opened when first asked for.
    using OpenNamedFolders = QHash<QString, std::shared_ptr<OutputFolder>>;
    void shareNamedFolders(std::shared_ptr<const OpenNamedFolders> open) { m_named = std::move(open); }
    // The named folders above the next file's source and output.
    void setNamedFolders(NamedFolders named) { m_current = std::move(named); }
    const NamedFolders& namedFolders() const { return m_current; }

    // How many folders are kept open for later files; descriptors are counted per process.
    void limitOpenFolders(std::size_t count) { m_folderLimit = std::max<std::size_t>(count, 1); }

    // Every source of the run: an output never replaces one of them but its own source.
    void shareSourcesOfRun(std::shared_ptr<const SourceIdentities> files) { m_sources = std::move(files); }
    bool isSourceOfRun(std::uint64_t device, std::uint64_t inode) const {
        return m_sources && m_sources->contains(device, inode);
    }

    // The outputs of the run so far, when its threads share them; otherwise this object keeps its own.
    void shareWrittenOutputs(std::shared_ptr<WrittenOutputs> written) { m_written = std::move(written); }
    // The source whose output went to `outputKey` earlier in this run, and that source's identity.
    using Earlier = WrittenOutputs::Earlier;
    std::optional<Earlier> writtenTo(const QString& outputKey) const { return m_written->find(outputKey); }
    void recordWritten(const QString& folderIdentityKey, const QString& name, const QString& sourcePath,
                       const FileIdentity& source);

    // Equal for two outputs exactly when they are one file: the folder by its identity, then the name.
    static QString outputKey(const QString& folderIdentityKey, const QString& name);
    // Equal for two outputs whose names differ only in case.
    static QString foldedOutputKey(const QString& folderIdentityKey, const QString& name);
    // The source of an output written earlier in this run under `name` in any case; whether the folder took it for
    // another spelling, its listing tells.
    std::optional<Earlier> writtenInAnyCase(const QString& folderIdentityKey, const QString& name) const;

    // The size of the sources opened since the last call, for a progress display that would otherwise ask the file
    // system again.
    qint64 takeBytesRead() { return std::exchange(m_bytesRead, 0); }
    void countRead(qint64 bytes) { m_bytesRead += bytes; }

private:
    static QString defaultCodePage();

    QString m_ansiCodePage;
    QHash<QString, std::shared_ptr<OutputFolder>> m_folders; // by the path they were asked for
    std::size_t m_folderLimit = 16;
    std::shared_ptr<const OpenNamedFolders> m_named;
    NamedFolders m_current;
    std::unique_ptr<SpareHandles> m_spare;
    std::shared_ptr<WrittenOutputs> m_written;
    std::shared_ptr<const SourceIdentities> m_sources;
    qint64 m_bytesRead = 0;
};

// The output's file name: the source's own, also with several dots, a leading or a trailing dot, or none at all.
QString OutputFileName(const QString& sourcePath);

inline const QString changeTagCaseLocation =
    reportLocation(QStringLiteral("ChangeCase"), QStringLiteral("ChangeTagCase"));

// What became of one source file. NotConverted: a failure was reported and nothing was written. NotText: the file is
// not text (a binary file) and was left alone; that is no failure.
enum class ConversionOutcome { Converted, NotConverted, NotText };

// Converts one source file into the output folder; reports its own failures and always returns. Without `batch` text
// that is neither UTF-8 nor UTF-16 is read in the default code page. An output that is a symbolic link is reported
// and left alone; a source that changes while it is read is reported and nothing is written.
ConversionOutcome ChangeTagCase(const QString& sourcePath, CaseMode mode, const QString& outputFolder,
                                ErrorReporter& reporter, BatchOutputs* batch = nullptr,
                                TagScope scope = TagScope::WholeTag);

// Converts the file at `sourcePath` where it is; through a symbolic link, the file it points to. The new text takes
// the file's place only while the file there is still the one that was read, unchanged; with `backupSuffix` the old
// file stays under its name followed by that suffix. Reports and returns as ChangeTagCase.
ConversionOutcome ChangeTagCaseInPlace(const QString& sourcePath, CaseMode mode, ErrorReporter& reporter,
                                       BatchOutputs* batch = nullptr, TagScope scope = TagScope::WholeTag,
                                       const QString& backupSuffix = {});

// Writes the bytes ChangeTagCase would write for the source into `sink`, and with `original` the source's bytes as they
// are read. `restart` comes before each walk with the format the walk reads: a later byte can send the walk back to
// the start, and what the walk before wrote is to be dropped then. False for a file that is not text; `format` is the
// one the text was converted in. Throws Failure.
bool ConvertInto(const QString& sourcePath, CaseMode mode, const QString& ansiCodePage, TagScope scope, TextSink& sink,
                 const std::function<void(const TextFormat& format)>& restart, TextFormat& format,
                 TextSink* original = nullptr);

// Whether ChangeTagCase would give other bytes than the source holds; nothing is written. `isText`, when given, tells
// whether the source is text at all. Throws Failure.
bool ConversionChangesFile(const QString& sourcePath, CaseMode mode, const QString& ansiCodePage,
                           TagScope scope = TagScope::WholeTag, bool* isText = nullptr);
