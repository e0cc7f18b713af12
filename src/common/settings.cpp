/*
 * Keeps string settings in a QSettings store under one group, prefixing each key through groupKey,
 * and writes each value through to disk at once. A write that cannot reach the file throws
 * SettingsNotSaved, whose message names the lost settings in a readable list built by listed.
 */
#include "common/settings.h"

#include "common/failure.h"
#include "common/product.h"

#include <QSettings>

static QString listed(QStringList words) {
    words.removeDuplicates();
    // One word stands alone and an empty list gives an empty text; three words give "a, b and c".
    if (words.size() < 2)
        return words.value(0);
    const QString last = words.takeLast();
    return words.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

// The base is built before m_meanings, so listed still sees the list before it is moved.
SettingsNotSaved::SettingsNotSaved(QStringList meanings, const QString& fileName)
    : Failure(QStringLiteral("The settings file \"%1\" cannot be written, so Orvalune will not remember %2 after it "
                             "closes.")
                  .arg(fileName, listed(meanings))),
      m_meanings(std::move(meanings)) {}

SettingsStore::SettingsStore()
    : m_settings(
          std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, Product::settingsOrganisation)) {}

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
    // An INI value with unquoted commas comes back as a list.
    if (setting.commaList && value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QStringLiteral(", "));
    // A stored empty value is valid, so it is returned rather than whenAbsent.
    return value.isValid() ? value.toString() : whenAbsent;
}

bool SettingsStore::contains(const Setting& setting) const {
    return m_settings->contains(groupKey(setting.key));
}

void SettingsStore::write(const Setting& setting, const QString& value) {
    m_settings->setValue(groupKey(setting.key), value);
    // sync runs before status is read, so an unwritable file is noticed at this write rather than
    // later.
    m_settings->sync();
    // A format error only says the file was malformed when it was read; the write itself went through.
    if (m_settings->status() == QSettings::AccessError)
        throw SettingsNotSaved({setting.meaning}, m_settings->fileName());
}

QString SettingsStore::fileName() const {
    return m_settings->fileName();
}
