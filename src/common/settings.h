#pragma once

#include <QString>

#include <memory>

class QSettings;

// The setting keys and the defaults their readers use. Nowhere else spells them.
namespace SettingKey {
inline const QString outputFolder = QStringLiteral("Output Folder"); // default: DesktopFolderWithSlash()
inline const QString lastFolderDot = QStringLiteral("LastFolderDot");
inline const QString lastFolder = QStringLiteral("LastFolder");
inline const QString extension = QStringLiteral("Extension");
inline const QString snapshot = QStringLiteral("Snapshot");
inline const QString codePage = QStringLiteral("Code Page");
} // namespace SettingKey

namespace SettingDefault {
inline const QString lastFolderDot;
inline const QString lastFolder;
inline const QString extension = QStringLiteral("htm");
inline const QString snapshotAtStartup;
inline const QString snapshotForLoading = QStringLiteral("False"); // the Boolean False as text
inline const QString codePage = QStringLiteral("windows-1252");
} // namespace SettingDefault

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

    // An absent key gives the default; an empty stored value is a value.
    QString read(const QString& key, const QString& defaultValue) const;
    bool contains(const QString& key) const;
    // Throws Failure when the store cannot be written.
    void write(const QString& key, const QString& value);

    QString fileName() const;

private:
    std::unique_ptr<QSettings> m_settings;
};
