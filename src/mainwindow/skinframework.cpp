#include "mainwindow/skinframework.h"

#include "common/failure.h"
#include "common/fileattributes.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QStringDecoder>
#include <QWidget>

// Qt says that a style sheet cannot be parsed only as a warning while it styles a widget, and then styles nothing
// with it. Trying it on a widget of its own first lets the window take the skin whole or not at all.
static bool parses(const QString& styleSheet) {
    static thread_local bool failed = false;
    failed = false;
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtWarningMsg && text.contains(QLatin1String("Could not parse")))
                failed = true;
        });
    {
        QWidget trial;
        trial.setStyleSheet(styleSheet);
        trial.ensurePolished();
    }
    qInstallMessageHandler(previous);
    return !failed;
}

void SkinFramework::loadSkin(const QString& path, const QString&) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        throw Failure(QStringLiteral("Could not read the skin file \"%1\": %2.").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw Failure(QStringLiteral("Could not read the skin file \"%1\": %2.").arg(path, file.errorString()));
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString styleSheet = utf8.decode(bytes);
    if (utf8.hasError() || !parses(styleSheet))
        throw Failure(
            QStringLiteral("The skin file \"%1\" is not a style sheet; the window keeps its plain look.").arg(path));
    m_styleSheet = styleSheet;
}

void SkinFramework::applyWindow(QWidget* window) {
    if (!m_hoverEffects) {
        for (QPushButton* button : window->findChildren<QPushButton*>())
            button->setAttribute(Qt::WA_Hover, false);
    }
    if (!m_followSystemColours)
        window->setPalette(QApplication::palette());
    if (m_options & skinDialogs)
        qApp->setStyleSheet(m_styleSheet);
    else
        window->setStyleSheet(m_styleSheet);
}

void ApplySkin(QWidget* window, SkinFramework& skin, const QString& programFolder) {
    const QString skinFile = programFolder + QStringLiteral("/x/o.cjs");
    const std::optional<int> attributes = FileAttributes(skinFile);
    constexpr int notOrdinary = Attribute::directory | Attribute::hidden | Attribute::system;
    if (!attributes || (*attributes & notOrdinary))
        return;

    // Read and checked before anything changes: a skin that fails leaves the window as it was.
    // The window's face is the skin's to set, with the colours of the text drawn on it.
    skin.loadSkin(skinFile, QString());

    skin.setOptions(skin.options() | SkinFramework::skinDialogs);
    skin.setHoverEffects(true);
    skin.setFollowSystemColours(true);
    skin.applyWindow(window);
}
