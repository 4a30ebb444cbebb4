// The recording backend of the scanner layers, as a test that runs a scanner
// program sees it: one fresh folder below the test's sandbox root, named to
// the program by KR_SCANNER_LAYER_RECORD (see scn_layer.h), where each layer
// appends "<layer>.log" and reads its scripted answers from "<layer>.answers".
//
// A runner of a program derives from ScnTestLayers and starts the program
// with layerEnv(); the test then scripts answers before or during the run and
// reads the logs back afterwards. Logs are read afresh at each call.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ctllog.h"

namespace scn::test {

inline bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The lines of `text`, without their line ends.
std::vector<std::string> splitLines(const std::string& text);

class ScnTestLayers {
 public:
  ScnTestLayers();
  ScnTestLayers(const ScnTestLayers&) = delete;
  ScnTestLayers& operator=(const ScnTestLayers&) = delete;

  const std::filesystem::path& layerDir() const { return layerDir_; }
  // What a run of the program needs in its environment: the recording folder
  // (KR_SCANNER_LAYER_RECORD) and UTC time stamps (TZ).
  std::map<std::string, std::optional<std::string>> layerEnv() const;

  // Appends scripted answers ("<function> <result> [...]" lines) for `layer`.
  void script(const std::string& layer, const std::string& lines) const;
  // The lines of `layer`'s log (none when it wrote nothing).
  std::vector<std::string> layerLog(const std::string& layer) const;
  // The lines of `layer`'s log that record calls of `function` (every line
  // when `function` is empty).
  std::vector<std::string> calls(const std::string& layer, const std::string& function = "") const;
  // Empties `layer`'s log.
  void clearLayerLog(const std::string& layer) const;
  // The events of the event-log layer, in order.
  std::vector<ctllog_event> events() const;

 private:
  std::filesystem::path layerDir_;
};

}  // namespace scn::test
