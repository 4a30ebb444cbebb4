// The image helper of KRMVCommonFuc, kept with the GUI-module library.
#include <QImage>
#include <QPixmap>

#include "KRMVCommonFuc.h"

QImage KRMVCommonFuc::nsImageToCGImageRef(const QPixmap& image) { return image.isNull() ? QImage() : image.toImage(); }
