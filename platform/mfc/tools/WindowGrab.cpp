// windowgrab WINDOW-ID OUTPUT.png: writes what an X window shows now as a PNG file, for
// scripts/screenshot.sh. WINDOW-ID is decimal or 0x-hexadecimal, as xwininfo prints it.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: windowgrab WINDOW-ID OUTPUT.png\n";
    return 2;
  }
  char* end = nullptr;
  const std::uint64_t window = std::strtoull(argv[1], &end, 0);
  if (end == argv[1] || *end != '\0') {
    std::cerr << "windowgrab: not a window id: " << argv[1] << "\n";
    return 2;
  }
  if (std::getenv("DISPLAY") == nullptr) {
    std::cerr << "windowgrab: DISPLAY is not set\n";
    return 1;
  }
  qputenv("QT_QPA_PLATFORM", "xcb");
  QGuiApplication app(argc, argv);
  QScreen* screen = QGuiApplication::primaryScreen();
  const QPixmap picture =
      screen != nullptr ? screen->grabWindow(static_cast<WId>(window)) : QPixmap();
  if (picture.isNull()) {
    std::cerr << "windowgrab: cannot read window " << argv[1] << "\n";
    return 1;
  }
  if (!picture.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
    std::cerr << "windowgrab: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
