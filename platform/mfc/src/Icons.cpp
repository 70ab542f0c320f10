/*
 * Hands out stock icons taken from the Qt style. AfxLoadStockIcon makes each icon at its first
 * request and keeps it in a shared map; the handle is the address of the stored QIcon, so repeated
 * requests give the same handle. ReleaseIcons ends the life of the handles given out.
 */
#include <QApplication>
#include <QIcon>
#include <QStyle>
#include <map>
#include <memory>

#include "WndEvents.h"

namespace {

std::map<EStockIcon, std::unique_ptr<QIcon>>& Icons() {
  static std::map<EStockIcon, std::unique_ptr<QIcon>> icons;
  return icons;
}

QStyle::StandardPixmap PixmapOf(EStockIcon icon) {
  switch (icon) {
    case EStockIcon::Application:
      return QStyle::SP_TitleBarMenuButton;
    case EStockIcon::File:
      return QStyle::SP_FileIcon;
    case EStockIcon::Folder:
      return QStyle::SP_DirIcon;
    case EStockIcon::Dvd:
      return QStyle::SP_DriveDVDIcon;
    case EStockIcon::Video:
      return QStyle::SP_MediaPlay;
    case EStockIcon::Audio:
      return QStyle::SP_MediaVolume;
    case EStockIcon::Information:
      return QStyle::SP_MessageBoxInformation;
    case EStockIcon::Warning:
      return QStyle::SP_MessageBoxWarning;
    case EStockIcon::Error:
      return QStyle::SP_MessageBoxCritical;
    case EStockIcon::Check:
      return QStyle::SP_DialogApplyButton;
    case EStockIcon::Stop:
      return QStyle::SP_MediaStop;
  }
  return QStyle::SP_FileIcon;
}

}  // namespace

HICON AfxLoadStockIcon(EStockIcon icon) {
  if (!AfxIsWinInit()) return nullptr;
  std::unique_ptr<QIcon>& entry = Icons()[icon];
  if (!entry) entry = std::make_unique<QIcon>(QApplication::style()->standardIcon(PixmapOf(icon)));
  return entry.get();
}

// Compares addresses and never dereferences the handle, so a null or released one gives null
// instead of a crash.
const QIcon* mfcimpl::IconOf(HICON icon) {
  for (const auto& [stock, entry] : Icons()) {
    if (entry.get() == icon) return entry.get();
  }
  return nullptr;
}

void mfcimpl::ReleaseIcons() { Icons().clear(); }
