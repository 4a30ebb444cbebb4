// krprobe scsi scan: one page from the scanner to files.
#include "KrProbe.h"

int krprobeScsiScan(const krprobe::Args&) { return krprobe::usageError("scsi", "scan is not available yet"); }
