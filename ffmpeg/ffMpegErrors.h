#pragma once
// The bridge's error results in words for a person and as HRESULTs. The bridge answers FFmpeg's
// error numbers: a system error is its errno negated; FFmpeg's own errors are larger tags.

#include <string>

#include "win32/WinTypes.h"

HRESULT HResultFromffError(int32_t error);
// Whether the result is the output device's refusal to take bytes (full, too large, failing,
// read-only), rather than a muxer's or encoder's refusal of what it was given.
bool IsffWriteError(int32_t error);
// "no space left on the output device"; a number FFmpeg keeps to itself is named as such.
std::string ffErrorText(int32_t error);
// ffErrorText, then what FFmpeg said on this thread since it was last asked (its error
// lines, which the bridge keeps): "invalid argument: psp: PSP mode need one video and one
// audio stream". For an encoder's or a muxer's refusal.
std::string ffRefusalText(int32_t error);
// Forgets what FFmpeg said on this thread so far, so that a later refusal is not explained
// by an earlier one.
void ffForgetMessages();
