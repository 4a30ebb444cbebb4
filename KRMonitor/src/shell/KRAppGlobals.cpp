/*
 * Defines the process-wide switches with the values they hold until start-up sets them: zero for
 * most, 20 stalled polls, 180 seconds between broadcasts.
 */
#include "KRAppGlobals.h"

uint8_t DEFAULT_DEVICE_TYPE = 0;
int32_t LOG_MODE = 0;
int32_t OCR_COST_TIMES_LOG_MODE = 0;
int32_t DELETE_FILE_MODE = 0;
int32_t USB_ERROR_TIMES = 20;
int32_t LOG_IMAGE_MODE = 0;
int32_t LONG_PAPER_CROP = 0;
uint8_t g_nBestDepthFunction = 0;
int32_t g_WifiTimerSendBroadcastTimeInterval = 180;
uint64_t g_uiHostID = 0;
int32_t MIDDLE_IMAGE_FILE_OUT = 0;
int32_t MIDDLE_IMAGE_PROCESS_TIME = 0;
uint8_t TEST_IMAGE = 0;
bool g_bIsEnglishLanguageVersion = true;
