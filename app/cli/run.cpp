#include "run.h"

#include "batch/textfile.h"
#include "common/paths.h"
#include "common/platform.h"
#include "common/product.h"
#include "files/temporaries.h"
#include "textdiff.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <unistd.h>

void print(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
}

namespace {

const QString& programName = Product::commandLineName;

// A message is one line, whatever the text it quotes holds.
QString oneLine(QString text) {
    return text.replace(u'\r', u' ').replace(u'\n', u' ');
}

} // namespace

void Messages::tell(const QString& path, const QString& reason, bool problem) {
    print(stderr, programName + QStringLiteral(": ") + oneLine(path) + QStringLiteral(": ") + oneLine(reason) + u'\n');
    std::fflush(stderr);
    if (problem)
        ++m_problems;
}

void Messages::detail(const QString& path, const QString& text) {
    if (m_verbose)
        tell(path, text, false);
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
                                 .arg(FileNameOf(current));
        print(stderr, line);
        std::fflush(stderr);
        m_onScreen = true;
    }
    void clear() {
        if (m_onScreen) {
            print(stderr, QStringLiteral("\r\033[K"));
            std::fflush(stderr);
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

class CollectingSink : public TextSink {
public:
    void write(const std::uint8_t* data, std::size_t size) override {
        bytes.append(reinterpret_cast<const char*>(data), qsizetype(size));
    }
    QByteArray bytes;
};

// Holds a diff in memory while it is small; a larger one goes on into a file without a name.
class DiffSpool {
public:
    void add(const QByteArray& part) {
        if (!m_file && m_bytes.size() + part.size() > qsizetype(textPieceSize)) {
            const int fd = openNamelessFile(QDir::tempPath(), QStringLiteral("could not keep the diff"));
            m_file = std::make_shared<QFile>();
            if (!m_file->open(fd, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle)) {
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
        result.detail = std::move(m_bytes);
        if (m_file && m_file->seek(0))
            result.detailFile = std::move(m_file);
    }

private:
    void put(const QByteArray& part) {
        if (m_file->write(part) != part.size())
            throw Failure(QStringLiteral("could not keep the diff: %1").arg(m_file->errorString()));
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
        StreamedDiff diff(label, [&](const QByteArray& part) { spool.add(part); });
        TextFormat format;
        const auto restart = [&](const TextFormat& walked) { diff.restart(walked, [&] { spool.clear(); }); };
        if (!ConvertInto(source, request.mode, request.codePage, request.scope, diff.after(), restart, format,
                         &diff.before())) {
            result.outcome = ConversionOutcome::NotText;
            return result;
        }
        if (diff.finish()) {
            result.changes = diff.changed();
            spool.handOver(result);
            return result;
        }
        // The lines did not pair up: both texts are shown whole, held this once.
        CollectingSink before;
        CollectingSink after;
        const auto clear = [&](const TextFormat&) {
            before.bytes.clear();
            after.bytes.clear();
        };
        ConvertInto(source, request.mode, request.codePage, request.scope, after, clear, format, &before);
        const QString encoding = encodingName(format);
        result.detail =
            unifiedDiff(label, encoding.isEmpty() ? QString() : encoding + QStringLiteral(", shown in UTF-8"),
                        decoderFor(format)(before.bytes), decoderFor(format)(after.bytes));
        result.changes = !result.detail.isEmpty();
    } catch (const Failure& failure) {
        return failed(failure);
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

// Tells what became of one job; returns whether it would change.
bool tellResult(const QString& source, const QString& label, const BatchResult& result, const RunRequest& request,
                const QString& outputFolder, Messages& messages) {
    for (const BatchReport& report : result.reports) {
        QString reason = report.description;
        if (messages.verbose())
            reason += QStringLiteral(" (%1at line %2)").arg(report.location.mid(3)).arg(report.step);
        messages.tell(label, reason);
    }
    if (result.outcome == ConversionOutcome::NotText)
        messages.tell(label, QStringLiteral("not text; it was left alone"), false);
    if (request.writes() && result.outcome == ConversionOutcome::Converted && outputFolder != QString())
        messages.detail(label,
                        QStringLiteral("written to ") + outputFolder + Platform::separator + OutputFileName(source));
    if (!result.changes)
        return false;
    // Standard output that failed once was told about then; what follows would only fail the same way.
    if (std::ferror(stdout))
        return true;
    if (request.action == RunAction::Diff) {
        std::fwrite(result.detail.constData(), 1, std::size_t(result.detail.size()), stdout);
        QByteArray part(qsizetype(textPieceSize), Qt::Uninitialized);
        for (qint64 got; result.detailFile && (got = result.detailFile->read(part.data(), part.size())) > 0;)
            std::fwrite(part.constData(), 1, std::size_t(got), stdout);
    } else
        print(stdout, label + (request.nulSeparated ? QChar(0) : QChar(u'\n')));
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        messages.tell(
            QStringLiteral("-"),
            QStringLiteral("could not write standard output: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    return true;
}

} // namespace

bool RunJobs(const std::vector<BatchJob>& jobs, const RunRequest& request, const QString& codePage, bool showProgress,
             Messages& messages) {
    BatchRequest batch = batchRequestOf(request, codePage);
    if (request.action == RunAction::Check)
        batch.examine = [&batch](const BatchJob& job) { return CheckBatchJob(job, batch); };
    else if (request.action == RunAction::Diff)
        batch.examine = [&batch](const BatchJob& job) { return diffJob(job.source, job.source, batch); };

    ProgressLine progress(showProgress);
    bool anyChange = false;
    const auto finished = [&](std::size_t index, const BatchResult& result) {
        if (!result.reports.empty() || result.changes || result.outcome == ConversionOutcome::NotText ||
            messages.verbose())
            progress.clear();
        anyChange |=
            tellResult(jobs[index].source, jobs[index].source, result, request, jobs[index].outputFolder, messages);
    };
    const auto showing = [&](const BatchProgress& now) {
        progress.show(now.done, now.total, now.bytes, jobs[now.current].source);
    };
    RunBatch(jobs, batch, finished, showProgress ? std::function<void(const BatchProgress&)>(showing) : nullptr);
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

bool copyStream(QFile& from, QFile& to) {
    QByteArray buffer(qsizetype(textPieceSize), Qt::Uninitialized);
    for (;;) {
        const qint64 got = from.read(buffer.data(), buffer.size());
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        if (to.write(buffer.constData(), got) != got)
            return false;
    }
}

} // namespace

bool RunFilter(const RunRequest& request, const QString& codePage, Messages& messages) {
    const QString label = QStringLiteral("-");
    // Whether the text is UTF-8 shows only at its end, so the stream is kept whole before it is converted: in a file
    // without a name, which nothing that ends the process can leave behind, read again through its descriptor.
    QFile input;
    QFile output;
    QFile copy;
    const QString couldNotKeep = QStringLiteral("could not keep standard input in a temporary folder");
    int kept = -1;
    try {
        kept = openNamelessFile(QDir::tempPath(), couldNotKeep);
    } catch (const Failure& failure) {
        messages.tell(label, failure.description());
        return false;
    }
    if (!copy.open(kept, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle)) {
        ::close(kept);
        messages.tell(label, couldNotKeep + QStringLiteral(": ") + copy.errorString());
        return false;
    }
    const QString spooled = QStringLiteral("/proc/self/fd/%1").arg(kept);
    if (!input.open(stdin, QIODevice::ReadOnly) || !copyStream(input, copy) || !copy.flush()) {
        messages.tell(label, QStringLiteral("could not read standard input: %1")
                                 .arg(copy.error() != QFile::NoError ? copy.errorString() : input.errorString()));
        return false;
    }
    const BatchRequest batch = batchRequestOf(request, codePage);
    switch (request.action) {
    case RunAction::Check:
        return tellResult(spooled, label, CheckBatchJob({spooled, {}}, batch), request, {}, messages);
    case RunAction::Diff:
        return tellResult(spooled, label, diffJob(spooled, label, batch), request, {}, messages);
    case RunAction::Convert:
        break;
    }
    // The conversion, too, goes into a file without a name, so that a run ended by any signal leaves nothing.
    QFile converted;
    const QString couldNotKeepConverted = QStringLiteral("could not keep the converted text in a temporary folder");
    try {
        const int fd = openNamelessFile(QDir::tempPath(), couldNotKeepConverted);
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
    tellResult(spooled, label, result, request, {}, messages);
    if (result.outcome == ConversionOutcome::NotConverted)
        return false;
    // A file that is not text passes through as it came.
    QFile& text = result.outcome == ConversionOutcome::NotText ? copy : converted;
    const bool opened = text.flush() && text.seek(0);
    std::fflush(stdout);
    if (!opened || !output.open(stdout, QIODevice::WriteOnly) || !copyStream(text, output) || !output.flush())
        messages.tell(label, QStringLiteral("could not write standard output: %1")
                                 .arg(output.error() != QFile::NoError ? output.errorString() : text.errorString()));
    return false;
}
