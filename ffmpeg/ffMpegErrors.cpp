/*
 * Sorts the bridge's results into file failures, other system errors and FFmpeg's own tags, and
 * words each as an HRESULT or a sentence. The file failure is tried first, as the most telling
 * answer; the size of the number then separates the other two.
 */
#include "ffmpeg/ffMpegErrors.h"

#include <cctype>
#include <cerrno>
#include <cstring>

#include "ffmpeg/ffMpegBridge.h"
#include "win32/LastError.h"

namespace {
// Above this, a negative result is one of FFmpeg's own tags rather than an errno.
constexpr int32_t kLastErrno = 4095;
// Room for the lines the bridge keeps.
constexpr int32_t kMessageBytes = 1024;
}  // namespace

std::optional<EFileFailure> ffFileFailure(int32_t error) {
  // -28 is within the errno range and is looked up as 28; -1094995529 is far outside it and names
  // no cause.
  if (error >= 0 || -error > kLastErrno) return std::nullopt;
  return FileFailureFromErrno(-error);
}

HRESULT HResultFromffError(int32_t error) {
  if (error >= 0) return S_OK;
  if (const auto cause = ffFileFailure(error)) return FileFailureResult(*cause);
  if (-error > kLastErrno) return E_FAIL;
  return HRESULT_FROM_WIN32(Win32ErrorFromErrno(-error));
}

std::string ffErrorText(int32_t error) {
  if (error >= 0) return "no error";
  if (const auto cause = ffFileFailure(error)) return FileFailureText(*cause);
  if (-error > kLastErrno) return "FFmpeg error " + std::to_string(error);
  std::string text = std::strerror(-error);
  // Lower case, since callers put the text after a colon or in brackets. The cast matters because
  // tolower is undefined for negative characters.
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

std::string ffRefusalText(int32_t error) {
  std::string text = ffErrorText(error);
  char said[kMessageBytes];
  if (ff_av_log_get_last(said, sizeof said) > 0) text += std::string(": ") + said;
  return text;
}

void ffForgetMessages() { ff_av_log_get_last(nullptr, 0); }
