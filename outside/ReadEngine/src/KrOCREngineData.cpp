// Language data of the engine libraries (see KrOCREngineData.h).
#include "KrOCREngineData.h"

#include <sys/stat.h>
#include <unistd.h>


#include "KrOCREngineCodes.h"
#include "KrSvcOCREngineABI.h"

namespace kr::ocrengine {
namespace {

// Answers language questions from one fixed table and the file system, caching nothing. packFor
// and installedMask both ask packInstalled, so a pack counts only if its file is readable at that
// moment. Language numbers are unique in the table, so its order changes no answer.
struct LanguagePack {
  int32_t language;
  const char* pack;
};

// The system's OCR language numbers (as the manager maps its interface
// languages onto them) and the Tesseract pack of each.
constexpr LanguagePack kPacks[] = {
    {1, "jpn"},  {2, "chi_sim"}, {3, "chi_tra"}, {4, "kor"},  {10, "eng"}, {11, "deu"}, {12, "fra"}, {13, "ita"},
    {14, "spa"}, {15, "por"},    {16, "rus"},    {18, "nld"}, {19, "dan"}, {20, "fin"}, {21, "swe"},
};

}  // namespace

bool packInstalled(const std::string& folder, const std::string& pack) {
  const std::string path = folder + "/" + pack + ".traineddata";
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), R_OK) == 0;
}

std::string tablePack(int32_t language) {
  for (const LanguagePack& p : kPacks)
    if (p.language == language) return p.pack;
  return "eng";
}

std::optional<std::string> packFor(int32_t language, const std::string& folder) {
  const std::string own = tablePack(language);
  if (packInstalled(folder, own)) return own;
  // Languages 1 to 4 get no substitute: with only eng installed, 11 gives "eng" while 4 gives
  // none.
  if (!KrSvcOCRIsAnalysisLanguage(language) && packInstalled(folder, "eng")) return std::string("eng");
  return std::nullopt;
}

int32_t installedMask(const std::string& folder) {
  int32_t mask = 0;
  for (const LanguagePack& p : kPacks) {
    if (!packInstalled(folder, p.pack)) continue;
    // Language 1 is in the analysis family too, so it is tested first to get its own bit. With
    // jpn, kor and deu installed the mask is 0x1 | 0x4 | 0x2 = 0x7.
    if (p.language == 1)
      mask |= kKrEngineMaskJapanese;
    else if (KrSvcOCRIsAnalysisLanguage(p.language))
      mask |= kKrEngineMaskOtherAnalysis;
    else
      mask |= kKrEngineMaskEnglish;
  }
  return mask;
}

bool writtenWithoutSpaces(const std::string& pack) { return pack == "jpn" || pack == "chi_sim" || pack == "chi_tra"; }

}  // namespace kr::ocrengine
