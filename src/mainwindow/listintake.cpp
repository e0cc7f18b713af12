#include "mainwindow/listintake.h"

#include "batch/jobrules.h"
#include "common/paths.h"
#include "common/prompts.h"
#include "folders/htmlfiles.h"
#include "mainwindow/awayfromevents.h"
#include "mainwindow/controls.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

static QString keyOf(const QString& path) {
    return sourceFileKey({path, {}});
}

static constexpr qsizetype manyFiles = 1000;

// A key the walk could not give asks the file system, which for a few hundred thousand files takes a second or more:
// so many are taken away from the window's thread.
template <class Work> static void awayIfMany(qsizetype count, Work&& work) {
    if (count < manyFiles)
        work();
    else
        awayFromEvents(work);
}

// The keys of `paths` in their order, many of them worked out on every core: the time goes into the file system's
// lookups, which run side by side. A serial the walk gave (`serials` beside `paths`, or empty) needs no lookup.
static std::vector<QString> keysOf(const QStringList& paths, const std::vector<std::optional<FileSerial>>& serials) {
    std::vector<QString> keys(std::size_t(paths.size()));
    const auto work = [&](qsizetype from, qsizetype to) {
        for (qsizetype i = from; i < to; ++i) {
            const std::optional<FileSerial>* serial = serials.empty() ? nullptr : &serials[std::size_t(i)];
            keys[std::size_t(i)] = serial && *serial ? serialKey(**serial) : keyOf(paths.at(i));
        }
    };
    const qsizetype cores = paths.size() < manyFiles ? 1 : qsizetype(std::max(1u, std::thread::hardware_concurrency()));
    const qsizetype share = (paths.size() + cores - 1) / cores;
    std::vector<std::thread> helpers;
    qsizetype from = share;
    try {
        for (; from < paths.size(); from += share)
            helpers.emplace_back(work, from, std::min(paths.size(), from + share));
    } catch (const std::system_error&) {
        // Short of threads: this one takes the shares no thread could be started for.
        work(from, paths.size());
    }
    work(0, std::min(paths.size(), share));
    for (std::thread& helper : helpers)
        helper.join();
    return keys;
}

ListIntake::ListIntake(JobListView& list) : m_list(list) {
    const QStringList entries = list.items().entries();
    awayIfMany(entries.size(), [&] {
        const std::vector<QString> keys = keysOf(entries, {});
        m_listed.reserve(entries.size());
        for (qsizetype i = 0; i < entries.size(); ++i)
            m_listed.insert(keys[std::size_t(i)], entries.at(i));
    });
}

ListIntake::~ListIntake() {
    // Freeing as many keys takes tens of milliseconds.
    awayIfMany(m_listed.size(), [this] { m_listed = {}; });
}

bool ListIntake::take(const QString& path, const QString& key) {
    // One lookup for both the question and the record.
    const qsizetype before = m_listed.size();
    QString& listed = m_listed[key];
    if (m_listed.size() == before) {
        ++m_alreadyListed;
        m_lastFound = listed;
        return false;
    }
    listed = path;
    m_lastAdded = path;
    return true;
}

void ListIntake::add(const QString& path) {
    if (take(path, keyOf(path)))
        m_list.items().append(path);
}

void ListIntake::add(const FoundFiles& found, const QString& namedFolder) {
    const QStringList& paths = found.paths;
    QStringList added;
    awayIfMany(paths.size(), [&] {
        const std::vector<QString> keys = keysOf(paths, found.serials);
        m_listed.reserve(m_listed.size() + paths.size());
        for (qsizetype i = 0; i < paths.size(); ++i)
            if (take(paths.at(i), keys[std::size_t(i)]))
                added.append(paths.at(i));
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
