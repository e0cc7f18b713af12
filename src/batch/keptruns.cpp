#include "batch/keptruns.h"

#include "common/failure.h"
#include "common/filenames.h"
#include "common/paths.h"
#include "files/newfile.h"
#include "files/outputfolder.h"
#include "files/sourcefile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

const QString manifestName = QStringLiteral("manifest");

Failure failureOf(const QString& what, const std::error_code& error) {
    return Failure(QStringLiteral("%1: %2.").arg(what, QString::fromLocal8Bit(error.message())));
}

// A copy of `from` named `name` in `folder`, with its permission bits and modification time, put in place in one
// step over whatever the name held. Throws Failure with the system's reason: a full disk says so.
void copyInto(const QString& from, const QString& folder, const QString& name, const QString& whatFailed) {
    SourceFile source(from);
    OutputFolder into(folder, whatFailed);
    NewFile copy(into, whatFailed);
    std::vector<std::uint8_t> piece(1 << 20);
    while (const std::size_t got = source.read(piece.data(), piece.size()))
        copy.write(piece.data(), got);
    copy.setPermissions(source.identity().permissions);
    if (!copy.tryCreate(name))
        copy.replace(name, {});
    // The umask took its bits from the new file's; the original's are kept whole.
    const fs::path to = FileSystemPath(folder + QLatin1Char('/') + name);
    std::error_code error;
    fs::permissions(to, fs::perms(source.identity().permissions), error);
    if (!error)
        fs::last_write_time(to, fs::last_write_time(FileSystemPath(from), error), error);
    if (error)
        throw failureOf(whatFailed, error);
}

// What a converted file is, and its hash, read through one handle: a file that changes meanwhile gets no hash, so
// that it never counts as unchanged.
struct Written {
    FileIdentity identity;
    QByteArray hash;
};

Written writtenFile(const QString& path) {
    SourceFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    std::vector<std::uint8_t> piece(1 << 20);
    while (const std::size_t got = file.read(piece.data(), piece.size()))
        hash.addData(QByteArrayView(piece.data(), qsizetype(got)));
    try {
        file.checkUnchanged();
    } catch (const ReadFailure&) {
        return {file.identity(), {}};
    }
    return {file.identity(), hash.result().toHex()};
}

// The manifest's lines: {"began"} first, then per file {"path", "kept"} before the conversion, and {"converted"}
// or {"dropped"} after it. A path is held as its bytes, percent-encoded, since JSON text holds no stray byte.
struct Entry {
    QString path;
    QString keptName;
    bool linked = false;
    bool recorded = false;  // the conversion's line was written
    bool restoring = false; // an undo was putting it back: it may have ended between the two steps
    FileIdentity converted;
    QByteArray hash;

    QJsonObject keptJson() const {
        return {{QStringLiteral("path"), QString::fromLatin1(nativeName(path).toPercentEncoding("/"))},
                {QStringLiteral("kept"), keptName},
                {QStringLiteral("linked"), linked}};
    }
    QJsonObject convertedJson() const {
        return {{QStringLiteral("converted"), keptName},
                // Text: a JSON number holds no 64-bit value exactly.
                {QStringLiteral("device"), QString::number(converted.device)},
                {QStringLiteral("inode"), QString::number(converted.inode)},
                {QStringLiteral("size"), QString::number(converted.size)},
                {QStringLiteral("modified"), QString::number(converted.modified)},
                {QStringLiteral("sha256"), QString::fromLatin1(hash)}};
    }
    void readConverted(const QJsonObject& json) {
        recorded = true;
        converted.device = json.value(QStringLiteral("device")).toString().toULongLong();
        converted.inode = json.value(QStringLiteral("inode")).toString().toULongLong();
        converted.size = json.value(QStringLiteral("size")).toString().toLongLong();
        converted.modified = json.value(QStringLiteral("modified")).toString().toLongLong();
        hash = json.value(QStringLiteral("sha256")).toString().toLatin1();
    }
};

QJsonObject restoringJson(const QString& keptName) {
    return {{QStringLiteral("restoring"), keptName}};
}

QByteArray lineOf(const QJsonObject& json) {
    return QJsonDocument(json).toJson(QJsonDocument::Compact) + '\n';
}

