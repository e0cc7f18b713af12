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

QString SettingsStore::read(const Setting& setting) const {
    return read(setting, setting.defaultValue);
}

QString SettingsStore::read(const Setting& setting, const QString& whenAbsent) const {
    const QVariant value = m_settings->value(groupKey(setting.key));
    return value.isValid() ? value.toString() : whenAbsent;
}

bool SettingsStore::contains(const Setting& setting) const {
    return m_settings->contains(groupKey(setting.key));
}

void SettingsStore::write(const Setting& setting, const QString& value) {
    m_settings->setValue(groupKey(setting.key), value);
    m_settings->sync();
    // A format error only says the file was malformed when it was read; the write itself went through.
    if (m_settings->status() == QSettings::AccessError)
        throw Failure(QStringLiteral("Could not save the setting \"%1\" in \"%2\": the settings file cannot be "
                                     "written, so this choice will not be remembered after Orvalune closes.")
                          .arg(setting.key, m_settings->fileName()));
}

QString SettingsStore::fileName() const {
    return m_settings->fileName();
}
