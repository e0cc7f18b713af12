/*
 * Turns errno values into Failure descriptions: strerror's text, decoded from the local 8-bit
 * encoding, after what failed.
 */
#include "common/failure.h"

#include <cstring>

QString Failure::systemText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

Failure Failure::fromErrno(int error, const QString& whatFailed) {
    return Failure(whatFailed + QStringLiteral(": ") + systemText(error) + QLatin1Char('.'));
}
