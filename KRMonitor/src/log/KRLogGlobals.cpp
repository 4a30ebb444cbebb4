#include "KRLogGlobals.h"

int LANG_ID = 11;
