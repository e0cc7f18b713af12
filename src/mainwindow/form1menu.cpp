#include "mainwindow/form1.h"

#include "batch/keptruns.h"
#include "common/errorreport.h"
#include "common/prompts.h"
#include "common/settings.h"
#include "mainwindow/batchreports.h"
#include "mainwindow/controls.h"
#include "mainwindow/pointer.h"
#include "mainwindow/previewdialog.h"
#include "textwalk/keptnames.h"

#include <QAction>
#include <QLocale>
#include <QMenu>
#include <QScopeGuard>
#include <QUrl>

// The job list's context menu: a preview of one entry, the names that names-only runs keep, and the undo of the last
// run that replaced its sources.

QString Form1::keptRunsFolder() const {
    return m_env.dataFolder + QStringLiteral("/Kept Runs");
}

std::unique_ptr<QMenu> Form1::listMenu(int index) {
    auto menu = std::make_unique<QMenu>(this);
    menu->setObjectName(QStringLiteral("ListMenu"));
    menu->setAccessibleName(QStringLiteral("Commands for the HTML files"));

    QAction* preview = menu->addAction(QStringLiteral("Preview Changes"), this, [this, index] { previewEntry(index); });
    // Shown beside the entry; the list's own key handler answers the key.
    preview->setShortcut(QKeySequence(Qt::Key_F3));
    preview->setShortcutContext(Qt::WidgetShortcut);
    preview->setShortcutVisibleInContextMenu(true);
    preview->setEnabled(index > 0 && m_mode != CaseMode::None);
    menu->addAction(QStringLiteral("Names To Keep..."), this, &Form1::NamesToKeep_Click)
        ->setObjectName(QStringLiteral("NamesToKeep"));

    menu->addSeparator();
    const bool keeping = !m_env.dataFolder.isEmpty();
    const KeptRuns runs(keptRunsFolder());
    // What cannot be read is offered all the same: choosing it tells why it cannot be done.
    const auto known = [](auto ask, auto unknown) {
        try {
            return ask();
        } catch (const Failure&) {
            return unknown;
        }
    };
    QAction* undo = menu->addAction(QStringLiteral("Undo Last Run"), this, &Form1::undoLastRun);
    undo->setEnabled(keeping && !m_busy && known([&] { return runs.lastRun().has_value(); }, true));
    const int count = keeping ? known([&] { return runs.count(); }, 1) : 0;
    const QString size = QLocale().formattedDataSize(runs.size(), 1, QLocale::DataSizeSIFormat);
    QMenu* kept = menu->addMenu(count == 0 ? QStringLiteral("Kept Runs: none") : QStringLiteral("Kept Runs: ") + size);
    kept->setObjectName(QStringLiteral("KeptRunsMenu"));
    kept->setEnabled(count > 0);
    kept->addAction(QStringLiteral("%1 kept (at most %2)")
                        .arg(count == 1 ? QStringLiteral("1 run") : QStringLiteral("%1 runs").arg(count))
                        .arg(KeptRuns::runsKept))
        ->setEnabled(false);
    kept->addAction(QStringLiteral("Show Kept Runs Folder"), this,
                    [this] { m_env.prompts->openUrl(QUrl::fromLocalFile(keptRunsFolder())); });
    kept->addAction(QStringLiteral("Clear Kept Runs"), this, &Form1::clearKeptRuns)->setEnabled(!m_busy);
    return menu;
}

void Form1::ListView1_ContextMenu(const QPoint& position) {
    const int index = m_listView1->hitTest(position);
    if (index > 0)
        m_listView1->select(index);
    const std::unique_ptr<QMenu> menu = listMenu(index);
    menu->exec(m_listView1->viewport()->mapToGlobal(position));
    // The menu took the button's release: no move of entries goes on after it.
    ListView1_MouseUp();
}

// Opens beside the window and leaves it live: several files can be looked at side by side, also during a run.
void Form1::previewEntry(int index) {
    if (index < 1 || index > m_listView1->count() || m_mode == CaseMode::None)
        return;
    Procedure p = procedure("previewEntry");
    p.step(100, [&] {
        auto* dialog = new PreviewDialog(m_listView1->text(index), m_mode, TagScope(m_scope, namesToKeep(m_htmlNames)),
                                         ansiCodePage(*m_env.settings), this);
        dialog->show();
    });
}

