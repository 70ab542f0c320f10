/*
 * Gives the media framework its GUID constants, so that media types, interfaces and classes are
 * told apart by comparing 16-byte values. Each constant is inline constexpr, so the source files
 * that include the header share one object whose value is fixed at compile time. In a media type,
 * the major type, subtype and format type are separate fields, each compared with its own group
 * here. The interface identifiers are what the NonDelegatingQueryInterface methods test a request
 * against. SubtypeFromFourCC computes at will the values that the FourCC constants spell out.
 */
#pragma once
// Identifiers of the media framework: major types, subtypes, format types, interfaces, classes
// and time formats, with their public values.

#include "com/Unknown.h"
#include "win32/Guid.h"

// Major types.
inline constexpr GUID MEDIATYPE_Video = MakeGuid("73646976-0000-0010-8000-00aa00389b71");
// The first field reads as text from its lowest byte: 73647561 is stored as 61 75 64 73, which is
// "auds".
inline constexpr GUID MEDIATYPE_Audio = MakeGuid("73647561-0000-0010-8000-00aa00389b71");
inline constexpr GUID MEDIATYPE_Text = MakeGuid("73747874-0000-0010-8000-00aa00389b71");
inline constexpr GUID MEDIATYPE_Stream = MakeGuid("e436eb83-524f-11ce-9f53-0020af0ba770");

// Audio subtypes.
inline constexpr GUID MEDIASUBTYPE_PCM = MakeGuid("00000001-0000-0010-8000-00aa00389b71");
// The first field is the wave format tag, 1 for PCM and 3 for IEEE float, on the same base as the
// FourCC subtypes. SubtypeFromFourCC(3) therefore gives this value.
inline constexpr GUID MEDIASUBTYPE_IEEE_FLOAT = MakeGuid("00000003-0000-0010-8000-00aa00389b71");
// An alias with the same value, so a SubFormat read from a WAVEFORMATEXTENSIBLE compares equal to
// the MEDIASUBTYPE constant without a mapping step.
inline constexpr GUID KSDATAFORMAT_SUBTYPE_PCM = MEDIASUBTYPE_PCM;
inline constexpr GUID KSDATAFORMAT_SUBTYPE_IEEE_FLOAT = MEDIASUBTYPE_IEEE_FLOAT;

// Uncompressed RGB video.
inline constexpr GUID MEDIASUBTYPE_RGB8 = MakeGuid("e436eb7a-524f-11ce-9f53-0020af0ba770");
// RGB565 and RGB555 both take 16 bits per pixel, so the bit count alone cannot tell them apart.
// Green has six bits here and five in RGB555.
inline constexpr GUID MEDIASUBTYPE_RGB565 = MakeGuid("e436eb7b-524f-11ce-9f53-0020af0ba770");
inline constexpr GUID MEDIASUBTYPE_RGB555 = MakeGuid("e436eb7c-524f-11ce-9f53-0020af0ba770");
inline constexpr GUID MEDIASUBTYPE_RGB24 = MakeGuid("e436eb7d-524f-11ce-9f53-0020af0ba770");
inline constexpr GUID MEDIASUBTYPE_RGB32 = MakeGuid("e436eb7e-524f-11ce-9f53-0020af0ba770");
// Takes 32 bits per pixel like RGB32, but the fourth byte is alpha. The two GUIDs are unrelated,
// so code that handles both has to test for both.
inline constexpr GUID MEDIASUBTYPE_ARGB32 = MakeGuid("773c9ac0-3274-11d0-b724-00aa006c1a01");
inline constexpr GUID MEDIASUBTYPE_RGB32_D3D_DX7_RT =
    MakeGuid("32335237-0000-0010-8000-00aa00389b71");  // '7R32'

