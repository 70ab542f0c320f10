#pragma once

#include <QKeySequence>

#include "mfc/Resources.h"

namespace mfcimpl {
// The key of an accelerator entry; empty when the key has no equivalent here.
QKeySequence AccelKey(const SAccelResource& entry);
}  // namespace mfcimpl
