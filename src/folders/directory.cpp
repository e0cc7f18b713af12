/*
 * Builds a failure message from the system's reason and keeps the error code, so that failures can
 * be sorted into the kinds the walk treats apart.
 */
#include "folders/directory.h"

FileSystemFailure::FileSystemFailure(std::error_code error, const QString& whatFailed)
    : Failure(whatFailed + QStringLiteral(": ") + QString::fromLocal8Bit(error.message()) + QLatin1Char('.')),
      m_error(error) {}

bool FileSystemFailure::isPermissionDenied() const {
    return m_error == std::errc::permission_denied || m_error == std::errc::operation_not_permitted;
}

bool FileSystemFailure::isPathNotFound() const {
    // A file standing where a folder was expected on the way also counts as not found.
    return m_error == std::errc::no_such_file_or_directory || m_error == std::errc::not_a_directory;
}

bool FileSystemFailure::isLinkOnTheWay() const {
    return m_error == std::errc::too_many_symbolic_link_levels;
}
