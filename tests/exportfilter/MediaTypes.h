#pragma once
// Builders of the media types that upstream filters propose. The format block is exactly
// `blockBytes` long, so a reader that goes past it is caught by the address sanitizer.

#include "dshow/MediaType.h"

CMediaType VideoInfoType(const GUID& subtype, LONG width, LONG height,
                         REFERENCE_TIME avgTimePerFrame = 400000,
                         ULONG blockBytes = sizeof(VIDEOINFOHEADER));
CMediaType VideoInfo2Type(const GUID& subtype, LONG width, LONG height,
                          REFERENCE_TIME avgTimePerFrame, DWORD aspectX, DWORD aspectY,
                          ULONG blockBytes = sizeof(VIDEOINFOHEADER2));
CMediaType WaveType(WORD formatTag, DWORD sampleRate, WORD channels, WORD bits,
                    ULONG blockBytes = sizeof(WAVEFORMATEX));
CMediaType ExtensibleWaveType(DWORD sampleRate, WORD channels, WORD bits);
