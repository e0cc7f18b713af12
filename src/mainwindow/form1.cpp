/*
 * The main window: it builds its controls from the generated form, places them from a twips table
 * and paints them black on white, then routes button clicks, text edits, option toggles and
 * job-list events to its handlers. Most handlers run their work as numbered steps of a Procedure
 * named after the handler, so a failure is reported under that name. During Form_Load, failed
 * settings writes are gathered through m_unsavedAtStartUp and told in one message. Entries reach
 * the list only through a ListIntake, whose finish call comes after all adds. Dragging within the
 * list depends on m_isDragging and m_dragSourceItem, set by the mouse-down, item-click, move and
 * mouse-up handlers in turn.
 */
#include "mainwindow/form1.h"

#include "batch/changetagcase.h"
#include "common/appearance.h"
#include "common/errorreport.h"
#include "common/failure.h"
#include "common/fileattributes.h"
#include "common/homepage.h"
#include "common/paths.h"
#include "common/platform.h"
#include "common/product.h"
#include "common/prompts.h"
#include "common/settings.h"
#include "folders/addfolder.h"
#include "mainwindow/batchcontroller.h"
#include "mainwindow/controls.h"
#include "mainwindow/listintake.h"
#include "mainwindow/pointer.h"
#include "mainwindow/samples.h"
#include "mainwindow/skinframework.h"
#include "ui_form1.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRadioButton>
#include <QScreen>

#include <thread>

namespace {
// Built once; procedure() appends the handler's name and a space to it, so every report carries
// the window and the handler.
const QString locationPrefix = reportLocation(QStringLiteral("Form1"));

// Where each control sits, in twips (left, top, width, height) within its frame or the window; converted to pixels
// in one place.
struct Placement {
    // Must equal an object name the generated form creates, since findChild's result is used
    // without a check.
    const char* name;
    int left, top, width, height;
};
// At 15 twips per pixel, PushButton1's entry (120, 2780, 3840, 405) becomes about 8, 185, 256, 27
// pixels.
constexpr Placement placements[] = {
    {"Frame2", 120, 4860, 7800, 780},      {"Text1", 240, 300, 6660, 345},
    {"PushButton4", 6960, 300, 600, 345},  {"Frame1", 120, 3750, 7800, 1030},
    {"Option2", 240, 650, 2505, 255},      {"Option1", 240, 300, 2295, 255},
    {"Check1", 3960, 300, 3600, 255},      {"Check2", 4200, 650, 3360, 255},
    {"ListView1", 120, 120, 7800, 2565},   {"ProgressBar1", 120, 6280, 7800, 405},
    {"PushButton1", 120, 2780, 3840, 405}, {"PushButton5", 4080, 2780, 3840, 405},
    {"PushButton2", 120, 5760, 7800, 405}, {"PushButton7", 4080, 3290, 3840, 405},
    {"PushButton3", 120, 3290, 3840, 405},
};

// Applied to the window and again to the list, so the list gets the same font as the window.
QFont windowFont() {
    QFont font(QStringLiteral("Arial"));
    font.setBold(true);
    font.setPointSize(9);
    return font;
}

// Long work yields once per folder, file or character. The event loop needs a turn far less often than that to keep
// the window live, and a turn costs more than reading a folder, so turns are given about a hundred times a second.
// Each piece of work has its own, so that its first turn comes at once.
class EventTurns {
public:
    // The timer starts invalid, so the first call always yields; calls at 0, 4, 9 and 12 ms then
    // yield at 0 and 12 only.
    void operator()() {
        if (m_sinceTurn.isValid() && m_sinceTurn.elapsed() < 10)
            return;
        QCoreApplication::processEvents();
        m_sinceTurn.start();
    }

private:
    QElapsedTimer m_sinceTurn;
};
} // namespace

