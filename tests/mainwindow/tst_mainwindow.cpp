/*
 * Drives the main window, Form1, through its controls, its event handlers and the batch run, each
 * test building a Rig that hands the window fake prompts, a settings file and a program folder in
 * a temporary directory, a recording skin engine, a scripted random draw and a conversion function
 * that tests may replace. Tests create or load the window, act on controls found by object name,
 * and then compare the files written, the messages FakePrompts recorded, the stored settings and
 * what Qt's accessibility interfaces report. The run converts on its own threads and yields to the
 * event loop, so tests act mid-run through single-shot timers or a Gate that holds chosen files on
 * the workers while the window's thread acts. Tests that depend on POSIX links, permission bits,
 * the user's desktop folder or font metrics skip on Windows or under wine, and those that need
 * permissions to bite rerun themselves unprivileged when started as root.
 */
#include "common/failure.h"
#include "common/paths.h"
#include "common/platform.h"
#include "common/product.h"
#include "common/settings.h"
#include "fakeprompts.h"
#include "folders/directory.h"
#include "mainwindow/batchcontroller.h"
#include "mainwindow/batchreports.h"
#include "mainwindow/controls.h"
#include "mainwindow/form1.h"
#include "mainwindow/pointer.h"
#include "mainwindow/previewdialog.h"
#include "mainwindow/qtprompts.h"
#include "mainwindow/skinframework.h"
#include "testfiles.h"
#include "unprivileged.h"
#include "wine.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <filesystem>
#include <mutex>

namespace {

// The skin engine as the window drives it, with every call written down.
static bool onWindows() {
    // Decides by the running kernel rather than by the build, so the checks follow the system the
    // suite actually runs on.
    return QSysInfo::kernelType() == QLatin1String("winnt");
}

// Each override writes its call into calls and then defers to the real engine, so calls lists, in
// order, every call the window made; loadSkin records before it may throw, so a failing load still
// appears once.
class RecordingSkin : public SkinFramework {
public:
    // One line per call, e.g. "load o.cjs ''" for the skin file with an empty variant; options()
    // reads are not recorded, only setOptions.
    QStringList calls;
    // When set, loadSkin throws a Failure after recording the call and before the real engine
    // loads anything.
    bool loadFails = false;
    void loadSkin(const QString& path, const QString& variant) override {
        calls << QStringLiteral("load %1 '%2'").arg(QFileInfo(path).fileName(), variant);
        if (loadFails)
            throw Failure(QStringLiteral("The skin is damaged."));
        SkinFramework::loadSkin(path, variant);
    }
    int options() const override { return SkinFramework::options(); }
    void setOptions(int options) override {
        calls << QStringLiteral("options %1").arg(options);
        SkinFramework::setOptions(options);
    }
    void setHoverEffects(bool on) override {
        calls << QStringLiteral("5 %1").arg(on);
        SkinFramework::setHoverEffects(on);
    }
    void setFollowSystemColours(bool on) override {
        calls << QStringLiteral("10 %1").arg(on);
        SkinFramework::setFollowSystemColours(on);
    }
    void applyWindow(QWidget* window) override {
        // The window is named by its object name, so "apply Form1" means the main window was
        // passed.
        calls << QStringLiteral("apply %1").arg(window->objectName());
        SkinFramework::applyWindow(window);
    }
};

// Holds conversions on the run's threads until the test, on the window's thread, has acted while they are in hand.
class Gate {
public:
    // On a worker: the file is in hand; waits until the gate opens. The time limit only keeps a broken run from
    // hanging the suite.
    void pass() {
        // Counts the arrival before waiting, so the window thread's poll sees this worker in hand
        // while it is still blocked.
        m_arrived.release();
        // After 30 seconds the worker goes on with its conversion instead of blocking forever;
        // tests that care check timedOut afterwards.
        if (!m_open.tryAcquire(1, 30000))
            timedOut = true;
    }
    // On the window's thread: once `count` files wait at the gate, runs `action` and opens the gate for good. The
    // window notices only while it gives the event loop a turn, as it does for the user's own input.
    void whenWaiting(QObject* context, int count, std::function<void()> action) {
        // The timer is a child of context, so it is destroyed with the window; it polls every
        // millisecond on the window's thread.
        auto* poll = new QTimer(context);
        QObject::connect(poll, &QTimer::timeout, context, [this, poll, count, action = std::move(action)] {
            // m_arrived is never acquired, so available() is the number of workers that have
            // reached the gate so far, not the number still waiting.
            if (m_arrived.available() < count)
                return;
            poll->stop();
            // The action runs before the gate opens, so every worker counted is still held while
            // it acts.
            action();
            // A large number of permits opens the gate for the rest of the test: each later pass
            // finds a permit at once without blocking.
            m_open.release(1 << 20);
        });
        poll->start(1);
    }
    // Written on worker threads and read on the test's thread after the run, hence atomic.
    std::atomic<bool> timedOut{false};

private:
    QSemaphore m_arrived;
    QSemaphore m_open;
};

// Every value the bar is given, with the text it shows at that moment.
struct BarLog {
    QList<double> values;
    QStringList texts;

    explicit BarLog(ProgressBar* bar) {
        // The text is read at the moment the value changes, so if the window sets a value before
        // its text, each value is paired with the text of the file before it.
        m_connection = QObject::connect(bar, &ProgressBar::valueChanged, bar, [this, bar](double value) {
            values << value;
            texts << bar->text();
        });
    }
    // Disconnects on destruction, because the lambda captures this and the bar may outlive the
    // log.
    ~BarLog() { QObject::disconnect(m_connection); }

private:
    QMetaObject::Connection m_connection;
};

// One window with fake prompts, a settings file and a program folder of its own.
struct Rig {
    // Declared first so it exists before programFolder is computed from it: members are
    // initialised in declaration order.
    QTemporaryDir root;
    QString programFolder = root.filePath(QStringLiteral("program"));
    FakePrompts prompts;
    // Tests may replace the store before calling load, e.g. with one pointing at a folder or at a
    // corrupt file.
    std::unique_ptr<SettingsStore> settings = std::make_unique<SettingsStore>(root.filePath(QStringLiteral("s.conf")));
    std::shared_ptr<RecordingSkin> skin = std::make_shared<RecordingSkin>();
    // The value env.random returns to the window; 0.5 is outside the range that opens the home
    // page.
    double chance = 0.5;
    // Lets a test look at the window's state at the very moment the chance is drawn.
    std::function<void()> onDraw; // runs when the home page's chance is drawn
    // Copied into the Environment by create, so a replacement or holdAt must come before create or
    // load to take effect.
    std::function<ConversionOutcome(const QString&, CaseMode, const QString&, ErrorReporter&, BatchOutputs*, TagScope)>
        changeTagCase = ChangeTagCase; // runs on the batch run's threads
    // Passed to the window unchanged; tests set it to fix how many files are in hand at once.
    int threads = 0;
    QString dataFolder; // none: nothing is kept for undo
    // Counts calls of env.endProgram, which stands in for ending the process.
    int endCalls = 0;
    std::unique_ptr<Form1> form;

    Rig() { QDir().mkpath(programFolder); }

    // Copies named files from the build's assets folder into this rig's program folder, keeping
    // any subfolder in the name.
    void withAssets(const QStringList& names) {
        for (const QString& name : names) {
            const QString target = programFolder + QLatin1Char('/') + name;
            QDir().mkpath(QFileInfo(target).path()); // "x/o.cjs" lies in a folder of its own
            QVERIFY(QFile::copy(QStringLiteral(ORVALUNE_ASSETS "/") + name, target));
        }
    }

    // Holds each file named `name`, or every file, at the gate before it is converted.
    void holdAt(Gate& gate, const QString& name = {}) {
        // The gate is captured by reference, so it must outlive the run; an empty name holds every
        // file, otherwise only files with that exact file name.
        changeTagCase = [&gate, name](const QString& source, CaseMode mode, const QString& folder,
                                      ErrorReporter& reporter, BatchOutputs* batch, TagScope scope) {
            if (name.isEmpty() || FileNameOf(source) == name)
                gate.pass();
            return ChangeTagCase(source, mode, folder, reporter, batch, scope);
        };
    }

    // Builds a fresh window from the rig's current fields; the Environment takes copies of the
    // callbacks and pointers, not of the settings store itself.
    Form1& create() {
        Environment env;
        env.prompts = &prompts;
        env.settings = settings.get();
        env.programFolder = programFolder;
        // Calls onDraw before answering, so a test can record what start-up had done by the time
        // of the draw.
        env.random = [this] {
            if (onDraw)
                onDraw();
            return chance;
        };
        env.endProgram = [this] { ++endCalls; };
        env.skin = skin;
        env.changeTagCase = changeTagCase;
        env.threads = threads;
        env.dataFolder = dataFolder;
        // Replacing the unique_ptr destroys any earlier window first, so calling load again acts
        // as a fresh start over the same settings file.
        form = std::make_unique<Form1>(env);
        return *form;
    }
    // Form_Load runs the start-up steps the tests check: settings, skin, sample record, home-page
    // chance, caption and list column.
    Form1& load() {
        create();
        form->Form_Load();
        return *form;
    }

    // Aborts the whole suite with qFatal when the control is missing, because callers use the
    // pointer straight away and a null would crash instead.
    template <class T> T* find(const char* name) const {
        T* widget = form->findChild<T*>(QLatin1String(name));
        if (!widget)
            qFatal("no control %s", name);
        return widget;
    }
    JobListView* list() const { return find<JobListView>("ListView1"); }
    QLineEdit* text1() const { return find<QLineEdit>("Text1"); }
    ProgressBar* progress() const { return find<ProgressBar>("ProgressBar1"); }
    // "<absent>" as the default tells a key that was never written from one written empty.
    QString stored(const Setting& setting) const { return settings->read(setting, QStringLiteral("<absent>")); }
};

} // namespace

// Qt Test runs these private slots in declaration order, each xyz_data slot feeding the rows of
// xyz; the groups follow the window's areas.
class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    // The window itself
    void controlLayout_data();
    void controlLayout();
    void windowLooks();
    void namesOnlyCheckBoxFitsAndStartsOff();
    void htmlNamesCheckBoxFollowsNamesOnlyAndIsRemembered();
    void enterAndSpacePressTheFocusedButton_data();
    void enterAndSpacePressTheFocusedButton();
    void tabFollowsTheLayout();
    void focusMarkIsPlain_data();
    void focusMarkIsPlain();
    void accessibleControls_data();
    void accessibleControls();
    void everyFocusableControlHasAName();
    void progressIsReadableDuringARun();
    void throttleRunsAtOnceAndOnceAfterABurst();
    void listSelectsAndFocusesItsCurrentEntry();
    void ctrlArrowsMoveTheSelectedEntry();
    void shiftF10OpensTheListMenu();
    void altLettersPressTheControls_data();
    void altLettersPressTheControls();
    void focusReturnsToStartChangingAfterARun();
    void skinColoursMeetTheirContrast_data();
    void skinColoursMeetTheirContrast();
    void darkPaletteKeepsTextReadable_data();
    void darkPaletteKeepsTextReadable();
    void longPathsKeepTheirFileName();
    void boxesShowTheirWholeTitle();
    void hoverRule();
    void closingEndsTheProgram();
    void closingMidRunEndsTheProgram();
    void unwritableSettingsAreToldOnce();
    void corruptSettingsStillStart();

    // Start-up and the output folder
    void firstStartStoresTheDefaultFolder_data();
    void firstStartStoresTheDefaultFolder();
    void storedValuesAreShownAsTheyAre();
    void typingStoresEveryText();
    void outputFolderPicker_data();
    void outputFolderPicker();
    void skin_data();
    void skin();
    void failingStartUpStepIsReportedAndStartUpCompletes();
    void homePageOnlyForSeven();
    void homePageChanceInItsPlace();

    // The job list
    void addHtmlFileTest_data();
    void addHtmlFileTest();
    void removeAndClear();
    void removeAndClearRefusedWhileBusy();
    void dragCarriesAnEntryDown();
    void dragSkipsAnEntryWithTheSamePath();
    void dragScrollsAtTheListEdges();

    // Add files
    void addFilesSplitsTheDialogAnswer();
    void addFilesCancelAndSingleFile();
    void tooManyFiles();

    // The batch run
    void batchRunEndToEnd();
    void batchRunNamesOnlyReadForEachFile();
    void batchRunHtmlNames_data();
    void batchRunHtmlNames();
    void batchRunRefusals_data();
    void batchRunRefusals();
    void secondStartDuringARunIsIgnored();
    void sameNameFromAnotherFolderIsNotOverwritten();
    void unwritableOutputFolderRunsNothing();
    void errorsAfterTheFirstCanBeHidden();
    void notTextIsToldOnceAtTheEnd();
    void realImagesAreLeftAlone();
    void sourcesInTheOutputFolderNeedConsent_data();
    void sourcesInTheOutputFolderNeedConsent();
    void xhtmlIsUpperCasedOnlyWithConsent_data();
    void xhtmlIsUpperCasedOnlyWithConsent();
    void upperCaseChosenDuringARunLeavesXhtmlAlone();
    void xhtmlLeftAloneIsNotReplacedByAnotherOutput();
    void xhtmlLeftAloneIsNeitherCountedNorKeptAsReplaced();
    void namesToKeepFromTheListMenu();
    void folderTypedDuringARunIsNotUsed();
    void escapeStopsAfterTheCurrentFile_data();
    void escapeStopsAfterTheCurrentFile();
    void resultsAndReportsInListOrder();
    void errorBoxDoesNotHoldUpTheOtherFiles();
    void escapeWithSeveralThreadsFinishesTheFilesInHand();
    void escapeQuestionHoldsTheRun_data();
    void escapeQuestionHoldsTheRun();
    void listEditedDuringARunIsHarmless();
    void outputFolderRemovedDuringARun_data();
    void outputFolderRemovedDuringARun();
    void runAccounting_data();
    void runAccounting();
    void shortNamesTellFilesApart_data();
    void shortNamesTellFilesApart();
    void controlsThatDoNothingDuringARunAreDisabled();
    void addedEntriesAreScrolledIntoView();
    void manyFilesFindTheirEntriesByFile();
    void aFileReachedAgainIsFoundListed_data();
    void aFileReachedAgainIsFoundListed();
    void windowIsPlacedBeforeItIsShown();
    void messageTextBreaksBetweenWords();
    void detailsCanBeCopiedAndSaved();
    void controllerHandsOverResultsInOrder();

    // The list's context menu
    void previewFromTheKeyAndTheMenu();
    void undoLastRunFromTheMenu();
    void noSourceReplacedWithoutItsOriginalKept();

    // Folder intake and samples
    void addFolderFindsHtmlFilesInTheWholeTree();
    void addFolderConvertsNamesThatAreNotUtf8();
    void runReachesFoundFilesFromTheFolderNamed_data();
    void runReachesFoundFilesFromTheFolderNamed();
    void addFolderEndsOnAnEmptyAnswerOrCancel();
    void dropFilesAndFolders();
    void dropRefusesText();
    void droppedFolderWithImagesConvertsOnlyText();
    void samplesAreRecordedAndLoaded();
    void emptySampleFolderRecordsNothing();
    void tooLongSampleListIsReported();
    void sampleFolderWithoutAProgramIsNamed();
};

// Test mode moves QStandardPaths' writable locations to test folders, so nothing in the user's
// real folders is read or changed.
void TestMainWindow::initTestCase() {
    QStandardPaths::setTestModeEnabled(true);
}

// Each row gives a control's object name, its class, its caption without the "&" mnemonic marker,
// its parent's name and its geometry in twips, which the test converts with twipsRect.
void TestMainWindow::controlLayout_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("parentName");
    QTest::addColumn<QRect>("twips");
    QTest::newRow("Frame2") << "Frame2"
                            << "QGroupBox"
                            << "Save Results To This Folder"
                            << "Form1" << QRect(120, 4860, 7800, 780);
    QTest::newRow("Text1") << "Text1"
                           << "QLineEdit"
                           << ""
                           << "Frame2" << QRect(240, 300, 6660, 345);
    QTest::newRow("PushButton4") << "PushButton4"
                                 << "PushButton"
                                 << "..."
                                 << "Frame2" << QRect(6960, 300, 600, 345);
    QTest::newRow("Frame1") << "Frame1"
                            << "QGroupBox"
                            << "Change Options"
                            << "Form1" << QRect(120, 3750, 7800, 1030);
    QTest::newRow("Option2") << "Option2"
                             << "QRadioButton"
                             << "Change To Lowercase"
                             << "Frame1" << QRect(240, 650, 2505, 255);
    QTest::newRow("Option1") << "Option1"
                             << "QRadioButton"
                             << "Change To Uppercase"
                             << "Frame1" << QRect(240, 300, 2295, 255);
    QTest::newRow("Check1") << "Check1"
                            << "QCheckBox"
                            << "Change only tag and attribute names"
                            << "Frame1" << QRect(3960, 300, 3600, 255);
    QTest::newRow("Check2") << "Check2"
                            << "QCheckBox"
                            << "Only names HTML defines"
                            << "Frame1" << QRect(4200, 650, 3360, 255);
    QTest::newRow("ListView1") << "ListView1"
                               << "JobListView"
                               << ""
                               << "Form1" << QRect(120, 120, 7800, 2565);
    QTest::newRow("ProgressBar1") << "ProgressBar1"
                                  << "ProgressBar"
                                  << "Progress Bar"
                                  << "Form1" << QRect(120, 6280, 7800, 405);
    QTest::newRow("PushButton1") << "PushButton1"
                                 << "PushButton"
                                 << "Add HTML Files"
                                 << "Form1" << QRect(120, 2780, 3840, 405);
    QTest::newRow("PushButton5") << "PushButton5"
                                 << "PushButton"
                                 << "Add All HTML Files In Folder"
                                 << "Form1" << QRect(4080, 2780, 3840, 405);
    QTest::newRow("PushButton2") << "PushButton2"
                                 << "PushButton"
                                 << "Start Changing"
                                 << "Form1" << QRect(120, 5760, 7800, 405);
    QTest::newRow("PushButton7") << "PushButton7"
                                 << "PushButton"
                                 << "Load Sample/Example Files"
                                 << "Form1" << QRect(4080, 3290, 3840, 405);
    QTest::newRow("PushButton3") << "PushButton3"
                                 << "PushButton"
                                 << "Clear List"
                                 << "Form1" << QRect(120, 3290, 3840, 405);
}

void TestMainWindow::controlLayout() {
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(QString, caption);
    QFETCH(QString, parentName);
    QFETCH(QRect, twips);
    Rig rig;
    Form1& form = rig.create();
    QWidget* control = form.findChild<QWidget*>(name);
    QVERIFY(control);
    // Compares the exact class name, so a control of a subclass would fail here even though
    // qobject_cast would accept it.
    QCOMPARE(QString::fromLatin1(control->metaObject()->className()), className);
    QCOMPARE(control->parentWidget()->objectName(), parentName);
    QCOMPARE(control->geometry(), twipsRect(twips.x(), twips.y(), twips.width(), twips.height()));
    QString shown;
    // Each kind of control shows its caption through a different accessor; a control of none of
    // these kinds compares as an empty caption.
    if (auto* button = qobject_cast<QAbstractButton*>(control))
        shown = button->text();
    else if (auto* frame = qobject_cast<QGroupBox*>(control))
        shown = frame->title();
    else if (auto* bar = qobject_cast<ProgressBar*>(control))
        shown = bar->text();
    else if (auto* edit = qobject_cast<QLineEdit*>(control))
        shown = edit->text();
    // The "&" before the letter that Alt presses is no part of the words.
    QCOMPARE(shown.remove(QLatin1Char('&')), caption);
    // Only push buttons carry a font of their own; 11.25 points is compared exactly, so it must be
    // set as that fractional size.
    if (className == QLatin1String("PushButton")) {
        QCOMPARE(control->font().family(), QStringLiteral("Arial"));
        QVERIFY(control->font().bold());
        QCOMPARE(control->font().pointSizeF(), 11.25);
    }
}

void TestMainWindow::windowLooks() {
    Rig rig;
    Form1& form = rig.create();
    // At 15 twips per pixel, 8040 twips is 536 pixels and 6810 twips is 454.
    QCOMPARE(form.size(), QSize(536, 454)); // 8040 x 6810 twips
    // Equal minimum and maximum sizes mean the window cannot be resized.
    QCOMPARE(form.minimumSize(), form.maximumSize());
    QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
    QCOMPARE(form.palette().color(QPalette::Window), QColor(Qt::white));
    QCOMPARE(form.font().family(), QStringLiteral("Arial"));
    QCOMPARE(form.font().pointSize(), 9);
    QVERIFY(form.font().bold());
    QVERIFY(rig.find<QRadioButton>("Option1")->isChecked());
    QVERIFY(!rig.find<QRadioButton>("Option2")->isChecked());
    QCOMPARE(rig.list()->toolTip(), QStringLiteral("Drag and drop files here. Double-click item to remove it. Move | "
                                                   "line to right and out of window to reveal full names."));
    QCOMPARE(rig.list()->font().pointSize(), 9);
    QCOMPARE(rig.progress()->value(), 0.0);
    // The bar keeps the fraction it is given: 100/3 comes back as 33.33..., not 33.
    rig.progress()->setValue(100.0 / 3);
    QCOMPARE(rig.progress()->value(), 100.0 / 3); // fractional, unrounded
}

void TestMainWindow::namesOnlyCheckBoxFitsAndStartsOff() {
    // The fit checks below depend on font metrics, so they are skipped where the font is replaced
    // by a wider one.
    if (runningUnderWine())
        QSKIP("wine's offscreen platform finds no fonts of Arial's metrics, so text is wider than on Windows");
    Rig rig;
    rig.load();
    auto* check = rig.find<QCheckBox>("Check1");
    QVERIFY(!check->isChecked());
    // Its caption is not cut off, and it stays clear of the option buttons and inside the frame.
    QVERIFY2(check->sizeHint().width() <= check->width(), qPrintable(QString::number(check->sizeHint().width())));
    QVERIFY(!check->geometry().intersects(rig.find<QRadioButton>("Option1")->geometry()));
    QVERIFY(!check->geometry().intersects(rig.find<QRadioButton>("Option2")->geometry()));
    QVERIFY(QRect(QPoint(), rig.find<QGroupBox>("Frame1")->size()).contains(check->geometry()));
    QCOMPARE(check->y(), rig.find<QRadioButton>("Option1")->y());

    // Not remembered: the next start shows it off again.
    QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(4, check->height() / 2));
    QVERIFY(check->isChecked());
    // A second load builds a new window over the same settings file: an unticked box shows the
    // setting is not stored.
    rig.load();
    QVERIFY(!rig.find<QCheckBox>("Check1")->isChecked());
}

// "Only names HTML defines" sits under the names-only box, counts only while that is ticked, and is remembered.
void TestMainWindow::htmlNamesCheckBoxFollowsNamesOnlyAndIsRemembered() {
    Rig rig;
    rig.load();
    auto* namesOnly = rig.find<QCheckBox>("Check1");
    auto* check = rig.find<QCheckBox>("Check2");
    // Starts unticked and disabled, because the names-only box it depends on starts unticked.
    QVERIFY(!check->isChecked());
    QVERIFY(!check->isEnabled());
    QVERIFY(!check->geometry().intersects(namesOnly->geometry()));
    QVERIFY(!check->geometry().intersects(rig.find<QRadioButton>("Option2")->geometry()));
    QVERIFY(QRect(QPoint(), rig.find<QGroupBox>("Frame1")->size()).contains(check->geometry()));
    if (!runningUnderWine())
        QVERIFY2(check->sizeHint().width() <= check->width(), qPrintable(QString::number(check->sizeHint().width())));

    QTest::mouseClick(namesOnly, Qt::LeftButton, {}, QPoint(4, namesOnly->height() / 2));
    QVERIFY(check->isEnabled());
    QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(4, check->height() / 2));
    QVERIFY(check->isChecked());
    // The setting is written as soon as the box changes, as the text "True".
    QCOMPARE(rig.stored(Settings::onlyHtmlNames), QStringLiteral("True"));
    rig.load();
    QVERIFY(rig.find<QCheckBox>("Check2")->isChecked());
    // The stored tick survives a restart, but the box stays disabled because the names-only box is
    // not remembered and starts unticked again.
    QVERIFY(!rig.find<QCheckBox>("Check2")->isEnabled());
    // Space ticks the names-only box, which enables the second box; Space on that then unticks it
    // and stores "False".
    QTest::keyClick(rig.find<QCheckBox>("Check1"), Qt::Key_Space);
    auto* again = rig.find<QCheckBox>("Check2");
    QTest::keyClick(again, Qt::Key_Space);
    QCOMPARE(rig.stored(Settings::onlyHtmlNames), QStringLiteral("False"));
}

