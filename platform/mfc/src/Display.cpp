#include "Display.h"

#include <xcb/xcb.h>

#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QStringList>
#include <cstdlib>

namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

bool PluginInstalled(const std::string& platform) {
  // A plugin folder of the user's own may hold it: only the standard one is checked.
  if (!Env("QT_PLUGIN_PATH").empty() || !Env("QT_QPA_PLATFORM_PLUGIN_PATH").empty()) return true;
  const QDir folder(QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms");
  return !folder
              .entryList({QString("libq%1.so").arg(QString::fromStdString(platform))}, QDir::Files)
              .isEmpty();
}

// Empty when the X server named by DISPLAY answers.
std::string ProbeX11() {
  const std::string display = Env("DISPLAY");
  if (display.empty()) return "cannot open a display: DISPLAY is not set";
  xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
  const int error = xcb_connection_has_error(connection);
  xcb_disconnect(connection);
  if (error != 0) return "cannot open the display \"" + display + "\"";
  return "";
}

std::string ProbeWayland() {
  std::string socket = Env("WAYLAND_DISPLAY");
  if (socket.empty()) return "cannot open a display: WAYLAND_DISPLAY is not set";
  if (socket.front() != '/') socket = Env("XDG_RUNTIME_DIR") + "/" + socket;
  if (!QFileInfo::exists(QString::fromStdString(socket))) {
    return "cannot open the Wayland display \"" + socket + "\"";
  }
  return "";
}

}  // namespace

std::string mfcimpl::ProbeDisplay() {
  // Qt ends the process when its platform cannot start, so the choice it will make is
  // checked first: QT_QPA_PLATFORM's list (entries may carry ":options"), else the X server,
  // with Wayland first in a Wayland session.
  QStringList platforms;
  const std::string chosen = Env("QT_QPA_PLATFORM");
  if (!chosen.empty()) {
    for (const QString& entry : QString::fromStdString(chosen).split(';', Qt::SkipEmptyParts)) {
      platforms << entry.section(':', 0, 0).trimmed();
    }
  } else {
    if (Env("XDG_SESSION_TYPE") == "wayland") platforms << "wayland";
    platforms << "xcb";
  }
  std::string why = "cannot open a display";
  for (const QString& entry : platforms) {
    const std::string platform = entry.toStdString();
    if (!PluginInstalled(platform)) {
      why = "the display platform \"" + platform + "\" is not installed";
      continue;
    }
    if (platform == "xcb") {
      why = ProbeX11();
    } else if (platform.rfind("wayland", 0) == 0) {
      why = ProbeWayland();
    } else {
      why.clear();  // offscreen, vnc, ...: nothing to probe
    }
    if (why.empty()) return "";
  }
  return why;
}