// m_reporter takes *m_env.prompts, so the environment must supply prompts; a missing skin is
// replaced by a default SkinFramework before the controls are built.
Form1::Form1(Environment environment, QWidget* parent)
    : QWidget(parent), m_env(std::move(environment)), m_reporter(*m_env.prompts),
      m_controller(new BatchController(this)) {
    if (!m_env.skin)
        m_env.skin = std::make_shared<SkinFramework>();
    buildControls();
}

// The run's threads call back into the window: they end before any of it goes.
Form1::~Form1() {
    // The body runs before the QWidget base destructor deletes the child widgets, so the
    // controller and its threads end while the controls still exist.
    delete m_controller;
}

void Form1::buildControls() {
    // The Ui object is local; the widgets it creates belong to this window, and only their
    // pointers are kept.
    Ui::Form1 ui;
    ui.setupUi(this);
    m_frame2 = ui.Frame2;
    m_text1 = ui.Text1;
    m_pushButton4 = ui.PushButton4;
    m_frame1 = ui.Frame1;
    m_option2 = ui.Option2;
    m_option1 = ui.Option1;
    m_check1 = ui.Check1;
    m_check2 = ui.Check2;
    m_listView1 = ui.ListView1;
    m_progressBar1 = ui.ProgressBar1;
    m_pushButton1 = ui.PushButton1;
    m_pushButton5 = ui.PushButton5;
    m_pushButton2 = ui.PushButton2;
    m_pushButton7 = ui.PushButton7;
    m_pushButton3 = ui.PushButton3;

    // A fixed-size window of 8040 by 6810 twips, 536 by 454 pixels, with no maximise button.
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(twipsToPixels(8040), twipsToPixels(6810));
    setFont(windowFont());
    m_listView1->setFont(windowFont());
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::WindowText, Qt::black);
    setPalette(white);
    setAutoFillBackground(true);
    setMouseTracking(true);

    // The text is fixed with the background it is drawn on: a dark desktop scheme would give light text on white.
    auto whiteBackground = [](QWidget* widget) {
        QPalette palette = widget->palette();
        palette.setColor(QPalette::Window, Qt::white);
        palette.setColor(QPalette::WindowText, Qt::black);
        widget->setPalette(palette);
        widget->setBackgroundRole(QPalette::Window); // buttons would fill with their face colour
        widget->setAutoFillBackground(true);
    };
    whiteBackground(m_frame2);
    whiteBackground(m_frame1);
    // The options show the frame's own panel through.
    for (QWidget* option : std::initializer_list<QWidget*>{m_option2, m_option1, m_check1, m_check2}) {
        whiteBackground(option);
        // whiteBackground turns filling on; turning it back off lets the frame's white panel show
        // behind the option.
        option->setAutoFillBackground(false);
    }

    for (const Placement& at : placements)
        findChild<QWidget*>(QLatin1String(at.name))->setGeometry(twipsRect(at.left, at.top, at.width, at.height));

    // Buttons are filtered so that hovering one shows the custom pointer.
    for (PushButton* button :
         {m_pushButton1, m_pushButton2, m_pushButton3, m_pushButton4, m_pushButton5, m_pushButton7})
        button->installEventFilter(this);
    for (QWidget* control : std::initializer_list<QWidget*>{m_frame1, m_frame2, m_text1, m_option1, m_option2, m_check1,
                                                            m_check2, m_progressBar1}) {
        // Tracking makes moves with no button held reach the filter, which sets the pointer shape.
        control->setMouseTracking(true);
        control->installEventFilter(this);
    }

    connect(m_pushButton1, &QPushButton::clicked, this, &Form1::PushButton1_Click);
    connect(m_pushButton2, &QPushButton::clicked, this, &Form1::PushButton2_Click);
    connect(m_pushButton3, &QPushButton::clicked, this, &Form1::PushButton3_Click);
    connect(m_pushButton4, &QPushButton::clicked, this, &Form1::PushButton4_Click);
    connect(m_pushButton5, &QPushButton::clicked, this, &Form1::PushButton5_Click);
    connect(m_pushButton7, &QPushButton::clicked, this, &Form1::PushButton7_Click);
    connect(m_text1, &QLineEdit::textChanged, this, &Form1::Text1_Change);
    // Any of the four toggles reruns followOptions; the direct call below sets the starting state
    // before any toggle.
    for (QAbstractButton* option : std::initializer_list<QAbstractButton*>{m_option1, m_option2, m_check1, m_check2})
        connect(option, &QAbstractButton::toggled, this, &Form1::followOptions);
    // Connected to clicked rather than toggled, so only the user's click is saved; Form_Load's
    // setChecked writes nothing back.
    connect(m_check2, &QAbstractButton::clicked, this, &Form1::Check2_Click);
    followOptions();
    connect(m_listView1, &JobListView::doubleClicked, this, &Form1::ListView1_DblClick);
    connect(m_listView1, &JobListView::keyDown, this, &Form1::ListView1_KeyDown);
    connect(m_listView1, &JobListView::itemClicked, this, &Form1::ListView1_ItemClick);
    connect(m_listView1, &JobListView::mouseDown, this, &Form1::ListView1_MouseDown);
    // The button state is dropped; ListView1_MouseMove relies on m_isDragging instead.
    connect(m_listView1, &JobListView::mouseMoved, this,
            [this](const QPoint& position, Qt::MouseButtons) { ListView1_MouseMove(position); });
    connect(m_listView1, &JobListView::mouseUp, this, &Form1::ListView1_MouseUp);
    connect(m_listView1, &JobListView::filesDropped, this, &Form1::ListView1_OLEDragDrop);
    connect(m_listView1, &JobListView::moveRequested, this, &Form1::ListView1_MoveSelected);
    // Assistive technology gets the tooltip text as the list's description.
    m_listView1->setAccessibleDescription(m_listView1->toolTip());
    m_listView1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_listView1, &JobListView::customContextMenuRequested, this, &Form1::ListView1_ContextMenu);

    for (QWidget* control : std::initializer_list<QWidget*>{m_option1, m_option2, m_check1, m_check2, m_text1})
        markFocus(control);
    // Called after setFixedSize, so rect() already has the final size used for centring.
    placeOnScreen();
}

