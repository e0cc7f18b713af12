/*
 * Widgets and helpers for the main window: a bold push button that Enter presses, a focus mark
 * drawn over a control after it has painted itself, a throttle that runs an action at most once
 * per interval, a rounded progress bar, and the job list with its model. Positions are given in
 * twips and turned into pixels by twipsToPixels and twipsRect. The list works with 1-based
 * indexes, with 0 meaning none. Its model holds the entry texts and a parallel list of named
 * folders, and the view passes mouse, key and drop events on as signals. The progress bar and the
 * list both feed a screen reader: the bar through its own accessible interface and a throttled
 * announcement, the list by telling of rows as they come and go.
 */
#include "mainwindow/controls.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <cmath>

int twipsToPixels(int twips) {
    // An inch is 1440 twips, and 96 pixels at the standard resolution, so 15 twips make one pixel;
    // the result is rounded to the nearest pixel.
    return int(std::lround(twips / 15.0));
}

QRect twipsRect(int left, int top, int width, int height) {
    // Both edges are converted and the size is taken as their difference, so controls that touch
    // in twips also touch in pixels. Left 20 and width 20 give x 1 and right edge 3, so width 2,
    // where converting the width alone would give 1.
    const int x = twipsToPixels(left);
    const int y = twipsToPixels(top);
    return QRect(x, y, twipsToPixels(left + width) - x, twipsToPixels(top + height) - y);
}

PushButton::PushButton(QWidget* parent) : QPushButton(parent) {
    QFont font(QStringLiteral("Arial"));
    font.setBold(true);
    font.setPointSizeF(11.25);
    setFont(font);
    setMouseTracking(true);
    // With auto-default off, the button does not become the dialog's default when it takes the
    // focus; Enter is handled in keyPressEvent instead.
    setAutoDefault(false);
}

void PushButton::keyPressEvent(QKeyEvent* event) {
    // Return and Enter without a modifier press the focused button, as Space does. With a modifier
    // they go on to the base class.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        click();
        return;
    }
    QPushButton::keyPressEvent(event);
}

void PushButton::paintEvent(QPaintEvent* event) {
    QPushButton::paintEvent(event);
    // The mark is drawn over what the base class painted, and only while the button has the focus.
    if (hasFocus())
        paintFocusMark(this);
}

void paintFocusMark(QWidget* control) {
    QPainter painter(control);
    // The rectangle is inset two pixels at the top and left and three at the bottom and right,
    // because a one-pixel pen draws one pixel past a rectangle's width and height. That leaves the
    // frame two pixels inside each edge.
    const QRect outer = control->rect().adjusted(2, 2, -3, -3);
    // A dark outline with a white one inside it stays visible on light and dark backgrounds alike.
    painter.setPen(QPen(QColor(0x1a, 0x1a, 0x1a), 1));
    painter.drawRect(outer);
    painter.setPen(QPen(Qt::white, 1));
    painter.drawRect(outer.adjusted(1, 1, -1, -1));
}

void readableByKeyboard(QTextEdit* text) {
    // Strong focus lets Tab and a click reach the text. The flags allow selection by mouse and
    // keyboard but no editing.
    text->setFocusPolicy(Qt::StrongFocus);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Tab leaves the text rather than typing into it.
    text->setTabChangesFocus(true);
}

namespace {
// Lets the control paint itself first, then draws the mark over it.
class FocusMarker : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* control = qobject_cast<QWidget*>(watched);
        // Only paint events of a focused widget are taken; every other event passes on untouched.
        if (event->type() != QEvent::Paint || !control || !control->hasFocus())
            return false;
        // The filter takes itself off before sending the paint event again, so the control paints
        // itself without this filter catching the event a second time. It puts itself back
        // afterwards.
        control->removeEventFilter(this);
        QCoreApplication::sendEvent(control, event);
        control->installEventFilter(this);
        paintFocusMark(control);
        // Returning true stops the original delivery, which would otherwise paint the control
        // again over the mark.
        return true;
    }
};
} // namespace

void markFocus(QWidget* control) {
    // One marker serves every control. It is created on first use and owned by the application
    // object.
    static FocusMarker* const marker = new FocusMarker(qApp);
    control->installEventFilter(marker);
}

