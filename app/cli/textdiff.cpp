#include "textdiff.h"

#include <QStringList>

#include <algorithm>
#include <vector>

namespace {

constexpr qsizetype context = 3;

// Lines with their line ends, so that a missing last one shows.
QStringList linesOf(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype end = text.indexOf(u'\n'); end >= 0; end = text.indexOf(u'\n', start)) {
        lines.append(text.mid(start, end + 1 - start));
        start = end + 1;
    }
    if (start < text.size())
        lines.append(text.mid(start));
    return lines;
}

void appendLine(QString& out, QChar mark, const QString& line) {
    out += mark + line;
    if (!line.endsWith(u'\n'))
        out += QStringLiteral("\n\\ No newline at end of file\n");
}

QString range(qsizetype first, qsizetype count) {
    // An empty range names the line before it.
    return QStringLiteral("%1,%2").arg(count == 0 ? first : first + 1).arg(count);
}

} // namespace

QByteArray unifiedDiff(const QString& label, const QString& note, const QString& before, const QString& after) {
    if (before == after)
        return {};
    const QStringList old = linesOf(before);
    const QStringList now = linesOf(after);
    // The tab ends the name for patch, also when the name holds spaces.
    QString out = QStringLiteral("--- %1\t%2\n+++ %1\t%2\n").arg(label, note);
    if (old.size() != now.size()) {
        // Case changes keep every line where it was; anything else is shown whole.
        out += QStringLiteral("@@ -%1 +%2 @@\n").arg(range(0, old.size()), range(0, now.size()));
        for (const QString& line : old)
            appendLine(out, u'-', line);
        for (const QString& line : now)
            appendLine(out, u'+', line);
        return out.toUtf8();
    }
    std::vector<qsizetype> changed;
    for (qsizetype i = 0; i < old.size(); ++i) {
        if (old[i] != now[i])
            changed.push_back(i);
    }
    for (std::size_t k = 0; k < changed.size();) {
        // One hunk holds the changes whose contexts touch.
        std::size_t last = k;
        while (last + 1 < changed.size() && changed[last + 1] - changed[last] <= 2 * context + 1)
            ++last;
        const qsizetype from = std::max<qsizetype>(0, changed[k] - context);
        const qsizetype to = std::min<qsizetype>(old.size(), changed[last] + context + 1);
        out += QStringLiteral("@@ -%1 +%1 @@\n").arg(range(from, to - from));
        for (qsizetype i = from; i < to;) {
            if (old[i] == now[i]) {
                appendLine(out, u' ', old[i++]);
                continue;
            }
            qsizetype end = i;
            while (end < to && old[end] != now[end])
                ++end;
            for (qsizetype j = i; j < end; ++j)
                appendLine(out, u'-', old[j]);
            for (qsizetype j = i; j < end; ++j)
                appendLine(out, u'+', now[j]);
            i = end;
        }
        k = last + 1;
    }
    return out.toUtf8();
}
