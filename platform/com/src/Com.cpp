/*
 * Counts initialisations per thread: the first call fixes the thread's model, and each later
 * successful one, S_FALSE included, needs its own CoUninitialize.
 */
#include "com/Com.h"

namespace {

struct ThreadCom {
  DWORD count = 0;
  DWORD model = 0;
};
thread_local ThreadCom tCom;

}  // namespace

HRESULT CoInitializeEx(LPVOID, DWORD coInit) {
  const DWORD model = coInit & COINIT_APARTMENTTHREADED;
  if (tCom.count > 0) {
    // A refused call is not counted, so it must not be balanced.
    if (tCom.model != model) return RPC_E_CHANGED_MODE;
    ++tCom.count;
    return S_FALSE;
  }
  tCom.count = 1;
  tCom.model = model;
  return S_OK;
}

HRESULT CoInitialize(LPVOID reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

void CoUninitialize() {
  if (tCom.count > 0) --tCom.count;
}

bool CoIsInitializedOnThread() { return tCom.count > 0; }
