#include "textdiff.h"

#include "textwalk/linepairs.h"

#include <QStringList>

#include <algorithm>
#include <vector>

namespace {

constexpr qsizetype context = 3;

void appendLine(QString& out, QChar mark, const QString& line) {
    out += mark + line;
    if (!line.endsWith(u'\n'))
        out += QStringLiteral("\n\\ No newline at end of file\n");
}

QString range(qsizetype first, qsizetype count) {
    // An empty range names the line before it.
    return QStringLiteral("%1,%2").arg(count == 0 ? first : first + 1).arg(count);
}

// The tab ends the name for patch, also when the name holds spaces.
QString headerOf(const QString& label, const QString& note) {
    return QStringLiteral("--- %1\t%2\n+++ %1\t%2\n").arg(label, note);
}

} // namespace

QByteArray unifiedDiff(const QString& label, const QString& note, const QString& before, const QString& after) {
    if (before == after)
        return {};
    const QStringList old = linesOf(before);
    const QStringList now = linesOf(after);
    if (old.size() != now.size()) {
        // Case changes keep every line where it was; anything else is shown whole.
        QString out = headerOf(label, note);
        out += QStringLiteral("@@ -%1 +%2 @@\n").arg(range(0, old.size()), range(0, now.size()));
        for (const QString& line : old)
            appendLine(out, u'-', line);
        for (const QString& line : now)
            appendLine(out, u'+', line);
        return out.toUtf8();
    }
    QByteArray out;
    LineDiff diff(label, note, [&](const QByteArray& part) { out += part; });
    for (qsizetype i = 0; i < old.size(); ++i)
        diff.add(old[i], now[i]);
    diff.finish();
    return out;
}

LineDiff::LineDiff(const QString& label, const QString& note, std::function<void(const QByteArray&)> out)
    : m_header(headerOf(label, note)), m_out(std::move(out)) {}

void LineDiff::add(const QString& oldLine, const QString& newLine) {
    const bool same = oldLine == newLine;
    m_held.push_back({oldLine, newLine});
    if (!same) {
        m_inHunk = true;
        m_sameSince = 0;
        return;
    }
    if (!m_inHunk) {
        // Only the context a next change would show is kept.
        if (qsizetype(m_held.size()) > context) {
            m_held.pop_front();
            ++m_first;
        }
        return;
    }
    // Changes whose contexts touch share a hunk; further apart, the hunk ends with its context.
    if (++m_sameSince > 2 * context) {
        emitHunk(qsizetype(m_held.size()) - m_sameSince + context);
        m_inHunk = false;
    }
}

void LineDiff::finish() {
    if (m_inHunk)
        emitHunk(qsizetype(m_held.size()) - std::max<qsizetype>(0, m_sameSince - context));
    m_inHunk = false;
}

// The first `count` lines held make a hunk; the context a next change would show stays held.
void LineDiff::emitHunk(qsizetype count) {
    QString out;
    if (!m_changed)
        out = m_header;
    m_changed = true;
    out += QStringLiteral("@@ -%1 +%1 @@\n").arg(range(m_first, count));
    for (qsizetype i = 0; i < count;) {
        if (m_held[i].old == m_held[i].now) {
            appendLine(out, u' ', m_held[i++].old);
            continue;
        }
        qsizetype end = i;
        while (end < count && m_held[end].old != m_held[end].now)
            ++end;
        for (qsizetype j = i; j < end; ++j)
            appendLine(out, u'-', m_held[j].old);
        for (qsizetype j = i; j < end; ++j)
            appendLine(out, u'+', m_held[j].now);
        i = end;
    }
    m_out(out.toUtf8());
    m_held.erase(m_held.begin(), m_held.begin() + count);
    m_first += count;
    while (qsizetype(m_held.size()) > context) {
        m_held.pop_front();
        ++m_first;
    }
    m_sameSince = qsizetype(m_held.size());
}

QString diffNote(const TextFormat& format) {
    const QString encoding = encodingName(format);
    return encoding.isEmpty() ? QString() : encoding + QStringLiteral(", shown in UTF-8");
}
