#include "changetagcase.h"

void ChangeTagCase(const QString&, CaseMode, const QString&, ErrorReporter&) {}
