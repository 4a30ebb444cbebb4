// Dictionaries of the manager (QVariantMap) handed to the device layer, which
// takes its own settings map (KRDevValueMap, no Qt), and back.
#pragma once

#include <QVariantMap>

#include "KRDevValueMap.h"

// Booleans become 0 and 1, integers and reals numbers, texts UTF-8; values of
// other types have no counterpart in the device layer and are left out.
KRDevValueMap KRDevValueMapFromVariantMap(const QVariantMap& map);
// The way back: integers become int (qlonglong beyond its range), reals
// double, texts QString from UTF-8.
QVariantMap KRVariantMapFromDevValueMap(const KRDevValueMap& values);
