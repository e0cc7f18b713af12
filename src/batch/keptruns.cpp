#include "batch/keptruns.h"

#include "common/failure.h"
#include "common/paths.h"
#include "files/outputfolder.h"
#include "files/sourcefile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QTimeZone>

#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

const QString manifestName = QStringLiteral("manifest");
// Written once a run was undone: what is left of it are originals whose converted files had changed.
const QString undoneName = QStringLiteral("undone");
const QString folderTimeFormat = QStringLiteral("yyyyMMdd-HHmmss-zzz");

fs::path nativePath(const QString& path) {
    return QFileInfo(path).filesystemAbsoluteFilePath();
}

Failure failureOf(const QString& what, const std::error_code& error) {
    return Failure(QStringLiteral("%1: %2.").arg(what, QString::fromLocal8Bit(error.message())));
}

// A copy that keeps the permission bits and the modification time.
void copyWithAttributes(const fs::path& from, const fs::path& to, std::error_code& error) {
    if (!fs::copy_file(from, to, error))
        return;
    fs::permissions(to, fs::status(from, error).permissions(), error);
    if (!error)
        fs::last_write_time(to, fs::last_write_time(from, error), error);
    if (error) {
        std::error_code ignored;
        fs::remove(to, ignored);
    }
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

struct Entry {
    QString path;
    QString keptName;
    bool linked = false;
    FileIdentity converted;
    QByteArray hash;

    QJsonObject toJson() const {
        return {{QStringLiteral("path"), path},
                {QStringLiteral("kept"), keptName},
                {QStringLiteral("linked"), linked},
                // Text: a JSON number holds no 64-bit value exactly.
                {QStringLiteral("device"), QString::number(converted.device)},
                {QStringLiteral("inode"), QString::number(converted.inode)},
                {QStringLiteral("size"), QString::number(converted.size)},
                {QStringLiteral("modified"), QString::number(converted.modified)},
                {QStringLiteral("sha256"), QString::fromLatin1(hash)}};
    }
    static std::optional<Entry> fromJson(const QJsonObject& json) {
        Entry entry;
        entry.path = json.value(QStringLiteral("path")).toString();
        entry.keptName = json.value(QStringLiteral("kept")).toString();
        entry.linked = json.value(QStringLiteral("linked")).toBool();
        entry.converted.device = json.value(QStringLiteral("device")).toString().toULongLong();
        entry.converted.inode = json.value(QStringLiteral("inode")).toString().toULongLong();
        entry.converted.size = json.value(QStringLiteral("size")).toString().toLongLong();
        entry.converted.modified = json.value(QStringLiteral("modified")).toString().toLongLong();
        entry.hash = json.value(QStringLiteral("sha256")).toString().toLatin1();
        if (entry.path.isEmpty() || entry.keptName.isEmpty() || entry.keptName.contains(QLatin1Char('/')))
            return std::nullopt;
        return entry;
    }
};

QList<Entry> readManifest(const QString& runFolder) {
    QList<Entry> entries;
    QFile manifest(runFolder + QLatin1Char('/') + manifestName);
    if (!manifest.open(QIODevice::ReadOnly))
        return entries;
    // A line cut off by an end in the middle of a run is skipped; the lines before it stand.
    for (const QByteArray& line : manifest.readAll().split('\n')) {
        const QJsonDocument json = QJsonDocument::fromJson(line);
        if (json.isObject())
            if (const std::optional<Entry> entry = Entry::fromJson(json.object()))
                entries.append(*entry);
    }
    return entries;
}

void writeManifest(const QString& runFolder, const QList<Entry>& entries) {
    QSaveFile manifest(runFolder + QLatin1Char('/') + manifestName);
    if (manifest.open(QIODevice::WriteOnly)) {
        for (const Entry& entry : entries)
            manifest.write(QJsonDocument(entry.toJson()).toJson(QJsonDocument::Compact) + '\n');
        if (manifest.commit())
            return;
    }
    throw Failure(QStringLiteral("Could not write \"%1\": %2.").arg(manifest.fileName(), manifest.errorString()));
}

// Puts the kept file back at its path, in one step: a link is renamed back, a copy is copied beside the path first.
void restore(const QString& runFolder, const Entry& entry) {
    const fs::path kept = nativePath(runFolder + QLatin1Char('/') + entry.keptName);
    const fs::path target = nativePath(entry.path);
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
    const QString beside = QStringLiteral("%1/.orvalune-%2.undo")
                               .arg(QFileInfo(entry.path).absolutePath())
                               .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
    const fs::path temporary = nativePath(beside);
    error.clear();
    copyWithAttributes(kept, temporary, error);
    if (!error)
        fs::rename(temporary, target, error);
    if (error) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        throw failureOf(QStringLiteral("Could not put back \"%1\"").arg(entry.path), error);
    }
    std::error_code ignored;
    fs::remove(kept, ignored);
}

} // namespace

KeptRuns::KeptRuns(QString folder) : m_folder(std::move(folder)) {}

std::optional<KeptRuns::Run::Kept> KeptRuns::Run::keep(const QString& path) {
    bool isLink = false;
    if (!linkedFileIdentity(path, &isLink) || isLink)
        return std::nullopt;
    Kept kept{path, QString::number(++m_next), false};
    const fs::path from = nativePath(path);
    const fs::path to = nativePath(m_folder + QLatin1Char('/') + kept.keptName);
    std::error_code error;
    if (linksForTests) {
        fs::create_hard_link(from, to, error);
        kept.linked = !error;
    }
    if (!kept.linked) {
        error.clear();
        copyWithAttributes(from, to, error);
        if (error)
            throw failureOf(QStringLiteral("Could not keep the original of \"%1\"").arg(path), error);
    }
    return kept;
}

