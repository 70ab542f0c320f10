#pragma once
// The causes of an export's file failures, with their results and sentences (the rows of
// FileFailures.inc). Each engine names the cause of its own results once (ffFileFailure,
// QuickTimeFileFailure); the words are written only in the table.

#include "win32/WinTypes.h"

enum class EFileFailure {
#define FILE_FAILURE(name, result, sentence) name,
#include "exportfilter/FileFailures.inc"
#undef FILE_FAILURE
};

// What an export that fails for `cause` answers: HRESULT_FROM_WIN32(ERROR_DISK_FULL) for
// kDiskFull.
HRESULT FileFailureResult(EFileFailure cause);
// The sentence for a person: "no space left on the output device" for kDiskFull.
const char* FileFailureText(EFileFailure cause);
