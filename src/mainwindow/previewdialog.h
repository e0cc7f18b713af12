#pragma once

#include "batch/changepreview.h"

#include <QDialog>
#include <QTimer>

#include <memory>

class QLabel;
class QTextEdit;

// Shows the lines a run would change in one file, before and after, the changed letters marked: the first ones at
// once, while the rest of the file is walked and counted on a thread of its own. Closing it stops the walk.
class PreviewDialog : public QDialog {
    Q_OBJECT
public:
    PreviewDialog(const QString& sourcePath, CaseMode mode, TagScope scope, const QString& ansiCodePage,
                  QWidget* parent);
    ~PreviewDialog() override;

    const ChangePreview& preview() const { return *m_preview; }
    // The walk has ended and everything it found is shown.
    bool finished() const { return m_finished; }

private:
    void refresh();
    void showLine(const ChangedLine& line);
    QString status(const ChangePreview::State& state) const;

    std::unique_ptr<ChangePreview> m_preview;
    QLabel* m_status = nullptr;
    QTextEdit* m_text = nullptr;
    QTimer m_poll;
    std::size_t m_shown = 0;
    int m_walk = 0;
    bool m_finished = false;
};
