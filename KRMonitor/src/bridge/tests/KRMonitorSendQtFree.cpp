// Built without Qt's include paths: the device layer's view of the senders must stay Qt-free.
#include "KRMonitorSend.h"

#ifdef QT_VERSION
#error "KRMonitorSend.h must not pull in Qt"
#endif

int krMonitorSendQtFreeCheck(uint32_t code) { return code ? 0 : 1; }
