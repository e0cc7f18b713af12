#pragma once

#include <QString>

// The one place that spells the product's own constants.
namespace Product {
inline const QString name = QStringLiteral("Orvalune");
inline const QString version = QStringLiteral("1.0.0");
inline const QString homePage = QStringLiteral("https://orvalune.quenbrook.example/");
inline const QString supportEmail = QStringLiteral("support@quenbrook.example");
inline const QString settingsOrganisation = QStringLiteral("Quenbrook");
inline const QString settingsGroup = QStringLiteral("Orvalune");
} // namespace Product
