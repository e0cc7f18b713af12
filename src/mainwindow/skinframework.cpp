#include "mainwindow/skinframework.h"

#include "common/failure.h"
#include "common/fileattributes.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>

void SkinFramework::loadSkin(const QString& path, const QString&) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        throw Failure::fromErrno(errno, QStringLiteral("Could not read the skin file \"%1\"").arg(path));
    m_styleSheet = QString::fromUtf8(file.readAll());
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

static void paintFace(QWidget* widget) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, QApplication::palette().color(QPalette::Button));
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

void ApplySkin(QWidget* window, SkinFramework& skin, const QString& programFolder) {
    const QString skinFile = programFolder + QStringLiteral("/x/o.cjs");
    const std::optional<int> attributes = FileAttributes(skinFile);
    constexpr int notOrdinary = Attribute::directory | Attribute::hidden | Attribute::system;
    if (!attributes || (*attributes & notOrdinary))
        return;

    paintFace(window);
    for (QWidget* child : window->findChildren<QWidget*>()) {
        if (qobject_cast<QRadioButton*>(child) || qobject_cast<QCheckBox*>(child) || qobject_cast<QGroupBox*>(child) ||
            qobject_cast<QLabel*>(child))
            paintFace(child);
    }

    skin.loadSkin(skinFile, QString());
    skin.setOptions(skin.options() | SkinFramework::skinDialogs);
    skin.setHoverEffects(true);
    skin.setFollowSystemColours(true);
    skin.applyWindow(window);
}