// For "Form_Load" the location is locationPrefix followed by "Form_Load ".
Procedure Form1::procedure(const char* name) {
    return Procedure(m_reporter, locationPrefix + QLatin1String(name) + QLatin1Char(' '));
}

// Pointer

void Form1::setMousePointer(int code) {
    // The custom pointer is always reapplied so that a new image takes effect; without
    // WA_SetCursor no cursor has been set yet, so the first call always applies.
    if (code == m_mousePointer && code != Pointer::custom && testAttribute(Qt::WA_SetCursor))
        return; // the batch run sets the busy pointer twice per file
    m_mousePointer = code;
    switch (code) {
    case Pointer::busy:
        setCursor(Qt::WaitCursor);
        break;
    case Pointer::custom:
        setCursor(m_customPointer ? *m_customPointer : QCursor(Qt::ArrowCursor));
        break;
    default:
        setCursor(Qt::ArrowCursor);
        break;
    }
}

// Stored even when another pointer shows, and used the next time the custom pointer is chosen.
void Form1::setCustomPointerImage(const QCursor& cursor) {
    m_customPointer = cursor;
    if (m_mousePointer == Pointer::custom)
        setMousePointer(Pointer::custom);
}

// Hovering never replaces the busy pointer during long work.
void Form1::hoverButton() {
    if (m_mousePointer != Pointer::busy)
        setMousePointer(Pointer::custom);
}

void Form1::hoverBackground() {
    if (m_mousePointer != Pointer::busy)
        setMousePointer(Pointer::standard);
}

// Events other than moves go to the base filter unchanged.
bool Form1::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::MouseMove)
        return QWidget::eventFilter(watched, event);
    if (qobject_cast<PushButton*>(watched))
        hoverButton();
    else if (watched == m_frame1 || watched == m_frame2 || watched == m_text1)
        hoverBackground();
    // A move belongs to the control under the pointer alone; it must not travel on to the window
    // behind, whose own rule would undo the control's. Option buttons, the check box and the bar have no rule at all.
    return static_cast<QMouseEvent*>(event)->buttons() == Qt::NoButton;
}