// YUV video: the FourCC in the first field of the base GUID.
inline constexpr GUID MEDIASUBTYPE_AYUV = MakeGuid("56555941-0000-0010-8000-00aa00389b71");
inline constexpr GUID MEDIASUBTYPE_UYVY = MakeGuid("59565955-0000-0010-8000-00aa00389b71");
inline constexpr GUID MEDIASUBTYPE_Y411 = MakeGuid("31313459-0000-0010-8000-00aa00389b71");
inline constexpr GUID MEDIASUBTYPE_Y211 = MakeGuid("31313259-0000-0010-8000-00aa00389b71");
inline constexpr GUID MEDIASUBTYPE_YUY2 = MakeGuid("32595559-0000-0010-8000-00aa00389b71");
inline constexpr GUID MEDIASUBTYPE_YVYU = MakeGuid("55595659-0000-0010-8000-00aa00389b71");
inline constexpr GUID MEDIASUBTYPE_IF09 = MakeGuid("39304649-0000-0010-8000-00aa00389b71");
// Planar 4:2:0 with the V plane before the U plane, while IYUV and I420 put U first. Taking one
// for the other swaps the two colour channels.
inline constexpr GUID MEDIASUBTYPE_YV12 = MakeGuid("32315659-0000-0010-8000-00aa00389b71");
inline constexpr GUID MEDIASUBTYPE_YVU9 = MakeGuid("39555659-0000-0010-8000-00aa00389b71");
inline constexpr GUID MEDIASUBTYPE_IYUV = MakeGuid("56555949-0000-0010-8000-00aa00389b71");
// The same layout as IYUV under a second code. The GUIDs differ, so a test for one does not match
// the other.
inline constexpr GUID MEDIASUBTYPE_I420 = MakeGuid("30323449-0000-0010-8000-00aa00389b71");

// Builds the subtype GUID of a FourCC (first character in the lowest byte).
constexpr GUID SubtypeFromFourCC(DWORD fourcc) {
  // Only the last three fields of the PCM subtype are wanted, as they are the shared base; its
  // first field is overwritten next. For fourcc 0x32595559 the result equals MEDIASUBTYPE_YUY2.
  GUID g = MEDIASUBTYPE_PCM;
  g.Data1 = fourcc;
  return g;
}

// Format types.
inline constexpr GUID FORMAT_None = MakeGuid("0f6417d6-c318-11d0-a43f-00a0c9223196");
// The format type tells which structure the format block holds, here a VIDEOINFOHEADER, so it must
// be checked before the block is cast. FORMAT_None is a GUID of its own and does not compare equal
// to GUID_NULL.
inline constexpr GUID FORMAT_VideoInfo = MakeGuid("05589f80-c356-11ce-bf01-00aa0055595a");
inline constexpr GUID FORMAT_VideoInfo2 = MakeGuid("f72a76a0-eb0a-11d0-ace4-0000c0cc16ba");
inline constexpr GUID FORMAT_WaveFormatEx = MakeGuid("05589f81-c356-11ce-bf01-00aa0055595a");

// Time formats of IMediaSeeking.
inline constexpr GUID TIME_FORMAT_NONE = GUID_NULL;
inline constexpr GUID TIME_FORMAT_FRAME = MakeGuid("7b785570-8c82-11cf-bc0c-00aa00ac74f6");
inline constexpr GUID TIME_FORMAT_BYTE = MakeGuid("7b785571-8c82-11cf-bc0c-00aa00ac74f6");
inline constexpr GUID TIME_FORMAT_SAMPLE = MakeGuid("7b785572-8c82-11cf-bc0c-00aa00ac74f6");
inline constexpr GUID TIME_FORMAT_FIELD = MakeGuid("7b785573-8c82-11cf-bc0c-00aa00ac74f6");
// Counts in units of 100 nanoseconds, as REFERENCE_TIME does: one second is 10000000.
inline constexpr GUID TIME_FORMAT_MEDIA_TIME = MakeGuid("7b785574-8c82-11cf-bc0c-00aa00ac74f6");

