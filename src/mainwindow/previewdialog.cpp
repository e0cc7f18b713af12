/*
 * Runs a ChangePreview walk of one file and shows what it finds while the walk goes on. A 40 ms
 * timer calls refresh, which asks for the lines after the m_shown already displayed, appends at
 * most 200 per tick through showLine, and rewrites the status label from the same state. When the
 * walk's number changes, the view is cleared and filled again from the first line. The timer stops
 * once the walk has ended and nothing is left waiting.
 */
#include "mainwindow/previewdialog.h"

#include "common/paths.h"
#include "mainwindow/controls.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QLabel>
#include <QLocale>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

// Lines added at one turn of the poll: a thousand long lines at once would hold up the window.
constexpr std::size_t linesPerTurn = 200;

// Backgrounds for the runs of letters that differ, on the before side and on the after side.
const QColor removedMark(0xF4, 0xB8, 0xB8);
const QColor addedMark(0xA8, 0xE6, 0xB2);

// Drops every trailing CR and LF, so "<P>\r\n" becomes "<P>"; breaks inside the text stay.
QString withoutLineEnd(QString line) {
    while (line.endsWith(u'\n') || line.endsWith(u'\r'))
        line.chop(1);
    return line;
}

// A locale-formatted count: 1200 gives "1,200 lines" under an English locale, and exactly 1 gives
// "1 line".
QString count(qsizetype lines) {
    const QString number = QLocale().toString(lines);
    return lines == 1 ? QStringLiteral("1 line") : QStringLiteral("%1 lines").arg(number);
}

} // namespace

PreviewDialog::PreviewDialog(const QString& sourcePath, CaseMode mode, TagScope scope, const QString& ansiCodePage,
                             QWidget* parent)
    : QDialog(parent), m_preview(std::make_unique<ChangePreview>(sourcePath, mode, ansiCodePage, scope)) {
    setObjectName(QStringLiteral("Preview"));
    setWindowTitle(QStringLiteral("Preview: ") + FileNameOf(sourcePath));
    // The dialog deletes itself on close, which destroys m_preview and so ends the walk.
    setAttribute(Qt::WA_DeleteOnClose);
    setSizeGripEnabled(true);

    auto* path = new QLabel(sourcePath, this);
    path->setObjectName(QStringLiteral("PreviewPath"));
    path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    path->setWordWrap(true);
    const QString change =
        mode == CaseMode::Upper ? QStringLiteral("Change To Uppercase") : QStringLiteral("Change To Lowercase");
    const QString what =
        scope == TagScope::NamesOnly ? QStringLiteral("only tag and attribute names") : QStringLiteral("whole tags");
    auto* how = new QLabel(change + QStringLiteral(", ") + what, this);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("PreviewStatus"));
    m_status->setWordWrap(true);

    m_text = new QTextEdit(this);
    m_text->setObjectName(QStringLiteral("PreviewText"));
    m_text->setReadOnly(true);
    m_text->setAccessibleName(QStringLiteral("Changed lines, before and after"));
    readableByKeyboard(m_text);
    m_text->setUndoRedoEnabled(false);
    m_text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_text->setTabStopDistance(4 * m_text->fontMetrics().horizontalAdvance(u' '));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(path);
    layout->addWidget(how);
    layout->addWidget(m_status);
    layout->addWidget(m_text, 1);
    layout->addWidget(buttons);
    resize(760, 520);

    connect(&m_poll, &QTimer::timeout, this, &PreviewDialog::refresh);
    // The walk starts before the timer, and one refresh runs at once so lines already found show
    // without waiting 40 ms.
    m_preview->start();
    m_poll.start(40);
    refresh();
}

// The walk stops with the dialog; its threads are waited for, which takes at most the piece they hold.
PreviewDialog::~PreviewDialog() = default;

void PreviewDialog::refresh() {
    ChangePreview::State state = m_preview->state(m_shown);
    if (state.walk != m_walk) {
        // A later byte sent the walk back to the start in another encoding: what it found before is void.
        m_walk = state.walk;
        m_shown = 0;
        m_text->clear();
        state = m_preview->state(0);
    }
    // A backlog of 450 lines shows as 200, 200 and 50 over three ticks.
    const std::size_t taken = std::min(state.lines.size(), linesPerTurn);
    for (std::size_t i = 0; i < taken; ++i)
        showLine(state.lines[i]);
    // The view's own cursor sat where the first lines went in, and went along to their end.
    if (m_shown == 0 && taken > 0)
        m_text->moveCursor(QTextCursor::Start);
    m_shown += taken;
    // Finished only when the walk has ended and this tick emptied the backlog; with lines still
    // waiting, the timer keeps running.
    m_finished = state.finished && taken == state.lines.size();
    m_status->setText(status(state));
    if (m_finished)
        m_poll.stop();
}