struct Manifest {
    QDateTime began;
    QList<Entry> entries; // those still kept, in the order they were kept
};

// A run without a manifest keeps nothing; one whose manifest cannot be read keeps what it keeps all the same: it
// throws Failure then, and nothing about the run may be decided.
Manifest readManifest(const QString& runFolder) {
    Manifest manifest;
    QFile file(runFolder + QLatin1Char('/') + manifestName);
    const auto unreadable = [&] {
        return Failure(QStringLiteral("Could not read \"%1\": %2.").arg(file.fileName(), file.errorString()));
    };
    if (!file.open(QIODevice::ReadOnly)) {
        std::error_code ignored;
        if (fs::symlink_status(FileSystemPath(file.fileName()), ignored).type() == fs::file_type::not_found)
            return manifest;
        throw unreadable();
    }
    const QByteArray text = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw unreadable();
    const auto named = [&](const QString& keptName) -> Entry* {
        for (Entry& entry : manifest.entries)
            if (entry.keptName == keptName)
                return &entry;
        return nullptr;
    };
    // A line cut off by an end in the middle of a run is skipped; the lines before it stand.
    for (const QByteArray& line : text.split('\n')) {
        const QJsonObject json = QJsonDocument::fromJson(line).object();
        if (json.contains(QStringLiteral("began"))) {
            manifest.began = QDateTime::fromString(json.value(QStringLiteral("began")).toString(), Qt::ISODateWithMs);
        } else if (json.contains(QStringLiteral("kept"))) {
            Entry entry;
            entry.path =
                textName(QByteArray::fromPercentEncoding(json.value(QStringLiteral("path")).toString().toLatin1()));
            entry.keptName = json.value(QStringLiteral("kept")).toString();
            entry.linked = json.value(QStringLiteral("linked")).toBool();
            if (Entry* known = named(entry.keptName))
                known->linked = entry.linked; // the link was made after the line
            else if (!entry.path.isEmpty() && !entry.keptName.isEmpty() && !entry.keptName.contains(QLatin1Char('/')) &&
                     entry.keptName != manifestName)
                manifest.entries.append(entry);
        } else if (Entry* entry = named(json.value(QStringLiteral("converted")).toString())) {
            entry->readConverted(json);
        } else if (Entry* restoring = named(json.value(QStringLiteral("restoring")).toString())) {
            restoring->restoring = true;
        } else if (const QString dropped = json.value(QStringLiteral("dropped")).toString(); !dropped.isEmpty()) {
            manifest.entries.removeIf([&](const Entry& entry) { return entry.keptName == dropped; });
        }
    }
    return manifest;
}

QByteArray beganLine(const QDateTime& began) {
    return lineOf({{QStringLiteral("began"), began.toUTC().toString(Qt::ISODateWithMs)}});
}

void appendLine(const QString& runFolder, const QByteArray& line) {
    QFile manifest(runFolder + QLatin1Char('/') + manifestName);
    if (!manifest.open(QIODevice::WriteOnly | QIODevice::Append) || manifest.write(line) != line.size() ||
        !manifest.flush())
        throw Failure(QStringLiteral("Could not write \"%1\": %2.").arg(manifest.fileName(), manifest.errorString()));
}

void writeManifest(const QString& runFolder, const Manifest& kept) {
    QSaveFile manifest(runFolder + QLatin1Char('/') + manifestName);
    if (manifest.open(QIODevice::WriteOnly)) {
        manifest.write(beganLine(kept.began));
        for (const Entry& entry : kept.entries) {
            manifest.write(lineOf(entry.keptJson()));
            if (entry.recorded)
                manifest.write(lineOf(entry.convertedJson()));
            if (entry.restoring)
                manifest.write(lineOf(restoringJson(entry.keptName)));
        }
        if (manifest.commit())
            return;
    }
    throw Failure(QStringLiteral("Could not write \"%1\": %2.").arg(manifest.fileName(), manifest.errorString()));
}

// A run that keeps nothing any more leaves nothing; a file in its folder that no line names is not ours to remove,
// and the folder then stays.
void removeEmptyRun(const QString& runFolder) {
    std::error_code ignored;
    fs::remove(FileSystemPath(runFolder + QLatin1Char('/') + manifestName), ignored);
    fs::remove(FileSystemPath(runFolder), ignored);
}

