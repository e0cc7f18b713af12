#pragma once

#include <QString>

#include <exception>

// A failed operation, carrying the description the user will read in the error report.
class Failure : public std::exception {
public:
    explicit Failure(QString description) : m_description(std::move(description)), m_utf8(m_description.toUtf8()) {}

    // The platform's own text for an errno value ("Permission denied", ...), after what was being done.
    static Failure fromErrno(int error, const QString& whatFailed);
    static QString systemText(int error);
    // The same for a Windows error number (GetLastError); Windows only.
    static Failure fromWindowsError(unsigned long error, const QString& whatFailed);
    static QString windowsSystemText(unsigned long error);

    const QString& description() const noexcept { return m_description; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_description;
    QByteArray m_utf8;
};
