#include "settings.h"

#include "failure.h"
#include "product.h"

#include <QSettings>

SettingsStore::SettingsStore()
    : m_settings(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                             Product::settingsOrganisation)) {}

SettingsStore::SettingsStore(const QString& iniFile)
    : m_settings(std::make_unique<QSettings>(iniFile, QSettings::IniFormat)) {}

SettingsStore::~SettingsStore() = default;

static QString groupKey(const QString& key) {
    return Product::settingsGroup + QLatin1Char('/') + key;
}

QString SettingsStore::read(const QString& key, const QString& defaultValue) const {
    const QVariant value = m_settings->value(groupKey(key));
    return value.isValid() ? value.toString() : defaultValue;
}

bool SettingsStore::contains(const QString& key) const {
    return m_settings->contains(groupKey(key));
}

void SettingsStore::write(const QString& key, const QString& value) {
    m_settings->setValue(groupKey(key), value);
    m_settings->sync();
    // A format error only says the file was malformed when it was read; the write itself went through.
    if (m_settings->status() == QSettings::AccessError)
        throw Failure(QStringLiteral("Could not save the setting \"%1\" in \"%2\": the settings file cannot be "
                                     "written, so this choice will not be remembered after Orvalune closes.")
                          .arg(key, m_settings->fileName()));
}

QString SettingsStore::fileName() const {
    return m_settings->fileName();
}
