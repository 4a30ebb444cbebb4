// The first-run default profiles: one profile for each of the maker's and
// partners' applications that is installed, made during the recovery reset.
//
// Which applications are candidates, where they are installed and their
// bundle identifiers are settings of this port (the table in the .cpp file);
// finding them and reading their labels goes through KRConfigLists.
#pragma once

namespace kr::config {

// Adds the default profiles to the current set after its existing ones.
// Nothing happens when the folder holding the manager's bundle cannot be
// found. The caller holds the settings lock.
void createDefaultProfiles();

}  // namespace kr::config