Throttle::Throttle(QObject* context, int intervalMs, std::function<void()> action)
    : m_context(context), m_intervalMs(intervalMs), m_action(std::move(action)) {}

void Throttle::request() {
    // The first request, and any request after the interval has passed, runs the action at once
    // and restarts the clock.
    if (!m_sinceRun.isValid() || m_sinceRun.elapsed() >= m_intervalMs) {
        m_sinceRun.start();
        m_action();
        return;
    }
    // At most one delayed run waits at a time. Requests in between add nothing, because that run
    // reads the state as it is when it fires.
    if (m_pending)
        return;
    m_pending = true;
    // The wait is what remains of the interval. With 250 ms, a run at 0 and a request at 100 give
    // a run at 250, and a request at 200 is dropped. The timer is tied to m_context and is dropped
    // with it.
    QTimer::singleShot(int(std::max<qint64>(0, m_intervalMs - m_sinceRun.elapsed())), m_context, [this] {
        m_pending = false;
        m_sinceRun.start();
        m_action();
    });
}

namespace {
// The bar as a screen reader meets it: named by what it shows, valued in percent.
class ProgressBarAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit ProgressBarAccessible(ProgressBar* bar) : QAccessibleWidget(bar, QAccessible::ProgressBar) {}

    QString text(QAccessible::Text kind) const override {
        // When the bar has no accessible name of its own, it is named by the text it shows.
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty())
            return bar()->text();
        // The value is given as a whole percent, truncated: 42.7 is read as "42%".
        if (kind == QAccessible::Value)
            return QStringLiteral("%1%").arg(int(bar()->value()));
        return QAccessibleWidget::text(kind);
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        // Only the value interface is added; every other kind goes to the widget's own.
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QVariant currentValue() const override { return bar()->value(); }
    // The value is read-only: setting it from assistive technology does nothing.
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return 100.0; }
    QVariant minimumValue() const override { return 0.0; }
    QVariant minimumStepSize() const override { return 0.0; }

private:
    ProgressBar* bar() const { return static_cast<ProgressBar*>(widget()); }
};

QAccessibleInterface* progressBarAccessible(const QString& className, QObject* object) {
    // Any other class or object gets nullptr, which leaves it to Qt's own interfaces.
    if (className == QLatin1String("ProgressBar"))
        if (auto* bar = qobject_cast<ProgressBar*>(object))
            return new ProgressBarAccessible(bar);
    return nullptr;
}
} // namespace

// A run over thousands of small files changes the bar far more often than a screen can show, or a screen reader
// can say: it is painted at most about sixty times a second and told at most four times, always with its last state.
ProgressBar::ProgressBar(QWidget* parent)
    : QWidget(parent), m_repaint(this, 16, [this] { update(); }), m_announcement(this, 250, [this] { announce(); }) {
    // The bar does not paint its whole rectangle, since the corners outside its rounded frame stay
    // unpainted, so it must not be taken as opaque.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // The static's initialiser runs once per process, so only the first bar installs the factory,
    // however many bars are made.
    static const bool factoryInstalled = (QAccessible::installFactory(progressBarAccessible), true);
    Q_UNUSED(factoryInstalled);
}

void ProgressBar::setValue(double percent) {
    // Values outside 0 to 100 are clamped: 120 is taken as 100, and -5 as 0.
    m_value = std::clamp(percent, 0.0, 100.0);
    m_repaint.request();
    // Announcements are requested only while assistive technology is active; repaints, through
    // their own throttle, come at most about every 16 ms.
    if (QAccessible::isActive())
        m_announcement.request();
    // valueChanged is emitted on every call, unthrottled, with the clamped value.
    emit valueChanged(m_value);
}

void ProgressBar::setText(const QString& text) {
    m_text = text;
    m_repaint.request();
    if (QAccessible::isActive())
        m_announcement.request();
}

void ProgressBar::announce() {
    // Each announcement tells only what changed since the last one: a new text as a name change, a
    // new value as a value change. Nothing is sent when both are as last told.
    if (m_text != m_announcedText) {
        m_announcedText = m_text;
        QAccessibleEvent named(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&named);
    }
    if (m_value != m_announcedValue) {
        m_announcedValue = m_value;
        QAccessibleValueChangeEvent valued(this, m_value);
        QAccessible::updateAccessibility(&valued);
    }
}

void ProgressBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Moving half a pixel in from each edge puts the one-pixel outline on pixel centres, so
    // antialiasing draws it sharp.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath outline;
    outline.addRoundedRect(frame, 4, 4);

    const QPalette& colours = palette();
    painter.fillPath(outline, colours.color(QPalette::Base));
    if (m_value > 0) {
        QRectF filled = frame;
        // The filled width is in proportion to the value: 25 on a frame 200 wide fills 50.
        filled.setWidth(frame.width() * m_value / 100.0);
        painter.save();
        // Clipping to the outline makes the fill follow the rounded corners.
        painter.setClipPath(outline);
        painter.fillRect(filled, colours.color(QPalette::Highlight));
        painter.restore();
    }
    painter.setPen(colours.color(QPalette::Mid));
    painter.drawPath(outline);

    // The text stays readable over both halves: dark on the empty part, light on the filled part.
    const QRectF textArea = frame.adjusted(6, 0, -6, 0);
    const int flags = Qt::AlignCenter | Qt::TextSingleLine;
    // Text too wide for the area, which sits six pixels in from each side, loses its middle and
    // keeps its start and end.
    const QString shown = fontMetrics().elidedText(m_text, Qt::ElideMiddle, int(textArea.width()));
    painter.setPen(colours.color(QPalette::Text));
    painter.drawText(textArea, flags, shown);
    if (m_value > 0) {
        painter.save();
        // The second drawing is clipped to the filled width, so a letter cut by the fill's edge
        // shows in both colours.
        painter.setClipRect(QRectF(frame.left(), frame.top(), frame.width() * m_value / 100.0, frame.height()));
        painter.setPen(colours.color(QPalette::HighlightedText));
        painter.drawText(textArea, flags, shown);
        painter.restore();
    }
}

int JobListModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: rows and columns exist only under the root.
    return parent.isValid() ? 0 : int(m_entries.size());
}

int JobListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_headers.size());
}

QVariant JobListModel::data(const QModelIndex& index, int role) const {
    // Only the first column has data; columns added later by addColumn stay empty.
    if (!index.isValid() || index.column() != 0)
        return {};
    // The tooltip repeats the text, so an entry cut short in the view can still be read whole.
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return m_entries.at(index.row());
    return {};
}

QVariant JobListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Headers are given only for horizontal sections that exist; any other section or role gets
    // nothing.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section < m_headers.size())
        return m_headers.at(section);
    return {};
}

