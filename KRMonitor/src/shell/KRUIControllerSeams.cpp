// The calls of the dispatcher and the delegate that later parts of the manager
// build: each does nothing and answers 0 until then.
#include "KRUIController.h"
