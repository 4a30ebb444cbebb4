// Firmware panic of a scanner program.
//
// scl_panic() records a firmware panic of the named process and returns; the
// caller decides how to end. Both backends first write the line
// "scl_panic: <process>: <message>" to standard error, so a panic is always
// visible. The device backend then passes the panic request to the
// system-control driver (hvo_sysctl.h); the recording backend (layer
// "ctlpanic") records the call instead. Never blocks.
#pragma once

void scl_panic(const char* process, const char* message);
