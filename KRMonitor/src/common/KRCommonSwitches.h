// The application bundle's switches that the device layer and the manager
// read, without Qt: the unsharp-mask switch of Contents/Resources/KRImg.plist
// and the "DeviceOccupy" key of Contents/Info.plist.
//
// The bundle is the running program's (kr::bundle::mainBundle()). Each call
// reads its file again (no cache), so a caller that wants one value for a
// whole job reads it once at the job's start. Callable from any thread;
// nothing throws.
//
// A value counts as a number when it is an integer, a boolean (1 or 0), a
// real (rounded half away from zero; one outside the 64-bit range reads as
// the lowest 64-bit value) or data holding a decimal integer as text. DoUSM also
// takes a string holding a decimal integer (sign and surrounding blanks
// allowed); for DeviceOccupy a string never counts.
#pragma once

#include <cstdint>

// "DoUSM" of Contents/Resources/KRImg.plist: the number's low byte; 0 when the
// file or the key is missing or the value is not a number.
uint8_t getDoUSMMode();
// Whether "DeviceOccupy" of Contents/Info.plist is present at all. An
// Info.plist that cannot be read writes the console line "Can not find
// KorrivanManager info.plist" and gives false.
bool getMobileDebugMode();
// Whether "DeviceOccupy" holds a non-zero number (same console line and false
// when Info.plist cannot be read).
bool getMobileOccupyStatus();
