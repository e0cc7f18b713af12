#include "mainwindow/listintake.h"

#include "batch/jobrules.h"
#include "common/paths.h"
#include "common/prompts.h"
#include "folders/htmlfiles.h"
#include "mainwindow/awayfromevents.h"
#include "mainwindow/controls.h"

static QString keyOf(const QString& path) {
    return sourceFileKey({path, {}});
}

// Each key asks the file system, which for a few hundred thousand files takes a second or more: so many are taken
// away from the window's thread.
template <class Work> static void awayIfMany(qsizetype count, Work&& work) {
    if (count < 1000)
        work();
    else
        awayFromEvents(work);
}

ListIntake::ListIntake(JobListView& list) : m_list(list) {
    const QStringList entries = list.items().entries();
    awayIfMany(entries.size(), [&] {
        m_listed.reserve(entries.size());
        for (const QString& entry : entries)
            m_listed.insert(keyOf(entry), entry);
    });
}

bool ListIntake::take(const QString& path, const QString& key) {
    const auto listed = m_listed.constFind(key);
    if (listed != m_listed.cend()) {
        ++m_alreadyListed;
        m_lastFound = *listed;
        return false;
    }
    m_listed.insert(key, path);
    m_lastAdded = path;
    return true;
}

void ListIntake::add(const QString& path) {
    if (take(path, keyOf(path)))
        m_list.items().append(path);
}

void ListIntake::add(const QStringList& paths, const QString& namedFolder) {
    QStringList added;
    awayIfMany(paths.size(), [&] {
        for (const QString& path : paths)
            if (take(path, keyOf(path)))
                added.append(path);
    });
    m_list.items().append(added, namedFolder);
}

void ListIntake::addPicked(const QString& path) {
    if (IsHtmlFileName(path))
        add(path);
    else
        m_notHtml << FileNameOf(path);
}

void ListIntake::finish(Prompts& prompts) {
    // The list may have been edited while a long command gave the event loop its turns, so entries are found anew.
    const QStringList& entries = m_list.items().entries();
    if (const qsizetype added = entries.lastIndexOf(m_lastAdded); !m_lastAdded.isEmpty() && added >= 0)
        m_list.ensureVisible(int(added) + 1);
    if (const qsizetype found = entries.indexOf(m_lastFound); !m_lastFound.isEmpty() && found >= 0) {
        m_list.select(int(found) + 1);
        m_list.ensureVisible(int(found) + 1);
    }
    if (!m_notHtml.isEmpty()) {
        const QString text =
            m_notHtml.size() == 1
                ? QStringLiteral("%1 is not an HTML file (.htm, .html) and was not added.").arg(m_notHtml.first())
                : QStringLiteral("%1 are not HTML files (.htm, .html) and were not added.")
                      .arg(m_notHtml.join(QStringLiteral(", ")));
        prompts.messageBox(text, MessageStyle::Plain);
    }
    if (m_alreadyListed > 0)
        prompts.messageBox(m_alreadyListed == 1
                               ? QStringLiteral("1 file was already in the list.")
                               : QStringLiteral("%1 files were already in the list.").arg(m_alreadyListed),
                           MessageStyle::Plain);
}
