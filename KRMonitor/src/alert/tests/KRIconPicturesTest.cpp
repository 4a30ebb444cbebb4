// Icon and picture helpers against pictures of a test bundle.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QWidget>

#include "KRIconPictures.h"
#include "KrBundleCore.h"
#include "KrTestSandbox.h"

namespace {

// Encodes a plain picture in memory, 40 wide and 20 high. The unequal sides let a test notice
// width and height being swapped.
std::string encoded(const char* format, QColor colour) {
  QImage img(40, 20, QImage::Format_ARGB32);
  img.fill(colour);
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, format);
  return bytes.toStdString();
}

// Each test starts with a bundle that names an icon but holds neither the icon nor pictures. The
// tests first check the missing case and then write the file.
class KRIconPictures : public ::testing::Test {
 protected:
  void SetUp() override {
    app = kr::test::freshDir("pictures") / "Pictures.app";
    kr::test::writeFile(app / "Contents/Info.plist",
                        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                        "<key>CFBundleIconFile</key><string>App</string></dict></plist>");
    pictures = app / "Contents/Resources/Pictures";
    kr::bundle::setMainBundlePath(app.string());
  }
  std::filesystem::path app, pictures;
};

}  // namespace

// The folder rows take both ends of each range and values just outside: 3 follows the first range
// and 16 lies between the second and third, so both fall back to "Pask/". Kinds 1 and 12 have no
// small icon.
TEST(KRIconPictureNames, ModelAndSmallIconTables) {
  const struct {
    int type;
    const char* folder;
  } folders[] = {{0, "RvxM/"}, {2, "RvxM/"}, {3, "Pask/"}, {10, "RellM/"}, {13, "RellM/"},
                 {20, "TavoM/"}, {21, "TavoM/"}, {16, "Pask/"}, {-1, "Pask/"}};
  for (const auto& f : folders) EXPECT_EQ(KRPictureFolderForHardwareType(f.type), f.folder) << f.type;
  QString name;
  int size = 0;
  EXPECT_TRUE(KRSmallIconForKind(7, &name, &size));
  EXPECT_EQ(name, "applist.icns");
  EXPECT_EQ(size, 16);
  EXPECT_TRUE(KRSmallIconForKind(11, &name, &size));
  EXPECT_EQ(name, "mew.icns");
  EXPECT_EQ(size, 32);
  EXPECT_FALSE(KRSmallIconForKind(1, &name, &size));
  EXPECT_FALSE(KRSmallIconForKind(12, &name, &size));
}

TEST_F(KRIconPictures, DrawPicturesPlacesTheModelsPicture) {
  QWidget window;
  window.resize(300, 200);
  // Type 16 belongs to no range, so the picture is looked for in "Pask/", which has no file yet.
  EXPECT_EQ(DrawPictures(&window, 16, "scanner.jpg", 10, 20), -43);
  kr::test::writeFile(pictures / "Pask/scanner.jpg", encoded("JPEG", Qt::blue));
  EXPECT_EQ(DrawPictures(&window, 16, "scanner.jpg", 10, 20), 0);
  auto* label = window.findChild<QLabel*>("KRPicture_scanner.jpg");
  ASSERT_NE(label, nullptr);
  // The label takes the picture's own size, 40 by 20, at the position asked for.
  EXPECT_EQ(label->geometry(), QRect(10, 20, 40, 20));
  QWidget control(&window);
  control.setGeometry(50, 60, 10, 10);
  // The same name exists in "Pask/", but type 20 looks only in its own folder and does not fall
  // back.
  EXPECT_EQ(DrawPicturesWithCtlPos(&window, 20, "scanner.jpg", &control), -43);  // TavoM/ has none
  EXPECT_EQ(DrawPicturesWithCtlPos(&window, 16, "scanner.jpg", nullptr), -50);
  EXPECT_EQ(DrawPictures(nullptr, 16, "scanner.jpg", 0, 0), -50);
}

TEST_F(KRIconPictures, DrawSmallIconHidesTheControlAndShowsItAgainOnFailure) {
  QWidget window;
  QWidget* control = new QWidget(&window);
  control->setObjectName("KRControl7");
  control->setGeometry(5, 6, 20, 20);
  // A child counts as visible only when its window is shown, so without this the checks on the
  // control would say nothing.
  window.show();
  EXPECT_EQ(DrawSmallIcon(&window, 7), -43);
  // After the failure the control must be back on screen, or the user would be left with neither
  // control nor picture.
  EXPECT_TRUE(control->isVisible());
  kr::test::writeFile(pictures / "applist.icns", encoded("PNG", Qt::green));
  EXPECT_EQ(DrawSmallIcon(&window, 7), 0);
  EXPECT_FALSE(control->isVisible());
  auto* icon = window.findChild<QLabel*>("KRSmallIcon7");
  ASSERT_NE(icon, nullptr);
  // The label keeps the control's corner (5, 6) but takes the icon's size of 16, not the control's
  // 20.
  EXPECT_EQ(icon->geometry(), QRect(5, 6, 16, 16));
  EXPECT_EQ(DrawSmallIcon(&window, 3), -50);  // no control of that kind
  EXPECT_EQ(DrawSmallIcon(&window, 1), 0);    // a kind without an icon draws nothing
}

TEST_F(KRIconPictures, BundleIconAndLocalizedResourcePath) {
  QIcon icon;
  EXPECT_EQ(GetApplicationIconRef((app / "Missing").string().c_str(), &icon), 0);
  EXPECT_TRUE(icon.isNull());
  // Info.plist names the icon "App" without an extension, and the file is found as "App.icns".
  kr::test::writeFile(app / "Contents/Resources/App.icns", encoded("PNG", Qt::red));
  EXPECT_EQ(GetApplicationIconRef(QString::fromStdString(app.string()), &icon), 1);
  EXPECT_FALSE(icon.isNull());

  QString path;
  // The Resources folder exists by now, since the icon was written into it, so -50 here comes from
  // the missing localization.
  EXPECT_EQ(GetPreferLocalResourcePath(&path), -50);  // no localization yet
  std::filesystem::create_directories(app / "Contents/Resources/en.lproj");
  EXPECT_EQ(GetPreferLocalResourcePath(&path), 0);
  // The path ends in the localization's name "en", without the ".lproj" of the folder on disk.
  EXPECT_EQ(path, QUrl::fromLocalFile(QString::fromStdString(app.string()) + "/").toString() +
                      "Contents/Resources/en");
  kr::bundle::setMainBundlePath("");
  EXPECT_EQ(GetPreferLocalResourcePath(&path), -43);
}
