// Build-time tool: writes the shipped gamma tables (KrImgGammaFormat.h) into
// the folder given as its only argument.
#include <cstdio>
#include <string>

#include "KrImgGammaFormat.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  for (const auto& t : kr::img::gmm::kShipped) {
    uint8_t file[kr::img::gmm::kFileSize];
    kr::img::gmm::encode(t.kind, t.curve, file);
    const std::string path = std::string(argv[1]) + "/" + t.name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(file, 1, sizeof file, f) != sizeof file || std::fclose(f) != 0) {
      std::fprintf(stderr, "%s: cannot write %s\n", argv[0], path.c_str());
      return 1;
    }
  }
  return 0;
}
