// The trace-log records of what the manager hands to the partner plug-in:
// the delivered files and the device information.
#pragma once

#include <QVariantList>
#include <QVariantMap>

// Writes one trace line per KRPartnerFileInfo record of `files` with the
// plug-in's answer, so that what the plug-in was given can be checked from
// outside the program. Every place that calls SendFileToMavlorin calls this.
void tracePlugInSend(const QVariantList& files, int result);

// Writes one trace line for a KRPartnerDeviceInfo dictionary handed to the
// plug-in's updateDeviceInfo:
//   Device info to plug-in connected=<0|1>: <key>=<value>; <key>=<value>...
// Keys in the dictionary's own (code-unit) order; a nested dictionary is
// flattened into "<key>.<inner key>=<value>" entries at its place, a list
// written as "[<n> items]", a boolean as 1 or 0. A password value (the key
// "Scanner Password", or any key naming a password other than a
// "...Exist" flag) is written as "<redacted>" unless it is empty. Line
// breaks inside values become spaces; a text longer than the trace line
// takes is cut and ends in "...". Every place that calls updateDeviceInfo
// calls this.
void traceDeviceInfoSend(const QVariantMap& deviceInfo, bool connected);
