#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// Message box styles, by the values the window's handlers use.
enum class MessageStyle { Plain = 0, YesNo = 4, Warning = 48, YesNoDefaultNo = 4 + 256 };
inline bool asksYesNo(MessageStyle style) {
    return style == MessageStyle::YesNo || style == MessageStyle::YesNoDefaultNo;
}
enum class MessageAnswer { Ok, Yes, No };

struct OpenFileRequest {
    QString fileName; // initial name
    int flags = 0;    // explorer-style flags; multi-select is 0x200
    QString title;
    QString filter;   // "Label|pattern;pattern|Label|pattern"
    int capacity = 0; // characters of joined names that fit the answer
};

struct OpenFileAnswer {
    // Empty: cancelled. One path, or the folder and the names joined by NUL characters.
    QString fileName;
    bool tooManyFiles = false;
};

// Every modal question and every request to the desktop shell goes through here, so that tests can
// script the answers and record what was asked.
class Prompts {
public:
    virtual ~Prompts() = default;
    // An empty title shows the application title.
    virtual MessageAnswer messageBox(const QString& text, MessageStyle style, const QString& title = {}) = 0;
    // The same box with a check box captioned `checkText` under the text; true when it was ticked as the box closed.
    virtual bool messageBoxWithCheck(const QString& text, MessageStyle style, const QString& title,
                                     const QString& checkText) = 0;
    // A plain box whose "Show Details..." opens `details` in full, to read, copy or save as a text file.
    virtual void messageBoxWithDetails(const QString& text, const QString& details, const QString& title = {}) = 0;
    // Cancel gives "".
    virtual QString inputBox(const QString& prompt, const QString& title, const QString& preset) = 0;
    // The same box for editing `text`, where "" is an answer: nothing when cancelled.
    virtual std::optional<QString> editText(const QString& prompt, const QString& title, const QString& text) = 0;
    virtual OpenFileAnswer openFiles(const OpenFileRequest& request) = 0;
    // The chosen folder's file-system path, or "" when cancelled.
    virtual QString browseForFolder(const QString& prompt, const QString& initialFolder) = 0;
    // False when no program could be started to open it.
    virtual bool openUrl(const QUrl& url) = 0;
};
