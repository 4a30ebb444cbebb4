// The manager's localized texts.
//
// Tables are XML property lists (key to text) in the main bundle's
// Contents/Resources/<language>.lproj/<table>.strings; the manager's own
// texts are in the table "Localizable" (KRMonitor/resources/en.lproj/
// Localizable.strings in the source tree, staged into the bundle by the
// build). Languages are tried as the bundle layer orders them, English last.
// A key no table holds comes back as the key itself, as a missing text shows
// on the Mac. Safe from any thread.
#pragma once

#include <QString>

#include <optional>

QString KRLocalizedString(const QString& key, const QString& table = QStringLiteral("Localizable"));

// The text, or std::nullopt when no table holds the key (for callers that
// must tell "no text" from a text, such as the help link).
std::optional<QString> KRLocalizedStringIfPresent(const QString& key,
                                                  const QString& table = QStringLiteral("Localizable"));
