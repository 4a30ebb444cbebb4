#include "KrStringFormat.h"

#include <QByteArray>
#include <QVariant>

#include <algorithm>
#include <cstdio>

namespace kr::bundle {

namespace {

bool isFlag(QChar c) {
  return c == u'-' || c == u'+' || c == u' ' || c == u'#' || c == u'0' || c == u'\'';
}

// One number through snprintf with a conversion this code builds itself, so
// the argument's type always matches it.
QString printNumber(const QString& flags, const QString& width, const QString& precision, QChar conv,
                    const QVariant& arg) {
  QByteArray conversion = "%" + flags.toLatin1() + width.toLatin1();
  if (!precision.isNull()) conversion += "." + precision.toLatin1();
  char buf[512];
  int n = 0;
  switch (conv.unicode()) {
    case 'd':
    case 'i':
      conversion += "lld";
      n = std::snprintf(buf, sizeof buf, conversion.constData(), static_cast<long long>(arg.toLongLong()));
      break;
    case 'u':
    case 'x':
    case 'X':
    case 'o':
      conversion += "ll";
      conversion += static_cast<char>(conv.unicode());
      n = std::snprintf(buf, sizeof buf, conversion.constData(), static_cast<unsigned long long>(arg.toLongLong()));
      break;
    case 'c':
      conversion += "c";
      n = std::snprintf(buf, sizeof buf, conversion.constData(), static_cast<int>(arg.toInt()));
      break;
    default:  // f F e E g G
      conversion += static_cast<char>(conv.unicode());
      n = std::snprintf(buf, sizeof buf, conversion.constData(), arg.toDouble());
      break;
  }
  if (n < 0) return {};
  return QString::fromLatin1(buf, std::min<int>(n, static_cast<int>(sizeof buf) - 1));
}

QString padText(QString text, const QString& flags, const QString& width, const QString& precision) {
  if (!precision.isNull()) text.truncate(precision.toInt());
  const int w = width.toInt();
  if (text.size() < w) {
    const QString pad(w - text.size(), u' ');
    text = flags.contains(u'-') ? text + pad : pad + text;
  }
  return text;
}

}  // namespace

QString formatLocalized(const QString& format, const QVariantList& args) {
  QString out;
  qsizetype next = 0;  // the next argument of a conversion without a position
  const qsizetype n = format.size();
  qsizetype i = 0;
  while (i < n) {
    const QChar c = format[i];
    if (c != u'%') {
      out += c;
      ++i;
      continue;
    }
    if (i + 1 < n && format[i + 1] == u'%') {
      out += u'%';
      i += 2;
      continue;
    }
    // %[position$][flags][width][.precision][length]conversion
    qsizetype j = i + 1;
    qsizetype digitsEnd = j;
    while (digitsEnd < n && format[digitsEnd].isDigit()) ++digitsEnd;
    int position = 0;
    if (digitsEnd > j && digitsEnd < n && format[digitsEnd] == u'$') {
      position = format.mid(j, digitsEnd - j).toInt();
      j = digitsEnd + 1;
    }
    QString flags;
    while (j < n && isFlag(format[j])) flags += format[j++];
    QString width;
    while (j < n && format[j].isDigit()) width += format[j++];
    QString precision;
    if (j < n && format[j] == u'.') {
      ++j;
      precision = QStringLiteral("");
      while (j < n && format[j].isDigit()) precision += format[j++];
    }
    while (j < n && QStringLiteral("hlqLzjt").contains(format[j])) ++j;
    if (j >= n || !QStringLiteral("@diouxXcsSfFeEgG").contains(format[j])) {
      // Not a conversion this formatter knows (a '*' width among them): kept as written.
      out += format.mid(i, j - i);
      i = j;
      continue;
    }
    const QChar conv = format[j];
    const qsizetype argIndex = position > 0 ? position - 1 : next;
    if (argIndex < 0 || argIndex >= args.size()) {
      out += format.mid(i, j + 1 - i);  // no argument for it: left as it stands
    } else {
      const QVariant& arg = args[argIndex];
      if (conv == u'@' || conv == u's' || conv == u'S')
        out += padText(arg.toString(), flags, width, precision);
      else
        out += printNumber(flags, width, precision, conv, arg);
    }
    if (position == 0) ++next;
    i = j + 1;
  }
  return out;
}

}  // namespace kr::bundle
