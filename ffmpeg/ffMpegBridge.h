#pragma once
// The bridge library encbridge, loaded at run time from the folder that "etc.ini" names, and
// the twenty-four of its entry points that the exporter calls, and the optional ones.
//
// The process-wide bridge is the one every free function below goes through. The first
// bridge constructed takes the role; when the holder is destroyed the role passes to the
// oldest bridge still alive, so another filter's export keeps working. A call holds the
// bridge it runs through: a bridge being destroyed waits for the calls in it to return
// before it frees its library, and no new call reaches it once its destruction has begun.

#include <atomic>
#include <mutex>
#include <string>

#include "encbridge/encbridge.h"
#include "ffmpeg/DynamicLibrary.h"
#include "ffmpeg/Kernel32Library.h"

class CffMpegBridge : public CDynamicLibrary {
 public:
  // The entry points the loader binds (the first list of encbridge_entries.inc), then the
  // optional ones, null where the bridge lacks them.
  struct Entries {
#define EB_BOUND(ret, name, params, args) PFN_##name name = nullptr;
#define EB_OPTIONAL(ret, name, params, args) PFN_##name name = nullptr;
#include "encbridge/encbridge_entries.inc"
  };

  // Reads the bridge's folder from "etc.ini" (section "ffMpeg", key "Encoder") in the shared
  // data folder, or the user's copy of it; loads nothing yet.
  CffMpegBridge();
  ~CffMpegBridge() override;

  // Binding: the base load (tried once), then the lookup of the entry points, repeated on a
  // later call only while ff_guess_format is missing. True when all twenty-four are bound.
  bool Load() override;
  bool Bind() { return Load(); }

  // Why Bind answers false, for a person: what is wrong and what to do; empty once bound.
  std::string Problem();

  // Valid once Bind answered true.
  const Entries& Bound() const { return m_entries; }
  const CKernel32Library& Kernel32() const { return m_kernel32; }

  // The bridge that holds the process-wide role now, for inspection only: calls go through
  // the free functions, which hold the bridge while they run.
  static CffMpegBridge* ProcessBridge();

 private:
  friend class StffMpegBridgeCall;

  CKernel32Library m_kernel32;
  Entries m_entries;
  std::mutex m_bindLock;
  std::atomic<bool> m_bound{false};
  int m_calls = 0;  // calls running through this bridge; guarded by the process-wide lock
};

// Holds the process-wide bridge for the length of one call.
class StffMpegBridgeCall {
 public:
  StffMpegBridgeCall();
  ~StffMpegBridgeCall();
  StffMpegBridgeCall(const StffMpegBridgeCall&) = delete;
  StffMpegBridgeCall& operator=(const StffMpegBridgeCall&) = delete;

  // Null when there is no process-wide bridge.
  CffMpegBridge* Bridge() const { return m_bridge; }

 private:
  CffMpegBridge* m_bridge;
};

// The process-wide bridge's Problem; what to say when there is no bridge at all.
std::string ffBridgeProblem();

// The exporter's FFmpeg calls, one for each bound entry point. Each goes through the
// process-wide bridge and answers zero (0, null, a rational of 0/0, or nothing) when there
// is none, it cannot be bound, or it lacks that optional entry point.
#define EB_BOUND(ret, name, params, args) ret name params;
#define EB_OPTIONAL(ret, name, params, args) ret name params;
#include "encbridge/encbridge_entries.inc"
