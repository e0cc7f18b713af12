#include "common/windowspaths.h"

namespace {

bool isSeparator(QChar c) {
    return c == u'\\' || c == u'/';
}

bool isDevice(QStringView base) {
    static const QStringView plain[] = {u"CON", u"PRN", u"AUX", u"NUL", u"CONIN$", u"CONOUT$"};
    for (const QStringView device : plain) {
        // The comparison ignores case, so "con" and "Nul" count as devices.
        if (base.compare(device, Qt::CaseInsensitive) == 0)
            return true;
    }
    // COM1 to COM9 and LPT1 to LPT9, also with the superscript digits the system counts among them.
    if (base.size() != 4 || !(base.left(3).compare(u"COM", Qt::CaseInsensitive) == 0 ||
                              base.left(3).compare(u"LPT", Qt::CaseInsensitive) == 0))
        return false;
    // The size check above guarantees four characters, so index 3 exists.
    const QChar digit = base[3];
    return (digit >= u'1' && digit <= u'9') || digit == u'\u00b9' || digit == u'\u00b2' || digit == u'\u00b3';
}

bool hasExtendedPrefix(QStringView path) {
    return path.size() >= 4 && isSeparator(path[0]) && isSeparator(path[1]) && (path[2] == u'?' || path[2] == u'.') &&
           isSeparator(path[3]);
}

} // namespace

QString WindowsPaths::nameProblem(QStringView name) {
    // Empty components from doubled separators, and the dot entries, raise nothing.
    if (name.isEmpty() || name == u"." || name == u"..")
        return {};
    const QString quoted = QLatin1Char('"') + name.toString() + QLatin1Char('"');
    if (name.contains(u':'))
        return QStringLiteral("the name %1 holds a colon, which Windows reads as naming a stream of \"%2\"")
            .arg(quoted, name.left(name.indexOf(u':')).toString());
    if (name.endsWith(u'.'))
        return QStringLiteral("the name %1 ends in a dot, which Windows drops").arg(quoted);
    if (name.endsWith(u' '))
        return QStringLiteral("the name %1 ends in a space, which Windows drops").arg(quoted);
    // The device answers to its name whatever follows the first dot, and spaces before the dot are dropped.
    QStringView base = name.left(name.indexOf(u'.'));
    // For "nul .txt" the base is "nul ", trimmed to "nul", which is a device.
    while (base.endsWith(u' '))
        base.chop(1);
    if (isDevice(base))
        return QStringLiteral("the name %1 belongs to the device %2 on Windows").arg(quoted, base.toString().toUpper());
    return {};
}

QString WindowsPaths::pathProblem(QStringView path) {
    if (hasExtendedPrefix(path))
        return {};
    qsizetype at = 0;
    if (path.size() >= 2 && path[1] == u':' && path[0].isLetter() && path[0].unicode() < 0x80) {
        at = 2;
    } else if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) {
        // A server and its share, skipped as one.
        at = 2;
        // For \\server\share\a, part 0 stops after "server" and steps over its separator; part 1
        // stops on the separator before "a", which the loop below reads as an empty component.
        for (int part = 0; part < 2 && at < path.size(); ++part) {
            while (at < path.size() && !isSeparator(path[at]))
                ++at;
            if (part == 0)
                ++at;
        }
    }
    while (at < path.size()) {
        qsizetype end = at;
        while (end < path.size() && !isSeparator(path[end]))
            ++end;
        if (const QString problem = nameProblem(path.mid(at, end - at)); !problem.isEmpty())
            return problem;
        at = end + 1;
    }
    return {};
}

QString WindowsPaths::extendedLengthPath(const QString& absolutePath) {
    QString path = absolutePath;
    path.replace(u'/', u'\\');
    if (hasExtendedPrefix(path))
        return path;
    if (path.startsWith(QLatin1String("\\\\")))
        return QStringLiteral("\\\\?\\UNC\\") + path.mid(2);
    // "C:/x" becomes \\?\C:\x; a relative path or a bare "C:" stays as given.
    if (path.size() >= 3 && path[1] == u':' && path[2] == u'\\' && path[0].isLetter())
        return QStringLiteral("\\\\?\\") + path;
    return path;
}
