#pragma once

#include "common/prompts.h"
#include "recordingreporter.h"

#include <QQueue>
#include <QStringList>
#include <functional>
#include <optional>

// Records every question and answers from scripted queues; an empty queue cancels.
class FakePrompts : public Prompts {
public:
    struct Message {
        QString text;
        MessageStyle style;
        QString title;
        QString checkText; // empty: a box without a check box
        QString details;   // empty: a box without details
    };

    QList<Message> messages;
    QQueue<MessageAnswer> messageAnswers;
    QQueue<bool> checkAnswers; // whether the check box is ticked; an empty queue leaves it unticked
    QStringList inputPrompts;
    QQueue<QString> inputAnswers;
    QStringList editPrompts; // "prompt|title|text"
    QQueue<std::optional<QString>> editAnswers;
    QList<OpenFileRequest> openFileRequests;
    QQueue<OpenFileAnswer> openFileAnswers;
    QStringList folderRequests; // "prompt|initial"
    QQueue<QString> folderAnswers;
    QList<QUrl> openedUrls;
    bool urlsOpen = true; // whether a program is there to open an address
    // Runs while a message box is "open", for tests that act in the middle of a command.
    std::function<void(const Message&)> onMessage;

    MessageAnswer messageBox(const QString& text, MessageStyle style, const QString& title = {}) override {
        messages.append({text, style, title, {}, {}});
        if (onMessage)
            onMessage(messages.last());
        if (!messageAnswers.isEmpty())
            return messageAnswers.dequeue();
        return asksYesNo(style) ? MessageAnswer::No : MessageAnswer::Ok;
    }
    bool messageBoxWithCheck(const QString& text, MessageStyle style, const QString& title,
                             const QString& checkText) override {
        messages.append({text, style, title, checkText, {}});
        if (onMessage)
            onMessage(messages.last());
        return !checkAnswers.isEmpty() && checkAnswers.dequeue();
    }
    void messageBoxWithDetails(const QString& text, const QString& details, const QString& title = {}) override {
        messages.append({text, MessageStyle::Plain, title, {}, details});
        if (onMessage)
            onMessage(messages.last());
    }
    QString inputBox(const QString& prompt, const QString& title, const QString& preset) override {
        inputPrompts.append(prompt + QLatin1Char('|') + title + QLatin1Char('|') + preset);
        return inputAnswers.isEmpty() ? QString() : inputAnswers.dequeue();
    }
    std::optional<QString> editText(const QString& prompt, const QString& title, const QString& text) override {
        editPrompts.append(prompt + QLatin1Char('|') + title + QLatin1Char('|') + text);
        return editAnswers.isEmpty() ? std::nullopt : editAnswers.dequeue();
    }
    OpenFileAnswer openFiles(const OpenFileRequest& request) override {
        openFileRequests.append(request);
        return openFileAnswers.isEmpty() ? OpenFileAnswer{} : openFileAnswers.dequeue();
    }
    QString browseForFolder(const QString& prompt, const QString& initialFolder) override {
        folderRequests.append(prompt + QLatin1Char('|') + initialFolder);
        return folderAnswers.isEmpty() ? QString() : folderAnswers.dequeue();
    }
    bool openUrl(const QUrl& url) override {
        openedUrls.append(url);
        return urlsOpen;
    }

    QStringList messageTexts() const {
        QStringList texts;
        for (const Message& message : messages)
            texts.append(message.text);
        return texts;
    }
};
