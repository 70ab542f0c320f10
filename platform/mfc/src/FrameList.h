#pragma once

namespace mfcimpl {
// Every live frame's OnIdleUpdateCmdUI.
void UpdateFramesOnIdle();
}  // namespace mfcimpl