void TestMainWindow::hoverRule() {
    // Runs the same sequence without and with a cursor file in the program folder; only the
    // cursor's shape differs between the two.
    for (bool withCursorImage : {false, true}) {
        Rig rig;
        if (withCursorImage)
            rig.withAssets({QStringLiteral("HAND-M.CUR")});
        Form1& form = rig.load();
        // The custom pointer image exists only when HAND-M.CUR was copied into the program folder.
        QCOMPARE(form.hasCustomPointerImage(), withCursorImage);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        auto moveOver = [&](const char* name) {
            QWidget* target = form.findChild<QWidget*>(QLatin1String(name));
            QTest::mouseMove(target, QPoint(3, target->height() / 2));
        };

        // Before any movement the pointer is the standard one; hovering a push button switches it
        // to the custom one.
        QCOMPARE(form.mousePointer(), Pointer::standard);
        moveOver("PushButton1");
        QCOMPARE(form.mousePointer(), Pointer::custom);
        // Without a cursor file the custom pointer falls back to the arrow shape.
        QCOMPARE(form.cursor().shape(), withCursorImage ? Qt::BitmapCursor : Qt::ArrowCursor);
        moveOver("Option1"); // option buttons leave the pointer as it is
        QCOMPARE(form.mousePointer(), Pointer::custom);
        // The frame, the folder box and the window's background reset it to standard, while option
        // buttons leave whatever was set.
        moveOver("Frame1");
        QCOMPARE(form.mousePointer(), Pointer::standard);
        moveOver("PushButton4");
        QCOMPARE(form.mousePointer(), Pointer::custom);
        moveOver("Text1");
        QCOMPARE(form.mousePointer(), Pointer::standard);
        moveOver("PushButton7");
        QTest::mouseMove(&form, QPoint(2, 2)); // the window's own background
        QCOMPARE(form.mousePointer(), Pointer::standard);

        // While busy, no hovered control changes the pointer, and the busy pointer shows as the
        // wait cursor.
        form.setMousePointer(Pointer::busy);
        for (const char* name : {"PushButton2", "Frame2", "Text1", "ListView1", "PushButton3"}) {
            moveOver(name);
            QCOMPARE(form.mousePointer(), Pointer::busy);
        }
        QTest::mouseMove(&form, QPoint(2, 2));
        QCOMPARE(form.mousePointer(), Pointer::busy);
        QCOMPARE(form.cursor().shape(), Qt::WaitCursor);
    }
}

void TestMainWindow::closingEndsTheProgram() {
    Rig rig;
    Form1& form = rig.load();
    form.show();
    form.close();
    // Closing the window calls endProgram exactly once and asks nothing, even with nothing
    // running.
    QCOMPARE(rig.endCalls, 1);
    QVERIFY(rig.prompts.messages.isEmpty()); // nothing is asked
}

void TestMainWindow::closingMidRunEndsTheProgram() {
    Rig rig;
    Form1& form = rig.load();
    form.show();
    const QString out = rig.root.filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    for (const char* name : {"a.htm", "b.htm", "c.htm"}) {
        writeFile(rig.root.filePath(QLatin1String(name)), "<A>x</A>");
        rig.list()->items().append(rig.root.filePath(QLatin1String(name)));
    }
    rig.text1()->setText(out);
    bool busyAtClose = false;
    // A zero-delay timer fires only when the run yields to the event loop, so it lands in the
    // middle of the run, where isBusy must be true.
    QTimer::singleShot(0, &form, [&] {
        busyAtClose = form.isBusy();
        form.close();
    });
    // Returns only when the run ends, running the event loop meanwhile, which is when the timer
    // above fires.
    form.PushButton2_Click();
    // Proves the close happened during the run, not after it.
    QVERIFY(busyAtClose);
    QCOMPARE(rig.endCalls, 1); // the real program ends here, in the middle of the run
}

void TestMainWindow::unwritableSettingsAreToldOnce() {
    Rig rig;
    // A folder where the settings file should be: no one can write it, root included.
    const QString blocked = rig.root.filePath(QStringLiteral("blocked.conf"));
    // A directory where the file should be cannot be opened for writing by anyone, so the failure
    // does not depend on permissions.
    QVERIFY(QDir().mkpath(blocked));
    rig.settings = std::make_unique<SettingsStore>(blocked);
    rig.load();
    // Start-up loses both the sample list and the output folder, and says so once.
    QCOMPARE(rig.prompts.messages.size(), 1);
    const QString report = rig.prompts.messages[0].text;
    QVERIFY2(report.startsWith("The settings file \"" + blocked +
                               "\" cannot be written, so Orvalune will not remember "
                               "the list of sample files and the output folder after it closes."),
             qPrintable(report));
    // The report names the start-up step where the failure happened by its location.
    QVERIFY2(report.contains(QStringLiteral("in Orvalune2021/08/31.Form1.Form_Load at line 132")), qPrintable(report));
    // Each keystroke stores the folder again and fails again, yet no further message appears.
    QTest::keyClicks(rig.text1(), QStringLiteral("/out"));
    QCOMPARE(rig.prompts.messages.size(), 1);
    QVERIFY(rig.text1()->text().endsWith(QStringLiteral("/out"))); // typing goes on
}

void TestMainWindow::corruptSettingsStillStart() {
    Rig rig;
    const QString file = rig.root.filePath(QStringLiteral("corrupt.conf"));
    // The explicit length keeps the embedded NUL bytes, which would otherwise end the literal; the
    // junk lines sit before a valid group the store must still read.
    writeFile(file, QByteArray("\0\x01 junk\n\xff\xfe=garbage\n[Orvalune]\nOutput%20Folder=/kept/\n", 52));
    rig.settings = std::make_unique<SettingsStore>(file);
    rig.load();
    QCOMPARE(rig.text1()->text(), QStringLiteral("/kept/"));
    QVERIFY(rig.prompts.messages.isEmpty());
    rig.text1()->setText(QStringLiteral("/new/"));
    // A fresh store over the same file proves the typed text reached the file despite the junk
    // around it.
    QCOMPARE(SettingsStore(file).read(Settings::outputFolder, QString()), QStringLiteral("/new/"));
}

void TestMainWindow::firstStartStoresTheDefaultFolder_data() {
    QTest::addColumn<bool>("desktopExists");
    QTest::newRow("desktop") << true;
    QTest::newRow("fresh account without a desktop") << false;
}

void TestMainWindow::firstStartStoresTheDefaultFolder() {
    QFETCH(bool, desktopExists);
    // On Windows HOME does not decide the desktop folder, so the default cannot be steered.
    if (onWindows())
        QSKIP("On Windows the desktop is the shell's known folder, which HOME does not move");
    QTemporaryDir home;
    if (desktopExists)
        QVERIFY(QDir(home.path()).mkdir(QStringLiteral("Desktop")));
    // HOME is changed only around load, and put back before any check, so a failing check leaves
    // it restored.
    const QByteArray userHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    Rig rig;
    rig.withAssets({QStringLiteral("orvalune.ico")});
    Form1& form = rig.load();
    qputenv("HOME", userHome);
    // The stored default ends with a separator: the home's Desktop folder when it exists,
    // otherwise the home folder itself.
    const QString expected = home.path() + (desktopExists ? QStringLiteral("/Desktop/") : QStringLiteral("/"));
    QCOMPARE(rig.text1()->text(), expected);
    QCOMPARE(rig.stored(Settings::outputFolder), expected);
    QCOMPARE(form.windowTitle(), Product::name);
    QVERIFY(!form.windowIcon().isNull());
    QCOMPARE(QGuiApplication::applicationDisplayName(), Product::name);
    QCOMPARE(rig.list()->model()->columnCount(), 1);
    QCOMPARE(rig.list()->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("HTML File(s)"));
    // The list's only column is 7000 twips wide, converted to pixels as everywhere else.
    QCOMPARE(rig.list()->header()->sectionSize(0), twipsToPixels(7000));
    QVERIFY(rig.prompts.messages.isEmpty());
}

void TestMainWindow::storedValuesAreShownAsTheyAre() {
    // An empty value, a missing folder and a relative path are all shown and stored exactly as
    // read, with no check at start-up.
    for (const QString& stored : {QString(), QStringLiteral("/no/such/folder"), QStringLiteral("relative dir")}) {
        Rig rig;
        rig.settings->write(Settings::outputFolder, stored);
        rig.load();
        QCOMPARE(rig.text1()->text(), stored);
        QCOMPARE(rig.stored(Settings::outputFolder), stored);
    }
}

void TestMainWindow::typingStoresEveryText() {
    Rig rig;
    rig.settings->write(Settings::outputFolder, QString());
    rig.load();
    QStringList seen;
    QLineEdit* text1 = rig.text1();
    // Connected after the window's own handler, so it runs after the window has stored the new
    // text and sees every intermediate value.
    connect(text1, &QLineEdit::textChanged, text1, [&] { seen << rig.stored(Settings::outputFolder); });
    QTest::keyClicks(text1, QStringLiteral("/out"));
    QCOMPARE(seen, (QStringList{"/", "/o", "/ou", "/out"}));
    // Clearing the box stores the empty text too.
    text1->clear();
    QCOMPARE(rig.stored(Settings::outputFolder), QString());
}

void TestMainWindow::outputFolderPicker_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("shown");
    // In the first three rows the box names a folder that does not exist.
    QTest::addColumn<bool>("boxNamesAFolder"); // else it names one that does not exist
    // "@" stands for whatever the box held before the picker opened.
    QTest::newRow("cancel changes nothing") << ""
                                            << "@" << false;
    QTest::newRow("root keeps its single separator") << "/"
                                                     << "/" << false;
    QTest::newRow("any other folder gains one") << "/site/out"
                                                << "/site/out/" << false;
    QTest::newRow("starts at the folder in the box") << ""
                                                     << "@" << true;
}

void TestMainWindow::outputFolderPicker() {
    QFETCH(QString, answer);
    QFETCH(QString, shown);
    QFETCH(bool, boxNamesAFolder);
    // The picker answers in the system's spelling.
    answer = QDir::toNativeSeparators(answer);
    shown = QDir::toNativeSeparators(shown);
    const QString last = QDir::toNativeSeparators(QStringLiteral("/last"));
    Rig rig;
    // A path with a separator at its end: the rig's root, which exists, or "/before/", which does
    // not.
    const QString before =
        QDir::toNativeSeparators(boxNamesAFolder ? rig.root.path() + QLatin1Char('/') : QStringLiteral("/before/"));
    if (shown == QLatin1String("@"))
        shown = before;
    rig.settings->write(Settings::outputFolder, before);
    rig.settings->write(Settings::lastFolderDot, last);
    Form1& form = rig.load();
    rig.prompts.folderAnswers.enqueue(answer);
    QTest::mouseClick(rig.find<QPushButton>("PushButton4"), Qt::LeftButton);
    // The picker starts at the box's folder when that exists, otherwise at the last folder picked.
    QCOMPARE(rig.prompts.folderRequests, QStringList{QStringLiteral("Select the folder to save the results to|") +
                                                     (boxNamesAFolder ? before : last)});
    QCOMPARE(rig.text1()->text(), shown);
    QCOMPARE(rig.stored(Settings::outputFolder), shown);
    // The last folder picked changes only on a non-empty answer; a cancel keeps the old one.
    QCOMPARE(rig.stored(Settings::lastFolderDot), answer.isEmpty() ? last : answer);
    QVERIFY(rig.prompts.messages.isEmpty());
    Q_UNUSED(form);
}

void TestMainWindow::skin_data() {
    // An empty entry writes nothing, "folder" makes a directory of that name, and any other text
    // is written as the file's contents.
    QTest::addColumn<QString>("skinEntry"); // what stands at x/o.cjs
    QTest::addColumn<bool>("loadFails");
    QTest::addColumn<bool>("skinned");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QString>("told"); // what the one message says, "" for none
    // The full sequence for a skin that loads: load, options, the two switches, then applying it
    // to the window.
    const QStringList all{"load o.cjs ''", "options 1", "5 1", "10 1", "apply Form1"};
    const QString sheet = "QPushButton { border-radius: 3px; }";
    QTest::newRow("no skin file") << "" << false << false << QStringList() << "";
    QTest::newRow("skin file") << sheet << false << true << all << "";
    QTest::newRow("a folder named o.cjs") << "folder" << false << false << QStringList() << "";
    // A skin is taken whole or not at all: one that fails leaves the window plain, and says so once.
    QTest::newRow("skin fails to load") << sheet << true << false << QStringList{"load o.cjs ''"} << "damaged";
    QTest::newRow("not a style sheet") << "QPushButton { color: red; ]]} {{" << false << false
                                       << QStringList{"load o.cjs ''"} << "is not a style sheet";
    // Bytes that are not valid text fail the same way as broken syntax.
    QTest::newRow("not text") << QString::fromLatin1("\xff\xfe\x01QPushButton {}") << false << false
                              << QStringList{"load o.cjs ''"} << "is not a style sheet";
}

void TestMainWindow::skin() {
    QFETCH(QString, skinEntry);
    QFETCH(bool, loadFails);
    QFETCH(bool, skinned);
    QFETCH(QStringList, calls);
    QFETCH(QString, told);
    Rig rig;
    rig.skin->loadFails = loadFails;
    const QString skinPath = rig.programFolder + QStringLiteral("/x/o.cjs");
    // Written as Latin-1 so the row beginning with 0xff keeps those raw bytes rather than being
    // encoded as UTF-8.
    if (skinEntry.startsWith(QLatin1String("QPushButton")))
        writeFile(skinPath, skinEntry.toLatin1());
    else if (skinEntry.startsWith(QChar(0xff)))
        writeFile(skinPath, skinEntry.toLatin1());
    else if (skinEntry == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(skinPath));
    Form1& form = rig.load();

    // A skin that sets no face of its own leaves the plain white one, and its text as dark as without a skin.
    for (QWidget* control : {rig.find<QWidget>("Frame1"), rig.find<QWidget>("Frame2"), static_cast<QWidget*>(&form)}) {
        QCOMPARE(control->palette().color(QPalette::Window), QColor(Qt::white));
        QCOMPARE(control->palette().color(QPalette::WindowText), QColor(Qt::black));
    }
    Q_UNUSED(skinned);
    // Other controls keep their own colours.
    QCOMPARE(rig.text1()->palette().color(QPalette::Base), QApplication::palette().color(QPalette::Base));
    QCOMPARE(rig.skin->calls, calls);
    // More than one recorded call means the skin loaded, and then its sheet must be exactly the
    // file's text.
    if (calls.size() > 1)
        QCOMPARE(rig.skin->styleSheet(), QStringLiteral("QPushButton { border-radius: 3px; }"));
    QCOMPARE(rig.prompts.messages.size(), told.isEmpty() ? 0 : 1);
    // A reported failure must leave no style sheet anywhere: not on the engine, the window or the
    // application.
    if (!told.isEmpty()) {
        const QString text = rig.prompts.messages.first().text;
        QVERIFY2(text.contains(QStringLiteral("Form_Load at line 102\r\r")) && text.contains(told), qPrintable(text));
        QVERIFY(rig.skin->styleSheet().isEmpty());
        QVERIFY(form.styleSheet().isEmpty());
        QVERIFY(qApp->styleSheet().isEmpty());
    }
    // Clears the application's style sheet so later tests start unskinned whatever this row
    // applied.
    qApp->setStyleSheet(QString());
}

void TestMainWindow::failingStartUpStepIsReportedAndStartUpCompletes() {
    Rig rig;
    // A file of that name that is not a cursor makes one start-up step fail.
    writeFile(rig.programFolder + QStringLiteral("/HAND-M.CUR"), "not a cursor at all");
    rig.load();
    QCOMPARE(rig.prompts.messages.size(), 1);
    const FakePrompts::Message& report = rig.prompts.messages.first();
    QCOMPARE(report.style, MessageStyle::Warning);
    QCOMPARE(report.title, QStringLiteral("Application Error"));
    // The report names the failed step's location, separated from the text by a line break.
    QVERIFY2(report.text.contains(QStringLiteral("\r\nin Orvalune2021/08/31.Form1.Form_Load at line 106\r\r")),
             qPrintable(report.text));
    QVERIFY(report.text.contains(QStringLiteral("HAND-M.CUR")));
    // Everything after the failed step still ran.
    QCOMPARE(rig.list()->model()->columnCount(), 1);
    QVERIFY(!rig.text1()->text().isEmpty());
}

void TestMainWindow::homePageOnlyForSeven() {
    // Draws at and around both ends of the range; only 0.06 and 0.069 lie inside [0.06, 0.07).
    for (double chance : {0.0, 0.059, 0.06, 0.069, 0.07, 0.99}) {
        Rig rig;
        rig.chance = chance;
        rig.load();
        const bool seven = chance >= 0.06 && chance < 0.07;
        QCOMPARE(rig.prompts.openedUrls, seven ? QList<QUrl>{QUrl(Product::homePage)} : QList<QUrl>{});
    }
}

// The chance comes after the skin, before the sample list is recorded and before the caption and the job list's
// column are set.
void TestMainWindow::homePageChanceInItsPlace() {
    Rig rig;
    rig.withAssets({QStringLiteral("x/o.cjs")});
    QStringList atDraw;
    rig.onDraw = [&] {
        // Records, at the draw, whether a sheet is applied, the caption, the list's column count
        // and the sample record.
        atDraw << QString::number(!qApp->styleSheet().isEmpty()) << rig.form->windowTitle()
               << QString::number(rig.list()->model()->columnCount()) << rig.stored(Settings::snapshot);
    };
    rig.load();
    // The copied skin applied an application-wide sheet; cleared so later tests start plain.
    qApp->setStyleSheet(QString());
    // At the draw the skin is applied, the caption is still the object name, the list has no
    // column and no sample record exists yet.
    QCOMPARE(atDraw, (QStringList{QStringLiteral("1"), QStringLiteral("Form1"), QStringLiteral("0"),
                                  QStringLiteral("<absent>")}));
    QCOMPARE(rig.form->windowTitle(), QStringLiteral("Orvalune"));
}

void TestMainWindow::addHtmlFileTest_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("added");
    // Judged by how the path ends, in any letter case; a dot is not required, so "xhtm" and plain
    // "htm" qualify.
    QTest::newRow("htm") << "/a/b.htm" << true;
    QTest::newRow("Html") << "/a/b.Html" << true;
    QTest::newRow("shtml") << "/a/b.shtml" << true;
    QTest::newRow("no dot needed") << "xhtm" << true;
    QTest::newRow("short") << "htm" << true;
    QTest::newRow("htmx") << "/a/b.htmx" << false;
    QTest::newRow("txt") << "/a/b.txt" << false;
    QTest::newRow("backup") << "/a/page.htm.bak" << false;
    QTest::newRow("empty") << "" << false;
}

void TestMainWindow::addHtmlFileTest() {
    QFETCH(QString, path);
    QFETCH(bool, added);
    Rig rig;
    Form1& form = rig.load();
    // Added twice: the second call must find the entry listed and add nothing.
    form.AddHtmlFile(path);
    form.AddHtmlFile(path);
    QCOMPARE(rig.list()->count(), added ? 1 : 0); // the list holds each file once
    if (added)
        QCOMPARE(rig.list()->text(1), path);
}

// Appends straight to the items, bypassing AddHtmlFile's checks, so tests can list duplicates or
// files of any kind.
static void fill(JobListView* list, const QStringList& paths) {
    for (const QString& path : paths)
        list->items().append(path);
}

// With "/" wherever the system spelled a separator, so that one expectation holds on both.
static QStringList entries(const JobListView* list) {
    // Paths are converted for comparison only; the list keeps them as given.
    QStringList paths = list->items().entries();
    for (QString& path : paths)
        path = QDir::fromNativeSeparators(path);
    return paths;
}

static QPoint rowCentre(JobListView* list, int index) {
    // Entries are numbered from 1, model rows from 0, hence index - 1.
    return list->visualRect(list->model()->index(index - 1, 0)).center();
}

void TestMainWindow::removeAndClear() {
    Rig rig;
    Form1& form = rig.load();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    JobListView* list = rig.list();

    // Delete on an empty list must not fail or remove anything.
    QTest::keyClick(list, Qt::Key_Delete); // empty list: nothing happens
    fill(list, {"/a.htm", "/b.htm", "/c.htm", "/d.htm"});
    QTest::keyClick(list, Qt::Key_Delete); // nothing selected removes nothing
    QCOMPARE(list->count(), 4);

    // select takes a 1-based entry number.
    list->select(2);
    // Only Delete removes; Backspace and Insert leave the list as it is.
    QTest::keyClick(list, Qt::Key_Backspace);
    QTest::keyClick(list, Qt::Key_Insert);
    QCOMPARE(list->count(), 4);
    QTest::keyClick(list, Qt::Key_Delete);
    QCOMPARE(entries(list), (QStringList{"/a.htm", "/c.htm", "/d.htm"}));

    // A double-click removes the selected entry, wherever the pointer is.
    list->select(3);
    // The double-click lands on row 3, which is also the selected entry, and that entry goes.
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, rowCentre(list, 3));
    QCOMPARE(entries(list), (QStringList{"/a.htm", "/c.htm"}));
    list->select(1);
    // The handler acts on the selected entry, not on any position.
    form.ListView1_DblClick();
    QCOMPARE(entries(list), (QStringList{"/c.htm"}));

    QTest::mouseClick(rig.find<QPushButton>("PushButton3"), Qt::LeftButton);
    QCOMPARE(list->count(), 0);
}

void TestMainWindow::removeAndClearRefusedWhileBusy() {
    Rig rig;
    Form1& form = rig.load();
    JobListView* list = rig.list();
    fill(list, {"/a.htm", "/b.htm"});
    list->select(1);
    // The busy pointer alone refuses Delete, the double-click and Clear List, with no run in
    // progress.
    form.setMousePointer(Pointer::busy);
    QTest::keyClick(list, Qt::Key_Delete);
    form.ListView1_DblClick();
    QTest::mouseClick(rig.find<QPushButton>("PushButton3"), Qt::LeftButton);
    QCOMPARE(list->count(), 2);
    form.setMousePointer(Pointer::standard);
    QTest::mouseClick(rig.find<QPushButton>("PushButton3"), Qt::LeftButton);
    QCOMPARE(list->count(), 0);
}

