#pragma once

#include "common/failure.h"

#include <QString>

#include <new>

class Prompts;

// The fixed frame every failure is shown in.
QString composeErrorReport(const QString& description, const QString& location, int step);

// Where a report comes from, as the error report names it: "in Orvalune2021/08/31.Module.Procedure " (the trailing
// space before "at line"); with an empty procedure, the module's prefix "in Orvalune2021/08/31.Module.".
QString reportLocation(const QString& module, const QString& procedure = QString());

inline const QString errorReportTitle = QStringLiteral("Application Error");

class ErrorReporter {
public:
    virtual ~ErrorReporter() = default;
    virtual void report(const QString& description, const QString& location, int step) = 0;
};

// Shows each report as a warning box with OK only.
class PromptErrorReporter : public ErrorReporter {
public:
    explicit PromptErrorReporter(Prompts& prompts) : m_prompts(prompts) {}
    void report(const QString& description, const QString& location, int step) override;

private:
    Prompts& m_prompts;
};

// A reporting procedure: every step is numbered, and a failed step is reported and execution goes on
// with what follows it, so a procedure body reads as its step table.
class Procedure {
public:
    Procedure(ErrorReporter& reporter, QString location) : m_reporter(reporter), m_location(std::move(location)) {}

    // A simple statement. Returns whether it ran without failure.
    template <class Body> bool step(int number, Body&& body) {
        return guarded(number, [&] { body(); });
    }

    // A test or a loop head. A test that cannot be answered is reported and taken as not holding: a check that
    // failed must not let through what it guards.
    template <class Condition> bool test(int number, Condition&& condition) {
        bool result = false;
        guarded(number, [&] { result = condition(); });
        return result;
    }

    // A loop advance: a failure leaves the loop.
    template <class Advance> bool advance(int number, Advance&& next) {
        bool result = false;
        guarded(number, [&] { result = next(); });
        return result;
    }

    void report(int number, const QString& description) { m_reporter.report(description, m_location, number); }
    const QString& location() const { return m_location; }
    ErrorReporter& reporter() const { return m_reporter; }

private:
    template <class Body> bool guarded(int number, Body&& body) {
        try {
            body();
            return true;
        } catch (const Failure& failure) {
            report(number, failure.description());
        } catch (const std::bad_alloc&) {
            report(number, QStringLiteral("Out of memory."));
        } catch (const std::exception& other) {
            report(number, QString::fromUtf8(other.what()));
        }
        return false;
    }

    ErrorReporter& m_reporter;
    QString m_location;
};