Qt::ItemFlags JobListModel::flags(const QModelIndex& index) const {
    // Entries are never dragged out of the list; the list only takes drops.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    // Only the root takes drops, so a drop lands on the list as a whole rather than on an entry.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

Qt::DropActions JobListModel::supportedDropActions() const {
    return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
}

QStringList JobListModel::mimeTypes() const {
    // Only the URI list type is accepted, the form in which dragged files arrive.
    return {QStringLiteral("text/uri-list")};
}

void JobListModel::addColumn(const QString& header) {
    const int column = int(m_headers.size());
    beginInsertColumns({}, column, column);
    m_headers.append(header);
    endInsertColumns();
}

// m_entries and m_namedFolders are parallel lists: every change to one is made to the other at the
// same position.
void JobListModel::append(const QString& text, const QString& namedFolder) {
    const int row = int(m_entries.size());
    beginInsertRows({}, row, row);
    m_entries.append(text);
    m_namedFolders.append(namedFolder);
    endInsertRows();
}

void JobListModel::append(const QStringList& texts, const QString& namedFolder) {
    // An empty list appends nothing and tells the view nothing, since a row insertion needs at
    // least one row.
    if (texts.isEmpty())
        return;
    const int row = int(m_entries.size());
    beginInsertRows({}, row, row + int(texts.size()) - 1);
    m_entries.append(texts);
    // Every entry appended here gets the same named folder, filled in by resizing the folder list
    // to the entries' new length.
    m_namedFolders.resize(m_entries.size(), namedFolder);
    endInsertRows();
}

void JobListModel::setText(int index, const QString& text) {
    // Indexes here are 1-based, so entry 1 is row 0. Replacing an entry's text drops its named
    // folder.
    m_entries[index - 1] = text;
    m_namedFolders[index - 1].clear();
    const QModelIndex changed = this->index(index - 1, 0);
    emit dataChanged(changed, changed, {Qt::DisplayRole});
}

void JobListModel::swap(int first, int second) {
    // Swapping two entries swaps their named folders too. Each of the two rows is reported
    // changed, in its display text only.
    m_entries.swapItemsAt(first - 1, second - 1);
    m_namedFolders.swapItemsAt(first - 1, second - 1);
    for (const int row : {first - 1, second - 1})
        emit dataChanged(index(row, 0), index(row, 0), {Qt::DisplayRole});
}

void JobListModel::remove(int index) {
    // The view is told of the removal before the row goes, so it can let go of what it holds for
    // that row.
    beginRemoveRows({}, index - 1, index - 1);
    m_entries.removeAt(index - 1);
    m_namedFolders.removeAt(index - 1);
    endRemoveRows();
}

void JobListModel::clear() {
    beginResetModel();
    m_entries.clear();
    m_namedFolders.clear();
    endResetModel();
}

JobListView::JobListView(QWidget* parent) : QTreeView(parent), m_model(this) {
    // The model is a member, so it lives exactly as long as the view.
    setModel(&m_model);
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setItemsExpandable(false);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(false);
    // The list takes drops only: entries never leave it by dragging, and moving them goes through
    // the mouse signals this view emits.
    setDragDropMode(QAbstractItemView::DropOnly);
    setAcceptDrops(true);
    setMouseTracking(true);
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The file name is the end of the path: keep it in sight and cut the folders in the middle instead.
    setTextElideMode(Qt::ElideMiddle);
    // The view tells assistive technology that its table changed; the desktop's bridge hears entries come and go.
    connect(&m_model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { announceRows(QAccessible::ObjectCreated, first, last); });
    // Removed rows are announced before they go, while their cells can still be found.
    connect(&m_model, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this](const QModelIndex&, int first, int last) {
        announceRows(QAccessible::ObjectDestroyed, first, last);
    });
}

void JobListView::announceRows(int change, int first, int last) {
    // Nothing is done unless assistive technology is active.
    if (!QAccessible::isActive())
        return;
    // The accessible rows are the view's laid-out rows, which new entries join only at the next layout.
    executeDelayedItemsLayout();
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(this);
    QAccessibleTableInterface* table = list ? list->tableInterface() : nullptr;
    if (!table)
        return;
    for (int row = first; row <= last; ++row) {
        // Each row from first to last gets one event, sent on its first cell.
        if (QAccessibleInterface* cell = table->cellAt(row, 0)) {
            QAccessibleEvent event(cell, QAccessible::Event(change));
            QAccessible::updateAccessibility(&event);
        }
    }
}

void JobListView::addColumn(const QString& header) {
    m_model.addColumn(header);
}

int JobListView::selectedIndex() const {
    const QModelIndexList rows = selectionModel()->selectedRows();
    // Gives the 1-based index of the selected row, or 0 when nothing is selected.
    return rows.isEmpty() ? 0 : rows.first().row() + 1;
}