void KeptRuns::Run::converted(const Kept& kept) {
    Entry entry;
    entry.path = kept.path;
    entry.keptName = kept.keptName;
    entry.linked = kept.linked;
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
    const QByteArray line = QJsonDocument(entry.toJson()).toJson(QJsonDocument::Compact) + '\n';
    const std::lock_guard lock(m_mutex);
    // Appended as each file is done, so that a run ended at any moment still has what it kept listed.
    QFile manifest(m_folder + QLatin1Char('/') + manifestName);
    if (!manifest.open(QIODevice::WriteOnly | QIODevice::Append) || manifest.write(line) != line.size() ||
        !manifest.flush())
        throw Failure(QStringLiteral("Could not write \"%1\": %2.").arg(manifest.fileName(), manifest.errorString()));
}

void KeptRuns::Run::notConverted(const Kept& kept) {
    std::error_code ignored;
    fs::remove(nativePath(m_folder + QLatin1Char('/') + kept.keptName), ignored);
}

std::shared_ptr<KeptRuns::Run> KeptRuns::beginRun() const {
    const QString stamp = QDateTime::currentDateTimeUtc().toString(folderTimeFormat);
    QString folder = m_folder + QLatin1Char('/') + stamp;
    for (int again = 2; QFileInfo::exists(folder); ++again)
        folder = QStringLiteral("%1/%2-%3").arg(m_folder, stamp).arg(again);
    if (!QDir().mkpath(folder))
        throw Failure(QStringLiteral("Could not make the folder \"%1\".").arg(folder));
    return std::shared_ptr<Run>(new Run(folder));
}

void KeptRuns::endRun(const Run& run) const {
    if (readManifest(run.folder()).isEmpty())
        QDir(run.folder()).removeRecursively();
    const QStringList runs = runFolders();
    for (qsizetype i = 0; i + runsKept < runs.size(); ++i)
        QDir(runs[i]).removeRecursively();
}

QStringList KeptRuns::runFolders() const {
    QStringList runs;
    const QDir folder(m_folder);
    for (const QString& name : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        if (QDateTime::fromString(name.left(folderTimeFormat.size()), folderTimeFormat).isValid())
            runs << folder.filePath(name);
    }
    return runs;
}

std::optional<KeptRuns::RunInfo> KeptRuns::lastRun() const {
    const QStringList runs = runFolders();
    for (auto run = runs.crbegin(); run != runs.crend(); ++run) {
        if (QFileInfo::exists(*run + QLatin1Char('/') + undoneName))
            continue;
        const qsizetype files = readManifest(*run).size();
        if (files == 0)
            continue;
        QDateTime began =
            QDateTime::fromString(QFileInfo(*run).fileName().left(folderTimeFormat.size()), folderTimeFormat);
        began.setTimeZone(QTimeZone::utc());
        return RunInfo{*run, began.toLocalTime(), int(files)};
    }
    return std::nullopt;
}

KeptRuns::Undone KeptRuns::undoLast() const {
    Undone undone;
    const std::optional<RunInfo> run = lastRun();
    if (!run)
        return undone;
    QList<Entry> left;
    for (const Entry& entry : readManifest(run->folder)) {
        // Only a file that is still exactly what the run wrote is put back; a file saved since stays the user's.
        // What changes between this look and the rename is not seen, as with any program's save over a file.
        bool isLink = false;
        const std::optional<FileIdentity> now = linkedFileIdentity(entry.path, &isLink);
        bool unchanged = now && !isLink && now->sameContentSince(entry.converted) && !entry.hash.isEmpty();
        if (unchanged) {
            try {
                unchanged = writtenFile(entry.path).hash == entry.hash;
            } catch (const Failure&) {
                unchanged = false;
            }
        }
        if (!unchanged) {
            undone.changedSince << entry.path;
            left << entry;
            continue;
        }
        try {
            restore(run->folder, entry);
            undone.restored << entry.path;
        } catch (const Failure& failure) {
            undone.failed.append({entry.path, failure.description()});
            left << entry;
        }
    }
    if (left.isEmpty()) {
        QDir(run->folder).removeRecursively();
        return undone;
    }
    try {
        writeManifest(run->folder, left);
        QFile marker(run->folder + QLatin1Char('/') + undoneName);
        if (!marker.open(QIODevice::WriteOnly))
            throw Failure(QStringLiteral("Could not write \"%1\": %2.").arg(marker.fileName(), marker.errorString()));
    } catch (const Failure& failure) {
        undone.failed.append({run->folder, failure.description()});
    }
    return undone;
}

qint64 KeptRuns::size() const {
    qint64 total = 0;
    std::error_code error;
    for (fs::recursive_directory_iterator file(nativePath(m_folder), error), end; !error && file != end;
         file.increment(error)) {
        std::error_code sizeError;
        if (!file->is_regular_file(sizeError))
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
    for (const QString& run : runFolders()) {
        if (!QDir(run).removeRecursively())
            throw Failure(QStringLiteral("Could not remove \"%1\".").arg(run));
    }
}
