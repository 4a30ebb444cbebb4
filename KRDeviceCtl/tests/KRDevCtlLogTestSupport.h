// The device command log as the tests read it back.
#pragma once

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "KRDevCtlCommandLog.h"

namespace hodatest {

// The device command log's whole text ("" while there is none).
inline std::string commandLogText() {
  char* path = nullptr;
  KRDevCtlCommandLog::GetLogFilePath(&path);
  std::ifstream in(path ? path : "");
  std::free(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace hodatest