void JobListView::select(int index) {
    const QModelIndex target = m_model.index(index - 1, 0);
    selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

int JobListView::hitTest(const QPoint& viewportPos) const {
    const QModelIndex hit = indexAt(viewportPos);
    // Gives the 1-based index of the entry under a viewport point, or 0 over empty space.
    return hit.isValid() ? hit.row() + 1 : 0;
}

void JobListView::ensureVisible(int index) {
    scrollTo(m_model.index(index - 1, 0), QAbstractItemView::EnsureVisible);
}

int JobListView::entryHeight() const {
    const int height = sizeHintForRow(0);
    // An empty list has no row to measure, so the height is taken from the font, with four pixels
    // of room.
    return height > 0 ? height : fontMetrics().height() + 4;
}

void JobListView::mousePressEvent(QMouseEvent* event) {
    // The base class runs first, so the selection already holds the clicked entry when itemClicked
    // is emitted. mouseDown follows every press, on an entry or not.
    QTreeView::mousePressEvent(event);
    const int clicked = hitTest(event->position().toPoint());
    if (clicked > 0)
        emit itemClicked(clicked);
    emit mouseDown();
}

void JobListView::mouseMoveEvent(QMouseEvent* event) {
    // With a button held the base class would drag a selection around; moving entries is ours alone.
    if (event->buttons() == Qt::NoButton)
        QTreeView::mouseMoveEvent(event);
    // mouseMoved is emitted on every move, with buttons held or not, with the point in viewport
    // coordinates.
    emit mouseMoved(event->position().toPoint(), event->buttons());
}

void JobListView::mouseReleaseEvent(QMouseEvent* event) {
    QTreeView::mouseReleaseEvent(event);
    emit mouseUp();
}

void JobListView::mouseDoubleClickEvent(QMouseEvent* event) {
    QTreeView::mouseDoubleClickEvent(event);
    emit doubleClicked();
}

void JobListView::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (event->modifiers() == Qt::ControlModifier && (key == Qt::Key_Up || key == Qt::Key_Down)) {
        // Ctrl+Up asks to move the entry up by one, and Ctrl+Down down by one. The key goes no
        // further, so the current entry does not move with it.
        emit moveRequested(key == Qt::Key_Up ? -1 : 1);
        return;
    }
    // The desktop's other key for a context menu, which only some systems turn into one themselves.
    if (event->modifiers() == Qt::ShiftModifier && key == Qt::Key_F10) {
        const QModelIndex current = currentIndex();
        // The menu is placed at the centre of the current entry, or at (-1, -1) when there is
        // none.
        emit customContextMenuRequested(current.isValid() ? visualRect(current).center() : QPoint(-1, -1));
        return;
    }
    // For every other key, keyDown is emitted before the base class handles it.
    emit keyDown(key);
    QTreeView::keyPressEvent(event);
}

// The entry that is current when the list takes the focus is also selected, so that the first arrow key moves from
// it and a command acts on the entry the user sees marked.
void JobListView::focusInEvent(QFocusEvent* event) {
    // The entry that was current when the list lost the focus comes back. Failing that, the first
    // entry becomes current, unless a click brought the focus and sets the current entry itself.
    if (m_currentWhileAway.isValid())
        selectionModel()->setCurrentIndex(m_currentWhileAway, QItemSelectionModel::NoUpdate);
    else if (!currentIndex().isValid() && event->reason() != Qt::MouseFocusReason && m_model.rowCount() > 0)
        selectionModel()->setCurrentIndex(m_model.index(0, 0), QItemSelectionModel::NoUpdate);
    // The kept index is cleared, so a later focus-in does not restore it again.
    m_currentWhileAway = QPersistentModelIndex();
    QTreeView::focusInEvent(event);
    // The current entry is selected only when nothing else is, so an existing selection is kept.
    if (currentIndex().isValid() && !selectionModel()->hasSelection())
        selectionModel()->select(currentIndex(), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void JobListView::focusOutEvent(QFocusEvent* event) {
    // A persistent index follows its row through inserts and removals of other rows, and turns
    // invalid if its own row is removed. The current entry is cleared while the list is away.
    m_currentWhileAway = currentIndex();
    selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    QTreeView::focusOutEvent(event);
}

static QStringList localFiles(const QMimeData* data) {
    QStringList paths;
    // Null data, or data without URLs, gives no paths.
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl& url : data->urls()) {
        // Only local files are taken, with native separators; other URLs in the same drag are
        // passed over.
        if (url.isLocalFile())
            paths.append(QDir::toNativeSeparators(url.toLocalFile()));
    }
    return paths;
}

void JobListView::dragEnterEvent(QDragEnterEvent* event) {
    // A drag is accepted only while it carries at least one local file.
    if (localFiles(event->mimeData()).isEmpty())
        event->ignore();
    else
        event->acceptProposedAction();
}

void JobListView::dragMoveEvent(QDragMoveEvent* event) {
    if (localFiles(event->mimeData()).isEmpty())
        event->ignore();
    else
        event->acceptProposedAction();
}

void JobListView::dropEvent(QDropEvent* event) {
    const QStringList paths = localFiles(event->mimeData());
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    // filesDropped receives only the local files, in the order the drag listed them.
    event->acceptProposedAction();
    emit filesDropped(paths);
}
