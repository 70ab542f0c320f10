/*
 * Translates between Windows virtual-key codes and Qt keys, and turns accelerator entries into key
 * sequences. Letters, digits and function keys are consecutive in both numberings and are shifted
 * by an offset; other keys go through one table searched in both directions. Zero means no
 * equivalent.
 */
#include "Keys.h"

namespace {

struct SKeyName {
  WORD virtualKey;
  Qt::Key key;
};

constexpr SKeyName kKeys[] = {
    {VK_BACK, Qt::Key_Backspace}, {VK_TAB, Qt::Key_Tab},       {VK_RETURN, Qt::Key_Return},
    {VK_ESCAPE, Qt::Key_Escape},  {VK_SPACE, Qt::Key_Space},   {VK_PRIOR, Qt::Key_PageUp},
    {VK_NEXT, Qt::Key_PageDown},  {VK_END, Qt::Key_End},       {VK_HOME, Qt::Key_Home},
    {VK_LEFT, Qt::Key_Left},      {VK_UP, Qt::Key_Up},         {VK_RIGHT, Qt::Key_Right},
    {VK_DOWN, Qt::Key_Down},      {VK_INSERT, Qt::Key_Insert}, {VK_DELETE, Qt::Key_Delete},
};

int QtKey(WORD virtualKey) {
  if (virtualKey >= 'A' && virtualKey <= 'Z') return Qt::Key_A + (virtualKey - 'A');
  if (virtualKey >= '0' && virtualKey <= '9') return Qt::Key_0 + (virtualKey - '0');
  // Spans F1 to F24: VK_F1 + 4 becomes Qt::Key_F1 + 4, which is F5.
  if (virtualKey >= VK_F1 && virtualKey < VK_F1 + 24) return Qt::Key_F1 + (virtualKey - VK_F1);
  for (const SKeyName& name : kKeys) {
    if (name.virtualKey == virtualKey) return name.key;
  }
  return 0;
}

}  // namespace

WORD mfcimpl::VirtualKey(int qtKey) {
  if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return static_cast<WORD>('A' + (qtKey - Qt::Key_A));
  if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return static_cast<WORD>('0' + (qtKey - Qt::Key_0));
  if (qtKey >= Qt::Key_F1 && qtKey < Qt::Key_F1 + 24)
    return static_cast<WORD>(VK_F1 + (qtKey - Qt::Key_F1));
  for (const SKeyName& name : kKeys) {
    if (name.key == qtKey) return name.virtualKey;
  }
  return 0;
}

QKeySequence mfcimpl::AccelKey(const SAccelResource& entry) {
  // Without FVIRTKEY the key is a character; its letters are matched as keys.
  WORD code = entry.key;
  // QtKey knows letters in upper case only: 's' (115) becomes 'S' (83). Codes with FVIRTKEY must
  // stay as they are, since there 112 is VK_F1 and not 'p'.
  if ((entry.flags & FVIRTKEY) == 0 && code >= 'a' && code <= 'z') code -= 'a' - 'A';
  const int key = QtKey(code);
  if (key == 0) return {};
  Qt::KeyboardModifiers modifiers;
  if ((entry.flags & FCONTROL) != 0) modifiers |= Qt::ControlModifier;
  if ((entry.flags & FSHIFT) != 0) modifiers |= Qt::ShiftModifier;
  if ((entry.flags & FALT) != 0) modifiers |= Qt::AltModifier;
  return QKeySequence(QKeyCombination(modifiers, static_cast<Qt::Key>(key)));
}
