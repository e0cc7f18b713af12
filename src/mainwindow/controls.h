#pragma once

#include <QAbstractTableModel>
#include <QElapsedTimer>
#include <QPersistentModelIndex>
#include <QPushButton>
#include <QStringList>
#include <QTextEdit>
#include <QTreeView>
#include <QWidget>

#include <functional>

// Layout is given in twips; 15 twips make one pixel at 96 DPI.
QRect twipsRect(int left, int top, int width, int height);
int twipsToPixels(int twips);

// Draws the focus mark over the control's face: a dark line with a white one inside it, so that one of the two
// stands out on a light face and on a dark one, skinned or not.
void paintFocusMark(QWidget* control);
// Gives a control the focus mark on top of whatever its style draws, which may be no mark at all.
void markFocus(QWidget* control);

// Runs an action at most once per interval, and always once after the last request, however often it is requested.
class Throttle {
public:
    Throttle(QObject* context, int intervalMs, std::function<void()> action);
    void request();

private:
    QObject* m_context;
    int m_intervalMs;
    std::function<void()> m_action;
    QElapsedTimer m_sinceRun;
    bool m_pending = false;
};

// A read-only text that Tab reaches and whose text the arrow keys move through and select.
void readableByKeyboard(QTextEdit* text);

// A push button of the window: the window owns its pointer, the button only reports moves over it.
class PushButton : public QPushButton {
    Q_OBJECT
public:
    explicit PushButton(QWidget* parent = nullptr);

protected:
    // Enter presses the focused button as Space does.
    void keyPressEvent(QKeyEvent* event) override;
    // A focus mark that shows on any face colour, skinned or not.
    void paintEvent(QPaintEvent* event) override;
};

// Shows a fractional percentage and a line of text over the bar. Assistive technology reads it as a progress bar named
// by its text, with the percentage as its value.
class ProgressBar : public QWidget {
    Q_OBJECT
public:
    explicit ProgressBar(QWidget* parent);

    double value() const { return m_value; }
    void setValue(double percent);
    QString text() const { return m_text; }
    void setText(const QString& text);

signals:
    void valueChanged(double percent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void announce();

    double m_value = 0;
    QString m_text = QStringLiteral("Progress Bar");
    Throttle m_repaint;
    Throttle m_announcement;
    double m_announcedValue = 0;
    QString m_announcedText = m_text;
};

// The job list's entries: one path text each, addressed from 1, in display order. An entry a folder intake found also
// remembers the folder the user named above it, so that the run reaches its file from that folder's handle.
class JobListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    Qt::DropActions supportedDropActions() const override;
    QStringList mimeTypes() const override;

    void addColumn(const QString& header);
    void append(const QString& text, const QString& namedFolder = {});
    void append(const QStringList& texts, const QString& namedFolder = {});
    // A new text names a file of its own, with no named folder above it.
    void setText(int index, const QString& text);
    void swap(int first, int second);
    void remove(int index);
    void clear();
    const QStringList& entries() const { return m_entries; }
    // Each entry's named folder, "" where there is none.
    const QStringList& namedFolders() const { return m_namedFolders; }

private:
    QStringList m_entries;
    QStringList m_namedFolders;
    QStringList m_headers;
};

// The report-view list control. Positions are 1-based; 0 means "no entry".
class JobListView : public QTreeView {
    Q_OBJECT
public:
    explicit JobListView(QWidget* parent);

    JobListModel& items() { return m_model; }
    const JobListModel& items() const { return m_model; }
    int count() const { return int(m_model.entries().size()); }
    QString text(int index) const { return m_model.entries().at(index - 1); }

    void addColumn(const QString& header);
    int selectedIndex() const;
    void select(int index);
    int hitTest(const QPoint& viewportPos) const;
    void ensureVisible(int index);
    int entryHeight() const;

signals:
    void itemClicked(int index);
    void doubleClicked();
    void keyDown(int key);
    void mouseDown();
    void mouseMoved(const QPoint& viewportPos, Qt::MouseButtons buttons);
    void mouseUp();
    // Local files and folders dropped from a file manager, in the order offered.
    void filesDropped(const QStringList& paths);
    // Ctrl+Up (-1) or Ctrl+Down (+1) on the selected entry.
    void moveRequested(int step);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void announceRows(int change, int first, int last);

    JobListModel m_model;
    // The current entry while focus is elsewhere: an entry that is current reads as focused to assistive technology.
    QPersistentModelIndex m_currentWhileAway;
};
