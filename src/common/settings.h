#pragma once

#include "common/failure.h"
#include "common/platform.h"

#include <QString>
#include <QStringList>

#include <memory>

class QSettings;

// One setting: its key in the store, what reading it gives while the store does not hold it, and what it keeps in
// the words a message uses.
struct Setting {
    QString key;
    QString defaultValue;
    QString meaning;
    // A comma-separated list, which a store written by hand may hold as a list of values.
    bool commaList = false;
};

// Every setting the program keeps. Nowhere else spells a key or a default.
namespace Settings {
// The output folder's reader puts the desktop folder first.
inline const Setting outputFolder{QStringLiteral("Output Folder"), {}, QStringLiteral("the output folder")};
inline const Setting lastFolderDot{
    QStringLiteral("LastFolderDot"), {}, QStringLiteral("the folder last chosen for results")};
inline const Setting lastFolder{
    QStringLiteral("LastFolder"), {}, QStringLiteral("the folder last chosen for adding files")};
inline const Setting extension{QStringLiteral("Extension"), QStringLiteral("htm"),
                               QStringLiteral("the file extension")};
inline const Setting snapshot{QStringLiteral("Snapshot"), {}, QStringLiteral("the list of sample files")};
// Loading the samples takes a missing record for the Boolean False, as text.
inline const QString snapshotWhenLoading = QStringLiteral("False");
inline const Setting codePage{QStringLiteral("Code Page"), Platform::defaultCodePage(),
                              QStringLiteral("the code page")};
// Comma-separated tag and attribute names that "names only" leaves as they are.
inline const Setting namesToKeep{QStringLiteral("Names To Keep"), {}, QStringLiteral("the names to keep"), true};
// "True" when "names only" changes only the names HTML, SVG and MathML define.
inline const Setting onlyHtmlNames{QStringLiteral("Only HTML Names"), QStringLiteral("False"),
                                   QStringLiteral("the choice of only names HTML defines")};
} // namespace Settings

// The settings file cannot be written: what `meanings` name will be lost when the program closes.
class SettingsNotSaved : public Failure {
public:
    SettingsNotSaved(QStringList meanings, const QString& fileName);
    const QStringList& meanings() const { return m_meanings; }

private:
    QStringList m_meanings;
};

// The per-user settings store: string values under one organisation and one group, written through at
// once so that nothing waits for the program's end.
class SettingsStore {
public:
    // The user's own store.
    SettingsStore();
    // A store in the given INI file (tests, portable use).
    explicit SettingsStore(const QString& iniFile);
    ~SettingsStore();

    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    // An absent setting gives its default, or `whenAbsent`; an empty stored value is a value.
    QString read(const Setting& setting) const;
    QString read(const Setting& setting, const QString& whenAbsent) const;
    bool contains(const Setting& setting) const;
    // Throws SettingsNotSaved when the store cannot be written.
    void write(const Setting& setting, const QString& value);

    QString fileName() const;

private:
    std::unique_ptr<QSettings> m_settings;
};