// Interfaces.
inline constexpr IID IID_IPersist = MakeGuid("0000010c-0000-0000-c000-000000000046");
inline constexpr IID IID_IDispatch = MakeGuid("00020400-0000-0000-c000-000000000046");
inline constexpr IID IID_ISequentialStream = MakeGuid("0c733a30-2a1c-11ce-ade5-00aa0044773d");
inline constexpr IID IID_IStream = MakeGuid("0000000c-0000-0000-c000-000000000046");
inline constexpr IID IID_IPin = MakeGuid("56a86891-0ad4-11ce-b03a-0020af0ba770");
inline constexpr IID IID_IEnumPins = MakeGuid("56a86892-0ad4-11ce-b03a-0020af0ba770");
inline constexpr IID IID_IEnumFilters = MakeGuid("56a86893-0ad4-11ce-b03a-0020af0ba770");
inline constexpr IID IID_IBaseFilter = MakeGuid("56a86895-0ad4-11ce-b03a-0020af0ba770");
inline constexpr IID IID_IReferenceClock = MakeGuid("56a86897-0ad4-11ce-b03a-0020af0ba770");
// IBaseFilter derives from IMediaFilter, which derives from IPersist. CBaseFilter still answers
// each of the three identifiers with a test of its own.
inline constexpr IID IID_IMediaFilter = MakeGuid("56a86899-0ad4-11ce-b03a-0020af0ba770");
inline constexpr IID IID_IMediaSample = MakeGuid("56a8689a-0ad4-11ce-b03a-0020af0ba770");
inline constexpr IID IID_IMemAllocator = MakeGuid("56a8689c-0ad4-11ce-b03a-0020af0ba770");
inline constexpr IID IID_IMemInputPin = MakeGuid("56a8689d-0ad4-11ce-b03a-0020af0ba770");
inline constexpr IID IID_IFilterGraph = MakeGuid("56a8689f-0ad4-11ce-b03a-0020af0ba770");
inline constexpr IID IID_IEnumMediaTypes = MakeGuid("89c31040-846b-11ce-97d3-00aa0055595a");
// CBaseFilter::JoinFilterGraph asks the graph for this interface, and NotifyEvent then sends its
// events there.
inline constexpr IID IID_IMediaEventSink = MakeGuid("56a868a2-0ad4-11ce-b03a-0020af0ba770");
inline constexpr IID IID_IFilterMapper = MakeGuid("56a868a3-0ad4-11ce-b03a-0020af0ba770");
inline constexpr IID IID_IQualityControl = MakeGuid("56a868a5-0ad4-11ce-b03a-0020af0ba770");
inline constexpr IID IID_IFileSourceFilter = MakeGuid("56a868a6-0ad4-11ce-b03a-0020af0ba770");
inline constexpr IID IID_IGraphBuilder = MakeGuid("56a868a9-0ad4-11ce-b03a-0020af0ba770");
inline constexpr IID IID_IMediaControl = MakeGuid("56a868b1-0ad4-11ce-b03a-0020af0ba770");
inline constexpr IID IID_IMediaPosition = MakeGuid("56a868b2-0ad4-11ce-b03a-0020af0ba770");
inline constexpr IID IID_IMediaEvent = MakeGuid("56a868b6-0ad4-11ce-b03a-0020af0ba770");
inline constexpr IID IID_IMediaEventEx = MakeGuid("56a868c0-0ad4-11ce-b03a-0020af0ba770");
inline constexpr IID IID_IMediaSeeking = MakeGuid("36b73880-c2c8-11cf-8b46-00805f6cef60");
inline constexpr IID IID_IFilterGraph2 = MakeGuid("36b73882-c2c8-11cf-8b46-00805f6cef60");
inline constexpr IID IID_IMediaSample2 = MakeGuid("36b73884-c2c8-11cf-8b46-00805f6cef60");
inline constexpr IID IID_IAMovieSetup = MakeGuid("a3d8cec0-7e5a-11cf-bbc5-00805f6cef20");
inline constexpr IID IID_IFileSinkFilter = MakeGuid("a2104830-7c70-11cf-8bce-00aa00a3f1a6");
inline constexpr IID IID_IAMFilterMiscFlags = MakeGuid("2dd74950-a890-11d1-abe8-00a0c905f375");
inline constexpr IID IID_IFilterMapper2 = MakeGuid("b79bb0b0-33c1-11d1-abe1-00a0c905f375");

// Classes.
inline constexpr CLSID CLSID_SystemClock = MakeGuid("e436ebb1-524f-11ce-9f53-0020af0ba770");
inline constexpr CLSID CLSID_FilterMapper = MakeGuid("e436ebb2-524f-11ce-9f53-0020af0ba770");
inline constexpr CLSID CLSID_FilterGraph = MakeGuid("e436ebb3-524f-11ce-9f53-0020af0ba770");
inline constexpr CLSID CLSID_FilterMapper2 = MakeGuid("cda42200-bd88-11d0-bd4e-00a0c911ce86");
inline constexpr CLSID CLSID_MemoryAllocator = MakeGuid("1e651cc0-b199-11d0-8212-00c04fc32c45");
// The default filter category, where self-registered filters are listed.
inline constexpr CLSID CLSID_LegacyAmFilterCategory =
    MakeGuid("083863f1-70de-11d0-bd40-00a0c911ce86");
