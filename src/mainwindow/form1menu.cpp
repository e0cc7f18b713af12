#include "mainwindow/form1.h"

#include "common/errorreport.h"
#include "common/prompts.h"
#include "common/settings.h"
#include "mainwindow/controls.h"
#include "textwalk/keptnames.h"

#include <QAction>
#include <QMenu>

// The job list's context menu and the commands it offers.

// Built once. It pops up without a loop of its own, so a run under way goes on showing its results meanwhile.
void Form1::buildListMenu() {
    m_listMenu = new QMenu(this);
    m_listMenu->setObjectName(QStringLiteral("ListMenu"));
    QAction* namesToKeep = m_listMenu->addAction(QStringLiteral("Names To Keep..."));
    namesToKeep->setObjectName(QStringLiteral("NamesToKeep"));
    connect(namesToKeep, &QAction::triggered, this, &Form1::NamesToKeep_Click);

    m_listView1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_listView1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& position) { m_listMenu->popup(m_listView1->viewport()->mapToGlobal(position)); });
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
