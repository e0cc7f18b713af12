#include "common/paths.h"
#include "common/settings.h"
#include "common/standarddescriptors.h"
#include "files/temporaries.h"
#include "mainwindow/form1.h"
#include "mainwindow/qtprompts.h"

#include <QApplication>
#include <QDir>
#include <QRandomGenerator>

#include <cstdlib>

int main(int argc, char* argv[]) {
    ensureStandardDescriptors();
    removeTemporariesOnInterrupt();
    QApplication app(argc, argv);

    QtPrompts prompts;
    SettingsStore settings;

    Environment environment;
    environment.prompts = &prompts;
    environment.settings = &settings;
    // In the system's spelling, as every path the window shows.
    environment.programFolder = QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
    environment.dataFolder = DataFolder();
    environment.random = [] { return QRandomGenerator::global()->generateDouble(); };
    // Every setting is saved when it changes and every output is written atomically, so nothing is owed.
    environment.endProgram = [] { std::_Exit(0); };

    Form1 window(environment);
    prompts.setParentWindow(&window);
    window.Form_Load();
    window.show();
    return app.exec();
}
