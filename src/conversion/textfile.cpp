#include "textfile.h"

#include "codepage.h"
#include "fileaccess.h"
#include "utf8.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <system_error>

namespace {

QString couldNotRead(const QString& path) {
    return QStringLiteral("Could not read \"%1\"").arg(path);
}

QString couldNotWrite(const QString& path) {
    return QStringLiteral("Could not write \"%1\"").arg(path);
}

Failure failureOf(const QString& whatFailed, const QString& why) {
    return Failure(whatFailed + QStringLiteral(": ") + why + QLatin1Char('.'));
}

std::filesystem::path nativePath(const QString& path) {
    return std::filesystem::path(path.toStdU16String());
}

// Fills `buffer` as far as the file goes. Throws ReadFailure.
std::size_t readUpTo(QFile& file, std::uint8_t* buffer, std::size_t capacity) {
    std::size_t total = 0;
    while (total < capacity) {
        const qint64 got = file.read(reinterpret_cast<char*>(buffer) + total, qint64(capacity - total));
        if (got < 0)
            throw ReadFailure(failureOf(couldNotRead(file.fileName()), file.errorString()));
        if (got == 0)
            break;
        total += std::size_t(got);
    }
    return total;
}

void openSource(QFile& file, const QString& path) {
    int error = 0;
    switch (openOrdinaryFile(file, path, error)) {
    case OpenOutcome::Opened:
        return;
    case OpenOutcome::Folder:
        throw ReadFailure(Failure::fromErrno(EISDIR, couldNotRead(path)));
    case OpenOutcome::NotOrdinary:
        throw ReadFailure(failureOf(couldNotRead(path), QStringLiteral("it is not an ordinary file")));
    case OpenOutcome::Failed:
        break;
    }
    throw ReadFailure(Failure::fromErrno(error, couldNotRead(path)));
}

TextEncoding encodingOfBom(const QByteArray& start) {
    if (start.startsWith("\xFF\xFE"))
        return TextEncoding::Utf16LE;
    if (start.startsWith("\xFE\xFF"))
        return TextEncoding::Utf16BE;
    return TextEncoding::Utf8;
}

bool hasBom(const QByteArray& start) {
    return start.startsWith("\xFF\xFE") || start.startsWith("\xFE\xFF") || start.startsWith("\xEF\xBB\xBF");
}

} // namespace

TextSource::TextSource(std::unique_ptr<QFile> file, QByteArray start, bool startIsWhole, TextFormat format)
    : m_file(std::move(file)), m_start(std::move(start)), m_startIsWhole(startIsWhole), m_format(std::move(format)) {}

TextSource::TextSource(TextSource&&) noexcept = default;
TextSource::~TextSource() = default;

std::size_t TextSource::sizeHint() const {
    return m_startIsWhole ? std::size_t(m_start.size()) : textPieceSize;
}

std::size_t TextSource::read(std::uint8_t* buffer, std::size_t capacity) {
    if (m_startOffset < m_start.size()) {
        const std::size_t n = std::min(capacity, std::size_t(m_start.size() - m_startOffset));
        std::memcpy(buffer, m_start.constData() + m_startOffset, n);
        m_startOffset += qsizetype(n);
        return n;
    }
    if (m_startIsWhole || !m_file)
        return 0;
    return readUpTo(*m_file, buffer, capacity);
}

void TextSource::rewind() {
    m_startOffset = 0;
    if (m_file && !m_startIsWhole && !m_file->seek(m_start.size()))
        throw ReadFailure(failureOf(couldNotRead(m_file->fileName()), m_file->errorString()));
}

void TextSource::close() {
    m_file.reset();
}

TextSource ReadTextFile(const QString& path, const QString& ansiCodePage) {
    auto file = std::make_unique<QFile>(path);
    openSource(*file, path);

    // Most pages are far smaller than a piece: a buffer of their own size (and one byte more, to see the end)
    // spares allocating and touching a whole piece per file.
    const qint64 size = file->size();
    const qsizetype capacity =
        size >= 0 && size < qint64(textPieceSize) ? qsizetype(size) + 1 : qsizetype(textPieceSize);
    QByteArray start(capacity, Qt::Uninitialized);
    start.truncate(qsizetype(readUpTo(*file, reinterpret_cast<std::uint8_t*>(start.data()), std::size_t(capacity))));
    bool startIsWhole = start.size() < capacity;

    TextFormat format;
    if (hasBom(start)) {
        format.encoding = encodingOfBom(start);
    } else {
        // Without a byte-order mark only the whole file can tell whether it is UTF-8.
        Utf8Validator validator;
        validator.feed({reinterpret_cast<const std::uint8_t*>(start.constData()), std::size_t(start.size())});
        if (!startIsWhole && validator.valid()) {
            std::vector<std::uint8_t> piece(textPieceSize);
            while (validator.valid()) {
                const std::size_t got = readUpTo(*file, piece.data(), piece.size());
                if (got == 0)
                    break;
                validator.feed({piece.data(), got});
            }
            if (!file->seek(start.size()))
                throw ReadFailure(failureOf(couldNotRead(path), file->errorString()));
        }
        if (!validator.finish()) {
            format.encoding = TextEncoding::SingleByte;
            const QString declared =
                declaredCharset(QByteArrayView(start).first(std::min<qsizetype>(start.size(), 1024)));
            format.codePage = !declared.isEmpty() && isSingleByteCodePage(declared) ? declared : ansiCodePage;
        }
    }
    if (startIsWhole)
        file.reset();
    return TextSource(std::move(file), std::move(start), startIsWhole, std::move(format));
}