// Puts the kept file back at its path, in one step: a link is renamed back, a copy is copied beside the path first.
void restore(const fs::path& kept, const Entry& entry) {
    const fs::path target = FileSystemPath(entry.path);
    std::error_code error;
    if (entry.linked) {
        fs::rename(kept, target, error);
        if (!error) {
            // A rename between two links of one file does nothing, and leaves both.
            std::error_code ignored;
            fs::remove(kept, ignored);
            return;
        }
    }
    copyInto(TextPath(kept), TextPath(target.parent_path()), TextPath(target.filename()),
             QStringLiteral("Could not put back \"%1\" from \"%2\"").arg(entry.path, TextPath(kept)));
    std::error_code ignored;
    fs::remove(kept, ignored);
}

// Whether an undo that ended while putting back `entry` got so far that the file is its original again: the kept
// link was renamed into place, or the kept copy was copied there and only its removal is left.
bool finishedRestoring(const QString& keptPath, const Entry& entry) {
    std::error_code ignored;
    // Either way the kept file goes only once the file is back.
    if (!fs::exists(fs::symlink_status(FileSystemPath(keptPath), ignored)))
        return fs::is_regular_file(fs::symlink_status(FileSystemPath(entry.path), ignored));
    try {
        const Written original = writtenFile(keptPath);
        if (original.hash.isEmpty() || writtenFile(entry.path).hash != original.hash)
            return false;
    } catch (const Failure&) {
        return false;
    }
    fs::remove(FileSystemPath(keptPath), ignored);
    return true;
}

} // namespace

KeptRuns::KeptRuns(QString folder) : m_folder(std::move(folder)) {}

std::optional<KeptRuns::Run::Kept> KeptRuns::Run::keep(const QString& path) {
    bool isLink = false;
    if (!linkedFileIdentity(path, &isLink) || isLink)
        return std::nullopt;
    std::error_code error;
    // Absolute, so that an undo from another working folder finds it.
    const fs::path from = fs::absolute(FileSystemPath(path), error);
    if (error)
        throw failureOf(QStringLiteral("Could not keep the original of \"%1\"").arg(path), error);
    Entry entry;
    entry.path = TextPath(from);
    entry.keptName = QString::number(++m_next);
    const fs::path to = FileSystemPath(m_folder + QLatin1Char('/') + entry.keptName);
    const auto append = [this](const QJsonObject& line) {
        const std::lock_guard lock(m_mutex);
        appendLine(m_folder, lineOf(line));
    };
    // Listed before it is made: an end at any moment leaves no kept file that the manifest does not name.
    append(entry.keptJson());
    if (linksForTests) {
        fs::create_hard_link(from, to, error);
        entry.linked = !error;
    }
    if (entry.linked) {
        try {
            append(entry.keptJson());
        } catch (const Failure&) {
            // Put back by copying then, which is as right.
        }
    } else {
        try {
            copyInto(entry.path, m_folder, entry.keptName,
                     QStringLiteral("Could not keep the original of \"%1\"").arg(path));
        } catch (const Failure&) {
            try {
                append({{QStringLiteral("dropped"), entry.keptName}});
            } catch (const Failure&) {
                // Undo then names the kept file as gone, and goes on.
            }
            throw;
        }
    }
    return Kept{entry.path, entry.keptName, entry.linked};
}

void KeptRuns::Run::converted(const Kept& kept) {
    Entry entry;
    entry.keptName = kept.keptName;
    try {
        const Written written = writtenFile(kept.path);
        // A conversion that changes nothing leaves the file where it was: nothing was replaced.
        const std::optional<FileIdentity> original =
            kept.linked ? linkedFileIdentity(m_folder + QLatin1Char('/') + kept.keptName) : std::nullopt;
        if (original && original->sameFile(written.identity)) {
            notConverted(kept);
            return;
        }
        entry.converted = written.identity;
        entry.hash = written.hash;
    } catch (const Failure&) {
        // Unreadable now, so it can never count as unchanged; the original stays kept all the same.
    }
    const std::lock_guard lock(m_mutex);
    appendLine(m_folder, lineOf(entry.convertedJson()));
}

