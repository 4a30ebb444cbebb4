// The trace-log record of files handed to the partner plug-in.
#pragma once

#include <QVariantList>

// Writes one trace line per KRPartnerFileInfo record of `files` with the
// plug-in's answer, so that what the plug-in was given can be checked from
// outside the program. Every place that calls SendFileToMavlorin calls this.
void tracePlugInSend(const QVariantList& files, int result);
