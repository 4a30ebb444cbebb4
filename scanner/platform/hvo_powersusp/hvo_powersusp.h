// Power-control (suspend) driver of the scanner.
//
// lki_pwctl_suspend_open() opens the driver and hands over a descriptor the
// caller keeps for the life of the process; stop and start ask the driver to
// leave or enter suspend and return when it has. The device backend uses the
// node "/dev/hvo_pwctl" below the root prefix; the recording backend (layer
// "hvo_powersusp", see scn_layer.h) records each call and suspends nothing.
// Failures return -1 with errno set.
#pragma once

// Fixed path of the driver's device node.
constexpr const char* LKI_PWCTL_DEVICE = "/dev/hvo_pwctl";

// A descriptor, or -1.
int lki_pwctl_suspend_open();
// 0 when the scanner has left suspend.
int lki_pwctl_suspend_stop(int fd);
// 0 when the scanner has entered suspend.
int lki_pwctl_suspend_start(int fd);
