// The scan type marker OCR is told, from the creator text of a page's PDF.
#include <gtest/gtest.h>

#include "OCRProcessClient.h"

TEST(OCRClientCreator, TheTextFromTheLastHashNamesTheModel) {
  struct Case {
    const char* creator;
    int32_t scanType;
  };
  const Case cases[] = {
      {"Korrivan Manager #Norla", 1},
      {"#Norlai", 1},
      {"#DweftMi", 0},
      {"#DweftM", 0},
      {"x #TavoM", 1},
      {"#VundM", 0},
      {"#RellM", 0},
      {"#HodanrevixM", 0},
      {"#Hodanrevix2M", 0},
      {"#Hodanrevix3M", 0},
      {"Scan #Kiber", 1},
      {"#Lenk", 1},
      {"#Yumbo", 0},
      // The manager's own model writes "#YumboMV", which no entry matches: the same scan type as "#Yumbo".
      {"Korrivan Manager Mavlorin Edition #YumboMV", 0},
      {"#YumboMV (W)", 0},
      // Only the text from the last "#" counts, and it must match exactly.
      {"#Kiber #Yumbo", 0},
      {"#Yumbo #Lenk", 1},
      {"#lenk", 0},
      {"#Lenk ", 0},
      {"#TavoMi", 0},
      {"TavoM", 0},
      {"", 0},
      {"#", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OCRProcessClient::getScanTypeWithCreatorInfo(QString::fromUtf8(c.creator)), c.scanType) << c.creator;
  }
}
