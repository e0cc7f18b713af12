#include "mainwindow/form1.h"

#include "batch/jobrules.h"
#include "batch/keptruns.h"
#include "common/errorreport.h"
#include "common/paths.h"
#include "common/platform.h"
#include "common/prompts.h"
#include "common/settings.h"
#include "files/outputfolder.h"
#include "mainwindow/awayfromevents.h"
#include "mainwindow/batchcontroller.h"
#include "mainwindow/batchreports.h"
#include "mainwindow/controls.h"
#include "mainwindow/pointer.h"
#include "textwalk/codepage.h"
#include "textwalk/keptnames.h"

#include <QCheckBox>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSet>

#include <algorithm>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

// The batch run of "Start Changing": its checks, the consent, and the results as they come in.

namespace {
// What the checks before a run find in the listed files.
struct RunChecks {
    std::vector<BatchJob> jobs;        // each file once
    std::vector<bool> xml;             // per job, when upper case was chosen: upper-case names would break it
    std::vector<std::size_t> replaced; // the jobs whose output would replace their source
    std::exception_ptr xmlFailure;
    std::exception_ptr replacedFailure;
};

// Reads every listed file, so it runs away from the window's thread.
RunChecks checkListed(const QStringList& listed, const QStringList& namedFolders, const QString& folder, bool upper,
                      const QString& codePage) {
    RunChecks checks;
    // Entries that turn out to be one file, by links or other spellings, are converted once: a second conversion
    // would only meet the first one's output.
    // A file found below a folder the user named is reached from that folder's handle, as is the output folder from
    // its own, so that no folder swapped for a link meanwhile leads anywhere else.
    QSet<QString> seen;
    for (qsizetype i = 0; i < listed.size(); ++i) {
        BatchJob job{listed.at(i), folder, {namedFolders.at(i), folder}};
        const qsizetype before = seen.size();
        seen.insert(sourceFileKey(job));
        if (seen.size() > before)
            checks.jobs.push_back(std::move(job));
    }
    try {
        if (upper)
            for (const BatchJob& job : checks.jobs)
                checks.xml.push_back(upperCaseWouldBreak(job.source));
    } catch (...) {
        checks.xml.clear();
        checks.xmlFailure = std::current_exception();
    }
    try {
        checks.replaced = sourcesReplaced(checks.jobs, codePage);
    } catch (...) {
        checks.replacedFailure = std::current_exception();
    }
    return checks;
}

void rethrow(const std::exception_ptr& failure) {
    if (failure)
        std::rethrow_exception(failure);
}
} // namespace

void Form1::PushButton2_Click() {
    if (m_busy)
        return;
    Procedure p = procedure("PushButton2_Click");
    p.step(102, [&] { m_busy = true; });
    // The run converts the list as it is now: entries added or moved while it runs wait for the next run.
    const QStringList listed = m_listView1->items().entries();
    const QStringList namedFolders = m_listView1->items().namedFolders();
    const QString folder = m_text1->text();
    if (!p.test(104, [&] { return !listed.isEmpty(); })) {
        p.step(136, [&] { m_env.prompts->messageBox(QStringLiteral("No files added."), MessageStyle::Plain); });
    } else if (!p.test(106, [&] { return IsFolder(folder) == true; })) {
        p.step(134, [&] {
            m_env.prompts->messageBox(QStringLiteral("Folder does not exist. Please select another folder."),
                                      MessageStyle::Plain);
        });
    } else if (!p.test(140, [&] { return IsWritableFolder(folder); })) {
        p.step(142, [&] {
            m_env.prompts->messageBox(
                QStringLiteral("Orvalune cannot write into the folder \"%1\". Please select another folder.")
                    .arg(folder),
                MessageStyle::Plain);
        });
    } else {
        // Upper case chosen from here on is asked about file by file, as the files start.
        const bool upper = m_mode == CaseMode::Upper;
        const QString codePage = ansiCodePage(*m_env.settings);
        RunChecks checks;
        awayFromEvents([&] { checks = checkListed(listed, namedFolders, folder, upper, codePage); });
        // A check that could not be made stops the run: what it would have asked about is not known.
        QStringList leftAlone;
        if (p.test(146,
                   [&] {
                       rethrow(checks.xmlFailure);
                       rethrow(checks.replacedFailure);
                       leftAlone = xmlLeftAlone(checks.jobs, checks.xml, checks.replaced);
                       return true;
                   }) &&
            p.test(144, [&] { return sourcesMayBeReplaced(checks.replaced); })) {
            setRunning(true);
            runBatch(p, checks.jobs, folder, checks.replaced, leftAlone, upper);
            setRunning(false);
            // The list took the focus while the button was disabled; the next run starts where the last one did.
            m_pushButton2->setFocus(Qt::OtherFocusReason);
        }
    }
    m_busy = false;
}

