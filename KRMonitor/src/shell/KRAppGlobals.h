// Process-wide switches of the manager that the application delegate sets once
// during start-up (its construct step) and every layer reads afterwards, the
// device layer's threads included. Plain types only: the device layer is Qt-free.
//
// They are written on the main thread before any worker thread starts and only
// read afterwards, so they need no lock.
#pragma once

#include <cstdint>

// Device type used until a scanner tells its own: 14, 16, 22, 23, 30 or 40 (16 otherwise).
extern uint8_t DEFAULT_DEVICE_TYPE;
// 1: the device command log is written and the timing-log writers write.
extern int32_t LOG_MODE;
// 1: the scan and transfer threads append their timing lines.
extern int32_t OCR_COST_TIMES_LOG_MODE;
extern int32_t DELETE_FILE_MODE;
// Consecutive stalled button polls a scanner survives (Info.plist
// "USBErrorTimes", 20 by default); the next one drops it.
extern int32_t USB_ERROR_TIMES;
extern int32_t LOG_IMAGE_MODE;
// 1 when the Info.plist key "LongPaperCrop" is 1.
extern int32_t LONG_PAPER_CROP;
extern uint8_t g_nBestDepthFunction;
// Seconds between the network scanner's broadcast searches (Info.plist
// "WifiConnectTimeInterval"; 180 when it is absent or 0).
extern int32_t g_WifiTimerSendBroadcastTimeInterval;
// This computer's 64-bit host identifier (launch step 3 of the application
// delegate); the network scanner's found records are compared with it.
extern uint64_t g_uiHostID;
// Debug switches of the image pipeline (Info.plist "MiddleImageFileOut",
// "MiddleImageProcessTime"; 0 when absent) and the test-image number (the low
// byte of "TestImage").
extern int32_t MIDDLE_IMAGE_FILE_OUT;
extern int32_t MIDDLE_IMAGE_PROCESS_TIME;
extern uint8_t TEST_IMAGE;
// True unless "version.plist" of the bundle says "InstallType" = "JP".
extern bool g_bIsEnglishLanguageVersion;
