// FFmpeg's log: nothing reaches the host's standard error; the last error lines of each
// thread are kept so that a failure can say what FFmpeg said.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "BridgeInternal.h"

namespace encbridge {
namespace {

// Error lines kept per thread, oldest first; a line is cut at kLineBytes.
constexpr int kKeptLines = 3;
constexpr std::size_t kLineBytes = 240;

struct KeptLines {
  std::string lines[kKeptLines];
  int count = 0;
  std::string partial;  // a line FFmpeg has not ended yet
  bool partialIsError = false;

  void Finish() {
    if (partialIsError && !partial.empty()) {
      // The same line twice (a warning per frame) says nothing new.
      if (count == 0 || lines[count - 1] != partial) {
        if (count == kKeptLines) {
          for (int i = 1; i < kKeptLines; ++i) lines[i - 1] = std::move(lines[i]);
          --count;
        }
        lines[count++] = partial;
      }
    }
    partial.clear();
    partialIsError = false;
  }
};

thread_local KeptLines tKept;

// The component a message is about ("mpeg4", "psp"), without FFmpeg's object address.
const char* ItemName(void* avcl) {
  if (!avcl) return nullptr;
  const AVClass* c = *static_cast<const AVClass* const*>(avcl);
  return c && c->item_name ? c->item_name(avcl) : nullptr;
}

void KeepErrors(void* avcl, int level, const char* format, va_list args) {
  if (!format) return;
  KeptLines& kept = tKept;
  char text[kLineBytes + 1];
  std::vsnprintf(text, sizeof text, format, args);
  if (kept.partial.empty()) {
    const char* name = ItemName(avcl);
    if (name && *name) kept.partial = std::string(name) + ": ";
  }
  kept.partial += text;
  if (kept.partial.size() > kLineBytes) kept.partial.resize(kLineBytes);
  if (level <= AV_LOG_ERROR) kept.partialIsError = true;
  if (std::strchr(text, '\n') != nullptr) {
    while (!kept.partial.empty() && (kept.partial.back() == '\n' || kept.partial.back() == '\r'))
      kept.partial.pop_back();
    kept.Finish();
  }
}

// Installed when the library is loaded, before any entry point can make FFmpeg speak.
struct StQuietLog {
  StQuietLog() { av_log_set_callback(KeepErrors); }
} gQuietLog;

}  // namespace
}  // namespace encbridge

using namespace encbridge;

extern "C" {

int32_t ff_av_log_get_last(char* buffer, int32_t size) {
  KeptLines& kept = tKept;
  std::string text;
  for (int i = 0; i < kept.count; ++i) {
    if (!text.empty()) text += "; ";
    text += kept.lines[i];
    kept.lines[i].clear();
  }
  kept.count = 0;
  if (!buffer || size <= 0) return 0;
  const std::size_t n = std::min(text.size(), static_cast<std::size_t>(size) - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return static_cast<int32_t>(n);
}

}  // extern "C"