// Press on one entry and move over others with the button held, as a user drags.
static void dragAcross(JobListView* list, int from, const QList<int>& over) {
    QWidget* surface = list->viewport();
    QTest::mousePress(surface, Qt::LeftButton, {}, rowCentre(list, from));
    for (int index : over) {
        // Built by hand so that each move carries the held left button in its buttons state, as a
        // real drag's moves do.
        QMouseEvent move(QEvent::MouseMove, rowCentre(list, index), surface->mapToGlobal(rowCentre(list, index)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(surface, &move);
    }
    // Released over the last row passed, or over the start row when no move was made.
    QTest::mouseRelease(surface, Qt::LeftButton, {}, rowCentre(list, over.isEmpty() ? from : over.last()));
}

void TestMainWindow::dragCarriesAnEntryDown() {
    Rig rig;
    rig.withAssets({QStringLiteral("drag.ico")});
    Form1& form = rig.load();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    JobListView* list = rig.list();
    fill(list, {"/1.htm", "/2.htm", "/3.htm", "/4.htm", "/5.htm"});

    // Each move swaps the carried entry with the one under the pointer: [1,2,3,4,5] becomes
    // [2,1,3,4,5], then [2,3,1,4,5], then [2,3,4,1,5], leaving it selected at row 4.
    dragAcross(list, 1, {1, 2, 3, 4});
    QCOMPARE(entries(list), (QStringList{"/2.htm", "/3.htm", "/4.htm", "/1.htm", "/5.htm"}));
    QCOMPARE(list->selectedIndex(), 4);
    QCOMPARE(list->viewport()->cursor().shape(), Qt::ArrowCursor); // the release restores the arrow

    // A move that jumps exchanges directly and leaves the entries between in place.
    dragAcross(list, 4, {1});
    QCOMPARE(entries(list), (QStringList{"/1.htm", "/3.htm", "/4.htm", "/2.htm", "/5.htm"}));
    // Moving without a pressed button changes nothing.
    QTest::mouseMove(list->viewport(), rowCentre(list, 5));
    QCOMPARE(entries(list), (QStringList{"/1.htm", "/3.htm", "/4.htm", "/2.htm", "/5.htm"}));
}

void TestMainWindow::dragSkipsAnEntryWithTheSamePath() {
    Rig rig;
    Form1& form = rig.load();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    JobListView* list = rig.list();
    fill(list, {"/a.htm", "/b.htm", "/a.htm", "/c.htm"});
    // Carrying "/a.htm" over row 2 swaps it there; over row 3, the other "/a.htm", nothing happens
    // and the carried entry stays at row 2; over row 4 it swaps with "/c.htm", giving [b, c, a,
    // a].
    dragAcross(list, 1, {2, 3, 4});
    // Over the second "/a.htm" nothing swaps; the path moves on from where it is.
    QCOMPARE(entries(list), (QStringList{"/b.htm", "/c.htm", "/a.htm", "/a.htm"}));
}

void TestMainWindow::dragScrollsAtTheListEdges() {
    Rig rig;
    Form1& form = rig.load();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    JobListView* list = rig.list();
    QStringList paths;
    // Sixty entries are more than the list shows at once, so it can scroll.
    for (int i = 1; i <= 60; ++i)
        paths << QStringLiteral("/page%1.htm").arg(i, 2, 10, QLatin1Char('0'));
    fill(list, paths);
    // Rows are laid out only when events are processed, and the scroll range and hit tests need
    // that layout.
    QCoreApplication::processEvents(); // the view lays out its rows lazily
    QScrollBar* bar = list->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);

    // Carrying the entry to the last visible row scrolls the next one into view.
    const int lastVisible = list->hitTest(QPoint(5, list->viewport()->height() - 2));
    QVERIFY(lastVisible > 1);
    QCOMPARE(bar->value(), 0);
    QList<int> rows;
    for (int i = 1; i <= lastVisible; ++i)
        rows << i;
    dragAcross(list, 1, rows);
    QVERIFY(bar->value() > 0);
    // Carried row by row down to the last visible row, the first entry ends there and the list has
    // scrolled.
    QCOMPARE(list->text(lastVisible), QStringLiteral("/page01.htm"));

    // In the middle nothing scrolls.
    const int before = bar->value();
    const int middle = list->hitTest(QPoint(5, list->viewport()->height() / 2));
    dragAcross(list, middle, {middle + 1});
    QCOMPARE(bar->value(), before);
}

void TestMainWindow::addFilesSplitsTheDialogAnswer() {
    Rig rig;
    Form1& form = rig.load();
    // The dialog answers in the system's spelling; a root there is a drive's.
    const QString root = onWindows() ? QStringLiteral("C:/") : QStringLiteral("/");
    // With several files the answer is the folder, then each name, all separated by NUL
    // characters.
    rig.prompts.openFileAnswers.enqueue({QDir::toNativeSeparators(root + QStringLiteral("site/docs")) + QChar(0) +
                                             "a.htm" + QChar(0) + "b.txt" + QChar(0) + "c.HTML",
                                         false});
    rig.prompts.openFileAnswers.enqueue(
        {QDir::toNativeSeparators(root) + QChar(0) + "root.htm" + QChar(0) + "x.html", false});
    QTest::mouseClick(rig.find<QPushButton>("PushButton1"), Qt::LeftButton);
    form.PushButton1_Click();

    // The folder is joined with each name, with no doubled separator after a root; b.txt is not
    // listed.
    QCOMPARE(entries(rig.list()),
             (QStringList{root + "site/docs/a.htm", root + "site/docs/c.HTML", root + "root.htm", root + "x.html"}));
    const OpenFileRequest& asked = rig.prompts.openFileRequests.first();
    QCOMPARE(asked.title, QStringLiteral("Add File(s) - Hold Ctrl to select multiple files"));
    QCOMPARE(asked.filter, QStringLiteral("HTML Files (*.htm;*.html)|*.htm;*.html|All Files (*.*)|*.*"));
    // The dialog's option flags, compared as the number the window passes.
    QCOMPARE(asked.flags, 2621953);
    QVERIFY(asked.fileName.isEmpty());
    // The second answer held only HTML files, so the one message is about the first answer.
    QCOMPARE(rig.prompts.messageTexts(),
             QStringList{"b.txt is not an HTML file (.htm, .html) and was not added."}); // the second pick was all HTML
    QCOMPARE(rig.prompts.messages[0].style, MessageStyle::Plain);
}

void TestMainWindow::addFilesCancelAndSingleFile() {
    Rig rig;
    Form1& form = rig.load();
    // With no answer queued the fake dialog cancels.
    form.PushButton1_Click(); // cancel
    QVERIFY(rig.prompts.messages.isEmpty());
    rig.prompts.openFileAnswers.enqueue({QStringLiteral("/notes.txt"), false});
    form.PushButton1_Click();
    QCOMPARE(rig.list()->count(), 0);
    QCOMPARE(rig.prompts.messageTexts(), QStringList{"notes.txt is not an HTML file (.htm, .html) and was not added."});
    rig.prompts.messages.clear();
    // A single file comes back as one path, which is listed as written, doubled separators and
    // all.
    rig.prompts.openFileAnswers.enqueue({QStringLiteral("//odd//a.htm"), false});
    rig.prompts.openFileAnswers.enqueue({QStringLiteral("//odd//a.htm"), false});
    form.PushButton1_Click();
    QVERIFY(rig.prompts.messages.isEmpty());
    form.PushButton1_Click();
    // One file alone enters exactly as the dialog gave it; picked again, it is found listed.
    QCOMPARE(entries(rig.list()), QStringList{"//odd//a.htm"});
    QCOMPARE(rig.prompts.messageTexts(), QStringList{"1 file was already in the list."});
}

void TestMainWindow::tooManyFiles() {
    Rig rig;
    Form1& form = rig.load();
    // The second field marks a selection too large for the dialog's buffer, with no names at all.
    rig.prompts.openFileAnswers.enqueue({QString(), true});
    form.PushButton1_Click();
    QCOMPARE(rig.list()->count(), 0);
    QCOMPARE(rig.prompts.messages.size(), 1);
    QCOMPARE(rig.prompts.messages[0].text, QStringLiteral("You've selected too many files to add.\r\rPlease try "
                                                          "adding via the \"Add All\" button."));
    QCOMPARE(rig.prompts.messages[0].style, MessageStyle::Plain);
    QVERIFY(rig.prompts.messages[0].title.isEmpty());
}

void TestMainWindow::batchRunEndToEnd() {
    Rig rig;
    Form1& form = rig.load();
    const QString in = rig.root.filePath(QStringLiteral("in"));
    const QString out = rig.root.filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    // Tag names, attribute names and attribute values are expected to change case, while the text
    // between tags, and a ">" in it, are left alone.
    writeFile(in + "/one.htm", "<P CLASS=\"X\">Hello World</P>\r\n");
    writeFile(in + "/two.html", "<DIV>\n<A HREF='Page.HTML'>Link</A> x > y\n</DIV>");
    // An empty page must still be written, as an empty file.
    writeFile(in + "/three.htm", "");
    writeFile(in + "/skip.txt", "<B>never</B>");
    // skip.txt is refused while the files are added, so only three entries take part in the run.
    rig.prompts.openFileAnswers.enqueue(
        {in + QChar(0) + "one.htm" + QChar(0) + "skip.txt" + QChar(0) + "two.html" + QChar(0) + "three.htm", false});
    form.PushButton1_Click();
    QCOMPARE(rig.list()->count(), 3);

    QTest::mouseClick(rig.find<QRadioButton>("Option2"), Qt::LeftButton);
    rig.text1()->setText(out);
    BarLog bar(rig.progress());
    QList<int> pointers;
    // Records the pointer at each message, showing which pointer is up while "Done." is shown.
    rig.prompts.onMessage = [&](const FakePrompts::Message&) { pointers << form.mousePointer(); };

    QTest::mouseClick(rig.find<QPushButton>("PushButton2"), Qt::LeftButton);

    QCOMPARE(readFile(out + "/one.htm"), QByteArray("<p class=\"x\">Hello World</p>\r\n"));
    QCOMPARE(readFile(out + "/two.html"), QByteArray("<div>\n<a href='page.html'>Link</a> x > y\n</div>"));
    QCOMPARE(readFile(out + "/three.htm"), QByteArray());
    QVERIFY(!QFile::exists(out + "/skip.txt"));
    QCOMPARE(readFile(in + "/one.htm"), QByteArray("<P CLASS=\"X\">Hello World</P>\r\n")); // sources untouched

    // One value per file plus the final reset to 0: position / count * 100 gives 100/3, 200/3 and
    // 100 for three files.
    QCOMPARE(bar.values.size(), 4);
    QCOMPARE(bar.values[0], 1 / 3.0 * 100); // 100/3, 200/3, 100 as position / count * 100, unrounded
    QCOMPARE(bar.values[1], 2 / 3.0 * 100);
    QCOMPARE(bar.values[2], 100.0);
    QCOMPARE(bar.values[3], 0.0);
    // The text captured with the first value is still the idle caption.
    QCOMPARE(bar.texts.first(), QStringLiteral("Progress Bar")); // the text follows the value
    QCOMPARE(rig.progress()->text(), QStringLiteral("Progress Bar"));
    QCOMPARE(rig.prompts.messageTexts(),
             (QStringList{"skip.txt is not an HTML file (.htm, .html) and was not added.", "Done."}));
    QCOMPARE(rig.prompts.messages[1].style, MessageStyle::Plain);
    QVERIFY(rig.prompts.messages[1].title.isEmpty());
    QCOMPARE(pointers, QList<int>{Pointer::standard}); // back to default before "Done."
    QVERIFY(!form.isBusy());
}

// The scope is read as each file starts, like the mode: unticking the box during a run changes the files after.
void TestMainWindow::batchRunNamesOnlyReadForEachFile() {
    Rig rig;
    // With one thread, the file after the held one starts only after the box is unticked.
    rig.threads = 1; // so that "after" is one file
    Gate gate;
    rig.holdAt(gate, QStringLiteral("one.htm"));
    Form1& form = rig.load();
    const QString out = rig.root.filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    const QByteArray page = "<A HREF='Page.HTML' OnClick=\"Go('X')\">Link</A><SCRIPT>if (a<B) {}</SCRIPT>";
    for (const char* name : {"one.htm", "two.htm"}) {
        writeFile(rig.root.filePath(QLatin1String(name)), page);
        rig.list()->items().append(rig.root.filePath(QLatin1String(name)));
    }
    rig.text1()->setText(out);
    QTest::mouseClick(rig.find<QRadioButton>("Option2"), Qt::LeftButton);
    auto* check = rig.find<QCheckBox>("Check1");
    QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(4, check->height() / 2));
    QVERIFY(check->isChecked());
    // Unticks while one.htm is held: it already read names-only mode, so only two.htm is converted
    // in full.
    gate.whenWaiting(&form, 1, [&] { check->setChecked(false); });

    form.PushButton2_Click();

    // Names only: names change case, attribute values and script text stay; the full mode changes
    // values and the script's text too.
    QCOMPARE(readFile(out + "/one.htm"),
             QByteArray("<a href='Page.HTML' onclick=\"Go('X')\">Link</a><script>if (a<B) {}</script>"));
    QCOMPARE(readFile(out + "/two.htm"),
             QByteArray("<a href='page.html' onclick=\"go('x')\">Link</a><script>if (a<b) {}</script>"));
    QCOMPARE(rig.prompts.messageTexts(), QStringList{QStringLiteral("Done.")});
}

// With "Only names HTML defines", a run changes only HTML's names, in either case, and keeps the names listed too.
void TestMainWindow::batchRunHtmlNames_data() {
    // Each row lists a names-to-keep setting, the source, and the expected output in lower and in
    // upper case.
    QTest::addColumn<QString>("keep");
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QByteArray>("lower");
    QTest::addColumn<QByteArray>("upper");
    const auto row = [](const char* name, const char* keep, const char* source, const char* lower, const char* upper) {
        QTest::newRow(name) << QString::fromLatin1(keep) << QByteArray(source) << QByteArray(lower)
                            << QByteArray(upper);
    };
    row("element", "", "<DIV><Span></span></DIV>", "<div><Span></span></div>", "<DIV><Span></SPAN></DIV>");
    row("attribute", "", "<a HREF=x title=y Class=z ONCLICK=w>", "<a href=x title=y class=z onclick=w>",
        "<A HREF=x TITLE=y CLASS=z ONCLICK=w>");
    // Names with a hyphen are left alone in either case.
    row("custom element", "", "<MY-CARD><router-link></router-link></MY-CARD>",
        "<MY-CARD><router-link></router-link></MY-CARD>", "<MY-CARD><router-link></router-link></MY-CARD>");
    row("framework syntax", "", "<p :Item=a @Click=b [NgClass]=c (Click)=d *NgIf=e #Ref v-bind:Foo=f>",
        "<p :Item=a @Click=b [NgClass]=c (Click)=d *NgIf=e #Ref v-bind:Foo=f>",
        "<P :Item=a @Click=b [NgClass]=c (Click)=d *NgIf=e #Ref v-bind:Foo=f>");
    // In lower case the SVG names come out in their camelCase spelling.
    row("SVG camelCase", "", "<svg VIEWBOX=a><clippath/><ClipPath/></svg>",
        "<svg viewBox=a><clipPath/><ClipPath/></svg>", "<SVG VIEWBOX=a><clippath/><ClipPath/></SVG>");
    row("unknown names", "", "<MyComponent itemId=a ID=c>", "<MyComponent itemId=a id=c>",
        "<MyComponent itemId=a ID=c>");
    // Names are kept whatever case the list gives them: "Href" keeps HREF, "div" keeps DIV.
    row("with names to keep", "div, Href", "<DIV HREF=a TITLE=b MyProp=c>", "<DIV HREF=a title=b MyProp=c>",
        "<DIV HREF=a TITLE=b MyProp=c>");
}

void TestMainWindow::batchRunHtmlNames() {
    QFETCH(QString, keep);
    QFETCH(QByteArray, source);
    QFETCH(QByteArray, lower);
    QFETCH(QByteArray, upper);
    Rig rig;
    Form1& form = rig.load();
    rig.settings->write(Settings::namesToKeep, keep);
    writeFile(rig.root.filePath(QStringLiteral("page.htm")), source);
    fill(rig.list(), {rig.root.filePath(QStringLiteral("page.htm"))});
    // Setting the names-only box in code enables the HTML-names box, which the click then ticks.
    rig.find<QCheckBox>("Check1")->setChecked(true);
    auto* check = rig.find<QCheckBox>("Check2");
    QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(4, check->height() / 2));
    // Lower case first, then upper, each into a folder named after its option, so the second run
    // never meets the first run's output.
    for (const char* option : {"Option2", "Option1"}) {
        const QString out = rig.root.filePath(QLatin1String(option));
        QDir().mkpath(out);
        rig.text1()->setText(out);
        rig.find<QRadioButton>(option)->setChecked(true);
        form.PushButton2_Click();
        QCOMPARE(readFile(out + "/page.htm"), option == std::string_view("Option2") ? lower : upper);
    }
}

void TestMainWindow::batchRunRefusals_data() {
    QTest::addColumn<QStringList>("listed");
    // The placeholders are resolved in the test, as the folder the run can't use: a file, or the
    // temporary folder itself.
    QTest::addColumn<QString>("folder"); // "@file" names a file, "@dir" the temporary folder
    QTest::addColumn<QString>("message");
    QTest::newRow("empty list") << QStringList{} << "@dir"
                                << "No files added.";
    QTest::newRow("missing folder") << QStringList{"/a.htm"} << "/no/such/folder"
                                    << "Folder does not exist. Please select another folder.";
    QTest::newRow("a file") << QStringList{"/a.htm"} << "@file"
                            << "Folder does not exist. Please select another folder.";
    QTest::newRow("empty text") << QStringList{"/a.htm"} << ""
                                << "Folder does not exist. Please select another folder.";
}

// Every refusal must leave the window idle: one plain message, no busy pointer and no progress.
void TestMainWindow::batchRunRefusals() {
    QFETCH(QStringList, listed);
    QFETCH(QString, folder);
    QFETCH(QString, message);
    Rig rig;
    Form1& form = rig.load();
    fill(rig.list(), listed);
    const QString file = rig.root.filePath(QStringLiteral("file.htm"));
    writeFile(file, "x");
    rig.text1()->setText(folder == "@file" ? file : folder == "@dir" ? rig.root.path() : folder);
    form.PushButton2_Click();
    QCOMPARE(rig.prompts.messageTexts(), QStringList{message});
    QCOMPARE(rig.prompts.messages[0].style, MessageStyle::Plain);
    QVERIFY(!form.isBusy());
    QCOMPARE(form.mousePointer(), Pointer::standard);
    QCOMPARE(rig.progress()->value(), 0.0);
}

void TestMainWindow::secondStartDuringARunIsIgnored() {
    Rig rig;
    Form1& form = rig.load();
    const QString out = rig.root.filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    for (const char* name : {"a.htm", "b.htm"}) {
        writeFile(rig.root.filePath(QLatin1String(name)), "<A>x</A>");
        rig.list()->items().append(rig.root.filePath(QLatin1String(name)));
    }
    rig.list()->select(1);
    rig.text1()->setText(out);
    int nestedMessages = -1;
    QList<int> countsWhileBusy;
    // These run inside the run's yield to the event loop, as the user's clicks would.
    QTimer::singleShot(0, &form, [&] {
        form.PushButton2_Click();
        nestedMessages = int(rig.prompts.messages.size());
    });
    // When the bar reaches 100 the last file is done but the run has not ended, so the queued
    // removals meet the busy window.
    connect(rig.progress(), &ProgressBar::valueChanged, &form, [&](double value) {
        if (value == 100.0) {
            QTimer::singleShot(0, &form, [&] {
                form.ListView1_DblClick();
                form.PushButton3_Click();
                countsWhileBusy << rig.list()->count();
            });
        }
    });
    form.PushButton2_Click();
    QCOMPARE(nestedMessages, 0);
    QCOMPARE(countsWhileBusy, QList<int>{2}); // removal refused while the busy pointer shows
    QCOMPARE(rig.prompts.messageTexts(), QStringList{QStringLiteral("Done.")});
    // Upper case is the default and the source is already upper case, so the output equals it.
    QCOMPARE(readFile(out + "/a.htm"), QByteArray("<A>x</A>")); // upper case, as selected at start
}

void TestMainWindow::sameNameFromAnotherFolderIsNotOverwritten() {
    Rig rig;
    Form1& form = rig.load();
    const QString out = rig.root.filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    writeFile(rig.root.filePath("site/index.html"), "<Title>first</Title>");
    writeFile(rig.root.filePath("site/blog/index.html"), "<Title>second</Title>");
    // Two files named index.html from different folders, and the first listed twice.
    fill(rig.list(), {rig.root.filePath("site/index.html"), rig.root.filePath("site/blog/index.html"),
                      rig.root.filePath("site/index.html")});
    rig.text1()->setText(out);
    form.PushButton2_Click();
    // The first index.html wins; the second would overwrite it and is refused instead.
    QCOMPARE(readFile(out + "/index.html"), QByteArray("<TITLE>first</TITLE>"));
    QCOMPARE(rig.prompts.messages.size(), 2);
    const QString report = rig.prompts.messages[0].text;
    // The refusal is reported from the conversion's location, starting with the source's full
    // path.
    QVERIFY2(report.contains(QStringLiteral("in Orvalune2021/08/31.ChangeCase.ChangeTagCase at line 154")),
             qPrintable(report));
    QVERIFY2(report.startsWith(QStringLiteral("Did not convert \"") + rig.root.filePath("site/blog/index.html")),
             qPrintable(report));
    // The file listed twice is converted once; the two of one name are told apart.
    QCOMPARE(rig.prompts.messages[1].text,
             QStringLiteral("Done.\r\r1 file converted.\r1 was not converted: blog/index.html."));
}

void TestMainWindow::addFolderFindsHtmlFilesInTheWholeTree() {
    Rig rig;
    Form1& form = rig.load();
    const QString site = rig.root.filePath(QStringLiteral("site"));
    // Includes a text file, a name starting with "~" and a file in a hidden folder.
    for (const char* name : {"a.htm", "c.txt", "~d.htm", "sub/b.html", "sub/deeper/e.HTM", ".hidden/f.htm"})
        writeFile(site + QLatin1Char('/') + QLatin1String(name), "<p>");
    rig.prompts.inputAnswers.enqueue(QStringLiteral("htm"));
    rig.prompts.folderAnswers.enqueue(site);
    QList<int> pointersDuringScan;
    // Fires while the folder is walked, so the walk must yield to the event loop with the busy
    // pointer up.
    QTimer::singleShot(0, &form, [&] { pointersDuringScan << form.mousePointer(); });
    QTest::mouseClick(rig.find<QPushButton>("PushButton5"), Qt::LeftButton);

    // The answer "htm" also finds .html and .HTM; c.txt and ~d.htm are not listed, the hidden
    // folder's file is. A folder's own files come before its subfolders'.
    QCOMPARE(entries(rig.list()),
             (QStringList{site + "/a.htm", site + "/.hidden/f.htm", site + "/sub/b.html", site + "/sub/deeper/e.HTM"}));
    // The first prompt already offers "htm" as its preset, with nothing stored yet.
    QCOMPARE(rig.prompts.inputPrompts,
             QStringList{QStringLiteral("Enter file extension to load:\r\r(* for all files, txt for all txt files, doc "
                                        "for all doc files, etc.)||htm")});
    // With no folder stored, the picker opens with no start folder.
    QCOMPARE(rig.prompts.folderRequests, QStringList{QStringLiteral("Select the folder to add HTML files from|")});
    QCOMPARE(rig.stored(Settings::extension), QStringLiteral("htm"));
    QCOMPARE(rig.stored(Settings::lastFolder), site);
    QCOMPARE(pointersDuringScan, QList<int>{Pointer::busy});
    QCOMPARE(form.mousePointer(), Pointer::standard);

    QVERIFY(rig.prompts.messages.isEmpty());

    // "txt" finds nothing the list takes, and says so; it becomes the next preset and the folder is remembered.
    rig.prompts.inputAnswers.enqueue(QStringLiteral("txt"));
    rig.prompts.folderAnswers.enqueue(site + QLatin1Char('/'));
    form.PushButton5_Click();
    QCOMPARE(rig.list()->count(), 4);
    // The prompt shows the preset stored before this answer, which was "htm".
    QCOMPARE(rig.prompts.inputPrompts.last().section(QLatin1Char('|'), -1), QStringLiteral("htm"));
    QCOMPARE(rig.prompts.folderRequests.last(), QStringLiteral("Select the folder to add HTML files from|") + site);
    QCOMPARE(rig.stored(Settings::extension), QStringLiteral("txt"));
    QCOMPARE(rig.prompts.messageTexts(), QStringList{"1 file ending in .txt was found but not added: only HTML files "
                                                     "(.htm, .html) are converted."});

    // Every file: the text file is told as before, and the HTML files as listed already, each once.
    rig.prompts.messages.clear();
    // "*" finds every file: the text file is told as not added, the four HTML files as already
    // listed.
    rig.prompts.inputAnswers.enqueue(QStringLiteral("*"));
    rig.prompts.folderAnswers.enqueue(site);
    form.PushButton5_Click();
    QCOMPARE(rig.list()->count(), 4);
    QCOMPARE(rig.prompts.messageTexts(),
             (QStringList{"1 file was found but not added: only HTML files (.htm, .html) are converted.",
                          "4 files were already in the list."}));
}

