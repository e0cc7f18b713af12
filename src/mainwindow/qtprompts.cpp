#include "mainwindow/qtprompts.h"

#include "common/linebreaks.h"
#include "common/platform.h"
#include "mainwindow/controls.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QTextEdit>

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

// Lines break only between words: a word too wide for the box, in practice a path, may also break after each of
// its separators, and one still too wide is shortened in its middle. The full text stays in the details or the
// error report's own copy.
QString wrappableText(const QString& text, const QFontMetrics& metrics, int width) {
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines) {
        QStringList words = line.split(QLatin1Char(' '));
        for (QString& word : words) {
            if (metrics.horizontalAdvance(word) <= width)
                continue;
            // Each piece keeps the separator that ends it, "\\" or "/" on Windows.
            QStringList pieces;
            qsizetype start = 0;
            for (qsizetype k = 0; k < word.size(); ++k) {
                if (Platform::isSeparator(word[k])) {
                    pieces << word.mid(start, k + 1 - start);
                    start = k + 1;
                }
            }
            pieces << word.mid(start);
            for (QString& piece : pieces)
                piece = metrics.elidedText(piece, Qt::ElideMiddle, width);
            word = pieces.join(QChar(0x200b));
        }
        line = words.join(QLatin1Char(' '));
    }
    return lines.join(QLatin1Char('\n'));
}

// The box's text as its label lays it out, at most about half a screen wide.
static void setBoxText(QMessageBox& box, const QString& text) {
    constexpr int widest = 520;
    box.setText(wrappableText(withLineFeeds(text), box.fontMetrics(), widest));
    box.setTextFormat(Qt::PlainText);
    if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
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
        box.setDefaultButton(QMessageBox::Ok);
        break;
    case MessageStyle::Plain:
        box.setStandardButtons(QMessageBox::Ok);
        box.setDefaultButton(QMessageBox::Ok);
        break;
    }
    // Enter and Space answer the box as it was meant to be answered, whatever else it holds.
    if (QPushButton* answer = box.defaultButton())
        answer->setFocus();
    makeRoomForTitle(box);
    for (QAbstractButton* button : box.findChildren<QAbstractButton*>())
        markFocus(button);
    return box.exec();
}

MessageAnswer QtPrompts::messageBox(const QString& text, MessageStyle style, const QString& title) {
    QMessageBox box(m_parent);
    box.setWindowTitle(titleOrApplication(title));
    setBoxText(box, text);
    const int pressed = showBox(box, style);
    if (asksYesNo(style))
        return pressed == QMessageBox::Yes ? MessageAnswer::Yes : MessageAnswer::No;
    return MessageAnswer::Ok;
}

bool QtPrompts::messageBoxWithCheck(const QString& text, MessageStyle style, const QString& title,
                                    const QString& checkText) {
    QMessageBox box(m_parent);
    box.setWindowTitle(titleOrApplication(title));
    setBoxText(box, text);
    auto* check = new QCheckBox(checkText, &box);
    box.setCheckBox(check);
    showBox(box, style);
    return check->isChecked();
}

void QtPrompts::messageBoxWithDetails(const QString& text, const QString& details, const QString& title) {
    QMessageBox box(m_parent);
    box.setWindowTitle(titleOrApplication(title));
    setBoxText(box, text);
    box.setDetailedText(details);
    // Room for a full path on a line, and for a few failures at a time.
    // The box leaves its details out of the tab order; a keyboard user reads them there, a screen reader by name.
    if (auto* shown = box.findChild<QTextEdit*>()) {
        shown->setMinimumSize(560, 220);
        shown->setObjectName(QStringLiteral("details"));
        shown->setAccessibleName(QStringLiteral("Details"));
        readableByKeyboard(shown);
    }
    // Beside "Show Details...", two buttons that keep the box open.
    auto* copy = new QPushButton(QStringLiteral("Copy Details"), &box);
    copy->setObjectName(QStringLiteral("copyDetails"));
    copy->setAutoDefault(false);
    auto* save = new QPushButton(QStringLiteral("Save Details..."), &box);
    save->setObjectName(QStringLiteral("saveDetails"));
    save->setAutoDefault(false);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(copy);
    row->addWidget(save);
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addLayout(row, grid->rowCount(), 0, 1, grid->columnCount());
    QObject::connect(copy, &QPushButton::clicked, &box, [details] { QGuiApplication::clipboard()->setText(details); });
    QObject::connect(save, &QPushButton::clicked, &box, [this, &box, details] {
        const QString path =
            QFileDialog::getSaveFileName(&box, QStringLiteral("Save Details"), QStringLiteral("orvalune-details.txt"),
                                         QStringLiteral("Text Files (*.txt)"));
        if (path.isEmpty())
            return;
        QSaveFile file(path);
        QByteArray bytes = details.toUtf8();
        bytes.append('\n');
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
            messageBox(QStringLiteral("Could not save the details as \"%1\": %2.").arg(path, file.errorString()),
                       MessageStyle::Warning);
    });
    showBox(box, MessageStyle::Plain);
}

QString QtPrompts::inputBox(const QString& prompt, const QString& title, const QString& preset) {
    return editText(prompt, title, preset).value_or(QString());
}

std::optional<QString> QtPrompts::editText(const QString& prompt, const QString& title, const QString& text) {
    bool confirmed = false;
    const QString answer = QInputDialog::getText(m_parent, titleOrApplication(title), withLineFeeds(prompt),
                                                 QLineEdit::Normal, text, &confirmed);
    return confirmed ? std::optional(answer) : std::nullopt;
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

    // Qt's dialogs spell paths with "/"; the window shows them as the system spells them.
    QStringList files = dialog.selectedFiles();
    for (QString& file : files)
        file = QDir::toNativeSeparators(file);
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
    return QDir::toNativeSeparators(
        QFileDialog::getExistingDirectory(m_parent, prompt, initialFolder, QFileDialog::ShowDirsOnly));
}

bool QtPrompts::openUrl(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}