// Each changed line becomes a before block carrying the line number, then an after block with
// blank padding in its place, then an empty block.
void PreviewDialog::showLine(const ChangedLine& line) {
    QTextCursor cursor(m_text->document());
    cursor.movePosition(QTextCursor::End);
    const QString before = withoutLineEnd(line.before);
    const QString after = withoutLineEnd(line.after);
    QTextCharFormat plain;
    // A wrapped line goes on right of the numbers and signs.
    QTextBlockFormat hanging;
    // Ten spaces: the number padded to seven plus a space, then the sign and its space. The
    // negative indent puts the first line at the margin and wrapped lines under the text.
    const qreal gutter = 10 * m_text->fontMetrics().horizontalAdvance(u' ');
    hanging.setLeftMargin(gutter);
    hanging.setTextIndent(-gutter);
    QTextCharFormat number;
    number.setForeground(QColor(0x70, 0x70, 0x70));
    const auto side = [&](QChar sign, const QColor& signColour, const QString& text, const QString& other,
                          const QColor& mark, bool first) {
        // No empty block ahead of the very first line in the document.
        if (!cursor.atStart())
            cursor.insertBlock();
        cursor.setBlockFormat(hanging);
        cursor.insertText(first ? QStringLiteral("%1 ").arg(line.number, 7) : QString(8, u' '), number);
        QTextCharFormat signFormat;
        signFormat.setForeground(signColour);
        signFormat.setFontWeight(QFont::Bold);
        cursor.insertText(QString(sign) + u' ', signFormat);
        if (line.from > 0)
            cursor.insertText(QStringLiteral("…"), number);
        QTextCharFormat marked;
        marked.setBackground(mark);
        // Runs of letters that change, and of those that stay, each in one insert.
        for (qsizetype start = 0; start < text.size();) {
            // Letters are compared by position, and those past the end of the other side count as
            // changed: "<DIV>" against "<div>" gives the runs "<", "DIV" and ">", with the middle
            // one marked.
            const auto changed = [&](qsizetype k) { return k >= other.size() || text[k] != other[k]; };
            const bool mark = changed(start);
            qsizetype end = start + 1;
            while (end < text.size() && changed(end) == mark)
                ++end;
            cursor.insertText(text.mid(start, end - start), mark ? marked : plain);
            start = end;
        }
        if (line.cut)
            cursor.insertText(QStringLiteral("…"), number);
    };
    side(u'−', QColor(0xB0, 0x20, 0x20), before, after, removedMark, true);
    side(u'+', QColor(0x10, 0x80, 0x30), after, before, addedMark, false);
    // A little room between one changed line and the next.
    cursor.insertBlock();
    cursor.insertText(QString(), plain);
}

// Checks in order: a failure wins, then a finished walk that found no text, then progress while
// walking, then the final counts. An empty encoding is reported as UTF-8.
QString PreviewDialog::status(const ChangePreview::State& state) const {
    const QString encoding = state.encoding.isEmpty() ? QStringLiteral("UTF-8") : state.encoding;
    if (!state.failure.isEmpty())
        return state.failure;
    if (state.finished && state.notText)
        return QStringLiteral("This file is not text; a run leaves it alone.");
    if (!state.finished) {
        // Reading 3 of 12 MB gives 25; the value is capped at 100, and it is 0 when the size is 0.
        const int percent = state.size > 0 ? int(std::min<std::int64_t>(100, state.bytesRead * 100 / state.size)) : 0;
        return QStringLiteral("Read as %1. Looking for changes: %2% of the file, %3 would change so far.")
            .arg(encoding)
            .arg(percent)
            .arg(count(state.changed));
    }
    if (state.changed == 0)
        return QStringLiteral("Read as %1. Nothing would change.").arg(encoding);
    if (state.whole)
        return QStringLiteral("Read as %1. The text would change in more than the case of its letters; it is shown "
                              "whole.")
            .arg(encoding);
    QString text = QStringLiteral("Read as %1. %2 would change.").arg(encoding, count(state.changed));
    // When fewer lines were shown than counted, say 1,000 of 1,500, the status says so.
    if (qsizetype(m_shown) < state.changed)
        text += QStringLiteral(" The first %1 are shown.").arg(QLocale().toString(qsizetype(m_shown)));
    return text;
}