// A file or folder whose name is not UTF-8 is found by the folder walk and converted under its own bytes.
void TestMainWindow::addFolderConvertsNamesThatAreNotUtf8() {
    // Only where file names are bytes can a name be invalid UTF-8.
    if (!Platform::namesAreBytes)
        QSKIP("names are UTF-16 here");
    Rig rig;
    Form1& form = rig.load();
    const QString site = rig.root.filePath(QStringLiteral("site"));
    const QString out = rig.root.filePath(QStringLiteral("out"));
    // Removes both trees when the test leaves, even after a failed check.
    const auto cleanup = qScopeGuard([&] {
        removeTree(site);
        removeTree(out);
    });
    // The bytes 0xE9 and 0xFF are not valid UTF-8 on their own.
    makeTree(site, {{QByteArray("caf\xE9.htm"), "<P>a</P>"}, {QByteArray("d\xFF/b.htm"), "<P>b</P>"}});
    QDir().mkpath(out);
    rig.prompts.inputAnswers.enqueue(QStringLiteral("htm"));
    rig.prompts.folderAnswers.enqueue(site);
    form.PushButton5_Click();
    // Each undecodable byte appears as a unit of its own: byte 0xE9 as U+DCE9, byte 0xFF as
    // U+DCFF.
    QCOMPARE(entries(rig.list()),
             (QStringList{site + "/caf" + QChar(0xDCE9) + ".htm", site + "/d" + QChar(0xDCFF) + "/b.htm"}));

    QTest::mouseClick(rig.find<QRadioButton>("Option2"), Qt::LeftButton);
    rig.text1()->setText(out);
    QTest::mouseClick(rig.find<QPushButton>("PushButton2"), Qt::LeftButton);
    QCOMPARE(rig.prompts.messageTexts(), QStringList{"Done."});
    // The output is found under the original bytes of the name.
    QCOMPARE(readNativeFile(QFile::encodeName(out) + "/caf\xE9.htm"), QByteArray("<p>a</p>"));
    // The file in the badly named folder is reached too.
    QCOMPARE(readFile(out + "/b.htm"), QByteArray("<p>b</p>"));
}

void TestMainWindow::addFolderEndsOnAnEmptyAnswerOrCancel() {
    Rig rig;
    Form1& form = rig.load();
    // With no answer queued the input box cancels: no picker is opened and no extension is stored.
    form.PushButton5_Click(); // input box cancelled
    QCOMPARE(rig.prompts.folderRequests.size(), 0);
    QCOMPARE(rig.stored(Settings::extension), QStringLiteral("<absent>"));
    rig.prompts.inputAnswers.enqueue(QStringLiteral("html"));
    // The extension is stored as soon as it is answered, even when the folder picker is then
    // cancelled.
    form.PushButton5_Click(); // folder picker cancelled
    QCOMPARE(rig.stored(Settings::extension), QStringLiteral("html"));
    QCOMPARE(rig.stored(Settings::lastFolder), QStringLiteral("<absent>"));
    QCOMPARE(rig.list()->count(), 0);
    QCOMPARE(form.mousePointer(), Pointer::standard);
}

static void drop(JobListView* list, QMimeData* data) {
    QWidget* surface = list->viewport();
    const QPoint at(10, 10);
    // Sends enter, move and drop in that order, as a real drag does.
    QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(surface, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(surface, &move);
    // When the move is refused, no drop is sent, as a real drag would not drop.
    if (!move.isAccepted())
        return;
    QDropEvent dropped(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(surface, &dropped);
}

void TestMainWindow::dropFilesAndFolders() {
    Rig rig;
    Form1& form = rig.load();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QString base = rig.root.filePath(QStringLiteral("drop"));
    for (const char* name : {"notes.txt", "one/a.htm", "one/~a.htm", "one/.dot", "one/sub/b.html", "two/z.css"})
        writeFile(base + QLatin1Char('/') + QLatin1String(name), "x");
    // Read-only only, so it cannot be deleted by the test's own writes; the test expects this dot
    // file listed and the other one skipped.
    QFile::setPermissions(base + "/one/.dot", QFile::ReadOwner); // hidden and read-only: 35, listed
    writeFile(base + "/one/.plain", "x");                        // hidden and archive: 34, skipped

    QMimeData data;
    // Lists notes.txt twice and names a file that does not exist.
    data.setUrls({QUrl::fromLocalFile(base + "/notes.txt"), QUrl::fromLocalFile(base + "/one"),
                  QUrl::fromLocalFile(base + "/two"), QUrl::fromLocalFile(base + "/notes.txt"),
                  QUrl::fromLocalFile(base + "/vanished.htm")});
    drop(rig.list(), &data);
    // A drop takes any file type; the "~" file, the plain dot file and the missing file are not
    // listed.
    QCOMPARE(entries(rig.list()), (QStringList{base + "/notes.txt", base + "/one/.dot", base + "/one/a.htm",
                                               base + "/one/sub/b.html", base + "/two/z.css"}));
    QCOMPARE(rig.prompts.messageTexts(), QStringList{"1 file was already in the list."});
    // The duplicate selects the entry already listed, number 1.
    QCOMPARE(rig.list()->selectedIndex(), 1); // the entry it already had
}

void TestMainWindow::dropRefusesText() {
    Rig rig;
    Form1& form = rig.load();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QMimeData text;
    text.setText(QStringLiteral("/etc/passwd"));
    // Only file URLs are taken: plain text is refused when the drag enters.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(rig.list()->viewport(), &enter);
    QVERIFY(!enter.isAccepted());
    drop(rig.list(), &text);
    QCOMPARE(rig.list()->count(), 0);
}

// A drop adds every file type; the run, with the real conversion, writes only the pages and tells the rest once.
void TestMainWindow::droppedFolderWithImagesConvertsOnlyText() {
    Rig rig;
    Form1& form = rig.load();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QString base = rig.root.filePath(QStringLiteral("site"));
    const QByteArray png = readFile(QStringLiteral(ORVALUNE_ASSETS "/orvalune.png"));
    const QByteArray icon = readFile(QStringLiteral(ORVALUNE_ASSETS "/orvalune.ico"));
    // Both images hold "<" and ">" bytes, so the run must tell them from pages by more than a
    // search for markup.
    QVERIFY(png.contains('<') && png.contains('>') && icon.contains('<'));
    writeFile(base + "/logo.png", png);
    writeFile(base + "/favicon.ico", icon);
    writeFile(base + "/index.htm", "<P>Home</P>");
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(base)});
    drop(rig.list(), &data);
    QCOMPARE(rig.list()->count(), 3);
    const QString out = rig.root.filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    rig.text1()->setText(out);
    rig.find<QRadioButton>("Option2")->setChecked(true);
    form.PushButton2_Click();
    // Only the page is written; the hidden flag makes sure no hidden output is missed.
    QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("index.htm")});
    QCOMPARE(readFile(out + "/index.htm"), QByteArray("<p>Home</p>"));
    QCOMPARE(readFile(base + "/logo.png"), png);
    QCOMPARE(rig.prompts.messages.size(), 1);
    QVERIFY2(rig.prompts.messageTexts().constFirst().contains(QStringLiteral("favicon.ico")) &&
                 rig.prompts.messageTexts().constFirst().contains(QStringLiteral("logo.png")),
             qPrintable(rig.prompts.messageTexts().join(u'|')));
}

void TestMainWindow::runReachesFoundFilesFromTheFolderNamed_data() {
    QTest::addColumn<bool>("dropped"); // else added by "Add All HTML Files In Folder"
    QTest::addColumn<bool>("moved");   // in the list before the run
    QTest::newRow("added") << false << false;
    QTest::newRow("dropped") << true << false;
    QTest::newRow("added, then moved up") << false << true;
}

// Files a folder intake found are reached, as the command line reaches them, from the handle of the folder the user
// named: a subfolder another program swaps for a link between the intake and the run leads nowhere else.
void TestMainWindow::runReachesFoundFilesFromTheFolderNamed() {
    QFETCH(bool, dropped);
    QFETCH(bool, moved);
    if (onWindows())
        QSKIP("The folder is swapped for a symbolic link, which QFile::link makes a shortcut on Windows");
    Rig rig;
    Form1& form = rig.load();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QString site = rig.root.filePath(QStringLiteral("site"));
    const QString victim = rig.root.filePath(QStringLiteral("victim"));
    writeFile(site + "/a.htm", "<P>a</P>");
    writeFile(site + "/d1/b.htm", "<P>mine</P>");
    writeFile(victim + "/b.htm", "<P>private</P>");
    // An entry of its own, with no folder named above it, for the found ones to move past.
    const QString lone = rig.root.filePath(QStringLiteral("lone.htm"));
    writeFile(lone, "<P>lone</P>");
    form.AddHtmlFile(lone);
    if (dropped) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(site)});
        drop(rig.list(), &data);
    } else {
        rig.prompts.inputAnswers.enqueue(QStringLiteral("htm"));
        rig.prompts.folderAnswers.enqueue(site);
        form.PushButton5_Click();
    }
    QCOMPARE(entries(rig.list()), (QStringList{lone, site + "/a.htm", site + "/d1/b.htm"}));
    if (moved) {
        // Carrying row 3 over rows 2 and 1 moves d1/b.htm to the top: [lone, a, b] becomes [lone,
        // b, a], then [b, lone, a].
        dragAcross(rig.list(), 3, {2, 1});
        QCOMPARE(entries(rig.list()), (QStringList{site + "/d1/b.htm", lone, site + "/a.htm"}));
    }
    // Between the intake and the run the subfolder is replaced by a link to another folder.
    QVERIFY(QDir(site).rename(QStringLiteral("d1"), QStringLiteral("d1.moved")));
    QVERIFY(QFile::link(victim, site + "/d1"));
    const QString out = rig.root.filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    rig.text1()->setText(out);
    rig.find<QRadioButton>("Option2")->setChecked(true);

    form.PushButton2_Click();

    QCOMPARE(readFile(out + "/a.htm"), QByteArray("<p>a</p>"));
    QCOMPARE(readFile(out + "/lone.htm"), QByteArray("<p>lone</p>"));
    // The file behind the link must not be converted, nor its folder's contents changed.
    QCOMPARE(readFile(out + "/b.htm"), missingFile);
    QCOMPARE(readFile(victim + "/b.htm"), QByteArray("<P>private</P>"));
    const QStringList shown = rig.prompts.messageTexts();
    // One report naming the symbolic link, then the summary.
    QVERIFY2(shown.size() == 2 && shown.constFirst().contains(QStringLiteral("symbolic link")),
             qPrintable(shown.join(u'|')));
}

void TestMainWindow::samplesAreRecordedAndLoaded() {
    Rig rig;
    for (const char* name : {"b.htm", "a.HTML", "xyz.txt"})
        writeFile(rig.programFolder + "/Samples/" + QLatin1String(name), "<p>");
    Form1& form = rig.load();
    const QString samples = rig.programFolder + QStringLiteral("/Samples/");
    // Start-up records the folder's files at once, but not as the plain "|"-joined list of their
    // paths.
    QVERIFY(!rig.stored(Settings::snapshot).isEmpty());
    QVERIFY(rig.stored(Settings::snapshot) != samples + "a.HTML|" + samples + "b.htm|" + samples + "xyz.txt");

    // Files added to the folder later are not offered: the record was made at the first start.
    writeFile(samples + "later.htm", "<p>");
    const QStringList expected{samples + "a.HTML", samples + "b.htm", samples + "xyz.txt"};
    // No declines opening the folder; the files are still added.
    rig.prompts.messageAnswers.enqueue(MessageAnswer::No);
    QTest::mouseClick(rig.find<QPushButton>("PushButton7"), Qt::LeftButton);
    QCOMPARE(entries(rig.list()), expected);
    // Answers are taken in order: Ok for the report of files already listed, then Yes for the
    // question, which opens the folder.
    rig.prompts.messageAnswers << MessageAnswer::Ok << MessageAnswer::Yes;
    form.PushButton7_Click();
    QCOMPARE(entries(rig.list()), expected); // added once over two clicks
    QCOMPARE(rig.prompts.messages.size(), 3);
    QCOMPARE(rig.prompts.messages[1].text, QStringLiteral("3 files were already in the list."));
    QCOMPARE(rig.prompts.messages[0].style, MessageStyle::YesNo);
    QVERIFY(rig.prompts.messages[0].text.startsWith(QStringLiteral("Would you like this software to open the folder")));
    QCOMPARE(rig.prompts.openedUrls, QList<QUrl>{QUrl::fromLocalFile(samples)});

    // Removing b.htm and loading again re-adds it at the end, after the two still listed.
    rig.list()->select(2);
    form.ListView1_DblClick();
    form.PushButton7_Click();
    QCOMPARE(entries(rig.list()), (QStringList{samples + "a.HTML", samples + "xyz.txt", samples + "b.htm"}));

    // A later start with a record does not touch the folder again.
    const QString record = rig.stored(Settings::snapshot);
    // A later load over the same settings leaves the record as it was.
    rig.load();
    QCOMPARE(rig.stored(Settings::snapshot), record);
}

void TestMainWindow::emptySampleFolderRecordsNothing() {
    Rig rig;
    QDir().mkpath(rig.programFolder + "/Samples");
    Form1& form = rig.load();
    // An empty folder records an empty value, not an absent one.
    QCOMPARE(rig.stored(Settings::snapshot), QString());
    form.PushButton7_Click();
    QCOMPARE(rig.list()->count(), 0);
    QCOMPARE(rig.prompts.messages.size(), 1); // the question is still asked
}

// The record's position counter would overflow: start-up says so, records nothing, and goes on.
void TestMainWindow::tooLongSampleListIsReported() {
    Rig rig;
    // 200 names of over 180 characters each make a record longer than its counter can hold.
    for (int i = 0; i < 200; ++i)
        writeFile(rig.programFolder +
                      QStringLiteral("/Samples/%1-%2.htm").arg(i, 3, 10, QLatin1Char('0')).arg(QString(180, 'x')),
                  "<p>");
    rig.load();
    QCOMPARE(rig.prompts.messages.size(), 1);
    const QString report = rig.prompts.messages.first().text;
    QVERIFY2(report.startsWith(QStringLiteral("Could not record the sample files in")), qPrintable(report));
    QVERIFY2(report.contains(QStringLiteral("Form_Load at line 108")), qPrintable(report));
    // Nothing is recorded, not even an empty value.
    QCOMPARE(rig.stored(Settings::snapshot), QStringLiteral("<absent>"));
    QCOMPARE(rig.list()->model()->columnCount(), 1); // start-up went on
}

// Writes each file and returns the paths in the order of names.
static QStringList makeFiles(const QString& folder, const QStringList& names, const QByteArray& text) {
    QStringList paths;
    for (const QString& name : names) {
        paths << folder + QLatin1Char('/') + name;
        writeFile(paths.last(), text);
    }
    return paths;
}

