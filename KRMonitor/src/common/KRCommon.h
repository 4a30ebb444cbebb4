// The manager's common helpers: files and folders, paths and switches,
// languages and numbers, applications and login items, the OCR engine at exit.
#pragma once

#include "KRCommonApps.h"
#include "KRCommonFiles.h"
#include "KRCommonLanguage.h"
#include "KRCommonOCR.h"
#include "KRCommonPaths.h"
