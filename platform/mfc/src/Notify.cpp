/*
 * Sends a short note to the user, through a replaceable function when one is set and otherwise
 * over the D-Bus session bus to the desktop's notification service. The function sits in one
 * process-wide slot, which AfxSetNotifier writes and AfxNotify reads under the same lock.
 */
#include "mfc/Notify.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QVariantMap>
#include <mutex>

#include "WndEvents.h"
#include "mfc/WinApp.h"

namespace {

constexpr char kService[] = "org.freedesktop.Notifications";
// How long the desktop shows the note, in milliseconds.
constexpr int kShownFor = 10000;

std::mutex& NotifierLock() {
  static std::mutex lock;
  return lock;
}

AfxNotifier& Notifier() {
  static AfxNotifier notifier;
  return notifier;
}

}  // namespace

void AfxSetNotifier(AfxNotifier notifier) {
  std::lock_guard<std::mutex> hold(NotifierLock());
  Notifier() = std::move(notifier);
}

BOOL AfxNotify(const std::string& title, const std::string& text) {
  AfxNotifier notifier;
  {
    // Copied out so that the function runs without the lock and may itself call AfxSetNotifier
    // without a deadlock.
    std::lock_guard<std::mutex> hold(NotifierLock());
    notifier = Notifier();
  }
  if (notifier) return notifier(title, text) ? TRUE : FALSE;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || bus.interface() == nullptr ||
      !bus.interface()->isServiceRegistered(kService).value())
    return FALSE;
  QDBusMessage note = QDBusMessage::createMethodCall(kService, "/org/freedesktop/Notifications",
                                                     kService, "Notify");
  note << QString::fromUtf8(AfxGetAppName() != nullptr ? AfxGetAppName() : "") << 0u << QString()
       << mfcimpl::ToQt(title.c_str()) << mfcimpl::ToQt(text.c_str()) << QStringList()
       << QVariantMap() << kShownFor;
  // send does not wait for a reply: TRUE means the message was queued, not that the note appeared.
  return bus.send(note) ? TRUE : FALSE;
}
