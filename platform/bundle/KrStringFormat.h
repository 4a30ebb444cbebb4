// Formats a localized table text with arguments, safely.
//
// Table texts are formats with printf-style conversions (%@, %d, %i, %u, %x,
// %X, %o, %c, %s, %f and the other floating conversions, with positions
// "%2$@", flags, width, precision and length modifiers, and "%%"); each
// conversion without a position takes the next argument of `args`. The
// argument is converted to what the conversion asks (text for %@ and %s, a
// number otherwise), so no argument is ever read as another type. A
// conversion without an argument, or one this formatter does not know, is
// left as it stands: a text from a file can never read past what the caller
// gave. Callable from any thread.
#pragma once

#include <QString>
#include <QVariantList>

namespace kr::bundle {

QString formatLocalized(const QString& format, const QVariantList& args);

}  // namespace kr::bundle
