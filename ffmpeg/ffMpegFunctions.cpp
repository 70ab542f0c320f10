// The free functions: each runs its entry point through the process-wide bridge, held for
// the length of the call, or answers its zero result.
#include "ffmpeg/ffMpegBridge.h"

namespace {

// Calls one entry point through the bridge held for the call, or answers R's zero.
template <typename R, typename Fn>
struct SForward {
  Fn CffMpegBridge::Entries::*slot;

  template <typename... Args>
  R operator()(Args... args) const {
    StffMpegBridgeCall call;
    CffMpegBridge* bridge = call.Bridge();
    if (!bridge || !bridge->Bind()) return R();
    const Fn entry = bridge->Bound().*slot;
    if (!entry) return R();  // an optional entry point the bridge lacks
    return entry(args...);
  }
};

}  // namespace

#define EB_BOUND(ret, name, params, args) \
  ret name params { return SForward<ret, PFN_##name>{&CffMpegBridge::Entries::name} args; }
#define EB_OPTIONAL(ret, name, params, args) EB_BOUND(ret, name, params, args)
#include "encbridge/encbridge_entries.inc"
