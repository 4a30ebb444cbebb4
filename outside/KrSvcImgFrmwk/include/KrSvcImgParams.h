// Parameter records of the image framework: the per-face record, the global
// record and the blank-page information. (Layouts follow.)
#pragma once

struct KRSVC_IMAGE_PARAMS;
struct KRSVC_IMAGE_GLOBAL_PARAMS;
struct BLANK_PAPER_INFO;
