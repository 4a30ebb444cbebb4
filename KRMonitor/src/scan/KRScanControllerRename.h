// The rename save panel as the user-interface hub hands it to the scan
// controller's savePanelDidEnd.
#pragma once

#include <QString>
#include <QUrl>

#include <optional>

struct KRSavePanelState {
  QUrl url;                                    // the chosen file (folder and name); empty when none
  std::optional<QString> nameFieldStringValue; // the typed name; none when the panel has no name field
  bool extensionShown = false;                 // the panel shows extensions (the typed name carries one)
};