void KeptRuns::Run::notConverted(const Kept& kept) {
    const std::lock_guard lock(m_mutex);
    try {
        appendLine(m_folder, lineOf({{QStringLiteral("dropped"), kept.keptName}}));
    } catch (const Failure&) {
        return; // still listed, so it stays: undo tells of it instead of losing it
    }
    std::error_code ignored;
    fs::remove(FileSystemPath(m_folder + QLatin1Char('/') + kept.keptName), ignored);
}

std::shared_ptr<KeptRuns::Run> KeptRuns::beginRun() const {
    std::error_code error;
    fs::create_directories(FileSystemPath(m_folder), error);
    if (error)
        throw failureOf(QStringLiteral("Could not make the folder \"%1\"").arg(m_folder), error);
    const QStringList runs = runFolders();
    qint64 number = runs.isEmpty() ? 0 : QFileInfo(runs.last()).fileName().toLongLong();
    QString folder;
    // Another window may take the same number at the same moment: the one that makes the folder has it.
    do {
        folder = m_folder + QLatin1Char('/') + QString::number(++number);
        error.clear();
    } while (!fs::create_directory(FileSystemPath(folder), error) && !error);
    if (error)
        throw failureOf(QStringLiteral("Could not make the folder \"%1\"").arg(folder), error);
    auto run = std::shared_ptr<Run>(new Run(folder));
    appendLine(folder, beganLine(QDateTime::currentDateTimeUtc()));
    return run;
}

void KeptRuns::endRun(const Run& run) const {
    try {
        if (readManifest(run.folder()).entries.isEmpty())
            removeEmptyRun(run.folder());
    } catch (const Failure&) {
        // Unread, it may keep originals: it stays.
    }
    const QStringList runs = runFolders();
    for (qsizetype i = 0; i + runsKept < runs.size(); ++i) {
        try {
            removeRun(runs[i]);
        } catch (const Failure&) {
            // Tried again after the next run.
        }
    }
}

// The runs by number, oldest first; a link among them is listed so that it can be removed, never followed.
QStringList KeptRuns::runFolders() const {
    QList<std::pair<qint64, QString>> numbered;
    std::error_code error;
    fs::directory_iterator entry(FileSystemPath(m_folder), error);
    // No folder yet, no run; a folder that cannot be read leaves every question about its runs open.
    if (error == std::errc::no_such_file_or_directory)
        return {};
    for (const fs::directory_iterator end; !error && entry != end; entry.increment(error)) {
        const QString name = TextPath(entry->path().filename());
        bool isNumber = false;
        const qint64 number = name.toLongLong(&isNumber);
        std::error_code typeError;
        // A link is listed so that it can be removed, never followed.
        if (isNumber && number > 0 && name == QString::number(number) &&
            (entry->is_directory(typeError) || entry->is_symlink(typeError)))
            numbered.append({number, m_folder + QLatin1Char('/') + name});
    }
    if (error)
        throw failureOf(QStringLiteral("Could not read the folder \"%1\"").arg(m_folder), error);
    std::sort(numbered.begin(), numbered.end());
    QStringList runs;
    for (const auto& [number, run] : numbered)
        runs << run;
    return runs;
}

void KeptRuns::removeRun(const QString& run) {
    std::error_code error;
    // The manifest first: a run cleared in part is never offered to Undo with originals missing.
    if (!fs::is_symlink(FileSystemPath(run), error))
        fs::remove(FileSystemPath(run + QLatin1Char('/') + manifestName), error);
    if (error)
        throw failureOf(QStringLiteral("Could not remove \"%1\"").arg(run), error);
    if (stepForTests)
        stepForTests();
    fs::remove_all(FileSystemPath(run), error); // removes a link itself, and follows none inside
    if (error)
        throw failureOf(QStringLiteral("Could not remove \"%1\"").arg(run), error);
}

std::optional<KeptRuns::RunInfo> KeptRuns::lastRun() const {
    const QStringList runs = runFolders();
    for (auto run = runs.crbegin(); run != runs.crend(); ++run) {
        if (QFileInfo(*run).isSymLink())
            continue;
        const Manifest manifest = readManifest(*run);
        if (manifest.entries.isEmpty())
            continue;
        return RunInfo{*run, manifest.began.toLocalTime(), int(manifest.entries.size())};
    }
    return std::nullopt;
}

