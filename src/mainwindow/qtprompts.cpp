#include "qtprompts.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QInputDialog>
#include <QMessageBox>

QString QtPrompts::screenText(const QString& text) {
    QString shown = text;
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}

static QString titleOrApplication(const QString& title) {
    return title.isEmpty() ? QGuiApplication::applicationDisplayName() : title;
}

MessageAnswer QtPrompts::messageBox(const QString& text, MessageStyle style, const QString& title) {
    QMessageBox box(m_parent);
    box.setWindowTitle(titleOrApplication(title));
    box.setText(screenText(text));
    switch (style) {
    case MessageStyle::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    case MessageStyle::Warning:
        box.setIcon(QMessageBox::Warning);
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case MessageStyle::Plain:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    }
    const int pressed = box.exec();
    if (style == MessageStyle::YesNo)
        return pressed == QMessageBox::Yes ? MessageAnswer::Yes : MessageAnswer::No;
    return MessageAnswer::Ok;
}

QString QtPrompts::inputBox(const QString& prompt, const QString& title, const QString& preset) {
    bool confirmed = false;
    const QString answer = QInputDialog::getText(m_parent, titleOrApplication(title), screenText(prompt),
                                                 QLineEdit::Normal, preset, &confirmed);
    return confirmed ? answer : QString();
}

QStringList QtPrompts::nameFilters(const QString& filter) {
    const QStringList pieces = filter.split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < pieces.size(); i += 2) {
        QStringList patterns = pieces.at(i + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& pattern : patterns) {
            if (pattern == QLatin1String("*.*"))
                pattern = QStringLiteral("*"); // names without a dot are files too
        }
        QString label = pieces.at(i);
        const qsizetype open = label.lastIndexOf(QLatin1Char('('));
        if (open > 0)
            label = label.left(open).trimmed();
        filters.append(label + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')'));
    }
    return filters;
}

OpenFileAnswer QtPrompts::openFiles(const OpenFileRequest& request) {
    QFileDialog dialog(m_parent, request.title);
    dialog.setFileMode((request.flags & 0x200) ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    dialog.setNameFilters(nameFilters(request.filter));
    dialog.setOption(QFileDialog::ReadOnly, (request.flags & 0x1) != 0);
    if (!request.fileName.isEmpty())
        dialog.selectFile(request.fileName);
    if (dialog.exec() != QDialog::Accepted)
        return {};

    const QStringList files = dialog.selectedFiles();
    OpenFileAnswer answer;
    if (files.size() == 1) {
        answer.fileName = files.first();
    } else if (files.size() > 1) {
        QStringList parts{QFileInfo(files.first()).absolutePath()};
        for (const QString& file : files)
            parts.append(QFileInfo(file).fileName());
        answer.fileName = parts.join(QChar(0));
    }
    if (request.capacity > 0 && answer.fileName.size() >= request.capacity)
        return OpenFileAnswer{QString(), true};
    return answer;
}

QString QtPrompts::browseForFolder(const QString& prompt, const QString& initialFolder) {
    return QFileDialog::getExistingDirectory(m_parent, prompt, initialFolder, QFileDialog::ShowDirsOnly);
}

void QtPrompts::openUrl(const QUrl& url) {
    QDesktopServices::openUrl(url);
}