// Moves over the bare window, outside any filtered control, restore the standard pointer.
void Form1::mouseMoveEvent(QMouseEvent* event) {
    hoverBackground();
    QWidget::mouseMoveEvent(event);
}

void Form1::closeEvent(QCloseEvent* event) {
    event->accept();
    // endProgram is optional; without it the window just closes.
    if (m_env.endProgram)
        m_env.endProgram();
}

// Placed before it is shown, so that the boxes start-up may show are centred where the window will open.
void Form1::placeOnScreen() {
    if (const QScreen* display = screen())
        move(display->availableGeometry().center() - rect().center());
}

// Start-up

void Form1::Form_Load() {
    Procedure p = procedure("Form_Load");
    // A settings file that cannot be written loses several values at start-up; they are told in one message.
    QStringList unsaved;
    // Points at a local list, so it is cleared again before the method returns; remember() adds to
    // it while it is set.
    m_unsavedAtStartUp = &unsaved;
    p.step(102, [&] { ApplySkin(this, *m_env.skin, m_env.programFolder); });
    const QString cursorFile = m_env.programFolder + QStringLiteral("/HAND-M.CUR");
    // The custom pointer file is optional; without it the custom pointer stays the plain arrow.
    if (p.test(104, [&] { return PathExists(cursorFile); }))
        p.step(106, [&] { setCustomPointerImage(loadCursorFile(cursorFile)); });
    p.step(108, [&] { OpenHomePageByChance(m_env.random, *m_env.prompts); });
    // The sample list is recorded only when no snapshot is stored yet; a failed save adds its
    // meanings to the start-up list instead of stopping the load.
    if (p.test(108, [&] { return m_env.settings->read(Settings::snapshot).isEmpty(); }))
        p.step(108, [&] {
            try {
                RecordSampleList(*m_env.settings, m_env.programFolder, EventTurns());
            } catch (const SettingsNotSaved& failure) {
                unsaved << failure.meanings();
            }
        });
    p.step(126, [&] { setWindowTitle(Product::name); });
    p.step(126, [&] {
        const QIcon icon(QStringLiteral(":/orvalune.ico"));
        if (icon.isNull())
            throw Failure(QStringLiteral("Could not load the application icon."));
        setWindowIcon(icon);
    });
    // The title boxes show when they have none of their own. Set as the display name it would also be appended to every
    // box's own title ("Application Error — Orvalune").
    p.step(126, [&] { QCoreApplication::setApplicationName(applicationTitleFor(Product::name)); });
    // The single column's width of 7000 twips is about 467 pixels.
    p.step(128, [&] { m_listView1->addColumn(QStringLiteral("HTML File(s)")); });
    p.step(130, [&] { m_listView1->header()->resizeSection(0, twipsToPixels(7000)); });
    p.step(132, [&] {
        // contains() keeps an empty stored folder empty; only a folder never stored falls back to
        // the default.
        const QString folder = m_env.settings->contains(Settings::outputFolder)
                                   ? m_env.settings->read(Settings::outputFolder, QString())
                                   : DefaultOutputFolder();
        // setText fires Text1_Change, which writes the folder back during start-up, where a
        // failure is gathered rather than shown.
        m_text1->setText(folder);
    });
    // Any stored value other than "True" leaves the box unchecked.
    p.step(134, [&] { m_check2->setChecked(m_env.settings->read(Settings::onlyHtmlNames) == QStringLiteral("True")); });
    m_unsavedAtStartUp = nullptr;
    if (!unsaved.isEmpty()) {
        // Set so that later edits do not report the same unwritable settings file again.
        m_toldSettingsUnwritable = true;
        p.report(132, SettingsNotSaved(unsaved, m_env.settings->fileName()).description());
    }
}

// Output folder

void Form1::Text1_Change() {
    remember(Settings::outputFolder, m_text1->text(), "Text1_Change");
}

