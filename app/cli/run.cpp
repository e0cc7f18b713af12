#include "run.h"

#include "batch/changedlines.h"
#include "batch/textfile.h"
#include "common/failure.h"
#include "common/filenames.h"
#include "common/paths.h"
#include "common/platform.h"
#include "common/product.h"
#include "files/outputfolder.h"
#include "files/temporaries.h"
#include "plan.h"
#include "shownnames.h"
#include "streams.h"
#include "textdiff.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <optional>

#include <unistd.h>

namespace {

const QString& programName = Product::commandLineName;

// A message is one line, and shows no control character as it is, whatever the text it quotes holds; a byte of a
// name that is not UTF-8 is shown as its octal escape.
QString oneLine(const QString& text) {
    const QByteArray bytes = nativeName(text);
    QString line;
    for (qsizetype at = 0; at < bytes.size();) {
        const NameUnit unit = nameUnitAt(bytes, at);
        const int escaped = escapedByte(unit.character);
        if (unit.character < 0x20 || unit.character == 0x7F || escaped >= 0)
            line += QStringLiteral("\\%1").arg(escaped >= 0 ? escaped : int(unit.character), 3, 8, QLatin1Char('0'));
        else
            line += QChar::fromUcs4(unit.character);
        at += unit.length;
    }
    return line;
}

} // namespace

void Messages::tell(const QString& path, const QString& reason, bool problem) {
    printError(programName + QStringLiteral(": ") + shownName(path) + QStringLiteral(": ") + oneLine(reason) + u'\n');
    if (problem)
        ++m_problems;
}

void Messages::detail(const QString& path, const QString& text) {
    if (m_verbose)
        tell(path, text, false);
}

void Messages::tellFailure(const QString& description, const QList<std::pair<QString, QString>>& names,
                           const QString& step, bool problem) {
    QString said = description;
    if (said.endsWith(u'.'))
        said.chop(1);
    QString path = names.value(0).second;
    QString reason = said;
    for (const auto& [spelled, shown] : names) {
        const QString quoted = u'"' + spelled + u'"';
        const qsizetype at = said.indexOf(quoted);
        if (at < 0)
            continue;
        const QString before = said.left(at);
        const QString after = said.mid(at + quoted.size());
        const qsizetype colon = after.indexOf(QStringLiteral(": "));
        if (before.startsWith(QStringLiteral("Could not ")) || before.startsWith(QStringLiteral("Cannot ")))
            reason = colon < 0 ? after.trimmed() : after.mid(colon + 2);
        else if (before == QStringLiteral("Did not convert "))
            reason = QStringLiteral("not converted") + after;
        else if (before.isEmpty())
            reason = after.startsWith(QStringLiteral(" is ")) ? after.mid(4) : after.trimmed();
        else
            continue;
        path = shown;
        break;
    }
    tell(path, step.isEmpty() ? reason : reason + QStringLiteral(" (") + step + u')', problem);
}

namespace {

class ProgressLine {
public:
    explicit ProgressLine(bool shown) : m_shown(shown) { m_clock.start(); }