namespace {

class TemporaryFile : public TextSink {
public:
    TemporaryFile(const QString& folder, const QString& target) : m_target(target) {
        // Hidden, and short so that a target name at the length limit still leaves room.
        for (int attempt = 0; attempt < 16; ++attempt) {
            m_file.setFileName(
                QDir(folder).filePath(QStringLiteral(".orvalune-%1.tmp")
                                          .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'))));
            if (m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
                return;
            if (m_file.exists())
                continue;
            break;
        }
        throw failureOf(couldNotWrite(m_target), m_file.errorString());
    }

    ~TemporaryFile() override {
        if (!m_kept) {
            m_file.close();
            m_file.remove();
        }
    }

    void write(const std::uint8_t* data, std::size_t size) override {
        while (size > 0) {
            const qint64 written = m_file.write(reinterpret_cast<const char*>(data), qint64(size));
            if (written <= 0)
                throw failureOf(couldNotWrite(m_target), m_file.errorString());
            data += written;
            size -= std::size_t(written);
        }
    }

    QFile& file() { return m_file; }
    void keep() { m_kept = true; }

private:
    QString m_target;
    QFile m_file;
    bool m_kept = false;
};

// Keeps an output in memory while it stays small, so that it can be compared with the file it would replace; a
// larger one goes on into a temporary file after all.
class HeldOutput : public TextSink {
public:
    HeldOutput(std::size_t limit, std::function<TextSink&()> spill) : m_limit(limit), m_spill(std::move(spill)) {}

    void write(const std::uint8_t* data, std::size_t size) override {
        if (!m_spilled && m_bytes.size() + size > m_limit) {
            m_spilled = &m_spill();
            m_spilled->write(reinterpret_cast<const std::uint8_t*>(m_bytes.constData()), std::size_t(m_bytes.size()));
            m_bytes.clear();
        }
        if (m_spilled)
            m_spilled->write(data, size);
        else
            m_bytes.append(reinterpret_cast<const char*>(data), qsizetype(size));
    }

    bool spilled() const { return m_spilled != nullptr; }
    const QByteArray& bytes() const { return m_bytes; }

private:
    std::size_t m_limit;
    std::function<TextSink&()> m_spill;
    TextSink* m_spilled = nullptr;
    QByteArray m_bytes;
};

bool fileHolds(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return false;
    QByteArray held(bytes.size() + 1, Qt::Uninitialized);
    try {
        held.truncate(
            qsizetype(readUpTo(file, reinterpret_cast<std::uint8_t*>(held.data()), std::size_t(held.size()))));
    } catch (const ReadFailure&) {
        return false;
    }
    return held == bytes;
}

} // namespace

void WriteTextFile(const QString& path, const std::function<void(TextSink&)>& produce, bool durable) {
    QFileInfo target(path);
    if (target.isSymLink())
        target = QFileInfo(target.symLinkTarget());
    if (target.isDir())
        throw Failure::fromErrno(EISDIR, couldNotWrite(path));
    const bool replacing = target.exists();
    // The rename would replace a read-only file as easily as any other; refuse it as a plain write would.
    if (replacing && !target.isWritable())
        throw Failure::fromErrno(EACCES, couldNotWrite(path));

    std::optional<TemporaryFile> temporary;
    const auto openTemporary = [&]() -> TextSink& {
        temporary.emplace(target.absolutePath(), path);
        if (replacing) {
            std::error_code error;
            const auto permissions =
                std::filesystem::status(nativePath(target.absoluteFilePath()), error).permissions();
            if (!error)
                std::filesystem::permissions(nativePath(temporary->file().fileName()), permissions,
                                             std::filesystem::perm_options::replace, error);
            if (error)
                throw failureOf(couldNotWrite(path), QString::fromStdString(error.message()));
        }
        return *temporary;
    };
    // Runs over their own earlier outputs are common. A small output that already holds exactly the new bytes is
    // left as it is: no write, no rename, and none of the flush that ext4 starts when a rename replaces a file.
    if (replacing && target.isFile() && target.size() <= qint64(textPieceSize)) {
        HeldOutput held(textPieceSize, openTemporary);
        produce(held);
        if (!held.spilled()) {
            if (held.bytes().size() == target.size() && fileHolds(target.absoluteFilePath(), held.bytes()))
                return;
            openTemporary().write(reinterpret_cast<const std::uint8_t*>(held.bytes().constData()),
                                  std::size_t(held.bytes().size()));
        }
    } else {
        produce(openTemporary());
    }
    // The rename alone keeps the target whole when the process is killed; only a power loss could leave the
    // renamed file without its content, so the wait for the disk is paid only where asked for.
    if (durable && !syncToDisk(temporary->file()))
        throw Failure::fromErrno(errno, couldNotWrite(path));
    temporary->file().close();
    if (temporary->file().error() != QFileDevice::NoError)
        throw failureOf(couldNotWrite(path), temporary->file().errorString());
    std::error_code error;
    std::filesystem::rename(nativePath(temporary->file().fileName()), nativePath(target.absoluteFilePath()), error);
    if (error)
        throw failureOf(couldNotWrite(path), QString::fromStdString(error.message()));
    temporary->keep();
}