void TestMainWindow::unwritableOutputFolderRunsNothing() {
    if (onWindows())
        QSKIP("A folder's permission bits do not stop writing into it on Windows; its access list does");
    // As root, permission bits would not stop the writes, so the test reruns itself without
    // privileges and returns here.
    if (runningAsRoot()) {
        runUnprivileged("unwritableOutputFolderRunsNothing");
        return;
    }
    Rig rig;
    Form1& form = rig.load();
    const QString out = rig.root.filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    // Read and search only: the folder exists but cannot be written into.
    QFile::setPermissions(out, QFile::ReadOwner | QFile::ExeOwner);
    fill(rig.list(), makeFiles(rig.root.filePath(QStringLiteral("in")), {"a.htm", "b.htm"}, "<a>x</a>"));
    rig.text1()->setText(out);
    QList<double> values;
    connect(rig.progress(), &ProgressBar::valueChanged, rig.progress(), [&](double value) { values << value; });
    form.PushButton2_Click();
    QCOMPARE(rig.prompts.messageTexts(),
             QStringList{"Orvalune cannot write into the folder \"" + out + "\". Please select another folder."});
    // No progress value means no file was started.
    QVERIFY(values.isEmpty()); // nothing ran
    QVERIFY(!form.isBusy());
    // Gives the write permission back so the temporary directory can be removed.
    QFile::setPermissions(out, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void TestMainWindow::errorsAfterTheFirstCanBeHidden() {
    Rig rig;
    Form1& form = rig.load();
    const QString out = rig.root.filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    fill(rig.list(), makeFiles(rig.root.path(), {"good.htm"}, "<a>x</a>"));
    for (const char* name : {"m1.htm", "m2.htm", "m3.htm", "m4.htm", "m5.htm"})
        rig.list()->items().append(rig.root.filePath(QLatin1String(name))); // never made: each fails to be read
    rig.text1()->setText(out);
    // The second report's box is left unticked and the third's ticked, so m4 and m5 are not shown:
    // three reports and the summary.
    rig.prompts.checkAnswers << false << true; // the third report's box would be the first one hidden

    form.PushButton2_Click();

    const QList<FakePrompts::Message>& shown = rig.prompts.messages;
    QCOMPARE(shown.size(), 4);
    QCOMPARE(shown[0].checkText, QString()); // a single failure asks nothing
    QCOMPARE(shown[0].title, QStringLiteral("Application Error"));
    QVERIFY2(shown[0].text.contains(QStringLiteral("m1.htm")), qPrintable(shown[0].text));
    QCOMPARE(shown[1].checkText, QStringLiteral("Don't show further errors in this run"));
    QCOMPARE(shown[1].style, MessageStyle::Warning);
    QCOMPARE(shown[2].checkText, QStringLiteral("Don't show further errors in this run"));
    // The summary names the first three failures and counts the others.
    QCOMPARE(shown[3].text,
             QStringLiteral("Done.\r\r1 file converted.\r5 were not converted: m1.htm, m2.htm, m3.htm and 2 more."));
    QCOMPARE(readFile(out + "/good.htm"), QByteArray("<A>x</A>"));

    // The next run shows its first errors again.
    rig.prompts.messages.clear();
    // With no answers queued no box is ticked, so all five reports and the summary show.
    form.PushButton2_Click();
    QCOMPARE(rig.prompts.messages.size(), 6);
    QCOMPARE(rig.prompts.messages[4].checkText, QStringLiteral("Don't show further errors in this run"));
}

void TestMainWindow::notTextIsToldOnceAtTheEnd() {
    Rig rig;
    // Detecting binary files belongs to the conversion; here the window is told the outcome.
    std::atomic<int> handed{0};
    rig.changeTagCase = [&](const QString& source, CaseMode mode, const QString& folder, ErrorReporter& reporter,
                            BatchOutputs* batch, TagScope scope) {
        // Counts every file handed to the conversion, on any thread, hence atomic.
        ++handed;
        if (source.endsWith(QLatin1String(".png")))
            return ConversionOutcome::NotText;
        return ChangeTagCase(source, mode, folder, reporter, batch, scope);
    };
    Form1& form = rig.load();
    const QString out = rig.root.filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    fill(rig.list(), makeFiles(rig.root.filePath(QStringLiteral("in")),
                               {"a.htm", "b.png", "c.png", "d.htm", "e.png", "f.png"}, "<a>x</a>"));
    rig.text1()->setText(out);
    form.PushButton2_Click();
    // Every file reaches the conversion; the window only learns the outcome.
    QCOMPARE(handed.load(), 6);
    // Names the first three files left alone and counts the rest.
    QCOMPARE(rig.prompts.messageTexts(),
             QStringList{
                 "Done.\r\r2 files converted.\r4 were not text and were left alone: b.png, c.png, e.png and 1 more."});
    QCOMPARE(readFile(out + "/d.htm"), QByteArray("<A>x</A>"));

    rig.list()->items().clear();
    fill(rig.list(), {rig.root.filePath("in/b.png")});
    rig.prompts.messages.clear();
    form.PushButton2_Click();
    // With one file, "0 files converted" is spelled out, and the singular wording is used.
    QCOMPARE(rig.prompts.messageTexts(),
             QStringList{"Done.\r\r0 files converted.\r1 was not text and was left alone: b.png."});
}

void TestMainWindow::sourcesInTheOutputFolderNeedConsent_data() {
    QTest::addColumn<bool>("replace");
    QTest::newRow("yes") << true;
    QTest::newRow("no") << false;
}

void TestMainWindow::sourcesInTheOutputFolderNeedConsent() {
    if (onWindows())
        QSKIP("Its output folder is reached through a symbolic link, which QFile::link makes a shortcut on Windows");
    QFETCH(bool, replace);
    Rig rig;
    Form1& form = rig.load();
    const QString site = rig.root.filePath(QStringLiteral("site"));
    makeFiles(site, {"a.htm", "b.htm"}, "<a>x</a>");
    makeFiles(rig.root.filePath(QStringLiteral("elsewhere")), {"c.htm"}, "<a>x</a>");
    // The output folder named through a link is still the sources' folder.
    const QString alias = rig.root.filePath(QStringLiteral("alias"));
    // The output folder is named through a link to the sources' folder.
    QVERIFY(QFile::link(site, alias));
    fill(rig.list(), {site + "/a.htm", rig.root.filePath("elsewhere/c.htm"), site + "/b.htm"});
    rig.text1()->setText(alias + QLatin1Char('/'));
    rig.prompts.messageAnswers << (replace ? MessageAnswer::Yes : MessageAnswer::No);

    form.PushButton2_Click();

    QVERIFY(!rig.prompts.messages.isEmpty());
    // Counts the two sources in that folder, not the third in another.
    QCOMPARE(rig.prompts.messages[0].text, QStringLiteral("2 of the listed files are in the output folder and would "
                                                          "be replaced by their converted text. Replace them?"));
    QCOMPARE(rig.prompts.messages[0].style, MessageStyle::YesNoDefaultNo);
    const QByteArray expected = replace ? "<A>x</A>" : "<a>x</a>";
    QCOMPARE(readFile(site + "/a.htm"), expected);
    QCOMPARE(readFile(site + "/b.htm"), expected);
    QCOMPARE(readFile(rig.root.filePath("elsewhere/c.htm")), QByteArray("<a>x</a>"));
    // No starts nothing: only the question appears, and the sources stay.
    QCOMPARE(rig.prompts.messages.size(), replace ? 2 : 1); // No starts nothing, not even "Done."
    QVERIFY(!form.isBusy());
}

void TestMainWindow::xhtmlIsUpperCasedOnlyWithConsent_data() {
    QTest::addColumn<bool>("upper");
    QTest::addColumn<MessageAnswer>("answer");
    QTest::newRow("upper, yes") << true << MessageAnswer::Yes;
    QTest::newRow("upper, no") << true << MessageAnswer::No;
    QTest::newRow("lower, not asked") << false << MessageAnswer::No;
}

// Upper case would break XHTML and XML: asked once for all of them, No by default. No leaves them alone and tells
// them in the summary; lower case asks nothing.
void TestMainWindow::xhtmlIsUpperCasedOnlyWithConsent() {
    QFETCH(bool, upper);
    QFETCH(MessageAnswer, answer);
    Rig rig;
    Form1& form = rig.load();
    const QString site = rig.root.filePath(QStringLiteral("site"));
    const QString out = rig.root.filePath(QStringLiteral("out"));
    // XHTML is recognised by the .xhtml and .svg extensions and by an XML declaration at the start
    // of a .htm file.
    makeTree(site, {{"a.xhtml", "<p>a</p>"},
                    {"b.htm", "<?xml version=\"1.0\"?><p>b</p>"},
                    {"c.htm", "<p>c</p>"},
                    {"d.svg", "<svg viewBox=\"0 0 1 1\"/>"}});
    QDir().mkpath(out);
    fill(rig.list(), {site + "/a.xhtml", site + "/b.htm", site + "/c.htm", site + "/d.svg"});
    rig.text1()->setText(out);
    QTest::mouseClick(rig.find<QRadioButton>(upper ? "Option1" : "Option2"), Qt::LeftButton);
    rig.prompts.messageAnswers << answer;

    form.PushButton2_Click();

    // The files are converted in lower case, or in upper case after Yes.
    const bool converted = !upper || answer == MessageAnswer::Yes;
    QStringList shown = rig.prompts.messageTexts();
    if (upper) {
        QCOMPARE(shown.takeFirst(), QStringLiteral("3 of the listed files are XHTML or XML, and upper-case names would "
                                                   "break them. Change them to upper case anyway?\r\rNo leaves them as "
                                                   "they are."));
        QCOMPARE(rig.prompts.messages[0].style, MessageStyle::YesNoDefaultNo);
    }
    if (converted) {
        QCOMPARE(shown, QStringList{QStringLiteral("Done.")});
        QCOMPARE(readFile(out + "/a.xhtml"), QByteArray(upper ? "<P>a</P>" : "<p>a</p>"));
        // All four outputs are written when consent was given or not needed.
        QCOMPARE(QDir(out).entryList(QDir::Files).size(), 4);
        return;
    }
    // After No the three files are listed in the summary and in its details, each with its reason.
    QCOMPARE(shown, QStringList{QStringLiteral("Done.\r\r1 file converted.\r3 were not converted: a.xhtml, b.htm, "
                                               "d.svg.")});
    QCOMPARE(rig.prompts.messages.last().details,
             QStringLiteral("Not converted (3):\n%1/a.xhtml\n    is XHTML; upper-case names would break it; left "
                            "alone\n%1/b.htm\n    is XHTML; upper-case names would break it; left alone\n%1/d.svg\n  "
                            "  is XHTML; upper-case names would break it; left alone")
                 .arg(site));
    // Only the ordinary page is written.
    QCOMPARE(QDir(out).entryList(QDir::Files), QStringList{"c.htm"});
    QCOMPARE(readFile(out + "/c.htm"), QByteArray("<P>c</P>"));
}

// An XHTML file left alone in the output folder is not lost to another file's output of the same name.
void TestMainWindow::xhtmlLeftAloneIsNotReplacedByAnotherOutput() {
    Rig rig;
    Form1& form = rig.load();
    const QString out = rig.root.filePath(QStringLiteral("out"));
    const QByteArray xhtml("<?xml version=\"1.0\"?><p>kept</p>");
    // The XHTML source lies in the output folder, where the other page's output would go.
    makeTree(rig.root.path(), {{"out/page.htm", xhtml}, {"other/page.htm", "<p>other</p>"}});
    fill(rig.list(), {out + "/page.htm", rig.root.filePath(QStringLiteral("other/page.htm"))});
    rig.text1()->setText(out);
    // The only answer is No to the XHTML question, so the XHTML is left alone.
    rig.prompts.messageAnswers << MessageAnswer::No;

    form.PushButton2_Click();

    QCOMPARE(readFile(out + "/page.htm"), xhtml);
    // The question, the other file's refusal, the summary; no consent is asked to replace a source.
    QCOMPARE(rig.prompts.messages.size(), 3);
    // The other page is refused rather than replacing the file left alone.
    QVERIFY2(rig.prompts.messages[1].text.contains(QStringLiteral("it is another file of this run, which it would "
                                                                  "replace")),
             qPrintable(rig.prompts.messages[1].text));
    // Paths that share a file name are shown with their folders.
    QCOMPARE(rig.prompts.messages[2].text,
             QStringLiteral("Done.\r\r0 files converted.\r2 were not converted: out/page.htm, other/page.htm."));
}

// Upper case chosen while a run is under way comes too late for the question: XHTML met after it is left alone and
// told in the summary like the files left alone after the question.
void TestMainWindow::upperCaseChosenDuringARunLeavesXhtmlAlone() {
    Rig rig;
    rig.threads = 1;
    Gate gate;
    // Held at the first file, in lower case, until the mode is switched.
    rig.holdAt(gate, QStringLiteral("a.htm"));
    Form1& form = rig.load();
    const QString site = rig.root.filePath(QStringLiteral("site"));
    const QString out = rig.root.filePath(QStringLiteral("out"));
    makeTree(site, {{"a.htm", "<p>a</p>"}, {"b.xhtml", "<p>b</p>"}, {"c.htm", "<p>c</p>"}});
    QDir().mkpath(out);
    fill(rig.list(), {site + "/a.htm", site + "/b.xhtml", site + "/c.htm"});
    rig.text1()->setText(out);
    QTest::mouseClick(rig.find<QRadioButton>("Option2"), Qt::LeftButton);
    gate.whenWaiting(&form, 1, [&] { QTest::mouseClick(rig.find<QRadioButton>("Option1"), Qt::LeftButton); });

    form.PushButton2_Click();

    QVERIFY(!gate.timedOut);
    // Lower case, the mode when it started; c.htm, started after the switch, is upper case.
    QCOMPARE(readFile(out + "/a.htm"), QByteArray("<p>a</p>"));
    // No question was asked at the start, since upper case was not chosen then, so the XHTML file
    // is left alone without an error box.
    QVERIFY(!QFile::exists(out + "/b.xhtml"));
    QCOMPARE(readFile(out + "/c.htm"), QByteArray("<P>c</P>"));
    // No error box: only the summary, which tells it as a file left alone.
    QCOMPARE(rig.prompts.messageTexts(), QStringList{"Done.\r\r2 files converted.\r1 was not converted: b.xhtml."});
    QCOMPARE(rig.prompts.messages[0].details,
             QStringLiteral("Not converted (1):\n%1/b.xhtml\n    is XHTML; upper-case names would break it; left alone")
                 .arg(site));
}

// "Names To Keep..." in the list's menu edits the stored list: a list with an entry that can be no name is asked
// again as typed, cancel keeps what was stored, and a names-only run keeps the names.
void TestMainWindow::namesToKeepFromTheListMenu() {
    Rig rig;
    Form1& form = rig.load();
    // The menu for position 0, where no entry lies, still offers the names dialog.
    const std::unique_ptr<QMenu> menu = form.listMenu(0);
    QAction* namesToKeep = menu->findChild<QAction*>(QStringLiteral("NamesToKeep"));
    QVERIFY(namesToKeep);
    QCOMPARE(namesToKeep->text(), QStringLiteral("Names To Keep..."));
    QVERIFY(namesToKeep->isEnabled());

    // The first answer holds an entry with a blank and is refused; the dialog comes back with the
    // text as typed, and the second answer is trimmed and stripped of empty entries to "*ngIf,
    // viewBox".
    rig.prompts.editAnswers << QStringLiteral("*ngIf, a b") << QStringLiteral(" *ngIf ,viewBox,");
    namesToKeep->trigger();
    QCOMPARE(rig.prompts.messageTexts(),
             QStringList{"\"a b\" cannot be kept: a name to keep is ASCII, at most 64 characters, without blanks, "
                         "\"/\", \">\" or \"=\"."});
    QCOMPARE(rig.prompts.editPrompts.size(), 2);
    QVERIFY(rig.prompts.editPrompts[0].endsWith(QStringLiteral("|Names To Keep|")));
    QVERIFY(rig.prompts.editPrompts[1].endsWith(QStringLiteral("|Names To Keep|*ngIf, a b")));
    QCOMPARE(rig.stored(Settings::namesToKeep), QStringLiteral("*ngIf, viewBox"));
    // The key's space is stored as %20 in the file.
    QVERIFY(readFile(rig.root.filePath(QStringLiteral("s.conf"))).contains("Names%20To%20Keep="));

    // With no answer queued the dialog cancels and shows the stored value as its preset.
    namesToKeep->trigger(); // cancelled
    QVERIFY(rig.prompts.editPrompts[2].endsWith(QStringLiteral("|Names To Keep|*ngIf, viewBox")));
    QCOMPARE(rig.stored(Settings::namesToKeep), QStringLiteral("*ngIf, viewBox"));

    const QString out = rig.root.filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    writeFile(rig.root.filePath(QStringLiteral("page.htm")), "<Div *NgIf=\"Ok\" Class=\"X\"><svg viewbox=\"0\"/>");
    fill(rig.list(), {rig.root.filePath(QStringLiteral("page.htm"))});
    rig.text1()->setText(out);
    rig.find<QCheckBox>("Check1")->setChecked(true);
    form.PushButton2_Click();
    // Upper case, names only: names on the list stay as written in any case, the others change,
    // and attribute values stay.
    QCOMPARE(readFile(out + "/page.htm"), QByteArray("<DIV *NgIf=\"Ok\" CLASS=\"X\"><SVG viewbox=\"0\"/>"));

    // A list written by hand with an entry that can be no name: a run keeps the other names, the dialog shows it whole.
    rig.settings->write(Settings::namesToKeep, QStringLiteral("class, a b"));
    const QString out2 = rig.root.filePath(QStringLiteral("out2"));
    QDir().mkpath(out2);
    rig.text1()->setText(out2);
    form.PushButton2_Click();
    // Class is kept now, and *NgIf, no longer listed, changes.
    QCOMPARE(readFile(out2 + "/page.htm"), QByteArray("<DIV *NGIF=\"Ok\" Class=\"X\"><SVG viewbox=\"0\"/>"));
    namesToKeep->trigger(); // cancelled
    QVERIFY(rig.prompts.editPrompts.last().endsWith(QStringLiteral("|Names To Keep|class, a b")));
}

void TestMainWindow::folderTypedDuringARunIsNotUsed() {
    Rig rig;
    const QString site = rig.root.filePath(QStringLiteral("site"));
    const QString out = rig.root.filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    makeFiles(site, {"a.htm", "b.htm", "c.htm"}, "<a>x</a>");
    // While the first file is in hand the user types the sources' own folder into the box, which no one has
    // consented to.
    rig.threads = 1;
    Gate gate;
    rig.holdAt(gate, QStringLiteral("a.htm"));
    Form1& form = rig.load();
    // Arms the gate before the list is filled; the action runs only once a.htm is held.
    gate.whenWaiting(&form, 1, [&] { rig.text1()->setText(site); });
    fill(rig.list(), {site + "/a.htm", site + "/b.htm", site + "/c.htm"});
    rig.text1()->setText(out);

    form.PushButton2_Click();

    // No consent question: the folder in the box at the start is the one used for every file.
    QCOMPARE(rig.prompts.messageTexts(), QStringList{"Done."});
    for (const char* name : {"a.htm", "b.htm", "c.htm"}) {
        QCOMPARE(readFile(site + "/" + name), QByteArray("<a>x</a>"));
        QCOMPARE(readFile(out + "/" + name), QByteArray("<A>x</A>"));
    }
}

void TestMainWindow::escapeStopsAfterTheCurrentFile_data() {
    QTest::addColumn<bool>("stop");
    QTest::newRow("yes") << true;
    QTest::newRow("no") << false;
}

void TestMainWindow::escapeStopsAfterTheCurrentFile() {
    QFETCH(bool, stop);
    Rig rig;
    rig.threads = 1;
    Gate gate;
    // Holds the second file, so one file is done and two wait when Esc arrives.
    rig.holdAt(gate, QStringLiteral("b.htm"));
    Form1& form = rig.load();
    form.show();
    const QString out = rig.root.filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    fill(rig.list(),
         makeFiles(rig.root.filePath(QStringLiteral("in")), {"a.htm", "b.htm", "c.htm", "d.htm"}, "<a>x</a>"));
    rig.text1()->setText(out);
    rig.list()->setFocus();
    // The answer to the stop question, queued before the run.
    rig.prompts.messageAnswers << (stop ? MessageAnswer::Yes : MessageAnswer::No);
    // Esc arrives while the second file is in hand, as the run yields to the event loop.
    gate.whenWaiting(&form, 1, [&] { QTest::keyClick(rig.list(), Qt::Key_Escape); });
    QList<double> values;
    connect(rig.progress(), &ProgressBar::valueChanged, rig.progress(), [&](double value) { values << value; });

    form.PushButton2_Click();

    QCOMPARE(rig.prompts.messages[0].text, QStringLiteral("Stop after the current file?"));
    QCOMPARE(rig.prompts.messages[0].style, MessageStyle::YesNo);
    // The file in hand when the question came is finished either way.
    QCOMPARE(readFile(out + "/b.htm"), QByteArray("<A>x</A>")); // the file in hand is finished
    QCOMPARE(QFile::exists(out + "/c.htm"), !stop);
    // Whether stopped or not, the run ends with the bar at 0 and its idle caption.
    QCOMPARE(values.last(), 0.0);
    QCOMPARE(rig.progress()->text(), QStringLiteral("Progress Bar"));
    QCOMPARE(rig.prompts.messages.last().text,
             stop ? QStringLiteral("Stopped.\r\r2 files converted.\r2 were not started.") : QStringLiteral("Done."));

    // Outside a run Esc asks nothing.
    rig.prompts.messages.clear();
    // Outside a run Esc asks nothing.
    QTest::keyClick(rig.list(), Qt::Key_Escape);
    QVERIFY(rig.prompts.messages.isEmpty());
}

// The first file is the last to finish; what the user sees still follows the list.
void TestMainWindow::resultsAndReportsInListOrder() {
    Rig rig;
    // Three threads, so a.htm waits while three other files finish.
    rig.threads = 3;
    QSemaphore othersDone;
    std::mutex mutex;
    QStringList finishOrder;
    std::atomic<bool> waitedTooLong{false};
    rig.changeTagCase = [&](const QString& source, CaseMode mode, const QString& folder, ErrorReporter& reporter,
                            BatchOutputs* batch, TagScope scope) {
        const QString name = FileNameOf(source);
        // a.htm waits for c, d and e to finish, or 30 seconds, so it is the last file to finish.
        if (name == "a.htm" && !othersDone.tryAcquire(3, 30000))
            waitedTooLong = true;
        ConversionOutcome outcome = ConversionOutcome::Converted;
        if (name == "b.htm") {
            // Reports an error through the reporter as a conversion would, with a location of its
            // own.
            reporter.report(QStringLiteral("b failed"), changeTagCaseLocation, 100);
            outcome = ConversionOutcome::NotConverted;
        } else if (name == "d.htm") {
            outcome = ConversionOutcome::NotText;
        } else {
            outcome = ChangeTagCase(source, mode, folder, reporter, batch, scope);
        }
        {
            const std::lock_guard lock(mutex);
            finishOrder << name;
        }
        if (name == "c.htm" || name == "d.htm" || name == "e.htm")
            othersDone.release();
        // e.htm throws after its conversion, as a failure the window must catch itself.
        if (name == "e.htm")
            throw Failure(QStringLiteral("e failed after writing"));
        return outcome;
    };
    Form1& form = rig.load();
    const QString out = rig.root.filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    fill(rig.list(),
         makeFiles(rig.root.filePath(QStringLiteral("in")), {"a.htm", "b.htm", "c.htm", "d.htm", "e.htm"}, "<a>x</a>"));
    rig.text1()->setText(out);
    BarLog bar(rig.progress());
    QStringList barWhileReporting;
    rig.prompts.onMessage = [&](const FakePrompts::Message&) { barWhileReporting << rig.progress()->text(); };

    form.PushButton2_Click();

    QVERIFY(!waitedTooLong);
    QCOMPARE(finishOrder.last(), QStringLiteral("a.htm"));
    // Each value is set before its text, so a value is paired with the text of the file before it.
    QCOMPARE(bar.values, (QList<double>{20, 40, 60, 80, 100, 0}));
    QCOMPARE(bar.texts, (QStringList{"Progress Bar", "Processing: a.htm", "Processing: b.htm", "Processing: c.htm",
                                     "Processing: d.htm", "Processing: e.htm"}));
    const QStringList shown = rig.prompts.messageTexts();
    QCOMPARE(shown.size(), 3);
    // b's report carries the location it gave; e's thrown failure is reported from the start
    // button's handler.
    QVERIFY2(
        shown[0].startsWith(QStringLiteral("b failed\r\nin Orvalune2021/08/31.ChangeCase.ChangeTagCase at line 100")),
        qPrintable(shown[0]));
    QVERIFY2(shown[1].startsWith(
                 QStringLiteral("e failed after writing\r\nin Orvalune2021/08/31.Form1.PushButton2_Click at line 120")),
             qPrintable(shown[1]));
    // Each report is shown with the bar naming that file, so reports follow list order even though
    // a finished last.
    QCOMPARE(barWhileReporting.mid(0, 2), (QStringList{"Processing: b.htm", "Processing: e.htm"}));
    // The summary counts the file that threw as not converted.
    QCOMPARE(shown[2],
             QStringLiteral("Done.\r\r2 files converted.\r2 were not converted: b.htm, e.htm.\r1 was not text "
                            "and was left alone: d.htm."));
    QCOMPARE(readFile(out + "/c.htm"), QByteArray("<A>x</A>"));
    QVERIFY(!form.isBusy());
    QCOMPARE(form.mousePointer(), Pointer::standard);
}

// While the user reads an error box the other threads go on converting.
void TestMainWindow::errorBoxDoesNotHoldUpTheOtherFiles() {
    Rig rig;
    rig.threads = 2;
    QSemaphore converted;
    rig.changeTagCase = [&](const QString& source, CaseMode mode, const QString& folder, ErrorReporter& reporter,
                            BatchOutputs* batch, TagScope scope) {
        if (source.endsWith(QLatin1String("bad.htm"))) {
            reporter.report(QStringLiteral("bad failed"), changeTagCaseLocation, 100);
            return ConversionOutcome::NotConverted;
        }
        const ConversionOutcome outcome = ChangeTagCase(source, mode, folder, reporter, batch, scope);
        converted.release();
        return outcome;
    };
    Form1& form = rig.load();
    const QString out = rig.root.filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    fill(rig.list(), makeFiles(rig.root.filePath(QStringLiteral("in")),
                               {"bad.htm", "p1.htm", "p2.htm", "p3.htm", "p4.htm", "p5.htm"}, "<a>x</a>"));
    rig.text1()->setText(out);
    bool othersConvertedMeanwhile = false;
    rig.prompts.onMessage = [&](const FakePrompts::Message& message) {
        // Waits inside the error box for the other five conversions, so it passes only if they go
        // on while the box is open.
        if (message.title == errorReportTitle)
            othersConvertedMeanwhile = converted.tryAcquire(5, 30000);
    };

    form.PushButton2_Click();

    QVERIFY(othersConvertedMeanwhile);
    QCOMPARE(rig.prompts.messages.size(), 2);
    QCOMPARE(rig.prompts.messages[1].text,
             QStringLiteral("Done.\r\r5 files converted.\r1 was not converted: bad.htm."));
    QCOMPARE(readFile(out + "/p5.htm"), QByteArray("<A>x</A>"));
}

// Esc with four files in hand on four threads: those four are finished, nothing new starts.
void TestMainWindow::escapeWithSeveralThreadsFinishesTheFilesInHand() {
    Rig rig;
    rig.threads = 4;
    Gate gate;
    rig.holdAt(gate);
    Form1& form = rig.load();
    form.show();
    const QString out = rig.root.filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    const QStringList names{"a.htm", "b.htm", "c.htm", "d.htm", "e.htm", "f.htm", "g.htm", "h.htm"};
    fill(rig.list(), makeFiles(rig.root.filePath(QStringLiteral("in")), names, "<a>x</a>"));
    rig.text1()->setText(out);
    rig.list()->setFocus();
    rig.prompts.messageAnswers << MessageAnswer::Yes;
    // Esc once four files, one per thread, are held at the gate.
    gate.whenWaiting(&form, 4, [&] { QTest::keyClick(rig.list(), Qt::Key_Escape); });
    QStringList texts;
    connect(rig.progress(), &ProgressBar::valueChanged, rig.progress(), [&] { texts << rig.progress()->text(); });

    form.PushButton2_Click();

    QVERIFY(!gate.timedOut);
    QCOMPARE(rig.prompts.messageTexts(), (QStringList{QStringLiteral("Stop after the current file?"),
                                                      QStringLiteral("Stopped.\r\r4 files converted.\r4 were not "
                                                                     "started.")}));
    for (int i = 0; i < names.size(); ++i)
        QCOMPARE(readFile(out + "/" + names[i]), i < 4 ? QByteArray("<A>x</A>") : missingFile);
    // The fifth file was never started, so the bar never named it.
    QVERIFY2(texts.filter(QStringLiteral("e.htm")).isEmpty(), qPrintable(texts.join(u'|'))); // never announced
    QCOMPARE(rig.progress()->text(), QStringLiteral("Progress Bar"));
    QVERIFY(!form.isBusy());

    // The next run starts afresh.
    rig.prompts.messages.clear();
    // The next run converts every file again, from the start of the list.
    form.PushButton2_Click();
    QCOMPARE(rig.prompts.messageTexts(), QStringList{QStringLiteral("Done.")});
    QCOMPARE(readFile(out + "/h.htm"), QByteArray("<A>x</A>"));
}

void TestMainWindow::escapeQuestionHoldsTheRun_data() {
    QTest::addColumn<bool>("stop");
    QTest::newRow("yes") << true;
    QTest::newRow("no") << false;
}

// While "Stop after the current file?" is open on two threads, the two files in hand finish and no other starts,
// however long the user takes; the answer then decides.
void TestMainWindow::escapeQuestionHoldsTheRun() {
    QFETCH(bool, stop);
    Rig rig;
    rig.threads = 2;
    std::atomic<int> started{0};
    std::atomic<bool> timedOut{false};
    QSemaphore inHand, letGo, inHandDone;
    rig.changeTagCase = [&](const QString& source, CaseMode mode, const QString& folder, ErrorReporter& reporter,
                            BatchOutputs* batch, TagScope scope) {
        // The first two files taken, one per thread, are held until the question is open.
        const bool held = started++ < 2; // the first file each thread takes
        if (held) {
            inHand.release();
            if (!letGo.tryAcquire(1, 30000))
                timedOut = true;
        }
        const ConversionOutcome outcome = ChangeTagCase(source, mode, folder, reporter, batch, scope);
        if (held)
            inHandDone.release();
        return outcome;
    };
    Form1& form = rig.load();
    form.show();
    const QString out = rig.root.filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    const QStringList names{"a.htm", "b.htm", "c.htm", "d.htm", "e.htm", "f.htm"};
    fill(rig.list(), makeFiles(rig.root.filePath(QStringLiteral("in")), names, "<a>x</a>"));
    rig.text1()->setText(out);
    rig.list()->setFocus();
    // Presses Esc once both held files are in hand.
    auto* poll = new QTimer(&form);
    connect(poll, &QTimer::timeout, &form, [&] {
        if (inHand.available() < 2)
            return;
        poll->stop();
        QTest::keyClick(rig.list(), Qt::Key_Escape);
    });
    poll->start(1);
    int startedWhileAsking = -1;
    bool inHandFinishedWhileAsking = false;
    rig.prompts.onMessage = [&](const FakePrompts::Message& message) {
        if (message.style != MessageStyle::YesNo)
            return;
        // Lets both held files go while the question is open and waits for them to finish.
        letGo.release(2);
        inHandFinishedWhileAsking = inHandDone.tryAcquire(2, 30000);
        // Time enough for free threads to take every other file, were they let.
        QThread::msleep(300);
        startedWhileAsking = started;
    };
    rig.prompts.messageAnswers << (stop ? MessageAnswer::Yes : MessageAnswer::No);

    form.PushButton2_Click();

    QVERIFY(!timedOut);
    QVERIFY(inHandFinishedWhileAsking);
    // Only the two held files started while the question was open.
    QCOMPARE(startedWhileAsking, 2);
    QCOMPARE(rig.prompts.messageTexts(),
             (QStringList{QStringLiteral("Stop after the current file?"),
                          stop ? QStringLiteral("Stopped.\r\r2 files converted.\r4 were not started.")
                               : QStringLiteral("Done.")}));
    // After Yes no further file starts; after No the remaining four run.
    QCOMPARE(started.load(), stop ? 2 : 6);
    for (int i = 0; i < names.size(); ++i)
        QCOMPARE(readFile(out + "/" + names[i]), i < 2 || !stop ? QByteArray("<A>x</A>") : missingFile);
    QVERIFY(!form.isBusy());
}

// Entries can still be added and moved during a run; the run converts the list as it was when it started.
void TestMainWindow::listEditedDuringARunIsHarmless() {
    Rig rig;
    rig.threads = 1;
    Gate gate;
    QStringList converted;
    rig.changeTagCase = [&](const QString& source, CaseMode mode, const QString& folder, ErrorReporter& reporter,
                            BatchOutputs* batch, TagScope scope) {
        if (source.endsWith(QLatin1String("a.htm")))
            gate.pass();
        // Unguarded: with one thread only one conversion runs at a time.
        converted << FileNameOf(source); // one thread
        return ChangeTagCase(source, mode, folder, reporter, batch, scope);
    };
    Form1& form = rig.load();
    const QString out = rig.root.filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    const QStringList files =
        makeFiles(rig.root.filePath(QStringLiteral("in")), {"a.htm", "b.htm", "c.htm", "late.htm"}, "<a>x</a>");
    fill(rig.list(), files.mid(0, 3));
    rig.text1()->setText(out);
    gate.whenWaiting(&form, 1, [&] {
        // While a.htm is held, swaps the entries of b and c and adds late.htm.
        rig.list()->items().setText(2, files[2]); // c before b
        rig.list()->items().setText(3, files[1]);
        form.AddHtmlFile(files[3]);
    });
    BarLog bar(rig.progress());

    form.PushButton2_Click();

    // The run converts the list as it stood at the start: a, b, c.
    QCOMPARE(converted, (QStringList{"a.htm", "b.htm", "c.htm"}));
    // Three files give steps of 100/3.
    QCOMPARE(bar.values, (QList<double>{1 / 3.0 * 100, 2 / 3.0 * 100, 100, 0}));
    QCOMPARE(bar.texts.mid(1), (QStringList{"Processing: a.htm", "Processing: b.htm", "Processing: c.htm"}));
    QCOMPARE(rig.prompts.messageTexts(), QStringList{QStringLiteral("Done.")});
    QVERIFY(!QFile::exists(out + "/late.htm"));
    // The list keeps the edits made during the run.
    QCOMPARE(entries(rig.list()), (QStringList{files[0], files[2], files[1], files[3]}));
}

void TestMainWindow::outputFolderRemovedDuringARun_data() {
    QTest::addColumn<bool>("madeAnew"); // else removed
    QTest::newRow("removed") << false;
    QTest::newRow("renamed, another made under its name") << true;
}

// The folder was checked at the start and the run's thread already holds it open. Removed, each later write fails, is
// told, and the run still ends; renamed, the outputs go with it, and the summary says where it is now.
void TestMainWindow::outputFolderRemovedDuringARun() {
    QFETCH(bool, madeAnew);
    if (onWindows())
        QSKIP("Windows neither removes nor renames a folder that the run holds open");
    Rig rig;
    rig.threads = 1;
    Gate gate;
    // Held at the second file, once the first output is written.
    rig.holdAt(gate, QStringLiteral("b.htm"));
    Form1& form = rig.load();
    const QString out = rig.root.filePath(QStringLiteral("out"));
    const QString moved = rig.root.filePath(QStringLiteral("moved"));
    QDir().mkpath(out);
    fill(rig.list(), makeFiles(rig.root.filePath(QStringLiteral("in")), {"a.htm", "b.htm", "c.htm"}, "<a>x</a>"));
    rig.text1()->setText(out);
    gate.whenWaiting(&form, 1, [&] {
        // Either renames the folder and makes a new one under its name, or removes it.
        if (madeAnew) {
            QVERIFY(QDir().rename(out, moved));
            QVERIFY(QDir().mkpath(out));
        } else {
            QVERIFY(QDir(out).removeRecursively());
        }
    });

    form.PushButton2_Click();

    const QStringList shown = rig.prompts.messageTexts();
    if (madeAnew) {
        // Renamed: the summary says where the outputs went, and the new folder stays empty.
        QCOMPARE(shown,
                 QStringList{"Done.\r\rThe output folder was moved during the run: the converted files are in \"" +
                             moved + "\", not in \"" + out + "\"."});
        QCOMPARE(readFile(moved + "/c.htm"), QByteArray("<A>x</A>"));
        QVERIFY(QDir(out).isEmpty());
        return;
    }
    // Removed: the two later files each fail with a report, and the summary tells of the folder.
    QCOMPARE(shown.size(), 3);
    for (int i = 0; i < 2; ++i)
        QVERIFY2(shown[i].contains(QStringLiteral("ChangeCase.ChangeTagCase at line 154")), qPrintable(shown[i]));
    QVERIFY2(shown[0].contains(QStringLiteral("b.htm")) && shown[1].contains(QStringLiteral("c.htm")),
             qPrintable(shown.join(u'|')));
    QCOMPARE(shown[2], "Done.\r\r1 file converted.\r2 were not converted: b.htm, c.htm.\r\rThe output folder \"" + out +
                           "\" was moved or removed during the run; the converted files went with it.");
    // The removed folder is not made again.
    QVERIFY(!QFileInfo::exists(out));
    QVERIFY(!form.isBusy());
}

void TestMainWindow::sampleFolderWithoutAProgramIsNamed() {
    Rig rig;
    writeFile(rig.programFolder + "/Samples/a.htm", "<p>");
    Form1& form = rig.load();
    // Opening the folder fails, so the window must name it instead.
    rig.prompts.urlsOpen = false;
    rig.prompts.messageAnswers.enqueue(MessageAnswer::Yes);
    form.PushButton7_Click();
    const QString folder = rig.programFolder + QStringLiteral("/Samples/");
    QCOMPARE(rig.prompts.openedUrls, QList<QUrl>{QUrl::fromLocalFile(folder)});
    QCOMPARE(rig.prompts.messages.size(), 2);
    QCOMPARE(QDir::fromNativeSeparators(rig.prompts.messages[1].text),
             "No program could be started to show the sample folder. The sample files are in:\r\r" + folder);
}

void TestMainWindow::enterAndSpacePressTheFocusedButton_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("Enter") << int(Qt::Key_Enter);
    QTest::newRow("Space") << int(Qt::Key_Space);
}

void TestMainWindow::enterAndSpacePressTheFocusedButton() {
    QFETCH(int, key);
    Rig rig;
    rig.load();
    fill(rig.list(), {QStringLiteral("/a.htm"), QStringLiteral("/b.htm")});
    // Enter, Return and Space all press the focused Clear List button.
    QTest::keyClick(rig.find<QPushButton>("PushButton3"), Qt::Key(key));
    QCOMPARE(rig.list()->count(), 0);
}

void TestMainWindow::tabFollowsTheLayout() {
    Rig rig;
    Form1& form = rig.load();
    form.show();
    QApplication::setActiveWindow(&form);
    QVERIFY(QTest::qWaitForWindowActive(&form));
    rig.list()->setFocus();
    QStringList visited{QApplication::focusWidget()->objectName()};
    // Eleven Tabs from the list visit every stop once and wrap round to the list and the first
    // button.
    for (int i = 0; i < 11; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << QApplication::focusWidget()->objectName();
    }
    // The two options are one stop: Tab enters the selected one, the arrow keys move between them.
    QCOMPARE(visited, (QStringList{"ListView1", "PushButton1", "PushButton5", "PushButton3", "PushButton7", "Option1",
                                   "Check1", "Text1", "PushButton4", "PushButton2", "ListView1", "PushButton1"}));
}

// How many pixels of `control` change strongly when it takes the focus from `other`, and its perimeter in pixels.
static std::pair<int, int> focusChange(QWidget* control, QWidget* other) {
    // Grabs the control once unfocused and once focused; a control that cannot take focus returns
    // -1.
    other->setFocus();
    const QImage plain = control->grab().toImage();
    control->setFocus();
    if (!control->hasFocus())
        return {-1, 0};
    const QImage focused = control->grab().toImage();
    int strong = 0;
    for (int y = 0; y < std::min(plain.height(), focused.height()); ++y) {
        for (int x = 0; x < std::min(plain.width(), focused.width()); ++x) {
            // Counts pixels whose grey level changes by at least 96 of 255.
            if (std::abs(qGray(plain.pixel(x, y)) - qGray(focused.pixel(x, y))) >= 96)
                ++strong;
        }
    }
    // The perimeter in device pixels: a 100 by 30 button at ratio 1 gives 260, so at least 130
    // pixels must change strongly.
    return {strong, 2 * (control->width() + control->height()) * int(plain.devicePixelRatio())};
}

void TestMainWindow::focusMarkIsPlain_data() {
    QTest::addColumn<bool>("skinned");
    QTest::newRow("plain") << false;
    QTest::newRow("skin") << true;
}

// The mark must stand out from the face it is drawn on: count the pixels that focus changes strongly.
void TestMainWindow::focusMarkIsPlain() {
    QFETCH(bool, skinned);
    Rig rig;
    if (skinned)
        rig.withAssets({QStringLiteral("x/o.cjs")});
    Form1& form = rig.load();
    form.show();
    QApplication::setActiveWindow(&form);
    QVERIFY(QTest::qWaitForWindowActive(&form));
    for (const char* name : {"PushButton2", "PushButton1", "PushButton4", "Option1", "Check1", "Text1"}) {
        auto* button = rig.find<QWidget>(name);
        const auto [strong, perimeter] = focusChange(button, rig.list());
        // Half the perimeter must change strongly, whatever the face's colour.
        QVERIFY2(strong >= perimeter / 2,
                 qPrintable(QStringLiteral("%1: %2 of %3").arg(name).arg(strong).arg(perimeter)));
    }

    // In a box too: after Tab, the user must see which button Space would press.
    QtPrompts prompts;
    prompts.setParentWindow(&form);
    int strong = -1;
    int perimeter = 0;
    // Runs inside the box's own event loop, once the box is up.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        // Rejects the box when the lambda leaves, even after a failed check, so messageBox
        // returns.
        const auto close = qScopeGuard([box] { box->reject(); });
        QApplication::setActiveWindow(box);
        QVERIFY(QTest::qWaitForWindowActive(box));
        std::tie(strong, perimeter) = focusChange(box->button(QMessageBox::No), box->button(QMessageBox::Yes));
    });
    prompts.messageBox(QStringLiteral("Replace them?"), MessageStyle::YesNo);
    QVERIFY2(strong >= perimeter / 2, qPrintable(QStringLiteral("%1 of %2").arg(strong).arg(perimeter)));
    // Clears the style sheet the skin may have applied.
    qApp->setStyleSheet(QString());
}

