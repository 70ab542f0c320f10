#pragma once
// A stream's frame rate from its frames' time stamps, for where a header's rate (or the
// container's average over its edit) says another: the stamps are what a player shows.

#include "MediaFileProbe.h"

struct AVFormatContext;

// The rate the first frames of stream `index` are stamped at, when they are evenly spaced;
// {0, 1} when they are too few or not evenly spaced (a variable rate). Reads packets from
// `fmt`, which is left where they end.
SRational RateFromStamps(AVFormatContext* fmt, int index);

// `header`, or the stamps' rate where the two differ by more than a rounding.
SRational TrueFrameRate(SRational header, SRational stamps);