void Form1::Check2_Click() {
    remember(Settings::onlyHtmlNames, m_check2->isChecked() ? QStringLiteral("True") : QStringLiteral("False"),
             "Check2_Click");
}

// Used by both change handlers: outside start-up, only the first failed write is reported, under
// the handler's name.
void Form1::remember(const Setting& setting, const QString& value, const char* handler) {
    try {
        m_env.settings->write(setting, value);
    } catch (const SettingsNotSaved& failure) {
        if (m_unsavedAtStartUp) {
            *m_unsavedAtStartUp << failure.meanings();
            return;
        }
        // The control still shows the choice and the run uses it. Say once that it will not be remembered; a box for
        // every keystroke would make the folder impossible to type.
        if (!m_toldSettingsUnwritable) {
            m_toldSettingsUnwritable = true;
            procedure(handler).report(100, failure.description());
        }
    }
}

void Form1::PushButton4_Click() {
    Procedure p = procedure("PushButton4_Click");
    QString chosen;
    p.step(100, [&] {
        // The folder in the box is where the user is; the one last picked only when the box names none.
        const QString typed = m_text1->text();
        // Compared with true, so the typed text is used only when it is known to be a folder;
        // otherwise the last picked folder is the start.
        const QString start = IsFolder(typed) == true ? typed : m_env.settings->read(Settings::lastFolderDot);
        chosen = BrowseForFolder(*m_env.prompts, QStringLiteral("Select the folder to save the results to"), start);
    });
    // An empty choice means the browse was cancelled, and nothing changes.
    if (p.test(102, [&] { return chosen.isEmpty(); }))
        return;
    p.step(104, [&] { m_env.settings->write(Settings::lastFolderDot, chosen); });
    // The box always ends with a separator: a chosen "out" becomes "out" plus the separator, while
    // a root-like path that has one already is kept as is.
    if (p.test(106, [&] { return !chosen.endsWith(Platform::separator); }))
        p.step(106, [&] { m_text1->setText(chosen + Platform::separator); });
    else
        p.step(108, [&] { m_text1->setText(chosen); });
}

// Job list

void Form1::AddHtmlFile(const QString& path) {
    // Paths without an HTML name are ignored here.
    if (IsHtmlFileName(path))
        ListIntake(*m_listView1).add(path);
}

void Form1::ListView1_DblClick() {
    // Removal is refused during a busy run and on an empty list; selectedIndex returns 0 when
    // nothing is selected.
    if (m_mousePointer == Pointer::busy || m_listView1->count() == 0)
        return;
    const int selected = m_listView1->selectedIndex();
    if (selected > 0)
        m_listView1->items().remove(selected);
}

// Delete removes the selection as a double-click does; F3 previews the selected entry.
void Form1::ListView1_KeyDown(int key) {
    if (key == Qt::Key_Delete)
        ListView1_DblClick();
    else if (key == Qt::Key_F3)
        previewEntry(m_listView1->selectedIndex());
}

void Form1::PushButton3_Click() {
    Procedure p = procedure("PushButton3_Click");
    p.step(100, [&] {
        // The list is not cleared while a run is busy.
        if (m_mousePointer != Pointer::busy)
            m_listView1->items().clear();
    });
}

void Form1::setListPointer(int code) {
    QWidget* surface = m_listView1->viewport();
    // Any code other than custom gives the arrow; a drag image that fails to load falls back to it
    // too.
    if (code == Pointer::custom) {
        try {
            surface->setCursor(loadCursorFile(m_env.programFolder + QStringLiteral("/drag.ico")));
            return;
        } catch (const Failure&) {
            // Without the drag image the move still works, with the ordinary pointer.
        }
    }
    surface->setCursor(Qt::ArrowCursor);
}

void Form1::ListView1_ItemClick(int) {
    setListPointer(Pointer::custom);
    // The clicked entry becomes the drag source; the mouse-down handler has already set
    // m_isDragging.
    m_dragSourceItem = m_listView1->selectedIndex();
}

