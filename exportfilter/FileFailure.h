#pragma once
// The causes of an export's file failures, with their results and sentences (the rows of
// FileFailures.inc). Each engine names the cause of its own results once (ffFileFailure,
// QuickTimeFileFailure); the words are written only in the table. Header only: the conversion
// task, the command line and the sync tools say the same things in the same words.

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>

#include "win32/WinError.h"
#include "win32/WinTypes.h"

enum class EFileFailure {
#define FILE_FAILURE(name, result, sentence) name,
#include "exportfilter/FileFailures.inc"
#undef FILE_FAILURE
};

// What an export that fails for `cause` answers: HRESULT_FROM_WIN32(ERROR_DISK_FULL) for
// kDiskFull.
inline HRESULT FileFailureResult(EFileFailure cause) {
  switch (cause) {
#define FILE_FAILURE(name, result, sentence) \
  case EFileFailure::name:                   \
    return result;
#include "exportfilter/FileFailures.inc"
#undef FILE_FAILURE
  }
  return E_FAIL;
}

// The sentence for a person: "no space left on the output device" for kDiskFull.
inline const char* FileFailureText(EFileFailure cause) {
  switch (cause) {
#define FILE_FAILURE(name, result, sentence) \
  case EFileFailure::name:                   \
    return sentence;
#include "exportfilter/FileFailures.inc"
#undef FILE_FAILURE
  }
  return "";
}

// The sentence with what it names in place of its "{}": "no picture arrived for 40 seconds, so
// the file would end early".
inline std::string FileFailureText(EFileFailure cause, std::string_view detail) {
  std::string text = FileFailureText(cause);
  if (const std::size_t at = text.find("{}"); at != std::string::npos) text.replace(at, 2, detail);
  return text;
}

// The cause of a file failure that a system error names; none for the others.
inline std::optional<EFileFailure> FileFailureFromErrno(int error) {
  switch (error) {
    case ENOSPC:
      return EFileFailure::kDiskFull;
    case EDQUOT:
      return EFileFailure::kQuotaUsedUp;
    case EFBIG:
      return EFileFailure::kTooLarge;
    case EIO:
      return EFileFailure::kDeviceFailed;
    case EROFS:
      return EFileFailure::kReadOnly;
    case EACCES:
    case EPERM:
      return EFileFailure::kNotPermitted;
    case ENOENT:
    case ENOTDIR:
      return EFileFailure::kNoFolder;
    case ENAMETOOLONG:
      return EFileFailure::kNameTooLong;
    case EEXIST:
    case EISDIR:
      return EFileFailure::kNameTaken;
    case EMFILE:
    case ENFILE:
      return EFileFailure::kTooManyFiles;
    case ENOMEM:
      return EFileFailure::kOutOfMemory;
    default:
      return std::nullopt;
  }
}
