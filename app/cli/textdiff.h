#pragma once

#include <QByteArray>
#include <QString>

#include <deque>
#include <functional>

struct TextFormat;

// What the headers of a diff give after the name: the encoding of a text that is not UTF-8, which is shown in UTF-8.
QString diffNote(const TextFormat& format);

// A unified diff of two texts with three lines of context, both under `label`; a tab follows the label in the
// headers, then `note`. Empty when the texts are equal.
QByteArray unifiedDiff(const QString& label, const QString& note, const QString& before, const QString& after);

// The same made as the lines of two texts with equally many lines come in pairs (a case change keeps every line where
// it was): only the lines of the hunk under way and the context before it are held. Each part of the diff goes to
// `out` as soon as it is complete, the headers first.
class LineDiff {
public:
    LineDiff(const QString& label, const QString& note, std::function<void(const QByteArray&)> out);

    // Each line with its line end, except a last line without one.
    void add(const QString& oldLine, const QString& newLine);
    void finish();
    bool changed() const { return m_changed; }

private:
    struct Pair {
        QString old;
        QString now;
    };
    void emitHunk(qsizetype count);

    QString m_header;
    std::function<void(const QByteArray&)> m_out;
    std::deque<Pair> m_held; // the context before the next change, or the hunk under way from its first line
    qsizetype m_first = 0;   // the number of the first line held, from 0
    qsizetype m_sameSince = 0;
    bool m_inHunk = false;
    bool m_changed = false;
};
