// kr-screen-grab FILE [SCALE]: writes what the X display in DISPLAY shows (its
// primary screen, whole) to FILE as PNG, enlarged SCALE times when given (for
// reading its text back), and prints "WIDTHxHEIGHT" of the screen. Tests keep
// the picture as an artefact of what a viewer saw. Exit 1 when the screen
// cannot be read or the file written.
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fputs("usage: kr-screen-grab FILE [SCALE]\n", stderr);
    return 2;
  }
  const int scale = argc == 3 ? std::atoi(argv[2]) : 1;
  if (scale < 1 || scale > 8) {
    std::fputs("kr-screen-grab: SCALE is 1 to 8\n", stderr);
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "xcb");
  QGuiApplication app(argc, argv);
  QScreen* screen = QGuiApplication::primaryScreen();
  const QPixmap shot = screen ? screen->grabWindow(0) : QPixmap();
  if (shot.isNull()) {
    std::fputs("kr-screen-grab: the screen could not be read\n", stderr);
    return 1;
  }
  QImage image = shot.toImage();
  if (scale > 1) image = image.scaled(image.size() * scale, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  if (!image.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
    std::fprintf(stderr, "kr-screen-grab: cannot write %s\n", argv[1]);
    return 1;
  }
  std::printf("%dx%d\n", shot.width(), shot.height());
  return 0;
}
