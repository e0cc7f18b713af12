/*
 * Builds the text of an error report and shows it. composeErrorReport joins the description,
 * location and step number into a fixed frame that ends with the support address, and
 * PromptErrorReporter shows that text through Prompts as a warning box under errorReportTitle.
 * reportLocation builds the location part that the frame expects.
 */
#include "common/errorreport.h"

#include "common/product.h"
#include "common/prompts.h"

QString composeErrorReport(const QString& description, const QString& location, int step) {
    // The description and the location are split by CR LF, and the footer by two bare CRs; the
    // step number follows the location directly, so the location has to supply its own separating
    // space.
    return description + QStringLiteral("\r\n") + location + QStringLiteral("at line ") + QString::number(step) +
           QStringLiteral("\r\r") + QStringLiteral("Please email screenshot of this message to ") +
           Product::supportEmail;
}

void PromptErrorReporter::report(const QString& description, const QString& location, int step) {
    m_prompts.messageBox(composeErrorReport(description, location, step), MessageStyle::Warning, errorReportTitle);
}

QString reportLocation(const QString& module, const QString& procedure) {
    const QString prefix = QStringLiteral("in Orvalune2021/08/31.") + module + QLatin1Char('.');
    // With a procedure the trailing space keeps "at line" off its name; without one the prefix
    // ends in "." and "at line" follows it directly.
    return procedure.isEmpty() ? prefix : prefix + procedure + QLatin1Char(' ');
}
