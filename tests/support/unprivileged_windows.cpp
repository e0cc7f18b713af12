#include "unprivileged.h"

#include <QTest>

// Windows has no user whom every permission check lets through, so no case needs a second, unprivileged run.
bool runningAsRoot() {
    return false;
}

void runUnprivileged(const char* testFunction, const char* dataTag) {
    QFAIL(qPrintable(QStringLiteral("%1 (%2) asked for a run as another user, which Windows tests never need")
                         .arg(QLatin1String(testFunction), QLatin1String(dataTag ? dataTag : ""))));
}