// Accessibility and keyboard

static void showActive(QWidget& window) {
    window.show();
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
}

// The window's accessible tree by object name, as a screen reader walks it from the window down.
static QHash<QString, QAccessibleInterface*> accessibleTree(QWidget* window) {
    QHash<QString, QAccessibleInterface*> found;
    // Walks depth first; a later node of the same object name replaces the earlier one.
    const std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
        if (const QObject* object = node->object(); object && !object->objectName().isEmpty())
            found.insert(object->objectName(), node);
        for (int i = 0; i < node->childCount(); ++i)
            if (QAccessibleInterface* child = node->child(i))
                walk(child);
    };
    // The interfaces belong to Qt's accessibility cache and are not deleted here.
    walk(QAccessible::queryAccessibleInterface(window));
    return found;
}

void TestMainWindow::accessibleControls_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("accessibleName");
    // A null value leaves Qt's own value unchecked; an empty one would require empty text.
    QTest::addColumn<QString>("value"); // null: what Qt gives is left to it
    QTest::addColumn<QString>("description");
    const QString none;
    QTest::newRow("job list") << "ListView1" << int(QAccessible::Tree) << "HTML files to change" << none
                              << "Drag and drop files here. Double-click item to remove it. Move | line to right and "
                                 "out of window to reveal full names.";
    QTest::newRow("progress bar") << "ProgressBar1" << int(QAccessible::ProgressBar) << "Progress Bar"
                                  << "0%" << none;
    QTest::newRow("Add HTML Files") << "PushButton1" << int(QAccessible::Button) << "Add HTML Files" << none << none;
    QTest::newRow("Add All") << "PushButton5" << int(QAccessible::Button) << "Add All HTML Files In Folder" << none
                             << none;
    QTest::newRow("Clear List") << "PushButton3" << int(QAccessible::Button) << "Clear List" << none << none;
    QTest::newRow("samples") << "PushButton7" << int(QAccessible::Button) << "Load Sample/Example Files" << none
                             << none;
    QTest::newRow("Start Changing") << "PushButton2" << int(QAccessible::Button) << "Start Changing" << none << none;
    QTest::newRow("...") << "PushButton4" << int(QAccessible::Button) << "Browse for the output folder" << none << none;
    QTest::newRow("options frame") << "Frame1" << int(QAccessible::Grouping) << "Change Options" << none << none;
    QTest::newRow("upper case") << "Option1" << int(QAccessible::RadioButton) << "Change To Uppercase" << none << none;
    QTest::newRow("lower case") << "Option2" << int(QAccessible::RadioButton) << "Change To Lowercase" << none << none;
    QTest::newRow("names only") << "Check1" << int(QAccessible::CheckBox) << "Change only tag and attribute names"
                                << none << none;
    QTest::newRow("folder frame") << "Frame2" << int(QAccessible::Grouping) << "Save Results To This Folder" << none
                                  << none;
    QTest::newRow("output folder") << "Text1" << int(QAccessible::EditableText) << "Save Results To This Folder"
                                   << "/site/out/" << none;
}

// Read through Qt's accessibility interfaces, which the desktop's bridge (AT-SPI, UI Automation) serves as they are.
void TestMainWindow::accessibleControls() {
    QFETCH(QString, name);
    QFETCH(int, role);
    QFETCH(QString, accessibleName);
    QFETCH(QString, value);
    QFETCH(QString, description);
    Rig rig;
    Form1& form = rig.load();
    rig.text1()->setText(QStringLiteral("/site/out/"));
    const QHash<QString, QAccessibleInterface*> tree = accessibleTree(&form);
    QAccessibleInterface* control = tree.value(name);
    QVERIFY2(control, "not in the window's accessible tree");
    QCOMPARE(int(control->role()), role);
    QCOMPARE(control->text(QAccessible::Name), accessibleName);
    // Compared only when the row gave a value.
    if (!value.isNull())
        QCOMPARE(control->text(QAccessible::Value), value);
    QCOMPARE(control->text(QAccessible::Description), description);
}

// Whatever else the window gains later: nothing Tab reaches is nameless to a screen reader.
void TestMainWindow::everyFocusableControlHasAName() {
    Rig rig;
    Form1& form = rig.load();
    const QHash<QString, QAccessibleInterface*> tree = accessibleTree(&form);
    int focusable = 0;
    for (auto it = tree.begin(); it != tree.end(); ++it) {
        // Only nodes that can take the keyboard focus are counted and checked.
        if (!it.value()->state().focusable)
            continue;
        ++focusable;
        QVERIFY2(!it.value()->text(QAccessible::Name).trimmed().isEmpty(), qPrintable(it.key()));
    }
    // A focusable control added later fails this count until it is updated, so it is noticed.
    QCOMPARE(focusable, 12); // 6 buttons, the folder box, 2 options, 2 checkboxes, the list
}

// The bar names the file in hand and its share of the run, while the run goes on.
void TestMainWindow::progressIsReadableDuringARun() {
    Rig rig;
    Gate gate;
    rig.threads = 1;
    rig.holdAt(gate);
    Form1& form = rig.load();
    const QString out = rig.root.filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    fill(rig.list(), makeFiles(rig.root.filePath(QStringLiteral("in")), {"one.htm", "two.htm"}, "<a>x</a>"));
    rig.text1()->setText(out);
    QString name;
    double value = -1;
    gate.whenWaiting(&form, 1, [&] {
        QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(rig.progress());
        name = bar->text(QAccessible::Name);
        value = bar->valueInterface()->currentValue().toDouble();
    });
    form.PushButton2_Click();
    QVERIFY(!gate.timedOut);
    QCOMPARE(name, QStringLiteral("Processing: one.htm"));
    // With two files, the value is already 50 while the first is in hand.
    QCOMPARE(value, 50.0);
    // After the run the bar is back at its caption and 0.
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(rig.progress());
    QCOMPARE(bar->text(QAccessible::Name), QStringLiteral("Progress Bar"));
    QCOMPARE(bar->valueInterface()->currentValue().toDouble(), 0.0);
}

// A burst of changes, as a run over many small files makes, is told once at once and once at its end.
void TestMainWindow::throttleRunsAtOnceAndOnceAfterABurst() {
    QObject context;
    int runs = 0;
    // At most one run per 200 ms: 1000 requests give one run at once and one after the burst.
    Throttle throttle(&context, 200, [&] { ++runs; });
    for (int i = 0; i < 1000; ++i)
        throttle.request();
    QCOMPARE(runs, 1);
    // QTRY waits for the trailing run; the later wait confirms no third.
    QTRY_COMPARE(runs, 2);
    QTest::qWait(400);
    QCOMPARE(runs, 2);
}

// Tab into the list selects its current entry, and only the entry of a focused list reads as focused.
void TestMainWindow::listSelectsAndFocusesItsCurrentEntry() {
    Rig rig;
    Form1& form = rig.load();
    showActive(form);
    JobListView* list = rig.list();
    fill(list, {"/1.htm", "/2.htm", "/3.htm"});
    // Reads focus from the accessible table's cells, numbered from 1.
    const auto focusedRows = [list] {
        QList<int> rows;
        QAccessibleTableInterface* table = QAccessible::queryAccessibleInterface(list)->tableInterface();
        for (int row = 0; row < list->count(); ++row)
            if (table->cellAt(row, 0)->state().focused)
                rows << row + 1;
        return rows;
    };
    rig.find<QWidget>("PushButton2")->setFocus();
    // Tab from Start wraps to the list, whose first entry is selected and focused.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), list);
    QCOMPARE(list->selectedIndex(), 1);
    QCOMPARE(focusedRows(), QList<int>{1});
    QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(list->selectedIndex(), 2);
    QCOMPARE(focusedRows(), QList<int>{2});

    QTest::keyClick(list, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("PushButton1"));
    // Leaving the list clears the focused cell but keeps the selection.
    QCOMPARE(focusedRows(), QList<int>());
    QCOMPARE(list->selectedIndex(), 2);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), list);
    QCOMPARE(focusedRows(), QList<int>{2});
    QCOMPARE(list->selectedIndex(), 2);
}

void TestMainWindow::ctrlArrowsMoveTheSelectedEntry() {
    Rig rig;
    Form1& form = rig.load();
    JobListView* list = rig.list();
    fill(list, {"/1.htm", "/2.htm", "/3.htm"});
    showActive(form);
    // The list is the first stop of the tab order, so it has the focus on showing.
    QVERIFY(list->hasFocus()); // the first stop of the tab order
    QCOMPARE(list->selectedIndex(), 1);
    // Ctrl+Down moves the selected entry one down and keeps it selected.
    QTest::keyClick(list, Qt::Key_Down, Qt::ControlModifier);
    QCOMPARE(entries(list), (QStringList{"/2.htm", "/1.htm", "/3.htm"}));
    QCOMPARE(list->selectedIndex(), 2);
    QTest::keyClick(list, Qt::Key_Down, Qt::ControlModifier);
    // At the last position Ctrl+Down changes nothing.
    QTest::keyClick(list, Qt::Key_Down, Qt::ControlModifier); // already last
    QCOMPARE(entries(list), (QStringList{"/2.htm", "/3.htm", "/1.htm"}));
    QCOMPARE(list->selectedIndex(), 3);
    QTest::keyClick(list, Qt::Key_Up, Qt::ControlModifier);
    QTest::keyClick(list, Qt::Key_Up, Qt::ControlModifier);
    // At the first position Ctrl+Up changes nothing.
    QTest::keyClick(list, Qt::Key_Up, Qt::ControlModifier); // already first
    QCOMPARE(entries(list), (QStringList{"/1.htm", "/2.htm", "/3.htm"}));
    QCOMPARE(list->selectedIndex(), 1);
    // Plain arrows still only move the selection.
    QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(entries(list), (QStringList{"/1.htm", "/2.htm", "/3.htm"}));
    QCOMPARE(list->selectedIndex(), 2);
}

// Sees the list's menu as it is shown, and closes it from the event loop the menu runs.
class ListMenuWatcher : public QObject {
public:
    QStringList names;
    QList<bool> previewEnabled;

    // Records the name and whether the first action, Preview, is enabled; the queued close ends
    // the menu's own event loop.
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* menu = qobject_cast<QMenu*>(watched);
        if (event->type() == QEvent::Show && menu && menu->objectName() == QLatin1String("ListMenu")) {
            names << QAccessible::queryAccessibleInterface(menu)->text(QAccessible::Name);
            previewEnabled << menu->actions().first()->isEnabled();
            QMetaObject::invokeMethod(menu, &QMenu::close, Qt::QueuedConnection);
        }
        // Returns false so every event still reaches its target.
        return false;
    }
};

void TestMainWindow::shiftF10OpensTheListMenu() {
    Rig rig;
    Form1& form = rig.load();
    showActive(form);
    ListMenuWatcher watcher;
    qApp->installEventFilter(&watcher);
    const auto remove = qScopeGuard([&] { qApp->removeEventFilter(&watcher); });
    JobListView* list = rig.list();
    list->setFocus(Qt::TabFocusReason);
    // Opens the menu on the empty list first.
    QTest::keyClick(list, Qt::Key_F10, Qt::ShiftModifier);
    fill(list, {"/1.htm", "/2.htm"});
    list->select(2);
    QTest::keyClick(list, Qt::Key_F10, Qt::ShiftModifier);
    // On an empty list there is no entry to preview; on the second, its menu.
    QCOMPARE(watcher.names, (QStringList{"Commands for the HTML files", "Commands for the HTML files"}));
    // Preview is disabled with no entry, enabled with one selected.
    QCOMPARE(watcher.previewEnabled, (QList<bool>{false, true}));
    QCOMPARE(list->selectedIndex(), 2);
}

void TestMainWindow::altLettersPressTheControls_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("key");
    QTest::newRow("Add HTML Files") << "PushButton1" << int(Qt::Key_A);
    QTest::newRow("Add All HTML Files In Folder") << "PushButton5" << int(Qt::Key_F);
    QTest::newRow("Clear List") << "PushButton3" << int(Qt::Key_C);
    QTest::newRow("Load Sample/Example Files") << "PushButton7" << int(Qt::Key_E);
    QTest::newRow("Start Changing") << "PushButton2" << int(Qt::Key_S);
    QTest::newRow("Change To Uppercase") << "Option1" << int(Qt::Key_U);
    QTest::newRow("Change To Lowercase") << "Option2" << int(Qt::Key_L);
    QTest::newRow("names only") << "Check1" << int(Qt::Key_N);
    QTest::newRow("the output folder's frame") << "Frame2" << int(Qt::Key_R);
}

void TestMainWindow::altLettersPressTheControls() {
    QFETCH(QString, name);
    QFETCH(int, key);
    Rig rig;
    Form1& form = rig.load();
    showActive(form);
    rig.list()->setFocus();
    auto* control = form.findChild<QWidget*>(name);
    // A frame's mnemonic moves the focus to the folder box inside it.
    if (auto* frame = qobject_cast<QGroupBox*>(control)) {
        QCOMPARE(QKeySequence::mnemonic(frame->title()), QKeySequence(Qt::ALT | Qt::Key(key)));
        QTest::keyClick(&form, Qt::Key(key), Qt::AltModifier);
        QCOMPARE(QApplication::focusWidget(), rig.text1()); // the frame hands the key to its box
        return;
    }
    auto* button = qobject_cast<QAbstractButton*>(control);
    QCOMPARE(QKeySequence::mnemonic(button->text()), QKeySequence(Qt::ALT | Qt::Key(key)));
    const bool wasChecked = button->isChecked();
    QSignalSpy clicked(button, &QAbstractButton::clicked);
    QTest::keyClick(&form, Qt::Key(key), Qt::AltModifier);
    // QTRY waits, since the click may arrive after the key event returns.
    QTRY_COMPARE(clicked.count(), 1);
    // An option is checked by its key; a check box toggles.
    if (qobject_cast<QRadioButton*>(button))
        QVERIFY(button->isChecked());
    else if (qobject_cast<QCheckBox*>(button))
        QCOMPARE(button->isChecked(), !wasChecked);
}

