// The configuration store as the device layer reads it, declared without Qt:
// integer settings by kind and the interface language. Device code includes
// this header and links the Qt-free library kr_dev_config; the configuration
// store (library kr_config) installs its reader there, so a program that links
// the store reads its settings and one that does not reads every kind as 0.
// Callable from any thread: the store's own settings lock guards the read
// against an open or a close on the main thread.
#pragma once

// Reads the integer of configuration kind `kind` (KRConfigKinds.h) from the
// current settings set into `*value` (0 when the kind has no value, no set is
// open or no store is linked): 0, or 0xC0000001 for a null `value`.
int KRDevConfigGetInt(unsigned long kind, long* value);

// The interface language (`LANG_ID`: 0 English, 11 Japanese, ...).
int KRDevConfigGetLanguage();

// ----- the store's side --------------------------------------------------------------
// The reader KRDevConfigGetInt forwards to: it sets `*value` (already 0 on
// entry, never null) to the kind's integer. The configuration store installs
// its own before main() runs; `reader` must outlive every read (null removes it).
using KRDevConfigIntReader = void (*)(unsigned long kind, long* value);
void KRDevConfigSetIntReader(KRDevConfigIntReader reader);
