/*
 * Swaps a placeholder control for another child of the same parent, which takes over its place and
 * id; false means nothing was changed.
 */
#include "uikit/WindowsUtils.h"

bool UWindowsUtils::ReplaceWindow(CWnd* placeholder, CWnd* replacement) {
  if (placeholder == nullptr || replacement == nullptr || placeholder->GetSafeHwnd() == nullptr ||
      replacement->GetSafeHwnd() == nullptr)
    return false;
  CWnd* parent = placeholder->GetParent();
  if (parent == nullptr || replacement->GetParent() != parent) return false;
  CRect place;
  placeholder->GetWindowRect(&place);
  parent->ScreenToClient(&place);
  // Rectangle and id must be read before DestroyWindow ends the placeholder.
  const UINT id = placeholder->GetDlgCtrlID();
  placeholder->DestroyWindow();
  replacement->SetDlgCtrlID(id);
  replacement->MoveWindow(place);
  replacement->ShowWindow(SW_SHOW);
  return true;
}
