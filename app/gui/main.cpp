#include "fileaccess.h"
#include "form1.h"
#include "qtprompts.h"
#include "settings.h"
#include "standarddescriptors.h"

#include <QApplication>

#include <chrono>
#include <cstdlib>
#include <random>

int main(int argc, char* argv[]) {
    ensureStandardDescriptors();
    removeTemporariesOnInterrupt();
    QApplication app(argc, argv);

    QtPrompts prompts;
    SettingsStore settings;
    std::mt19937 engine(static_cast<unsigned>(std::chrono::system_clock::now().time_since_epoch().count()));
    std::uniform_real_distribution<double> uniform(0.0, 1.0);

    Environment environment;
    environment.prompts = &prompts;
    environment.settings = &settings;
    environment.programFolder = QCoreApplication::applicationDirPath();
    environment.random = [&] { return uniform(engine); };
    // Every setting is saved when it changes and every output is written atomically, so nothing is owed.
    environment.endProgram = [] { std::_Exit(0); };

    Form1 window(environment);
    prompts.setParentWindow(&window);
    window.Form_Load();
    window.show();
    return app.exec();
}
