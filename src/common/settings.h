#pragma once

#include <QString>

#include <memory>

class QSettings;

// One setting: its key in the store and what reading it gives while the store does not hold it.
struct Setting {
    QString key;
    QString defaultValue;
};

// Every setting the program keeps. Nowhere else spells a key or a default.
namespace Settings {
inline const Setting outputFolder{QStringLiteral("Output Folder"), {}}; // its reader puts the desktop folder first
inline const Setting lastFolderDot{QStringLiteral("LastFolderDot"), {}};
inline const Setting lastFolder{QStringLiteral("LastFolder"), {}};
inline const Setting extension{QStringLiteral("Extension"), QStringLiteral("htm")};
inline const Setting snapshot{QStringLiteral("Snapshot"), {}};
// Loading the samples takes a missing record for the Boolean False, as text.
inline const QString snapshotWhenLoading = QStringLiteral("False");
inline const Setting codePage{QStringLiteral("Code Page"), QStringLiteral("windows-1252")};
} // namespace Settings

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
    // Throws Failure when the store cannot be written.
    void write(const Setting& setting, const QString& value);

    QString fileName() const;

private:
    std::unique_ptr<QSettings> m_settings;
};
