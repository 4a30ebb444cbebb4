// Process-wide interface-language number shared by the manager's code.
//
// `LANG_ID` is the interface language as a classic Mac OS language code
// (0 English, 11 Japanese). It starts at 11 and is set from the localized
// string "AppLanguage" whenever that string is read (the system log reads it
// for its text-order rule). Plain int: writers store the same value.
#pragma once

extern int LANG_ID;
