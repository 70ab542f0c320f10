#pragma once
// The bridge's error results in words for a person and as HRESULTs. The bridge answers FFmpeg's
// error numbers: a system error is its errno negated; FFmpeg's own errors are larger tags.

#include <optional>
#include <string>

#include "exportfilter/FileFailure.h"
#include "win32/WinTypes.h"

// The cause of a file failure that the result names (a full disk, a folder that may not be
// written); none for an encoder's or a muxer's refusal of what it was given.
std::optional<EFileFailure> ffFileFailure(int32_t error);
// The cause's result; else the system error's, or E_FAIL for an error of FFmpeg's own.
HRESULT HResultFromffError(int32_t error);
// The cause's sentence; else the system's words for the error, or "FFmpeg error -1094995529"
// for an error FFmpeg keeps to itself.
std::string ffErrorText(int32_t error);
// ffErrorText, then what FFmpeg said on this thread since it was last asked (its error
// lines, which the bridge keeps): "invalid argument: psp: PSP mode need one video and one
// audio stream". For an encoder's or a muxer's refusal.
std::string ffRefusalText(int32_t error);
// Forgets what FFmpeg said on this thread so far, so that a later refusal is not explained
// by an earlier one.
void ffForgetMessages();