    void show(std::size_t done, std::size_t total, qint64 bytes, const QString& current) {
        // Ten times a second is as often as anyone can read it.
        if (!m_shown || (m_onScreen && m_clock.elapsed() - m_drawnAt < 100))
            return;
        m_drawnAt = m_clock.elapsed();
        const double seconds = std::max<qint64>(m_clock.elapsed(), 1) / 1000.0;
        const QString line = QStringLiteral("\r\033[K%1/%2 files, %3 MB/s, %4")
                                 .arg(done)
                                 .arg(total)
                                 .arg(double(bytes) / 1e6 / seconds, 0, 'f', 1)
                                 .arg(shownName(FileNameOf(current)));
        printError(line);
        m_onScreen = true;
    }
    void clear() {
        if (m_onScreen) {
            printError(QStringLiteral("\r\033[K"));
            m_onScreen = false;
        }
    }

private:
    bool m_shown;
    bool m_onScreen = false;
    qint64 m_drawnAt = 0;
    QElapsedTimer m_clock;
};

BatchResult failed(const Failure& failure) {
    BatchResult result;
    result.outcome = ConversionOutcome::NotConverted;
    result.reports.push_back({failure.description(), changeTagCaseLocation, 100});
    return result;
}

// Holds a diff in memory while it is small; a larger one goes on into a file without a name.
class DiffSpool {
public:
    void add(const QByteArray& part) {
        if (!m_file && m_bytes.size() + part.size() > qsizetype(textPieceSize)) {
            const int fd = openNamelessFile(QDir::tempPath(), QStringLiteral("could not keep the diff"));
            m_file = std::make_shared<QFile>();
            // Written through its descriptor, whose failures carry the system's reason; read back through the file.
            if (!m_file->open(fd, QIODevice::ReadWrite | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
                ::close(fd);
                throw Failure(QStringLiteral("could not keep the diff: %1").arg(m_file->errorString()));
            }
            put(std::exchange(m_bytes, QByteArray()));
        }
        if (m_file)
            put(part);
        else
            m_bytes += part;
    }
    void clear() {
        m_bytes.clear();
        if (m_file && (!m_file->resize(0) || !m_file->seek(0)))
            throw Failure(QStringLiteral("could not keep the diff: %1").arg(m_file->errorString()));
    }
    void handOver(BatchResult& result) {
        // Asked of the descriptor, whose failure carries the system's reason.
        if (m_file && (::lseek(m_file->handle(), 0, SEEK_SET) != 0 || !m_file->seek(0)))
            throw Failure::fromErrno(errno, QStringLiteral("could not keep the diff"));
        result.detail = std::move(m_bytes);
        result.detailFile = std::move(m_file);
    }

private:
    void put(const QByteArray& part) {
        for (qsizetype done = 0; done < part.size();) {
            const auto put = ::write(m_file->handle(), part.constData() + done, std::size_t(part.size() - done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                throw Failure::fromErrno(put < 0 ? errno : ENOSPC, QStringLiteral("could not keep the diff"));
            done += put;
        }
    }

    QByteArray m_bytes;
    std::shared_ptr<QFile> m_file;
};

// The diff of one file under `label`; texts that are not UTF-8 are shown in UTF-8 and their encoding named. Made as
// the conversion streams, so that it holds no more than a hunk.
BatchResult diffJob(const QString& source, const QString& label, const BatchRequest& request) {
    BatchResult result;
    try {
        DiffSpool spool;
        std::unique_ptr<LineDiff> diff;
        std::optional<QByteArray> whole;
        TextFormat format;
        LineComparison comparison;
        comparison.restart = [&](const TextFormat& walked) {
            spool.clear();
            diff = std::make_unique<LineDiff>(headerName(label), diffNote(walked),
                                              [&](const QByteArray& part) { spool.add(part); });
        };
        comparison.pair = [&](const QString& before, const QString& after) { diff->add(before, after); };
        comparison.whole = [&](const QString& before, const QString& after) {
            whole = unifiedDiff(headerName(label), diffNote(format), before, after);
        };
        if (!CompareLines(source, request.mode, request.codePage, request.scope, comparison, format)) {
            result.outcome = ConversionOutcome::NotText;
            return result;
        }
        if (whole) {
            result.detail = *whole;
            result.changes = !whole->isEmpty();
            return result;
        }
        diff->finish();
        result.changes = diff->changed();
        spool.handOver(result);
    } catch (const Failure& failure) {
        return failed(failure);
    } catch (const std::bad_alloc&) {
        // A hunk as long as the page is held whole: too large a page is told, and the run goes on.
        return failed(Failure::fromErrno(ENOMEM, QStringLiteral("Could not compare \"%1\"").arg(source)));
    }
    return result;
}

BatchRequest batchRequestOf(const RunRequest& request, const QString& codePage) {
    BatchRequest batch;
    batch.mode = request.mode;
    batch.scope = request.scope;
    batch.codePage = codePage;
    batch.threads = request.jobs;
    batch.inPlace = request.inPlace;
    batch.backupSuffix = request.backupSuffix;
    return batch;
}

// How the names a failure of `job` may quote are shown: the source and its output as the user gave them, a link's
// target, and a backup. `outputShown`: the output as it is named when it is no name the user gave.
QList<std::pair<QString, QString>> namesOf(const BatchJob& job, const QString& label, const RunRequest& request,
                                           const QString& outputShown) {
    QList<std::pair<QString, QString>> names{{job.source, label}};
    if (request.inPlace) {
        const QString target = CanonicalPath(job.source);
        names.append({target, label});
        // As the file layer spells it: its folder, then its name.
        names.append({PathInFolder(FolderOf(job.source), FileNameOf(job.source)), label});
        if (!request.backupSuffix.isEmpty()) {
            names.append(
                {target + request.backupSuffix, (IsSymbolicLink(job.source) ? target : label) + request.backupSuffix});
            names.append({job.source + request.backupSuffix, label + request.backupSuffix});
        }
    } else if (!job.outputFolder.isEmpty()) {
        const QString output = job.outputFolder + Platform::separator + OutputFileName(job.source);
        names.append({output, outputShown.isEmpty() ? output : outputShown});
    }
    return names;
}

// Tells what became of one job; returns whether it would change.
bool tellResult(const BatchJob& job, const QString& label, const BatchResult& result, const RunRequest& request,
                Messages& messages, const QString& outputShown = {}) {
    for (const BatchReport& report : result.reports) {
        const QString step = messages.verbose()
                                 ? QStringLiteral("%1at line %2").arg(report.location.mid(3)).arg(report.step)
                                 : QString();
        messages.tellFailure(report.description, namesOf(job, label, request, outputShown), step);
    }
    if (result.outcome == ConversionOutcome::NotText)
        messages.tell(label, QStringLiteral("not text; it was left alone"), false);
    if (request.writes() && result.outcome == ConversionOutcome::Converted && !job.outputFolder.isEmpty() &&
        outputShown.isEmpty())
        messages.detail(label, QStringLiteral("written to ") + job.outputFolder + Platform::separator +
                                   OutputFileName(job.source));
    if (!result.changes)
        return false;
    if (request.action == RunAction::Diff) {
        StandardOutput::write(result.detail);
        QByteArray part(qsizetype(textPieceSize), Qt::Uninitialized);
        qint64 got = 0;
        while (result.detailFile && (got = result.detailFile->read(part.data(), part.size())) > 0)
            StandardOutput::write(QByteArrayView(part.constData(), got));
        StandardOutput::write({}, true);
        if (got < 0)
            messages.tell(label, QStringLiteral("the diff is incomplete: it could not be read back: %1")
                                     .arg(result.detailFile->errorString()));
    } else if (request.nulSeparated) {
        StandardOutput::write(nativeName(label) + '\0', true);
    } else {
        StandardOutput::write(shownName(label).toUtf8() + '\n', true);
    }
    return true;
}

} // namespace

std::optional<PlanNote> BackUpLeftAlone(const QString& path, const RunRequest& request) {
    try {
        CopyAsBackup(path, request.backupSuffix);
        return std::nullopt;
    } catch (const Failure& failure) {
        return [names = namesOf({path, {}}, path, request, {}),
                description = failure.description()](Messages& messages) { messages.tellFailure(description, names); };
    }
}

bool RunJobs(const std::function<void(const PlanFeed&)>& produce, const RunRequest& request, const QString& codePage,
             bool showProgress, Messages& messages, std::shared_ptr<const SourceIdentities> sources,
             std::shared_ptr<const BatchOutputs::OpenNamedFolders> held) {
    BatchRequest batch = batchRequestOf(request, codePage);
    batch.sourcesOfRun = std::move(sources);
    batch.openFolders = std::move(held);
    // Told from the threads as they meet it, so not in list order.
    if (messages.verbose())
        OutputFolder::wayChanged = [&messages](const QString& folder, const QString& way) {
            messages.detail(folder, way);
        };
    const auto forgetWays = qScopeGuard([] { OutputFolder::wayChanged = nullptr; });
    batch.fewerThreads = [&](std::size_t threads) {
        if (messages.verbose())
            printError(
                programName + QStringLiteral(": ") +
                (threads == 0
                     ? QStringLiteral("no thread could be started; converting on this one\n")
                     : QStringLiteral("only %1 of %2 threads could be started\n").arg(threads).arg(request.jobs)));
    };
    if (request.action == RunAction::Check)
        batch.examine = [&batch](const BatchJob& job) { return CheckBatchJob(job, batch); };
    else if (request.action == RunAction::Diff)
        batch.examine = [&batch](const BatchJob& job) { return diffJob(job.source, job.source, batch); };

    // What each place of the list tells before its job, from the producer's thread to this one.
    struct Place {
        std::vector<PlanNote> notes;
        bool job = false;
    };
    std::mutex mutex;
    std::deque<Place> places;
    ProgressLine progress(showProgress);
    bool anyChange = false;
    const auto finished = [&](std::size_t, const BatchJob& job, const BatchResult& result) {
        Place place;
        {
            const std::lock_guard lock(mutex);
            place = std::move(places.front());
            places.pop_front();
        }
        if (!place.notes.empty())
            progress.clear();
        for (const PlanNote& note : place.notes)
            note(messages);
        if (!place.job)
            return;
        if (!result.reports.empty() || result.changes || result.outcome == ConversionOutcome::NotText ||
            messages.verbose())
            progress.clear();
        anyChange |= tellResult(job, job.source, result, request, messages);
    };
    const auto showing = [&](const BatchProgress& now) { progress.show(now.done, now.total, now.bytes, now.source); };
    RunBatch(
        [&](BatchFeed& feed) {
            produce([&](PlanItem&& item) {
                {
                    const std::lock_guard lock(mutex);
                    places.push_back({std::move(item.notes), item.job.has_value()});
                }
                return item.job ? feed.add(std::move(*item.job)) : feed.mark();
            });
        },
        batch, finished, showProgress ? std::function<void(const BatchProgress&)>(showing) : nullptr);
    progress.clear();
    return anyChange;
}

namespace {

// Writes a conversion into a file, as it comes.
class FileSink : public TextSink {
public:
    explicit FileSink(QFile& file) : m_file(file) {}
    void write(const std::uint8_t* data, std::size_t size) override {
        if (m_file.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
            throw Failure(QStringLiteral("could not keep the converted text in a temporary folder: %1")
                              .arg(m_file.errorString()));
    }

private:
    QFile& m_file;
};

// Where standard input is kept: the temporary folder, or /tmp when the one TMPDIR names is missing.
QString temporaryFolder() {
    const QString named = QDir::tempPath();
    return IsFolder(named) == true ? named : QStringLiteral("/tmp");
}

// Standard input into `copy`; the system's reason when reading or keeping it failed, else "".
QString keepStandardInput(QFile& copy) {
    QByteArray buffer(qsizetype(textPieceSize), Qt::Uninitialized);
    for (;;) {
        errno = 0;
        const std::size_t got = std::fread(buffer.data(), 1, std::size_t(buffer.size()), stdin);
        if (got > 0 && copy.write(buffer.constData(), qint64(got)) != qint64(got))
            return copy.errorString();
        if (std::ferror(stdin))
            return Failure::systemText(errno != 0 ? errno : EIO);
        if (got == 0)
            return copy.flush() ? QString() : copy.errorString();
    }
}

// The file to standard output; false when the file could not be read.
bool writeOut(QFile& file) {
    QByteArray buffer(qsizetype(textPieceSize), Qt::Uninitialized);
    for (;;) {
        const qint64 got = file.read(buffer.data(), buffer.size());
        if (got <= 0)
            return got == 0;
        if (!StandardOutput::write(QByteArrayView(buffer.constData(), got)))
            return true;
    }
}

} // namespace

bool RunFilter(const RunRequest& request, const QString& codePage, Messages& messages) {
    const QString label = QStringLiteral("-");
    // Whether the text is UTF-8 shows only at its end, so the stream is kept whole before it is converted: in a file
    // without a name, which nothing that ends the process can leave behind, read again through its descriptor.
    const QString temporary = temporaryFolder();
    QFile copy;
    int kept = -1;
    try {
        kept = openNamelessFile(temporary, QStringLiteral("Could not keep standard input in \"%1\"").arg(temporary));
    } catch (const Failure& failure) {
        messages.tellFailure(failure.description(), {{temporary, temporary}});
        return false;
    }
    if (!copy.open(kept, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle)) {
        ::close(kept);
        messages.tell(temporary, copy.errorString());
        return false;
    }
    const QString spooled = pathOfNamelessFile(kept);
    if (const QString reason = keepStandardInput(copy); !reason.isEmpty()) {
        messages.tell(label, reason);
        return false;
    }
    // Left alone, it passes through as it came.
    if (leftAloneAsXml(request, spooled, label, messages)) {
        if (request.writes() && (!copy.seek(0) || !writeOut(copy)))
            messages.tell(label, copy.errorString());
        return false;
    }
    const BatchRequest batch = batchRequestOf(request, codePage);
    switch (request.action) {
    case RunAction::Check:
        return tellResult({spooled, {}}, label, CheckBatchJob({spooled, {}}, batch), request, messages);
    case RunAction::Diff:
        return tellResult({spooled, {}}, label, diffJob(spooled, label, batch), request, messages);
    case RunAction::Convert:
        break;
    }
    // The conversion, too, goes into a file without a name, so that a run ended by any signal leaves nothing.
    QFile converted;
    const QString couldNotKeepConverted = QStringLiteral("could not keep the converted text in a temporary folder");
    try {
        const int fd = openNamelessFile(temporary, couldNotKeepConverted);
        if (!converted.open(fd, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            throw Failure(couldNotKeepConverted + QStringLiteral(": ") + converted.errorString());
        }
    } catch (const Failure& failure) {
        messages.tell(label, failure.description());
        return false;
    }
    FileSink sink(converted);
    BatchResult result;
    try {
        TextFormat format;
        const auto restart = [&](const TextFormat&) {
            if (!converted.resize(0) || !converted.seek(0))
                throw Failure(couldNotKeepConverted + QStringLiteral(": ") + converted.errorString());
        };
        if (!ConvertInto(spooled, batch.mode, batch.codePage, batch.scope, sink, restart, format))
            result.outcome = ConversionOutcome::NotText;
    } catch (const Failure& failure) {
        result = failed(failure);
    }
    const BatchJob job{spooled, {}};
    tellResult(job, label, result, request, messages, label);
    // A file that is not text, or that is not converted, passes through as it came.
    QFile& text = result.outcome == ConversionOutcome::Converted ? converted : copy;
    if (!text.flush() || !text.seek(0) || !writeOut(text))
        messages.tell(label, text.errorString());
    return false;
}
