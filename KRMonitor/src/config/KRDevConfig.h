// The configuration store as the device layer reads it, declared without Qt:
// integer settings by kind and the interface language. Defined in the
// configuration store (library kr_config), which the manager links; device
// code includes this header through the kr_dev_config target. Callable from
// any thread: the store's own settings lock guards the read against an open
// or a close on the main thread.
#pragma once

// Reads the integer of configuration kind `kind` (KRConfigKinds.h) from the
// current settings set into `*value` (0 when the kind has no value or no set
// is open): 0, or 0xC0000001 for a null `value`.
int KRDevConfigGetInt(unsigned long kind, long* value);

// The interface language (`LANG_ID`: 0 English, 11 Japanese, ...).
int KRDevConfigGetLanguage();