bool Form1::sourcesMayBeReplaced(const std::vector<std::size_t>& replaced) {
    if (replaced.empty())
        return true;
    const QString question = replaced.size() == 1
                                 ? QStringLiteral("1 of the listed files is in the output folder and would be replaced "
                                                  "by its converted text. Replace it?")
                                 : QStringLiteral("%1 of the listed files are in the output folder and would be "
                                                  "replaced by their converted text. Replace them?")
                                       .arg(replaced.size());
    return m_env.prompts->messageBox(question, MessageStyle::YesNoDefaultNo) == MessageAnswer::Yes;
}

static QString xmlLeftAloneReason() {
    return upperCaseBreaksReason + QStringLiteral("; left alone");
}

// Upper case would break the XHTML and XML among the jobs (`xml`, one flag per job): the user is asked once whether
// to convert them anyway. Those left alone are taken out of `jobs`, and out of `replaced`, and returned.
QStringList Form1::xmlLeftAlone(std::vector<BatchJob>& jobs, const std::vector<bool>& xml,
                                std::vector<std::size_t>& replaced) {
    const auto count = qsizetype(std::count(xml.begin(), xml.end(), true));
    if (count == 0)
        return {};
    const QString question =
        count == 1
            ? QStringLiteral("1 of the listed files is XHTML or XML, and upper-case names would break it. Change it "
                             "to upper case anyway?\r\rNo leaves it as it is.")
            : QStringLiteral("%1 of the listed files are XHTML or XML, and upper-case names would break them. Change "
                             "them to upper case anyway?\r\rNo leaves them as they are.")
                  .arg(count);
    if (m_env.prompts->messageBox(question, MessageStyle::YesNoDefaultNo) == MessageAnswer::Yes)
        return {};
    QStringList left;
    std::vector<BatchJob> others;
    std::vector<std::size_t> newIndex(jobs.size());
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        newIndex[i] = others.size();
        if (xml[i])
            left << jobs[i].source;
        else
            others.push_back(std::move(jobs[i]));
    }
    std::vector<std::size_t> kept;
    for (const std::size_t index : replaced)
        if (!xml[index])
            kept.push_back(newIndex[index]);
    jobs = std::move(others);
    replaced = std::move(kept);
    return left;
}

// Controls whose use during a run would change nothing look it. Adding and moving entries stay possible, and so
// do the mode and scope, which each file reads as it starts; Esc and closing the window stay live.
void Form1::setRunning(bool running) {
    for (QWidget* idle : std::initializer_list<QWidget*>{m_pushButton2, m_pushButton3, m_pushButton4, m_text1})
        idle->setEnabled(!running);
    if (running && !focusWidget())
        m_listView1->setFocus();
}

void Form1::followOptions() {
    m_mode = m_option1->isChecked() ? CaseMode::Upper : m_option2->isChecked() ? CaseMode::Lower : CaseMode::None;
    m_scope = m_check1->isChecked() ? TagScope::NamesOnly : TagScope::WholeTag;
    m_htmlNames = m_check2->isChecked();
    m_check2->setEnabled(m_check1->isChecked());
}

// What the window keeps of the run under way while its results come in.
struct Form1::RunState {
    RunState(Procedure& run, BatchErrorReporter& reporter, BatchTally& tally, const std::vector<BatchJob>& jobs)
        : run(run), reporter(reporter), tally(tally), jobs(jobs) {}

    Procedure& run;
    BatchErrorReporter& reporter;
    BatchTally& tally;
    const std::vector<BatchJob>& jobs;
    std::deque<std::pair<std::size_t, BatchResult>> pending; // results not shown yet, in list order
    bool showing = false;                                    // an error box of a result is open
    bool ended = false;
    QEventLoop loop;
    // XHTML left alone by upper case chosen during the run: an outcome for the summary, not a failure to show.
    std::mutex xmlMutex;
    QSet<QString> xmlLeftAlone;
};

