/*
 * Stands in for the error reporter: each report call is appended to reports in arrival order, and
 * steps gives just their step numbers, in that order, for one comparison.
 */
#pragma once

#include "common/errorreport.h"

#include <QList>

// Collects error reports instead of showing them.
class RecordingReporter : public ErrorReporter {
public:
    struct Report {
        QString description;
        QString location;
        int step;
    };
    QList<Report> reports;
    void report(const QString& description, const QString& location, int step) override {
        reports.append({description, location, step});
    }
    QList<int> steps() const {
        QList<int> numbers;
        for (const Report& r : reports)
            numbers.append(r.step);
        return numbers;
    }
};