void Form1::ListView1_MouseDown() {
    m_isDragging = true;
}

void Form1::ListView1_MouseMove(const QPoint& position) {
    hoverBackground();
    if (!m_isDragging)
        return;
    JobListView& list = *m_listView1;
    const int target = list.hitTest(position);
    // Nothing moves when the pointer is off the entries, the source is out of range, or the two
    // texts are equal, which also covers the pointer still over the source.
    if (target == 0 || m_dragSourceItem < 1 || m_dragSourceItem > list.count() ||
        list.text(target) == list.text(m_dragSourceItem))
        return;

    // With the source at 2 and the pointer over 4, entries 2 and 4 exchange places, 4 is selected
    // and becomes the source for the next move.
    moveEntry(m_dragSourceItem, target);
    m_dragSourceItem = target;

    // Carry on scrolling while the pointer rests within one entry of the list's edge.
    const int edge = list.entryHeight();
    if (position.y() < edge && target > 1)
        list.ensureVisible(target - 1);
    else if (position.y() >= list.viewport()->height() - edge && target + 1 <= list.count())
        list.ensureVisible(target + 1);
}

// Entries exchange places, the moved one stays selected: dragging and Ctrl+Up or Ctrl+Down alike.
void Form1::moveEntry(int from, int to) {
    m_listView1->items().swap(from, to);
    m_listView1->select(to);
}

void Form1::ListView1_MoveSelected(int step) {
    const int from = m_listView1->selectedIndex();
    const int to = from + step;
    // Moving entry 1 up gives 0 and moving the last entry down passes count(), so both are
    // ignored.
    if (from < 1 || to < 1 || to > m_listView1->count())
        return;
    moveEntry(from, to);
    m_listView1->ensureVisible(to);
}

void Form1::ListView1_MouseUp() {
    m_isDragging = false;
    // The drag ends on mouse-up; the next move no longer reorders.
    setListPointer(Pointer::arrow);
}

// Add files

void Form1::PushButton1_Click() {
    Procedure p = procedure("PushButton1_Click");
    OpenFileRequest request;
    p.step(104, [&] { request.fileName.clear(); });
    p.step(106, [&] { request.flags = 0x200000 | 0x80000 | 0x200 | 0x1; });
    p.step(108, [&] { request.title = QStringLiteral("Add File(s) - Hold Ctrl to select multiple files"); });
    p.step(110, [&] { request.filter = QStringLiteral("HTML Files (*.htm;*.html)|*.htm;*.html|All Files (*.*)|*.*"); });
    request.capacity = 256 * 1024;

    OpenFileAnswer answer;
    p.step(112, [&] { answer = m_env.prompts->openFiles(request); });
    // The dialog reports overflow separately; the user is sent to the folder intake instead.
    if (answer.tooManyFiles) {
        m_env.prompts->messageBox(QStringLiteral("You've selected too many files to add.\r\rPlease try adding via the "
                                                 "\"Add All\" button."),
                                  MessageStyle::Plain);
        return;
    }
    if (p.test(114, [&] { return answer.fileName.isEmpty(); }))
        return;
    QStringList parts;
    // A single part is one full path; with more, the first is the folder and the rest are names,
    // so "dir", "a.htm", "b.htm" give dir plus separator plus a.htm, then b.htm.
    p.step(116, [&] { parts = answer.fileName.split(QChar(0)); });
    ListIntake intake(*m_listView1);
    if (p.test(118, [&] { return parts.size() == 1; })) {
        QString single;
        p.step(120, [&] { single = parts.value(0); });
        p.step(124, [&] { intake.addPicked(single); });
    } else if (p.test(126, [&] { return parts.size() > 1; })) {
        int first = 1;
        int last = 0;
        p.step(128, [&] { first = 1; });
        p.step(130, [&] { last = int(parts.size()) - 1; });
        for (int i = first; i <= last; ++i) {
            QString path;
            p.step(138, [&] { path = parts.at(0) + Platform::separator + parts.at(i); });
            p.step(140, [&] { path = NormalizeBackslashes(path); });
            p.step(142, [&] { intake.addPicked(path); });
        }
    }
    // Called once after every pick is added, so the intake reports through the prompts at the end.
    intake.finish(*m_env.prompts);
}

