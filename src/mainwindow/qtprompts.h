#pragma once

#include "common/prompts.h"

class QWidget;

// The real dialogs and shell requests.
class QtPrompts : public Prompts {
public:
    void setParentWindow(QWidget* window) { m_parent = window; }

    MessageAnswer messageBox(const QString& text, MessageStyle style, const QString& title = {}) override;
    bool messageBoxWithCheck(const QString& text, MessageStyle style, const QString& title,
                             const QString& checkText) override;
    QString inputBox(const QString& prompt, const QString& title, const QString& preset) override;
    OpenFileAnswer openFiles(const OpenFileRequest& request) override;
    QString browseForFolder(const QString& prompt, const QString& initialFolder) override;
    bool openUrl(const QUrl& url) override;

    // "Label|pat;pat|Label|pat" as the file dialog's name filters.
    static QStringList nameFilters(const QString& filter);

private:
    QWidget* m_parent = nullptr;
};
