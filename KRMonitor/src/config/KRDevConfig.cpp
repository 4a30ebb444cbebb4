#include "KRDevConfig.h"

#include "KRLogGlobals.h"
#include "NConfigMethods.h"

int KRDevConfigGetInt(unsigned long kind, long* value) {
  if (!value) return static_cast<int>(0xC0000001u);
  *value = 0;
  NConfigMethods::GetConfig(kind, value);
  return 0;
}

int KRDevConfigGetLanguage() { return LANG_ID; }
