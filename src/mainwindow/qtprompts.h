#pragma once

#include "common/prompts.h"

class QFontMetrics;
class QWidget;

// `text` with every word that is wider than `width` made to fit: a path may break after its separators, and a piece
// still too wide is shortened in its middle.
QString wrappableText(const QString& text, const QFontMetrics& metrics, int width);

// The real dialogs and shell requests.
class QtPrompts : public Prompts {
public:
    void setParentWindow(QWidget* window) { m_parent = window; }

    MessageAnswer messageBox(const QString& text, MessageStyle style, const QString& title = {}) override;
    bool messageBoxWithCheck(const QString& text, MessageStyle style, const QString& title,
                             const QString& checkText) override;
    void messageBoxWithDetails(const QString& text, const QString& details, const QString& title = {}) override;
    QString inputBox(const QString& prompt, const QString& title, const QString& preset) override;
    std::optional<QString> editText(const QString& prompt, const QString& title, const QString& text) override;
    OpenFileAnswer openFiles(const OpenFileRequest& request) override;
    QString browseForFolder(const QString& prompt, const QString& initialFolder) override;
    bool openUrl(const QUrl& url) override;

    // "Label|pat;pat|Label|pat" as the file dialog's name filters.
    static QStringList nameFilters(const QString& filter);

private:
    QWidget* m_parent = nullptr;
};
