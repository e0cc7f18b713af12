#pragma once

#include "batch/batchrun.h"
#include "batch/keptruns.h"
#include "common/errorreport.h"
#include "mainwindow/environment.h"

#include <QCursor>
#include <QWidget>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

class BatchController;
class JobListView;
class KeptNames;
class ProgressBar;
class PushButton;
class QCheckBox;
class QGroupBox;
class QLineEdit;
class QMenu;
class QRadioButton;
struct Setting;

// The program's one working window.
class Form1 : public QWidget {
    Q_OBJECT
public:
    explicit Form1(Environment environment, QWidget* parent = nullptr);
    ~Form1() override;

    void Form_Load();

    int mousePointer() const { return m_mousePointer; }
    void setMousePointer(int code);
    void setCustomPointerImage(const QCursor& cursor);
    bool hasCustomPointerImage() const { return m_customPointer.has_value(); }

    // The job list's shared operations.
    void AddHtmlFile(const QString& path);

    // User commands, by the caption of the control they answer.
    void PushButton1_Click(); // "Add HTML Files"
    void PushButton2_Click(); // "Start Changing"
    void PushButton3_Click(); // "Clear List"
    void PushButton4_Click(); // "..." beside the output folder
    void PushButton5_Click(); // "Add All HTML Files In Folder"
    void PushButton7_Click(); // "Load Sample/Example Files"
    // The job list ("HTML File(s)").
    void ListView1_DblClick();
    void ListView1_KeyDown(int key);
    void ListView1_ItemClick(int index);
    void ListView1_MouseDown();
    void ListView1_MouseMove(const QPoint& position);
    void ListView1_MouseUp();
    void ListView1_OLEDragDrop(const QStringList& paths);
    // Ctrl+Up (-1) and Ctrl+Down (+1).
    void ListView1_MoveSelected(int step);
    void ListView1_ContextMenu(const QPoint& position);
    // The list's context menu for the entry at `index` (0: none), built in this one place.
    std::unique_ptr<QMenu> listMenu(int index);
    // Its commands.
    void previewEntry(int index);
    void undoLastRun();
    void clearKeptRuns();
    void Text1_Change(); // the output folder box
    void Check2_Click(); // "Only names HTML defines"
    // "Names To Keep..." in the job list's context menu.
    void NamesToKeep_Click();

    bool isBusy() const { return m_busy; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildControls();
    void placeOnScreen();
    void hoverButton();
    void hoverBackground();
    void setListPointer(int code);
    void moveEntry(int from, int to);
    Procedure procedure(const char* name);
    bool sourcesMayBeReplaced(const std::vector<std::size_t>& replaced);
    QStringList xmlLeftAlone(std::vector<BatchJob>& jobs, const std::vector<bool>& xml,
                             std::vector<std::size_t>& replaced);
    // `xmlAsked`: upper case was chosen at the start, and the XHTML among the jobs was asked about then.
    void runBatch(Procedure& p, const std::vector<BatchJob>& jobs, const QString& folder,
                  const std::vector<std::size_t>& replaced, const QStringList& leftAlone, bool xmlAsked);
    std::shared_ptr<KeptRuns::Run> keepOriginals(Procedure& run, const std::vector<std::size_t>& replaced);
    QString keptRunsFolder() const;
    // The stored "Names To Keep", with every name HTML does not define when `htmlNames`; nothing when that keeps none.
    std::shared_ptr<const KeptNames> namesToKeep(bool htmlNames) const;
    // Stores a choice as it is made; a store that cannot be written is told once.
    void remember(const Setting& setting, const QString& value, const char* handler);
    void setRunning(bool running);
    void announce(int position);
    void showResults();
    void endWhenShown();
    void followOptions();

    Environment m_env;
    PromptErrorReporter m_reporter;

    QGroupBox* m_frame2 = nullptr;
    QLineEdit* m_text1 = nullptr;
    PushButton* m_pushButton4 = nullptr;
    QGroupBox* m_frame1 = nullptr;
    QRadioButton* m_option2 = nullptr;
    QRadioButton* m_option1 = nullptr;
    QCheckBox* m_check1 = nullptr;
    QCheckBox* m_check2 = nullptr;
    JobListView* m_listView1 = nullptr;
    ProgressBar* m_progressBar1 = nullptr;
    PushButton* m_pushButton1 = nullptr;
    PushButton* m_pushButton5 = nullptr;
    PushButton* m_pushButton2 = nullptr;
    PushButton* m_pushButton7 = nullptr;
    PushButton* m_pushButton3 = nullptr;

    int m_mousePointer = 0;
    std::optional<QCursor> m_customPointer;
    bool m_busy = false;
    BatchController* m_controller;
    struct RunState;
    RunState* m_run = nullptr; // the run under way
    // The mode and scope the controls show, for the run's threads, which read them as each file starts.
    std::atomic<CaseMode> m_mode{CaseMode::None};
    std::atomic<TagScope::Kind> m_scope{TagScope::WholeTag};
    std::atomic<bool> m_htmlNames{false};
    bool m_askingToStop = false;
    bool m_toldSettingsUnwritable = false;
    QStringList* m_unsavedAtStartUp = nullptr; // collects what start-up could not save
    bool m_isDragging = false;
    int m_dragSourceItem = 0; // position of the entry being moved; 0: none
};
