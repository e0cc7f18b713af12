#pragma once

#include <QHash>
#include <QString>

#include <optional>

class ErrorReporter;

enum class CaseMode { None, Upper, Lower };

// What of a tag changes case: all of it, or only the names of tags and attributes.
enum class TagScope { WholeTag, NamesOnly };

// What one batch run shares between its files: the code page of text that is neither UTF-8 nor UTF-16, and the outputs
// written so far, so that a later file of the same name cannot replace what this run has just written.
class BatchOutputs {
public:
    // Pass ansiCodePage(settings) to honour the "Code Page" setting.
    explicit BatchOutputs(QString ansiCodePage = defaultCodePage());

    const QString& ansiCodePage() const { return m_ansiCodePage; }

    // The source whose output went to `outputPath` earlier in this run.
    std::optional<QString> sourceWrittenTo(const QString& outputPath) const;
    void recordWritten(const QString& outputPath, const QString& sourcePath);

    // Both paths name the same file: the file system's comparison, exact here.
    static QString comparable(const QString& path);

private:
    static QString defaultCodePage();

    QString m_ansiCodePage;
    QHash<QString, QString> m_written; // output path -> source path, both comparable()
};

// The output's file name: the source's own, also with several dots, a leading or a trailing dot, or none at all.
QString OutputFileName(const QString& sourcePath);

inline const QString changeTagCaseLocation = QStringLiteral("in Orvalune2021/08/31.ChangeCase.ChangeTagCase ");

// What became of one source file. NotConverted: a failure was reported and nothing was written. NotText: the file is
// not text (a binary file) and was left alone; that is no failure.
enum class ConversionOutcome { Converted, NotConverted, NotText };

// Converts one source file into the output folder; reports its own failures and always returns. Without `batch` text
// that is neither UTF-8 nor UTF-16 is read in the default code page.
ConversionOutcome ChangeTagCase(const QString& sourcePath, CaseMode mode, const QString& outputFolder, ErrorReporter& reporter,
                   BatchOutputs* batch = nullptr, TagScope scope = TagScope::WholeTag);

// Whether ChangeTagCase would give other bytes than the source holds; nothing is written. Throws Failure.
bool ConversionChangesFile(const QString& sourcePath, CaseMode mode, const QString& ansiCodePage,
                           TagScope scope = TagScope::WholeTag);
