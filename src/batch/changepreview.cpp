/*
 * Previews one file's conversion on a thread that start() creates and the destructor joins after
 * setting the stop flag. That flag makes CompareLines throw ComparisonStopped, so the join does
 * not wait for the whole file. The walk's callbacks, restart, pair and whole, fill `m_state` and
 * `m_lines` under `m_mutex`. Line and byte counts are atomics written without the lock. state()
 * gives any thread a copy of both, so a display can poll while the walk goes on.
 */
#include "batch/changepreview.h"

#include "batch/changedlines.h"
#include "common/failure.h"
#include "textwalk/detection.h"
#include "textwalk/linepairs.h"

#include <QFileInfo>

#include <algorithm>
#include <new>
#include <system_error>

ChangePreview::ChangePreview(QString sourcePath, CaseMode mode, QString ansiCodePage, TagScope scope, Limits limits)
    : m_sourcePath(std::move(sourcePath)), m_mode(mode), m_ansiCodePage(std::move(ansiCodePage)), m_scope(scope),
      m_limits(limits) {}

ChangePreview::~ChangePreview() {
    m_stop = true;
    wait();
}

void ChangePreview::start() {
    // Set before the thread exists, so every state() sees the file's size.
    m_state.size = QFileInfo(m_sourcePath).size();
    try {
        m_thread = std::thread([this] { run(); });
    } catch (const std::system_error& error) {
        const std::lock_guard lock(m_mutex);
        m_state.finished = true;
        m_state.failure =
            QStringLiteral("The preview could not be started: %1.").arg(QString::fromLocal8Bit(error.what()));
    }
}

void ChangePreview::wait() {
    if (m_thread.joinable())
        m_thread.join();
}

ChangePreview::State ChangePreview::state(std::size_t from) const {
    const std::lock_guard lock(m_mutex);
    State state = m_state;
    // `from` is clamped, so asking past the held lines gives none: with 1000 held, from 1200
    // yields an empty list.
    state.lines.assign(m_lines.begin() + qsizetype(std::min(from, m_lines.size())), m_lines.end());
    state.bytesRead = m_bytesRead.load(std::memory_order_relaxed);
    state.linesRead = m_linesRead.load(std::memory_order_relaxed);
    return state;
}

void ChangePreview::run() {
    LineComparison comparison;
    comparison.restart = [this](const TextFormat& format) { restart(encodingName(format)); };
    comparison.pair = [this](const QString& before, const QString& after) { pair(before, after); };
    comparison.whole = [this](const QString& before, const QString& after) {
        const std::lock_guard lock(m_mutex);
        m_state.whole = true;
        m_lines.clear();
        // A whole comparison counts the two texts as one line, so `changed` is 0 or 1.
        m_state.changed = before == after ? 0 : 1;
        if (before != after)
            m_lines.push_back(held(1, before, after));
    };
    comparison.stop = &m_stop;
    comparison.bytesRead = &m_bytesRead;
    QString failure;
    bool text = true;
    TextFormat format;
    try {
        text = CompareLines(m_sourcePath, m_mode, m_ansiCodePage, m_scope, comparison, format);
    } catch (const ComparisonStopped&) {
        // Closed before the end: nobody is looking any more.
    } catch (const Failure& error) {
        failure = error.description();
    } catch (const std::bad_alloc&) {
        failure = QStringLiteral("Out of memory.");
    }
    // `finished` is set under the lock together with `failure` and `encoding`, so a reader that
    // sees it finished sees those too.
    const std::lock_guard lock(m_mutex);
    m_state.finished = true;
    m_state.notText = !text;
    m_state.failure = failure;
    if (text && failure.isEmpty())
        m_state.encoding = encodingName(format);
}

void ChangePreview::restart(const QString& encoding) {
    m_linesRead = 0;
    const std::lock_guard lock(m_mutex);
    // A reader compares this count with its own to know that lines it took from an earlier walk
    // are void.
    ++m_state.walk;
    m_lines.clear();
    m_state.changed = 0;
    m_state.whole = false;
    m_state.encoding = encoding;
}

// Called in line order, one pair at a time.
void ChangePreview::pair(const QString& before, const QString& after) {
    // Every pair is counted, changed or not, so `number` is the line's number from 1.
    const qsizetype number = m_linesRead.fetch_add(1, std::memory_order_relaxed) + 1;
    if (before == after)
        return;
    const std::lock_guard lock(m_mutex);
    ++m_state.changed;
    if (qsizetype(m_lines.size()) < m_limits.lines)
        m_lines.push_back(held(number, before, after));
}

ChangedLine ChangePreview::held(qsizetype number, const QString& before, const QString& after) const {
    ChangedLine line{number, before, after};
    const qsizetype longest = std::max(before.size(), after.size());
    // Long lines keep a window of `lineLength` units. With 2000, a first change at 5000 gives a
    // window from 4750 to 6749, and `cut` is set if the longer text goes past 6750.
    if (longest <= m_limits.lineLength)
        return line;
    const auto differs = std::mismatch(before.begin(), before.end(), after.begin(), after.end());
    const qsizetype first = differs.first - before.begin();
    // Some context before the first change, starting where a character starts.
    line.from = std::max<qsizetype>(0, first - m_limits.lineLength / 8);
    // A window that would start or end between the two halves of a surrogate pair moves its edge
    // back by one, so no character is split.
    if (line.from > 0 && before.at(line.from).isLowSurrogate())
        --line.from;
    qsizetype length = m_limits.lineLength;
    if (line.from + length < before.size() && before.at(line.from + length).isLowSurrogate())
        --length;
    line.before = before.mid(line.from, length);
    // The converted line is cut at the same offsets as the original line, so the two show the same
    // stretch.
    line.after = after.mid(line.from, length);
    line.cut = line.from + length < longest;
    return line;
}
