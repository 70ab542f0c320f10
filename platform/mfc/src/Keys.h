#pragma once

#include <QKeySequence>

#include "mfc/Resources.h"

namespace mfcimpl {
// The key of an accelerator entry; empty when the key has no equivalent here.
QKeySequence AccelKey(const SAccelResource& entry);
// The virtual-key code of a Qt key; 0 when it has none here.
WORD VirtualKey(int qtKey);
}  // namespace mfcimpl
