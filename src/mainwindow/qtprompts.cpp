#include "mainwindow/qtprompts.h"

#include "common/linebreaks.h"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QInputDialog>
#include <QMessageBox>

static QString titleOrApplication(const QString& title) {
    return title.isEmpty() ? QGuiApplication::applicationDisplayName() : title;
}

// The window manager draws the title in the frame, but a box is only as wide as its text and buttons: a short
// message such as "Done." would cut the title. Reserve room for the title and the frame's own buttons.
static void makeRoomForTitle(QMessageBox& box) {
    const QFontMetrics metrics(QApplication::font("QMdiSubWindowTitleBar"));
    constexpr int frameButtons = 140;
    const int width = metrics.horizontalAdvance(box.windowTitle()) * 5 / 4 + frameButtons;
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                      grid->columnCount());
}

static int showBox(QMessageBox& box, MessageStyle style) {
    switch (style) {
    case MessageStyle::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        break;
    case MessageStyle::YesNoDefaultNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::No);
        break;
    case MessageStyle::Warning:
        box.setIcon(QMessageBox::Warning);
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case MessageStyle::Plain:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    }
    makeRoomForTitle(box);
    return box.exec();
}

MessageAnswer QtPrompts::messageBox(const QString& text, MessageStyle style, const QString& title) {
    QMessageBox box(m_parent);
    box.setWindowTitle(titleOrApplication(title));
    box.setText(withLineFeeds(text));
    const int pressed = showBox(box, style);
    if (asksYesNo(style))
        return pressed == QMessageBox::Yes ? MessageAnswer::Yes : MessageAnswer::No;
    return MessageAnswer::Ok;
}

bool QtPrompts::messageBoxWithCheck(const QString& text, MessageStyle style, const QString& title,
                                    const QString& checkText) {
    QMessageBox box(m_parent);
    box.setWindowTitle(titleOrApplication(title));
    box.setText(withLineFeeds(text));
    auto* check = new QCheckBox(checkText, &box);
    box.setCheckBox(check);
    showBox(box, style);
    return check->isChecked();
}

QString QtPrompts::inputBox(const QString& prompt, const QString& title, const QString& preset) {
    bool confirmed = false;
    const QString answer = QInputDialog::getText(m_parent, titleOrApplication(title), withLineFeeds(prompt),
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

bool QtPrompts::openUrl(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}