KeptRuns::Undone KeptRuns::undoLast() const {
    Undone undone;
    const std::optional<RunInfo> run = lastRun();
    if (!run)
        return undone;
    Manifest manifest = readManifest(run->folder);
    QList<Entry> left;
    // Each file is marked before it is put back and dropped after, so that an undo ended at any moment leaves a
    // manifest the next one can go on from.
    const auto mark = [&](const QJsonObject& line) {
        appendLine(run->folder, lineOf(line));
        if (stepForTests)
            stepForTests();
    };
    for (const Entry& entry : std::as_const(manifest.entries)) {
        const QString keptPath = run->folder + QLatin1Char('/') + entry.keptName;
        const fs::path kept = FileSystemPath(keptPath);
        std::error_code error;
        if (entry.restoring && finishedRestoring(keptPath, entry)) {
            undone.restored << entry.path;
            continue;
        }
        const fs::file_status keptStatus = fs::symlink_status(kept, error);
        if (error && error != std::errc::no_such_file_or_directory) {
            // Not known to be gone: it stays listed, for the next Undo.
            undone.failed.append(
                {entry.path, failureOf(QStringLiteral("Could not look at \"%1\"").arg(keptPath), error).description()});
            left << entry;
            continue;
        }
        if (!fs::exists(keptStatus)) {
            // Nothing is left to put back or to keep: the line goes.
            undone.failed.append({entry.path, QStringLiteral("its original, kept as \"%1\", is gone").arg(keptPath)});
            continue;
        }
        if (!entry.recorded) {
            // The run ended before this conversion was done or recorded: whether the file is the run's is unknown.
            undone.failed.append(
                {entry.path,
                 QStringLiteral("the run ended before its conversion was recorded; its original is kept as \"%1\"")
                     .arg(keptPath)});
            left << entry;
            continue;
        }
        // Only a file that is still exactly what the run wrote is put back; a file saved since stays the user's.
        // What changes between this look and the rename is not seen, as with any program's save over a file.
        bool isLink = false;
        const std::optional<FileIdentity> now = linkedFileIdentity(entry.path, &isLink);
        // The bytes decide, not the serial and times: network and cloud drives move times when a file is read, and
        // some give a file another serial from one look to the next. A file holding exactly what the run wrote is
        // the run's, whatever its serial.
        bool unchanged = now && !isLink && now->size == entry.converted.size && !entry.hash.isEmpty();
        if (unchanged) {
            try {
                unchanged = writtenFile(entry.path).hash == entry.hash;
            } catch (const Failure&) {
                unchanged = false;
            }
        }
        if (!unchanged) {
            undone.changedSince.append({entry.path, keptPath});
            left << entry;
            continue;
        }
        try {
            mark(restoringJson(entry.keptName));
            restore(kept, entry);
            if (stepForTests)
                stepForTests();
            undone.restored << entry.path;
        } catch (const Failure& failure) {
            undone.failed.append({entry.path, failure.description()});
            left << entry;
            continue;
        }
        try {
            mark({{QStringLiteral("dropped"), entry.keptName}});
        } catch (const Failure&) {
            // The manifest is written whole below.
        }
    }
    if (left.isEmpty()) {
        removeEmptyRun(run->folder);
        return undone;
    }
    try {
        manifest.entries = left;
        writeManifest(run->folder, manifest);
    } catch (const Failure& failure) {
        undone.failed.append({run->folder, failure.description()});
    }
    return undone;
}

qint64 KeptRuns::size() const {
    qint64 total = 0;
    std::error_code error;
    for (fs::recursive_directory_iterator file(FileSystemPath(m_folder), error), end; !error && file != end;
         file.increment(error)) {
        std::error_code sizeError;
        if (!file->is_regular_file(sizeError) || file->is_symlink(sizeError))
            continue;
        const std::uintmax_t size = file->file_size(sizeError);
        if (!sizeError)
            total += qint64(size);
    }
    return total;
}

int KeptRuns::count() const {
    return int(runFolders().size());
}

void KeptRuns::clear() const {
    for (const QString& run : runFolders())
        removeRun(run);
}
