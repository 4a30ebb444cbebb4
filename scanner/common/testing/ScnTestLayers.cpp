/*
 * Gives a test its side of the layers' files: it appends scripted answers and reads the logs back
 * as lines, filtered calls or parsed events. The folder made in the constructor is the only state,
 * and calls() and events() both build on layerLog().
 */
#include "ScnTestLayers.h"

#include <fstream>
#include <sstream>

#include "KrTestSandbox.h"

namespace scn::test {

// A final line end adds no empty entry: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string l;
  while (std::getline(in, l)) out.push_back(l);
  return out;
}

ScnTestLayers::ScnTestLayers() : layerDir_(kr::test::freshDir("layers")) {}

std::map<std::string, std::optional<std::string>> ScnTestLayers::layerEnv() const {
  return {{"KR_SCANNER_LAYER_RECORD", layerDir_.string()}, {"TZ", std::string("UTC")}};
}

void ScnTestLayers::script(const std::string& layer, const std::string& lines) const {
  std::ofstream(layerDir_ / (layer + ".answers"), std::ios::app) << lines;
}

std::vector<std::string> ScnTestLayers::layerLog(const std::string& layer) const {
  return splitLines(kr::test::readFile(layerDir_ / (layer + ".log")));
}

std::vector<std::string> ScnTestLayers::calls(const std::string& layer, const std::string& function) const {
  std::vector<std::string> out;
  // The blank is part of the comparison, so "open" matches "open 0" but not "openAll 0".
  for (const std::string& l : layerLog(layer))
    if (function.empty() || l.compare(0, function.size() + 1, function + " ") == 0) out.push_back(l);
  return out;
}

void ScnTestLayers::clearLayerLog(const std::string& layer) const {
  std::ofstream(layerDir_ / (layer + ".log"), std::ios::trunc);
}

std::vector<ctllog_event> ScnTestLayers::events() const {
  std::vector<ctllog_event> out;
  for (const std::string& l : layerLog("ctllog")) {
    ctllog_event e;
    // A line that ctllog_parse_line() refuses is left out.
    if (ctllog_parse_line(l, &e)) out.push_back(e);
  }
  return out;
}

}  // namespace scn::test