void Form1::undoLastRun() {
    if (m_busy || m_env.dataFolder.isEmpty())
        return;
    Procedure p = procedure("undoLastRun");
    const KeptRuns runs(keptRunsFolder());
    std::optional<KeptRuns::RunInfo> last;
    if (!p.step(98, [&] { last = runs.lastRun(); }) || !last)
        return;
    const QString question =
        QStringLiteral("Undo the run of %1? %2 put back as before the run, unless changed since.")
            .arg(QLocale().toString(last->began, QLocale::ShortFormat),
                 last->files == 1
                     ? QStringLiteral("The file it replaced in its own folder is")
                     : QStringLiteral("The %1 files it replaced in their own folder are").arg(last->files));
    if (m_env.prompts->messageBox(question, MessageStyle::YesNoDefaultNo) != MessageAnswer::Yes)
        return;
    KeptRuns::Undone undone;
    p.step(100, [&] {
        setMousePointer(Pointer::busy);
        const auto standard = qScopeGuard([this] { setMousePointer(Pointer::standard); });
        undone = runs.undoLast();
    });
    p.step(102, [&] {
        const QString summary = undoSummary(undone);
        const QString details = undoDetails(undone);
        if (details.isEmpty())
            m_env.prompts->messageBox(summary, MessageStyle::Plain);
        else
            m_env.prompts->messageBoxWithDetails(summary, details);
    });
}

void Form1::clearKeptRuns() {
    if (m_busy || m_env.dataFolder.isEmpty())
        return;
    Procedure p = procedure("clearKeptRuns");
    const KeptRuns runs(keptRunsFolder());
    int count = 0;
    if (!p.step(98, [&] { count = runs.count(); }) || count == 0)
        return;
    const QString question =
        QStringLiteral("Remove the originals kept from %1 (%2)? Undo Last Run cannot put them back after that.")
            .arg(count == 1 ? QStringLiteral("the last run") : QStringLiteral("the last %1 runs").arg(count),
                 QLocale().formattedDataSize(runs.size(), 1, QLocale::DataSizeSIFormat));
    if (m_env.prompts->messageBox(question, MessageStyle::YesNoDefaultNo) == MessageAnswer::Yes)
        p.step(100, [&] { runs.clear(); });
}

// Only a list written by hand holds a name that cannot be kept: a run keeps the others, and the dialog shows it whole
// again.
std::shared_ptr<const KeptNames> Form1::namesToKeep(bool htmlNames) const {
    KeptNames kept = KeptNames::validNamesOf(m_env.settings->read(Settings::namesToKeep));
    kept.keepUndefinedNames(htmlNames);
    return kept.isEmpty() ? nullptr : std::make_shared<const KeptNames>(std::move(kept));
}
// The list is asked again, as typed, until it holds only names or the user cancels. A run takes the list as it is
// when it starts.
void Form1::NamesToKeep_Click() {
    Procedure p = procedure("NamesToKeep_Click");
    QString list;
    p.step(100, [&] { list = m_env.settings->read(Settings::namesToKeep); });
    for (;;) {
        const std::optional<QString> typed = m_env.prompts->editText(
            QStringLiteral("Tag and attribute names that \"Change only tag and attribute names\" leaves exactly as "
                           "they are, separated by commas, in any case (\"*\", \":\" and \".\" are part of a "
                           "name):\r\rFor example: *ngIf, viewBox"),
            QStringLiteral("Names To Keep"), list);
        if (!typed)
            return;
        QString invalid;
        if (const std::optional<KeptNames> kept = KeptNames::parse(*typed, &invalid)) {
            p.step(102,
                   [&] { m_env.settings->write(Settings::namesToKeep, kept->names().join(QStringLiteral(", "))); });
            return;
        }
        m_env.prompts->messageBox(QStringLiteral("\"%1\" cannot be kept: %2.").arg(invalid, KeptNames::rule()),
                                  MessageStyle::Warning);
        list = *typed;
    }
}