// The files convert on every core, on the controller's threads, while this thread shows their results in list order:
// the bar names the first file whose result is still awaited, and each file's reports are shown when its turn comes,
// whatever order the threads finish in. The window's own event loop runs meanwhile, as under a modal box, so clicks
// and keys are answered as they come. The folder is the one checked and consented to at the start: typing in Text1
// during the run must not send the remaining outputs somewhere no one checked, such as the sources' own folder. The
// files `leftAlone` are only told in the summary, and no output replaces them.
void Form1::runBatch(Procedure& p, const std::vector<BatchJob>& jobs, const QString& folder,
                     const std::vector<std::size_t>& replaced, const QStringList& leftAlone, bool xmlAsked) {
    BatchErrorReporter reporter(*m_env.prompts);
    Procedure run(reporter, p.location());
    BatchTally tally;
    tally.listed = int(jobs.size() + leftAlone.size());
    for (const BatchJob& job : jobs)
        tally.names << job.source;
    tally.names << leftAlone;
    for (const QString& path : leftAlone)
        tally.notConverted.append({path, xmlLeftAloneReason()});
    const std::optional<QString> folderAtStart = folderIdentityKey(folder);
    RunState state(run, reporter, tally, jobs);
    m_run = &state;
    const auto forget = qScopeGuard([this] { m_run = nullptr; });

    BatchRequest request;
    request.codePage = ansiCodePage(*m_env.settings);
    request.threads = m_env.threads > 0 ? m_env.threads : int(std::max(1u, std::thread::hardware_concurrency()));
    request.leftAlone = leftAlone;
    request.fewerThreads = [this, asked = request.threads](std::size_t threads) {
        const QString remark =
            threads == 0
                ? QStringLiteral("No thread could be started beside the run's own: the "
                                 "files were converted one at a time.")
                : QStringLiteral("Only %1 of %2 threads could be started for the run.").arg(threads).arg(asked);
        QMetaObject::invokeMethod(
            this,
            [this, remark] {
                if (m_run)
                    m_run->tally.remarks << remark;
            },
            Qt::QueuedConnection);
    };
    const std::shared_ptr<const KeptNames> keep = namesToKeep(false), keepHtmlNames = namesToKeep(true);
    // Runs on the workers: the mode and scope are read as each file starts, and a failure of the conversion itself
    // is this handler's, at the step that calls it.
    const std::shared_ptr<KeptRuns::Run> keeping = keepOriginals(run, replaced);
    QSet<QString> keptSources;
    for (const std::size_t index : replaced)
        keptSources.insert(jobs[index].source);
    const bool keepWanted = !m_env.dataFolder.isEmpty();
    request.convert = [this, &state, location = run.location(), keep, keepHtmlNames, xmlAsked, keeping, keepWanted,
                       keptSources, codePage = request.codePage](const BatchJob& job, ErrorReporter& fileReporter,
                                                                 BatchOutputs& outputs) {
        ConversionOutcome outcome = ConversionOutcome::NotConverted;
        const CaseMode mode = m_mode;
        Procedure file(fileReporter, location);
        if (mode == CaseMode::Upper && !xmlAsked && upperCaseWouldBreak(job.source)) {
            const std::lock_guard lock(state.xmlMutex);
            state.xmlLeftAlone.insert(job.source);
            return outcome;
        }
        // The original is kept before its conversion replaces it, so that the run can be undone.
        // A source whose original could not be kept is not replaced: the run could not be undone.
        std::optional<KeptRuns::Run::Kept> original;
        if (keepWanted && keptSources.contains(job.source)) {
            if (!keeping) {
                file.report(118, QStringLiteral("\"%1\" was not converted: its original could not be kept for undo.")
                                     .arg(job.source));
                return outcome;
            }
            if (!file.step(118, [&] {
                    original = keeping->keep(
                        NormalizeBackslashes(job.outputFolder + Platform::separator + OutputFileName(job.source)));
                }))
                return outcome;
        } else if (!keptSources.contains(job.source)) {
            // The check before the run may have missed it (it could not be read then): no source is replaced that
            // the user was not asked about, and whose original was not kept.
            bool unasked = true;
            file.step(116, [&] { unasked = wouldReplaceSource(job, codePage); });
            if (unasked) {
                file.report(116, QStringLiteral("\"%1\" was not converted: its output would replace it, and it was "
                                                "not among the files the run was allowed to replace.")
                                     .arg(job.source));
                return outcome;
            }
        }
        file.step(120, [&] {
            outcome = m_env.changeTagCase(job.source, mode, job.outputFolder, fileReporter, &outputs,
                                          TagScope(m_scope, m_htmlNames ? keepHtmlNames : keep));
        });
        if (original && outcome == ConversionOutcome::Converted)
            file.step(124, [&] { keeping->converted(*original); });
        else if (original)
            keeping->notConverted(*original);
        return outcome;
    };

    if (!jobs.empty())
        announce(1);
    const QMetaObject::Connection fileFinished = connect(m_controller, &BatchController::fileFinished, this,
                                                         [this](std::size_t index, const BatchResult& result) {
                                                             m_run->pending.emplace_back(index, result);
                                                             showResults();
                                                         });
    const QMetaObject::Connection runFinished =
        connect(m_controller, &BatchController::runFinished, this, [this](const QString& failure) {
            if (!failure.isEmpty())
                m_run->run.report(108, failure);
            m_run->ended = true;
            endWhenShown();
        });
    run.step(108, [&] { m_controller->start(jobs, request); });
    state.loop.exec();
    disconnect(fileFinished);
    disconnect(runFinished);

    tally.stopped = m_controller->stopRequested();
    if (keeping)
        run.step(124, [&] { KeptRuns(keptRunsFolder()).endRun(*keeping); });
    run.step(126, [&] { setMousePointer(Pointer::standard); });
    run.step(128, [&] { m_progressBar1->setValue(0); });
    run.step(130, [&] { m_progressBar1->setText(QStringLiteral("Progress Bar")); });
    if (folderAtStart && folderIdentityKey(folder) != folderAtStart) {
        tally.movedTo = movedFolder(folder, *folderAtStart);
        tally.folderLost = tally.movedTo.isEmpty();
    }
    run.step(132, [&] {
        const QString summary = batchSummary(tally, folder);
        const QString details = batchDetails(tally);
        if (details.isEmpty())
            m_env.prompts->messageBox(summary, MessageStyle::Plain);
        else
            m_env.prompts->messageBoxWithDetails(summary, details);
    });
}