// Folder intake and samples

void Form1::PushButton5_Click() {
    Procedure p = procedure("PushButton5_Click");
    QString extension;
    p.step(100, [&] {
        const QString preset = m_env.settings->read(Settings::extension);
        extension = m_env.prompts->inputBox(QStringLiteral("Enter file extension to load:\r\r(* for all files, txt for "
                                                           "all txt files, doc for all doc files, etc.)"),
                                            QString(), preset);
        // A cancelled or empty answer keeps the stored extension and ends the click.
        if (!extension.isEmpty())
            m_env.settings->write(Settings::extension, extension);
    });
    if (p.test(102, [&] { return extension.isEmpty(); }))
        return;
    QString chosen;
    p.step(104, [&] {
        const QString last = m_env.settings->read(Settings::lastFolder);
        chosen = BrowseForFolder(*m_env.prompts, QStringLiteral("Select the folder to add HTML files from"), last);
    });
    if (p.test(106, [&] { return chosen.isEmpty(); }))
        return;
    // The chosen folder is saved before the search so that the next browse starts there.
    p.step(334, [&] { m_env.settings->write(Settings::lastFolder, chosen); });
    // The busy pointer also blocks removal and clearing of the list while the tree is searched.
    p.step(112, [&] { setMousePointer(Pointer::busy); });
    FoundFiles found;
    int notHtml = 0;
    // notHtml counts the files that matched the extension but have no HTML name.
    p.step(116, [&] { found = HtmlFilesInTree(chosen, extension, p, EventTurns(), &notHtml); });
    ListIntake intake(*m_listView1);
    p.step(132, [&] { intake.add(found, chosen); });
    p.step(136, [&] { setMousePointer(Pointer::standard); });
    // The prompt offers any extension, but the list keeps HTML names only: say so rather than add nothing in silence.
    if (notHtml > 0) {
        // With 3 such files and extension "txt" this reads "3 files ending in .txt were found but
        // not added"; "*" leaves the ending out.
        const QString ending = extension == QLatin1String("*") ? QString() : QStringLiteral(" ending in .") + extension;
        const QString found = notHtml == 1
                                  ? QStringLiteral("1 file%1 was found but not added").arg(ending)
                                  : QStringLiteral("%1 files%2 were found but not added").arg(notHtml).arg(ending);
        m_env.prompts->messageBox(found + QStringLiteral(": only HTML files (.htm, .html) are converted."),
                                  MessageStyle::Plain);
    }
    intake.finish(*m_env.prompts);
}

void Form1::PushButton7_Click() {
    Procedure p = procedure("PushButton7_Click");
    p.step(100, [&] {
        // Each click gets its own intake and its own event-turn timer.
        ListIntake intake(*m_listView1);
        LoadSampleFiles(intake, *m_env.settings, *m_env.prompts, m_env.programFolder, EventTurns());
    });
}

void Form1::ListView1_OLEDragDrop(const QStringList& paths) {
    Procedure p = procedure("ListView1_OLEDragDrop");
    // Shared through std::ref, so one timer paces the turns across every dropped folder instead of
    // restarting with each one.
    EventTurns turn;
    ListIntake intake(*m_listView1);
    for (const QString& dropped : paths) {
        const std::optional<int> attributes = FileAttributes(dropped);
        if (!attributes)
            continue; // vanished since the drag began, or cannot be examined
        // Files, and folders that no longer exist, are offered as plain paths; a folder's files
        // are added with that folder as their named folder.
        if (!(*attributes & Attribute::directory) || !PathExists(dropped))
            intake.add(dropped);
        else
            intake.add(FilesInDroppedFolder(dropped, p, std::ref(turn)), NormalizeBackslashes(dropped));
    }
    intake.finish(*m_env.prompts);
}