void TestMainWindow::focusReturnsToStartChangingAfterARun() {
    Rig rig;
    Form1& form = rig.load();
    showActive(form);
    const QString out = rig.root.filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    fill(rig.list(), makeFiles(rig.root.filePath(QStringLiteral("in")), {"one.htm"}, "<a>x</a>"));
    rig.text1()->setText(out);
    auto* start = rig.find<QPushButton>("PushButton2");
    start->setFocus();
    // Space on the focused Start button runs the whole batch before returning.
    QTest::keyClick(start, Qt::Key_Space);
    QCOMPARE(readFile(out + QStringLiteral("/one.htm")), QByteArray("<A>x</A>"));
    // After the run the focus is back on Start.
    QCOMPARE(QApplication::focusWidget(), start);
}

// WCAG 2.1 contrast of two colours, 1 to 21.
static double contrast(const QColor& first, const QColor& second) {
    const auto luminance = [](const QColor& colour) {
        // Linearises each channel, then weighs them into relative luminance: 0.03928 is the
        // threshold below which a channel is linear.
        const auto linear = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
        return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
    };
    const double a = luminance(first);
    const double b = luminance(second);
    // Lighter over darker, each plus 0.05: black on white gives 1.05 / 0.05 = 21.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// The shipped skin's declarations: selector, then property, then value, the last rule winning.
static QHash<QString, QHash<QString, QString>> skinDeclarations() {
    QString sheet = QString::fromUtf8(readFile(QStringLiteral(ORVALUNE_ASSETS "/x/o.cjs")));
    sheet.remove(QRegularExpression(QStringLiteral("/\\*.*?\\*/"), QRegularExpression::DotMatchesEverythingOption));
    QHash<QString, QHash<QString, QString>> declarations;
    // Takes each "selector { declarations }" block; comma-separated selectors each get the
    // declarations.
    static const QRegularExpression rule(QStringLiteral("([^{}]+)\\{([^}]*)\\}"));
    for (const QRegularExpressionMatch& match : rule.globalMatch(sheet)) {
        for (const QString& selector : match.captured(1).split(QLatin1Char(','))) {
            for (const QString& declaration : match.captured(2).split(QLatin1Char(';'))) {
                const qsizetype colon = declaration.indexOf(QLatin1Char(':'));
                // Splits at the first colon only, so a value may contain colons; a declaration
                // with none is skipped.
                if (colon > 0)
                    declarations[selector.simplified()][declaration.left(colon).trimmed()] =
                        declaration.mid(colon + 1).trimmed();
            }
        }
    }
    return declarations;
}

// Every colour a value names: one, or each stop of a gradient.
static QList<QColor> coloursIn(const QString& value) {
    // Finds only six-digit hex colours; a value in any other form gives none, and the test fails
    // as naming no colour.
    static const QRegularExpression hex(QStringLiteral("#[0-9a-fA-F]{6}\\b"));
    QList<QColor> colours;
    for (const QRegularExpressionMatch& match : hex.globalMatch(value))
        colours << QColor(match.captured());
    return colours;
}

void TestMainWindow::skinColoursMeetTheirContrast_data() {
    QTest::addColumn<QString>("foreground"); // "selector|property"
    QTest::addColumn<QString>("background");
    QTest::addColumn<double>("goal");
    // 4.5 to 1 for text, 3 to 1 for marks.
    const double text = 4.5;
    const double mark = 3.0; // focus marks and disabled controls
    // The window's face, behind every focus mark drawn outside a control.
    const QString face = QStringLiteral("#Form1|background-color");
    QTest::newRow("list text") << "#ListView1|color"
                               << "#ListView1|background" << text;
    QTest::newRow("list selection") << "#ListView1|selection-color"
                                    << "#ListView1|selection-background-color" << text;
    QTest::newRow("list header") << "#ListView1 QHeaderView::section|color"
                                 << "#ListView1 QHeaderView::section|background" << text;
    QTest::newRow("list focus on the face") << "#ListView1:focus|border-color" << face << mark;
    QTest::newRow("list focus against its border") << "#ListView1:focus|border-color"
                                                   << "#ListView1|border" << mark;
    QTest::newRow("button") << "#PushButton1|color"
                            << "#PushButton1|background" << text;
    QTest::newRow("button hovered") << "#PushButton1|color"
                                    << "#PushButton1:hover|background" << text;
    QTest::newRow("button pressed") << "#PushButton1|color"
                                    << "#PushButton1:pressed|background" << text;
    QTest::newRow("button disabled") << "#PushButton1:disabled|color"
                                     << "#PushButton1:disabled|background" << mark;
    QTest::newRow("button focus on the face") << "#PushButton1:focus|border-color" << face << mark;
    QTest::newRow("button focus on the button") << "#PushButton1:focus|border-color"
                                                << "#PushButton1|background" << mark;
    QTest::newRow("Start Changing") << "#PushButton2|color"
                                    << "#PushButton2|background" << text;
    QTest::newRow("Start Changing hovered") << "#PushButton2|color"
                                            << "#PushButton2:hover|background" << text;
    QTest::newRow("Start Changing pressed") << "#PushButton2|color"
                                            << "#PushButton2:pressed|background" << text;
    QTest::newRow("Start Changing disabled") << "#PushButton2:disabled|color"
                                             << "#PushButton2:disabled|background" << mark;
    QTest::newRow("Start Changing focus on the face") << "#PushButton2:focus|border-color" << face << mark;
    QTest::newRow("frame title on the face") << "#Frame1|color" << face << text;
    QTest::newRow("frame title on its own background") << "#Frame1|color"
                                                       << "#Frame1::title|background-color" << text;
    QTest::newRow("frame title in the frame") << "#Frame1|color"
                                              << "#Frame1|background-color" << text;
    QTest::newRow("option in the frame") << "#Option1|color"
                                         << "#Frame1|background-color" << text;
    QTest::newRow("output folder") << "#Text1|color"
                                   << "#Text1|background" << text;
    QTest::newRow("output folder selection") << "#Text1|selection-color"
                                             << "#Text1|selection-background-color" << text;
    QTest::newRow("output folder disabled") << "#Text1:disabled|color"
                                            << "#Text1:disabled|background" << mark;
    QTest::newRow("output folder focus on the face") << "#Text1:focus|border-color" << face << mark;
    QTest::newRow("output folder focus against its border") << "#Text1:focus|border-color"
                                                            << "#Text1|border" << mark;
}

// The colours are read from the shipped file, so that a change to it is measured as it ships.
void TestMainWindow::skinColoursMeetTheirContrast() {
    QFETCH(QString, foreground);
    QFETCH(QString, background);
    QFETCH(double, goal);
    const QHash<QString, QHash<QString, QString>> declarations = skinDeclarations();
    const auto colours = [&](const QString& where) {
        const QStringList parts = where.split(QLatin1Char('|'));
        return coloursIn(declarations.value(parts[0]).value(parts[1]));
    };
    const QList<QColor> fronts = colours(foreground);
    const QList<QColor> backs = colours(background);
    // A missing selector or property gives no colour, which fails here instead of passing
    // silently.
    QVERIFY2(!fronts.isEmpty() && !backs.isEmpty(), "the skin names no such colour");
    double worst = 21;
    // Every stop is measured against every stop, and the worst pair must meet the goal.
    for (const QColor& front : fronts)
        for (const QColor& back : backs)
            worst = std::min(worst, contrast(front, back));
    qInfo("%s on %s: %.2f:1 (goal %.1f:1)", qPrintable(foreground), qPrintable(background), worst, goal);
    QVERIFY2(worst >= goal, qPrintable(QString::number(worst, 'f', 2)));
}

void TestMainWindow::darkPaletteKeepsTextReadable_data() {
    QTest::addColumn<bool>("skinned");
    QTest::newRow("plain") << false;
    QTest::newRow("skin") << true;
}

// Under a dark desktop scheme each text keeps a background of its own colour family: the frames' titles and the
// options on the window's face, the list and the folder box on their own. The skin's own pairs are measured above, and
// docs/window/dark-palette*.png show both.
void TestMainWindow::darkPaletteKeepsTextReadable() {
    QFETCH(bool, skinned);
    const QPalette before = QApplication::palette();
    // Puts back the application's palette and clears any sheet, even after a failed check.
    const auto restore = qScopeGuard([before] {
        qApp->setStyleSheet(QString());
        QApplication::setPalette(before);
    });
    // Button and window colours both dark grey; the text colours are set light below.
    QPalette dark(QColor(0x35, 0x35, 0x35), QColor(0x35, 0x35, 0x35));
    dark.setColor(QPalette::WindowText, QColor(0xe6, 0xe6, 0xe6));
    dark.setColor(QPalette::ButtonText, QColor(0xe6, 0xe6, 0xe6));
    dark.setColor(QPalette::Text, QColor(0xe6, 0xe6, 0xe6));
    dark.setColor(QPalette::Base, QColor(0x23, 0x23, 0x23));
    QApplication::setPalette(dark);
    Rig rig;
    if (skinned)
        rig.withAssets({QStringLiteral("x/o.cjs")});
    Form1& form = rig.load();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    for (const char* name : {"Frame1", "Frame2", "Option1", "Option2", "Check1"}) {
        auto* control = rig.find<QWidget>(name);
        const QWidget* behind = control;
        // Walks up to the first widget that fills its own background, or to the window, which is
        // the colour behind the text.
        while (!behind->autoFillBackground() && !behind->isWindow())
            behind = behind->parentWidget();
        const double ratio =
            contrast(control->palette().color(QPalette::WindowText), behind->palette().color(QPalette::Window));
        QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1: %2").arg(name).arg(ratio)));
    }
    for (QWidget* box : {static_cast<QWidget*>(rig.list()), static_cast<QWidget*>(rig.text1())}) {
        // The list and the folder box draw text on their base colour, not the window's.
        const double ratio = contrast(box->palette().color(QPalette::Text), box->palette().color(QPalette::Base));
        QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1: %2").arg(box->objectName()).arg(ratio)));
    }
}

void TestMainWindow::longPathsKeepTheirFileName() {
    Rig rig;
    Form1& form = rig.load();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QString path = QStringLiteral("/home/someone/") + QString(40, QLatin1Char('f')) + QStringLiteral("/site/") +
                         QString(40, QLatin1Char('g')) + QStringLiteral("/the-page-name.html");
    fill(rig.list(), {path});
    const QModelIndex entry = rig.list()->model()->index(0, 0);
    // The tooltip shows the whole path.
    QCOMPARE(rig.list()->model()->data(entry, Qt::ToolTipRole).toString(), path);
    // The column is narrower than the path: what it shows keeps the name's end.
    QCOMPARE(rig.list()->textElideMode(), Qt::ElideMiddle);
    const QString shown = rig.list()->fontMetrics().elidedText(path, rig.list()->textElideMode(),
                                                               rig.list()->header()->sectionSize(0) - 8);
    QVERIFY2(shown.endsWith(QStringLiteral("the-page-name.html")), qPrintable(shown));
}

void TestMainWindow::boxesShowTheirWholeTitle() {
    Rig rig;
    rig.load();
    QtPrompts prompts;
    for (const QString& title : {QString(), QStringLiteral("Application Error")}) {
        QString shownTitle;
        int width = 0;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            shownTitle = box->windowTitle();
            width = box->width();
            box->accept();
        });
        prompts.messageBox(QStringLiteral("Done."), MessageStyle::Plain, title);
        // An empty title falls back to the program's name.
        const QString expected = title.isEmpty() ? Product::name : title;
        QCOMPARE(shownTitle, expected);
        // The box must be wider than its title text by more than 100 pixels.
        QVERIFY2(width > QFontMetrics(QApplication::font()).horizontalAdvance(expected) + 100,
                 qPrintable(QString::number(width)));
    }
}

void TestMainWindow::realImagesAreLeftAlone() {
    Rig rig;
    Form1& form = rig.load();
    const QString in = rig.root.filePath(QStringLiteral("in"));
    const QString out = rig.root.filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    QDir().mkpath(in);
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(QColor(0x3c, 0x3e, 0x41)); // "<", ">" and letters among the bytes
    QVERIFY(image.save(in + "/picture.png"));
    const QByteArray png = readFile(in + "/picture.png");
    // The page's path and the image's are listed together, in that order.
    fill(rig.list(), makeFiles(in, {"page.htm"}, "<a>x</a>") << in + "/picture.png");
    rig.text1()->setText(out);
    form.PushButton2_Click();
    QCOMPARE(rig.prompts.messageTexts(),
             QStringList{"Done.\r\r1 file converted.\r1 was not text and was left alone: picture.png."});
    // The image is neither written nor changed.
    QVERIFY(!QFile::exists(out + "/picture.png"));
    QCOMPARE(readFile(in + "/picture.png"), png);
}

// What a run tells, for lists whose entries are one file or share a name, and sources the output would replace.
// Paths are relative to one fixture:
//   site/a.htm, site/b.htm, site/binary.htm (not text), site/locked.htm (unreadable)
//   other/a.htm (a second a.htm), elsewhere/a.htm -> site/a.htm, elsewhere/link.htm -> site/a.htm, out/ (empty)
void TestMainWindow::runAccounting_data() {
    // Each row: the listed paths relative to the fixture, the output folder, the answer, the count
    // in the question, the summary, the error boxes and the files converted.
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QString>("output");
    QTest::addColumn<bool>("consent");       // the answer to the question, if it is asked
    QTest::addColumn<int>("question");       // the files it counts; 0: not asked
    QTest::addColumn<QString>("summary");    // "": no summary, the run never started
    QTest::addColumn<QStringList>("errors"); // the file each error box names, in order
    QTest::addColumn<QStringList>("converted");

    QTest::newRow("the same path twice, into a separate folder")
        << QStringList{"site/a.htm", "site/a.htm"} << "out" << true << 0 << "Done." << QStringList{}
        << QStringList{"out/a.htm"};
    // In place, the same path listed twice counts as one file replaced.
    QTest::newRow("the same path twice, in place") << QStringList{"site/a.htm", "site/a.htm"} << "site" << true << 1
                                                   << "Done." << QStringList{} << QStringList{"site/a.htm"};
    // A link and its target are one file, converted once into out/a.htm.
    QTest::newRow("a link and its target")
        << QStringList{"elsewhere/a.htm", "site/a.htm", "elsewhere/link.htm"} << "out" << true << 0 << "Done."
        << QStringList{} << QStringList{"out/a.htm"};
    QTest::newRow("two sources with the same name") << QStringList{"site/a.htm", "other/a.htm"} << "out" << true << 0
                                                    << "Done.\r\r1 file converted.\r1 was not converted: other/a.htm."
                                                    << QStringList{"other/a.htm"} << QStringList{"out/a.htm"};
    // The unreadable file listed twice gives one error box and one failure in the summary.
    QTest::newRow("an unreadable file twice")
        << QStringList{"site/locked.htm", "site/b.htm", "site/locked.htm"} << "out" << true << 0
        << "Done.\r\r1 file converted.\r1 was not converted: locked.htm." << QStringList{"site/locked.htm"}
        << QStringList{"out/b.htm"};
    QTest::newRow("binary and unreadable files in place")
        << QStringList{"site/binary.htm", "site/locked.htm", "site/b.htm", "site/binary.htm"} << "site" << true << 1
        << "Done.\r\r1 file converted.\r1 was not converted: locked.htm.\r1 was not text and was left alone: "
           "binary.htm."
        << QStringList{"site/locked.htm"} << QStringList{"site/b.htm"};
    // The link leads into the output folder: refusing stops the run before any summary.
    QTest::newRow("a link into the output folder, refused") << QStringList{"elsewhere/a.htm", "other/a.htm"} << "site"
                                                            << false << 1 << "" << QStringList{} << QStringList{};
    QTest::newRow("a link into the output folder, allowed") << QStringList{"elsewhere/a.htm"} << "site" << true << 1
                                                            << "Done." << QStringList{} << QStringList{"site/a.htm"};
    // Its output takes a name of its own there and replaces nothing.
    QTest::newRow("a link of another name into the output folder")
        << QStringList{"elsewhere/link.htm"} << "site" << true << 0 << "Done." << QStringList{}
        << QStringList{"site/link.htm"};
}

void TestMainWindow::runAccounting() {
    if (onWindows())
        QSKIP(
            "Its fixtures are POSIX ones: symbolic links (QFile::link makes shortcuts on Windows) and permission bits "
            "that stop reading a file");
    QFETCH(QStringList, listed);
    QFETCH(QString, output);
    QFETCH(bool, consent);
    QFETCH(int, question);
    QFETCH(QString, summary);
    QFETCH(QStringList, errors);
    QFETCH(QStringList, converted);
    const bool unreadable = listed.contains(QStringLiteral("site/locked.htm"));
    // As root the locked file would still be read, so only those rows rerun unprivileged.
    if (unreadable && runningAsRoot()) {
        runUnprivileged("runAccounting", QTest::currentDataTag());
        return;
    }
    Rig rig;
    Form1& form = rig.load();
    const QDir root(rig.root.path());
    makeFiles(root.filePath("site"), {"a.htm", "b.htm", "locked.htm"}, "<a>x</a>");
    makeFiles(root.filePath("other"), {"a.htm"}, "<a>other</a>");
    writeFile(root.filePath("site/binary.htm"), QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR<a>\0\0", 22));
    // No permissions at all, so the file cannot be read.
    QVERIFY(QFile::setPermissions(root.filePath("site/locked.htm"), {}));
    QVERIFY(root.mkpath("elsewhere") && root.mkpath("out"));
    // Relative link targets, resolved from the link's own folder.
    QVERIFY(QFile::link("../site/a.htm", root.filePath("elsewhere/a.htm")));
    QVERIFY(QFile::link("../site/a.htm", root.filePath("elsewhere/link.htm")));
    for (const QString& path : listed)
        rig.list()->items().append(root.filePath(path));
    rig.text1()->setText(root.filePath(output));
    if (question > 0)
        rig.prompts.messageAnswers << (consent ? MessageAnswer::Yes : MessageAnswer::No);

    form.PushButton2_Click();
    // Restores read and write so the fixture can be removed.
    QFile::setPermissions(root.filePath("site/locked.htm"), QFile::ReadOwner | QFile::WriteOwner);

    QList<FakePrompts::Message> shown = rig.prompts.messages;
    // The question comes first; its count decides the wording.
    if (question > 0) {
        QVERIFY(!shown.isEmpty());
        QCOMPARE(shown[0].style, MessageStyle::YesNoDefaultNo);
        QVERIFY2(shown[0].text.startsWith(question == 1 ? QStringLiteral("1 of the listed files is ")
                                                        : QStringLiteral("%1 of the listed files are ").arg(question)),
                 qPrintable(shown[0].text));
        shown.removeFirst();
    }
    if (!summary.isEmpty()) {
        QVERIFY(!shown.isEmpty());
        const FakePrompts::Message last = shown.takeLast();
        QCOMPARE(last.text, summary);
        // Details name every file not converted by its full path, and only when there is one.
        QCOMPARE(last.details.isEmpty(), summary == QLatin1String("Done."));
        for (const QString& failed : errors)
            QVERIFY2(last.details.contains(root.filePath(failed) + QStringLiteral("\n    ")), qPrintable(last.details));
        if (listed.contains(QStringLiteral("site/binary.htm")))
            QVERIFY2(last.details.contains(root.filePath("site/binary.htm") + "\n    not text"),
                     qPrintable(last.details));
    }
    // What remains are the error boxes, one per failed file, in order.
    QCOMPARE(shown.size(), errors.size());
    for (qsizetype i = 0; i < errors.size(); ++i) {
        QCOMPARE(shown[i].title, QStringLiteral("Application Error"));
        QVERIFY2(shown[i].text.contains(root.filePath(errors[i])), qPrintable(shown[i].text));
    }
    // Files that start with "<A>" are the ones the run wrote in upper case.
    QStringList written;
    for (const char* folder : {"out", "site"}) {
        for (const QString& name : QDir(root.filePath(folder)).entryList(QDir::Files)) {
            const QString path = QLatin1String(folder) + QLatin1Char('/') + name;
            const QByteArray bytes = readFile(root.filePath(path));
            if (bytes.startsWith("<A>"))
                written << path;
        }
    }
    QCOMPARE(written, converted);
    // The other a.htm must never be replaced.
    QCOMPARE(readFile(root.filePath("other/a.htm")), QByteArray("<a>other</a>"));
}

void TestMainWindow::shortNamesTellFilesApart_data() {
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("different names") << QStringList{"/s/a.htm", "/t/b.htm"} << QStringList{"a.htm", "b.htm"};
    // Names shared by two paths get their folder; b.htm is unique and stays short.
    QTest::newRow("one name twice") << QStringList{"/s/site/a.htm", "/s/blog/a.htm", "/s/b.htm"}
                                    << QStringList{"site/a.htm", "blog/a.htm", "b.htm"};
    // One folder level is not enough to tell these apart, so two are shown.
    QTest::newRow("same folder names") << QStringList{"/x/site/a.htm", "/y/site/a.htm"}
                                       << QStringList{"x/site/a.htm", "y/site/a.htm"};
    // The root file has no folder to add, so it stays "a.htm".
    QTest::newRow("one path within another's") << QStringList{"/a.htm", "/s/a.htm"} << QStringList{"a.htm", "s/a.htm"};
}

void TestMainWindow::shortNamesTellFilesApart() {
    QFETCH(QStringList, paths);
    QFETCH(QStringList, names);
    QCOMPARE(distinctNames(paths), names);
}

// Clear List, the folder box, its "..." and Start would do nothing during a run, and look it; adding, moving and the
// mode stay live, and everything comes back after.
void TestMainWindow::controlsThatDoNothingDuringARunAreDisabled() {
    Rig rig;
    Gate gate;
    rig.holdAt(gate);
    Form1& form = rig.load();
    const QString out = rig.root.filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    fill(rig.list(), makeFiles(rig.root.filePath(QStringLiteral("in")), {"a.htm"}, "<a>x</a>"));
    rig.text1()->setText(out);
    const QStringList idle{"PushButton2", "PushButton3", "PushButton4", "Text1"};
    const QStringList live{"PushButton1", "PushButton5", "PushButton7", "ListView1", "Option1", "Option2", "Check1"};
    QStringList enabledDuring;
    // Checks every control while the file is held.
    gate.whenWaiting(&form, 1, [&] {
        for (const QString& name : idle + live)
            if (rig.find<QWidget>(qPrintable(name))->isEnabled())
                enabledDuring << name;
    });
    form.PushButton2_Click();
    // Only the live controls are enabled, in the order checked.
    QCOMPARE(enabledDuring, live);
    // After the run every control is enabled again.
    for (const QString& name : idle + live)
        QVERIFY2(rig.find<QWidget>(qPrintable(name))->isEnabled(), qPrintable(name));
}

void TestMainWindow::addedEntriesAreScrolledIntoView() {
    Rig rig;
    Form1& form = rig.load();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QStringList names;
    for (int i = 0; i < 40; ++i)
        names << QStringLiteral("p%1.htm").arg(i, 2, 10, QLatin1Char('0'));
    const QString folder = rig.root.filePath(QStringLiteral("many"));
    makeFiles(folder, names, "x");
    rig.prompts.inputAnswers << QStringLiteral("htm") << QStringLiteral("htm");
    rig.prompts.folderAnswers << folder << folder;
    const auto visible = [&](int index) {
        // A row counts as visible only when it fits whole in the viewport.
        const QRect row = rig.list()->visualRect(rig.list()->model()->index(index - 1, 0));
        return rig.list()->viewport()->rect().contains(row);
    };
    form.PushButton5_Click();
    QCOMPARE(rig.list()->count(), 40);
    // After adding 40 entries the last is shown and the first has scrolled away.
    QVERIFY(visible(40));
    QVERIFY(!visible(1));

    // Found again: nothing added, the list's own entry shown and selected, and one message for the action.
    rig.list()->ensureVisible(40);
    form.PushButton5_Click();
    QCOMPARE(rig.list()->count(), 40);
    QCOMPARE(rig.prompts.messageTexts(), QStringList{"40 files were already in the list."});
    // The entry of the last file met is selected and shown.
    QCOMPARE(rig.list()->selectedIndex(), 40);
    QVERIFY(visible(40));
}

// Past a thousand files the list's keys are worked out in slices on several threads, the entries already listed as
// well as the new ones; each key must still meet its own file.
void TestMainWindow::manyFilesFindTheirEntriesByFile() {
    if (onWindows())
        QSKIP("The second names are symbolic links, which QFile::link makes shortcuts on Windows");
    Rig rig;
    Form1& form = rig.load();
    QStringList names;
    // 1200 files are more than a thousand, so the keys are computed on several threads.
    for (int i = 0; i < 1200; ++i)
        names << QStringLiteral("a%1.htm").arg(i, 4, 10, QLatin1Char('0'));
    const QString folder = rig.root.filePath(QStringLiteral("many"));
    const QStringList paths = makeFiles(folder, names, "x");
    // Listed after every other name, both lead to the file in the middle.
    for (const char* link : {"z1.htm", "z2.htm"})
        QVERIFY(QFile::link(QStringLiteral("a0500.htm"), folder + QLatin1Char('/') + QLatin1String(link)));
    rig.prompts.inputAnswers << QStringLiteral("htm") << QStringLiteral("htm");
    rig.prompts.folderAnswers << folder << folder;

    form.PushButton5_Click();
    // Neither link is listed: both lead to a0500.htm, already entry 501.
    QCOMPARE(rig.list()->items().entries(), paths);
    QCOMPARE(rig.prompts.messageTexts(), QStringList{"2 files were already in the list."});
    // The last file met, z2.htm, leads to entry 501, which is selected.
    QCOMPARE(rig.list()->selectedIndex(), 501);

    rig.prompts.messages.clear();
    // Moves the selection away first, so the reselection is seen.
    rig.list()->select(1);
    form.PushButton5_Click();
    QCOMPARE(rig.list()->items().entries(), paths);
    // Every file, the two links included, is found listed.
    QCOMPARE(rig.prompts.messageTexts(), QStringList{"1202 files were already in the list."});
    QCOMPARE(rig.list()->selectedIndex(), 501);
}

// Boxes shown while the window starts, before it is shown, are centred on their parent: it must already stand where
// it will open.
void TestMainWindow::windowIsPlacedBeforeItIsShown() {
    Rig rig;
    Form1& form = rig.create();
    QVERIFY(!form.isVisible());
    // The window is centred on its screen's available area before it is shown.
    const QPoint centre = form.screen()->availableGeometry().center();
    QVERIFY2((form.geometry().center() - centre).manhattanLength() <= 2,
             qPrintable(QStringLiteral("%1,%2").arg(form.x()).arg(form.y())));
}

void TestMainWindow::messageTextBreaksBetweenWords() {
    const QFontMetrics metrics(QApplication::font());
    // 300 pixels: the test's wrap width.
    const int width = 300;
    const QString path = QDir::toNativeSeparators(QStringLiteral("/home/someone/") + QString(30, QLatin1Char('f')) +
                                                  QStringLiteral("/site/") + QString(30, QLatin1Char('g')) +
                                                  QStringLiteral("/page.html"));
    const QString longWord = QString(200, QLatin1Char('w'));
    const QString text = QStringLiteral("Could not read \"%1\": Permission denied.\n%2").arg(path, longWord);
    // U+200B, a zero-width space, marks where a line may break without a visible character.
    const QString shown = wrappableText(text, metrics, width);
    // Every piece between break opportunities fits, so the layout never has to break inside one.
    for (const QString& line : shown.split(QLatin1Char('\n')))
        for (const QString& word : line.split(QLatin1Char(' ')))
            for (const QString& piece : word.split(QChar(0x200b)))
                QVERIFY2(metrics.horizontalAdvance(piece) <= width, qPrintable(piece));
    QVERIFY(shown.contains(QStringLiteral("Permission denied.")));
    // U+2026 is the ellipsis that replaces the middle of a word too long to fit.
    QVERIFY(shown.contains(QChar(0x2026))); // the word that could not fit was shortened in its middle
    if (runningUnderWine())
        QSKIP("wine's offscreen platform finds no fonts of Arial's metrics: the path's pieces no longer fit");
    // A path that fits piece by piece is whole, broken only after its separators.
    QVERIFY2(shown.contains(QString(path).replace(QDir::separator(), QString(QDir::separator()) + QChar(0x200b))),
             qPrintable(shown));
}

void TestMainWindow::detailsCanBeCopiedAndSaved() {
    Rig rig;
    rig.load();
    QtPrompts prompts;
    const QString details = QStringLiteral("Not converted (1):\n/site/a.htm\n    Permission denied.");
    const QString saved = rig.root.filePath(QStringLiteral("details.txt"));
    QString shownDetails;
    bool okHasFocus = false;
    bool openAfterCopy = false;
    QString detailsName;
    bool detailsReached = false;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        shownDetails = box->detailedText();
        // The OK button has the focus, so Enter closes the box.
        okHasFocus = box->focusWidget() == box->button(QMessageBox::Ok); // Enter closes the box, it copies nothing
        // Shown, the details are a named text that Tab reaches.
        auto* shown = box->findChild<QTextEdit*>(QStringLiteral("details"));
        QVERIFY(shown);
        detailsName = QAccessible::queryAccessibleInterface(shown)->text(QAccessible::Name);
        for (QAbstractButton* button : box->buttons())
            if (box->buttonRole(button) == QMessageBox::ActionRole && button->text().startsWith(QLatin1String("Show")))
                button->click();
        QApplication::setActiveWindow(box);
        QVERIFY(QTest::qWaitForWindowActive(box));
        // At most eight Tabs, enough to reach the details from any button.
        for (int i = 0; i < 8 && QApplication::focusWidget() != shown; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        detailsReached = QApplication::focusWidget() == shown;
        box->button(QMessageBox::Ok)->setFocus();
        box->findChild<QPushButton*>(QStringLiteral("copyDetails"))->click();
        // Copying keeps the box open.
        openAfterCopy = box->isVisible();
        // Runs inside the file dialog that the save button opens.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            dialog->selectFile(saved);
            QMetaObject::invokeMethod(dialog, "accept");
        });
        box->findChild<QPushButton*>(QStringLiteral("saveDetails"))->click();
        box->accept();
    });
    prompts.messageBoxWithDetails(QStringLiteral("Done.\r\r0 files converted."), details);
    QCOMPARE(shownDetails, details);
    QVERIFY(okHasFocus);
    QCOMPARE(detailsName, QStringLiteral("Details"));
    QVERIFY(detailsReached);
    QVERIFY(openAfterCopy);
    QCOMPARE(QGuiApplication::clipboard()->text(), details);
    // Saved as UTF-8 with a newline at the end.
    QCOMPARE(readFile(saved), details.toUtf8() + '\n');
}