// The originals of the sources the run replaces are kept for Undo Last Run; nothing is kept when none is replaced or
// the window has no data folder.
std::shared_ptr<KeptRuns::Run> Form1::keepOriginals(Procedure& run, const std::vector<std::size_t>& replaced) {
    std::shared_ptr<KeptRuns::Run> keeping;
    if (!replaced.empty() && !m_env.dataFolder.isEmpty())
        run.step(108, [&] { keeping = KeptRuns(keptRunsFolder()).beginRun(); });
    return keeping;
}

void Form1::announce(int position) {
    const std::vector<BatchJob>& jobs = m_run->jobs;
    m_run->run.step(110, [&] { m_progressBar1->setValue(double(position) / double(jobs.size()) * 100.0); });
    m_run->run.step(112, [&] {
        m_progressBar1->setText(QStringLiteral("Processing: ") + FileNameOf(jobs[std::size_t(position - 1)].source));
    });
    m_run->run.step(116, [&] { setMousePointer(Pointer::busy); });
}

// Results are shown one at a time: one that arrives while an error box is open, or while the user is asked whether
// to stop, waits until it closes.
void Form1::showResults() {
    if (!m_run || m_run->showing || m_askingToStop)
        return;
    m_run->showing = true;
    while (!m_run->pending.empty() && !m_askingToStop) {
        auto [index, result] = std::move(m_run->pending.front());
        m_run->pending.pop_front();
        if (!result.started)
            continue;
        Procedure& run = m_run->run;
        run.step(120, [&] {
            for (const BatchReport& failure : result.reports)
                m_run->reporter.report(failure.description, failure.location, failure.step);
            const QString& source = m_run->jobs[index].source;
            bool xml = false;
            {
                const std::lock_guard lock(m_run->xmlMutex);
                xml = m_run->xmlLeftAlone.remove(source);
            }
            if (xml)
                m_run->tally.notConverted.append({source, xmlLeftAloneReason()});
            else
                m_run->tally.add(result.outcome, source, result.reports);
        });
        run.step(122, [&] { setMousePointer(Pointer::busy); });
        if (index + 1 < m_run->jobs.size() && !m_controller->stopRequested())
            announce(int(index) + 2);
    }
    m_run->showing = false;
    endWhenShown();
}

// Input that arrived while the last files converted is answered first, while the run's rules still hold.
void Form1::endWhenShown() {
    if (m_run && m_run->ended && m_run->pending.empty() && !m_run->showing && !m_askingToStop)
        QMetaObject::invokeMethod(&m_run->loop, &QEventLoop::quit, Qt::QueuedConnection);
}

// Esc during a run: the files in hand are finished either way, so a file is never left half written. No other file
// starts while the question is open, or Yes would come too late to stop anything; the results of those in hand are
// shown once it is answered, so that they still come in list order and no error box covers the question.
void Form1::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Escape || !m_busy || !m_run) {
        QWidget::keyPressEvent(event);
        return;
    }
    if (!m_controller->stopRequested() && !m_askingToStop) {
        m_askingToStop = true;
        m_controller->hold(true);
        // The answer is given before the threads are let go, and they are let go whatever happens.
        const auto release = qScopeGuard([this] {
            m_askingToStop = false;
            m_controller->hold(false);
            showResults();
        });
        if (m_env.prompts->messageBox(QStringLiteral("Stop after the current file?"), MessageStyle::YesNo) ==
            MessageAnswer::Yes)
            m_controller->stop();
    }
}
