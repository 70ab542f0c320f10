/*
 * Translates the bridge's negative results into HRESULTs, a yes or no for output failures, and
 * text. Magnitudes up to kLastErrno are read as errno values, larger ones as FFmpeg's own.
 * ffRefusalText adds the messages FFmpeg left behind.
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

HRESULT HResultFromffError(int32_t error) {
  if (error >= 0) return S_OK;
  // With the limit at 4095, -5000 becomes E_FAIL at once, while a negated ENOSPC goes on to the
  // switch.
  if (-error > kLastErrno) return E_FAIL;
  switch (-error) {
    case ENOSPC:
      return HRESULT_FROM_WIN32(ERROR_DISK_FULL);
    case EFBIG:
      return HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
    case EIO:
      return HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
    case ENOMEM:
      return E_OUTOFMEMORY;
    default:
      return HRESULT_FROM_WIN32(Win32ErrorFromErrno(-error));
  }
}

// Zero and positive results match no case and answer false, as do FFmpeg's own tags.
bool IsffWriteError(int32_t error) {
  switch (-error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
    case EIO:
    case EROFS:
    case EACCES:
    case EPERM:
      return true;
    default:
      return false;
  }
}

std::string ffErrorText(int32_t error) {
  if (error >= 0) return "no error";
  if (-error > kLastErrno) return "FFmpeg error " + std::to_string(error);
  switch (-error) {
    case ENOSPC:
      return "no space left on the output device";
    case EDQUOT:
      return "the disk quota of the output folder is used up";
    case EFBIG:
      return "the output file grew past the largest file the output device or the system "
             "allows";
    case EIO:
      return "the output device failed to write (an input/output error)";
    case EROFS:
      return "the output device is read-only";
    case EACCES:
    case EPERM:
      return "the output folder may not be written";
    default:
      break;
  }
  std::string text = std::strerror(-error);
  // The text continues a longer sentence, so "Invalid argument" becomes "invalid argument". The
  // cast matters because tolower is undefined for negative char values.
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

std::string ffRefusalText(int32_t error) {
  std::string text = ffErrorText(error);
  char said[kMessageBytes];
  // Without kept messages, or without a bridge to ask, the call gives 0 and the plain error text
  // stands alone.
  if (ff_av_log_get_last(said, sizeof said) > 0) text += std::string(": ") + said;
  return text;
}

void ffForgetMessages() { ff_av_log_get_last(nullptr, 0); }