// Results come back on the window's thread, in list order whatever order the threads finish in, and the end after
// them; a controller that goes away mid-run stops the run and waits for its threads.
void TestMainWindow::controllerHandsOverResultsInOrder() {
    std::vector<BatchJob> jobs;
    for (int i = 0; i < 12; ++i)
        jobs.push_back({QString::number(i), {}});
    BatchRequest request;
    request.threads = 4;
    // The later files finish first.
    request.convert = [](const BatchJob& job, ErrorReporter&, BatchOutputs&) {
        // Each job sleeps 12 minus its index ms, so the later jobs finish first.
        QThread::msleep(std::max(0, 12 - job.source.toInt()));
        return ConversionOutcome::Converted;
    };
    QList<std::size_t> order;
    std::atomic<int> started{0};
    bool onWindowThread = true;
    bool ended = false;
    {
        BatchController controller;
        // Each result must arrive on the window's thread, in index order, before the end.
        connect(&controller, &BatchController::fileFinished, &controller, [&](std::size_t index, const BatchResult&) {
            onWindowThread = onWindowThread && QThread::currentThread() == qApp->thread();
            QVERIFY(!ended);
            order << index;
        });
        connect(&controller, &BatchController::runFinished, &controller, [&](const QString& failure) {
            QCOMPARE(failure, QString());
            ended = true;
        });
        // Returns at once; QTRY runs the event loop until the end arrives.
        controller.start(jobs, request);
        QTRY_VERIFY(ended);
        QCOMPARE(order.size(), 12);
        for (qsizetype i = 0; i < order.size(); ++i)
            QCOMPARE(order[i], std::size_t(i));
        QVERIFY(onWindowThread);

        ended = false;
        order.clear();
        // One thread, 20 ms per file, so the controller can be destroyed mid-run.
        request.convert = [&started](const BatchJob&, ErrorReporter&, BatchOutputs&) {
            ++started;
            QThread::msleep(20);
            return ConversionOutcome::Converted;
        };
        request.threads = 1;
        controller.start(jobs, request);
        // Waits until a file has started, then leaves the block, destroying the controller.
        QTRY_VERIFY(started.load() > 0);
    } // gone mid-run: the file in hand finishes, no other starts, and nothing more is handed over
    // Destroying it stopped the run before all twelve files.
    QVERIFY(started.load() < 12);
    QCoreApplication::processEvents();
    // No end was handed over after the controller went.
    QVERIFY(!ended);
}

QTEST_MAIN(TestMainWindow)

// The menu's entry or a submenu's, by its text.
static QAction* actionNamed(QMenu* menu, const QString& text) {
    // Searches depth first through submenus and returns the first match; without one it returns
    // null, which callers here do not check.
    for (QAction* action : menu->actions()) {
        if (action->text() == text)
            return action;
        if (action->menu())
            if (QAction* found = actionNamed(action->menu(), text))
                return found;
    }
    return nullptr;
}

static QAction* keptRunsMenu(QMenu* menu) {
    for (QAction* action : menu->actions()) {
        // The Kept Runs submenu, whose text starts with that prefix and goes on with a size.
        if (action->menu() && action->text().startsWith(QLatin1String("Kept Runs: ")))
            return action;
    }
    return nullptr;
}

// The text of each of the document's blocks whose background marks it as changed, block by block.
static QStringList markedLetters(const QTextDocument* document) {
    QStringList marked;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        QString letters;
        // Collects the text of the fragments that have a background brush, block by block.
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            if (fragment.fragment().charFormat().background().style() != Qt::NoBrush)
                letters += fragment.fragment().text();
        }
        if (!letters.isEmpty())
            marked << letters;
    }
    return marked;
}

void TestMainWindow::previewFromTheKeyAndTheMenu() {
    Rig rig;
    Form1& form = rig.load();
    const QString page = rig.root.filePath(QStringLiteral("site/page.htm"));
    writeFile(page, "text\n<P Class=X>a</P>\nmore text\n<B>b</B>");
    fill(rig.list(), {page, rig.root.filePath(QStringLiteral("site/missing.htm"))});
    rig.find<QRadioButton>("Option2")->setChecked(true);
    rig.list()->select(1);

    // F3 opens the preview of the selected entry.
    QTest::keyClick(rig.list(), Qt::Key_F3);
    QPointer<PreviewDialog> dialog = form.findChild<PreviewDialog*>(QStringLiteral("Preview"));
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->finished());
    const QTextEdit* text = dialog->findChild<QTextEdit*>(QStringLiteral("PreviewText"));
    // Only changed lines, by number: the old line marked with −, the new with +, and a blank line
    // between groups.
    QCOMPARE(text->toPlainText(), QStringLiteral("      2 − <P Class=X>a</P>\n        + <p class=x>a</p>\n\n"
                                                 "      4 − <B>b</B>\n        + <b>b</b>\n"));
    // Only the changed letters are marked: P, C, X and P, then their lower-case forms.
    QCOMPARE(markedLetters(text->document()), (QStringList{"PCXP", "pcxp", "BB", "bb"}));
    QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("PreviewStatus"))->text(),
             QStringLiteral("Read as UTF-8. 2 lines would change."));
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Preview: page.htm"));
    // The text is named for a screen reader, and Tab reaches it from the Close button.
    QCOMPARE(QAccessible::queryAccessibleInterface(const_cast<QTextEdit*>(text))->text(QAccessible::Name),
             QStringLiteral("Changed lines, before and after"));
    QApplication::setActiveWindow(dialog);
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Close)->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), text);
    dialog->close();
    // Runs the pending deferred delete, so the closed dialog is destroyed and the pointer becomes
    // null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!dialog);

    // Away from an entry there is nothing to preview; on one that cannot be read the preview says why.
    QVERIFY(!actionNamed(form.listMenu(0).get(), QStringLiteral("Preview Changes"))->isEnabled());
    // The missing file's preview names it in the status line, with no message box.
    actionNamed(form.listMenu(2).get(), QStringLiteral("Preview Changes"))->trigger();
    dialog = form.findChild<PreviewDialog*>(QStringLiteral("Preview"));
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->finished());
    const QString status = dialog->findChild<QLabel*>(QStringLiteral("PreviewStatus"))->text();
    QVERIFY2(status.contains(QLatin1String("missing.htm")), qPrintable(status));
    QVERIFY(rig.prompts.messages.isEmpty());
}

// A run that replaced its sources is undone from the list's menu: the file still as the run wrote it is put back,
// the one edited since is named and left, and what is kept can be cleared.
void TestMainWindow::undoLastRunFromTheMenu() {
    Rig rig;
    rig.dataFolder = rig.root.filePath(QStringLiteral("data"));
    Form1& form = rig.load();
    const QString site = rig.root.filePath(QStringLiteral("site"));
    const QStringList pages = makeFiles(site, {"a.htm", "b.htm"}, "<a>x</a>");
    fill(rig.list(), pages);
    rig.text1()->setText(site);
    // Before any run Undo is disabled and nothing is kept.
    QVERIFY(!actionNamed(form.listMenu(1).get(), QStringLiteral("Undo Last Run"))->isEnabled());
    QCOMPARE(keptRunsMenu(form.listMenu(1).get())->text(), QStringLiteral("Kept Runs: none"));

    // Consent to replace the sources in their own folder.
    rig.prompts.messageAnswers << MessageAnswer::Yes;
    form.PushButton2_Click();
    QCOMPARE(readFile(pages[0]), QByteArray("<A>x</A>"));
    // Edited after the run, so Undo must not put it back.
    writeFile(pages[1], "<A>edited</A>");

    std::unique_ptr<QMenu> menu = form.listMenu(1);
    QAction* kept = keptRunsMenu(menu.get());
    QVERIFY(kept && kept->isEnabled());
    // The submenu names the kept size in bytes.
    QVERIFY2(kept->text().endsWith(QLatin1String(" bytes")), qPrintable(kept->text()));
    rig.prompts.messages.clear();
    rig.prompts.messageAnswers << MessageAnswer::Yes;
    actionNamed(menu.get(), QStringLiteral("Undo Last Run"))->trigger();

    QCOMPARE(rig.prompts.messages.size(), 2);
    QVERIFY2(rig.prompts.messages[0].text.endsWith(QLatin1String(
                 "The 2 files it replaced in their own folder are put back as before the run, unless changed since.")),
             qPrintable(rig.prompts.messages[0].text));
    QCOMPARE(rig.prompts.messages[0].style, MessageStyle::YesNoDefaultNo);
    QCOMPARE(rig.prompts.messages[1].text,
             QStringLiteral("1 file was put back as it was before the run.\r\r1 was changed after the run and was left "
                            "as it is: b.htm. Its original stays among the kept runs."));
    // The details say where the original is, for the user to take it by hand.
    // Windows joins the file's name with its own separator.
    // The files convert side by side, so either may have been kept first.
    const QString details = QDir::fromNativeSeparators(rig.prompts.messages[1].details);
    const QString keptAs =
        QStringLiteral("Changed since the run (1):\n%1\n    its original is kept as \"%2/Kept Runs/1/")
            .arg(pages[1], rig.dataFolder);
    // The files are kept side by side, so the edited one's number is 1 or 2.
    QVERIFY2(details == keptAs + QStringLiteral("1\"") || details == keptAs + QStringLiteral("2\""),
             qPrintable(details));
    QCOMPARE(readFile(pages[0]), QByteArray("<a>x</a>"));
    QCOMPARE(readFile(pages[1]), QByteArray("<A>edited</A>"));

    // The original of the edited file stays, and Undo stays offered for it, until the kept runs are cleared.
    menu = form.listMenu(1);
    // Undo is still offered for the original kept.
    QVERIFY(actionNamed(menu.get(), QStringLiteral("Undo Last Run"))->isEnabled());
    rig.prompts.messageAnswers << MessageAnswer::Yes;
    actionNamed(menu.get(), QStringLiteral("Clear Kept Runs"))->trigger();
    QCOMPARE(keptRunsMenu(form.listMenu(1).get())->text(), QStringLiteral("Kept Runs: none"));
    QCOMPARE(QDir(rig.dataFolder + QStringLiteral("/Kept Runs")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
             QStringList());
}

// Where the originals cannot be kept, the sources they belong to are not replaced, and the report gives the
// system's reason.
void TestMainWindow::noSourceReplacedWithoutItsOriginalKept() {
    Rig rig;
    rig.dataFolder = rig.root.filePath(QStringLiteral("data"));
    // A file stands where the data folder should be, so no original can be kept.
    writeFile(rig.dataFolder, "a file where the data folder should be");
    Form1& form = rig.load();
    const QString site = rig.root.filePath(QStringLiteral("site"));
    const QStringList pages = makeFiles(site, {"a.htm", "b.htm"}, "<a>x</a>");
    fill(rig.list(), pages);
    rig.text1()->setText(site);
    rig.prompts.messageAnswers << MessageAnswer::Yes;
    form.PushButton2_Click();
    // Both sources stay as they were.
    for (const QString& page : pages)
        QCOMPARE(readFile(page), QByteArray("<a>x</a>"));
    QStringList texts;
    for (const auto& message : std::as_const(rig.prompts.messages))
        texts << message.text + message.details;
    const QString all = texts.join(QLatin1Char('\n'));
    // The system's reason is given in the report.
    QVERIFY2(all.contains(QLatin1String(": Not a directory.")), qPrintable(all));
    QVERIFY2(all.contains(QLatin1String("a.htm\" was not converted")), qPrintable(all));
}

// XHTML left alone in its own folder is not among the sources the run replaces: the consent counts the others, and
// Undo puts back exactly those.
void TestMainWindow::xhtmlLeftAloneIsNeitherCountedNorKeptAsReplaced() {
    Rig rig;
    rig.dataFolder = rig.root.filePath(QStringLiteral("data"));
    Form1& form = rig.load();
    const QString site = rig.root.filePath(QStringLiteral("site"));
    const QByteArray xhtml("<?xml version=\"1.0\"?><p>a</p>");
    makeTree(site, {{"a.htm", xhtml}, {"b.htm", "<p>b</p>"}, {"c.htm", "<p>c</p>"}});
    fill(rig.list(), {site + "/a.htm", site + "/b.htm", site + "/c.htm"});
    rig.text1()->setText(site);
    // No to upper-casing the XHTML file, then Yes to replacing the other two.
    rig.prompts.messageAnswers << MessageAnswer::No << MessageAnswer::Yes;

    form.PushButton2_Click();

    QVERIFY(rig.prompts.messages.size() >= 2);
    // The consent counts only the two files the run would replace.
    QCOMPARE(rig.prompts.messages[1].text, QStringLiteral("2 of the listed files are in the output folder and would "
                                                          "be replaced by their converted text. Replace them?"));
    QCOMPARE(readFile(site + "/a.htm"), xhtml);
    QCOMPARE(readFile(site + "/b.htm"), QByteArray("<P>b</P>"));
    QCOMPARE(readFile(site + "/c.htm"), QByteArray("<P>c</P>"));

    rig.prompts.messages.clear();
    rig.prompts.messageAnswers << MessageAnswer::Yes;
    // Undo puts back exactly the two replaced files.
    actionNamed(form.listMenu(1).get(), QStringLiteral("Undo Last Run"))->trigger();
    QVERIFY(!rig.prompts.messages.isEmpty());
    QVERIFY2(rig.prompts.messages[0].text.contains(QLatin1String("The 2 files it replaced")),
             qPrintable(rig.prompts.messages[0].text));
    QCOMPARE(readFile(site + "/a.htm"), xhtml);
    QCOMPARE(readFile(site + "/b.htm"), QByteArray("<p>b</p>"));
    QCOMPARE(readFile(site + "/c.htm"), QByteArray("<p>c</p>"));
}

void TestMainWindow::aFileReachedAgainIsFoundListed_data() {
    QTest::addColumn<bool>("numbersDiffer");
    QTest::addColumn<bool>("folderFirst");
    // Each order with and without listing numbers that differ from the files' own.
    for (const bool differ : {false, true}) {
        const char* numbers = differ ? "listing numbers differ, " : "";
        QTest::addRow("%sfolder first", numbers) << differ << true;
        QTest::addRow("%sname first", numbers) << differ << false;
    }
}

// The folder walk gives its files' serials from the folder's listing, the other ways in look each file up by its
// path: both must name one file alike, whichever came first, through hard and symbolic links, and where the listing
// numbers files its own way (a FUSE drive, an overlay).
void TestMainWindow::aFileReachedAgainIsFoundListed() {
    QFETCH(bool, numbersDiffer);
    QFETCH(bool, folderFirst);
    if (onWindows())
        QSKIP("The second names are links, which QFile::link makes shortcuts on Windows");
    // Makes the folder listing's numbers differ from those a lookup by path gives; reset when the
    // test leaves.
    Directory::listedNumbersDifferForTests = numbersDiffer;
    const auto reset = qScopeGuard([] { Directory::listedNumbersDifferForTests = false; });
    Rig rig;
    Form1& form = rig.load();
    const QString site = rig.root.filePath(QStringLiteral("site"));
    const QString page = site + QStringLiteral("/a/page.htm");
    for (const char* name : {"a/page.htm", "a/other.htm", "b/own.htm"})
        writeFile(site + QLatin1Char('/') + QLatin1String(name), "<p>");
    // A symbolic link and a hard link both lead to the same page.
    QVERIFY(QFile::link(page, site + QStringLiteral("/b/alias.htm")));
    std::error_code linked;
    std::filesystem::create_hard_link(QFile::encodeName(page).constData(),
                                      QFile::encodeName(site + "/b/twin.htm").constData(), linked);
    QVERIFY2(!linked, linked.message().c_str());
    const auto addFolder = [&](const QString& folder) {
        rig.prompts.inputAnswers.enqueue(QStringLiteral("htm"));
        rig.prompts.folderAnswers.enqueue(folder);
        form.PushButton5_Click();
    };
    const auto dropNames = [&](const QStringList& paths) {
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls << QUrl::fromLocalFile(path);
        data.setUrls(urls);
        drop(rig.list(), &data);
    };
    const auto told = [&] {
        const QStringList texts = rig.prompts.messageTexts();
        rig.prompts.messages.clear();
        return texts;
    };

    if (folderFirst) {
        addFolder(site);
        // The folder walk finds page.htm three times, by its own name and through both links, and
        // lists it once.
        QCOMPARE(entries(rig.list()), (QStringList{site + "/a/other.htm", page, site + "/b/own.htm"}));
        QCOMPARE(told(), QStringList{"2 files were already in the list."});
        // Dropped by name, both are found listed.
        dropNames({page, site + "/b/twin.htm"});
        QCOMPARE(told(), QStringList{"2 files were already in the list."});
        rig.prompts.openFileAnswers.enqueue({site + QStringLiteral("/b/alias.htm"), false});
        form.PushButton1_Click();
        QCOMPARE(told(), QStringList{"1 file was already in the list."});
        // The b folder's three files are all listed: own.htm itself, the other two as page.htm.
        addFolder(site + QStringLiteral("/b"));
        QCOMPARE(told(), QStringList{"3 files were already in the list."});
    } else {
        // The hard link first, then the folder: page.htm and the symbolic link are found as that
        // entry.
        dropNames({site + "/b/twin.htm"});
        addFolder(site);
        QCOMPARE(entries(rig.list()), (QStringList{site + "/b/twin.htm", site + "/a/other.htm", site + "/b/own.htm"}));
        QCOMPARE(told(), QStringList{"3 files were already in the list."});
    }
    QCOMPARE(rig.list()->count(), 3);
}

#include "tst_mainwindow.moc"
