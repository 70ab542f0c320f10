#pragma once
// The standard compression component ('scdi'): its subtypes, information selectors and the
// settings records that SCGetInfo and SCSetInfo exchange. The records keep the layout the
// callers index into: 'sptl' is packed (spatial quality at byte offset 10), 'tprl' and
// 'drat' are rows of 32-bit fields.

#include <cstddef>

#include "qtml/QTTypes.h"

using CodecQ = std::uint32_t;
// A compressor named by a 32-bit id, never by a pointer; 0 and the negative values below
// ask for any compressor of the codec type.
using CodecComponent = std::int32_t;

constexpr CodecComponent anyCodec = 0;
constexpr CodecComponent bestSpeedCodec = -1;
constexpr CodecComponent bestFidelityCodec = -2;
constexpr CodecComponent bestCompressionCodec = -3;

// Codec quality, 0 to 1023 (1024: lossless).
constexpr CodecQ codecMinQuality = 0x000;
constexpr CodecQ codecLowQuality = 0x100;
constexpr CodecQ codecNormalQuality = 0x200;
constexpr CodecQ codecHighQuality = 0x300;
constexpr CodecQ codecMaxQuality = 0x3FF;
constexpr CodecQ codecLosslessQuality = 0x400;

constexpr OSType StandardCompressionType = QTFourCC("scdi");
constexpr OSType StandardCompressionSubType = QTFourCC("imag");
constexpr OSType StandardCompressionSubTypeSound = QTFourCC("soun");

// Information selectors of SCGetInfo and SCSetInfo.
constexpr OSType scSpatialSettingsType = QTFourCC("sptl");    // SCSpatialSettings
constexpr OSType scTemporalSettingsType = QTFourCC("tprl");   // SCTemporalSettings
constexpr OSType scDataRateSettingsType = QTFourCC("drat");   // SCDataRateSettings
constexpr OSType scSettingsStateType = QTFourCC("ssta");      // Handle*: the saved state
constexpr OSType scSoundCompressionType = QTFourCC("ssct");   // OSType
constexpr OSType scSoundSampleRateType = QTFourCC("ssrt");    // UnsignedFixed, 16.16
constexpr OSType scSoundChannelCountType = QTFourCC("sscc");  // std::int16_t
constexpr OSType scSoundSampleSizeType = QTFourCC("sssz");    // std::int16_t, bits
constexpr OSType scSoundVBRCompressionOK = QTFourCC("cvbr");  // Boolean
// Our own: what the numbers of the YUV pictures to compress mean (SQTColour, QTPictures.h);
// the pictures' range is their pixel format's. Not part of a saved state.
constexpr OSType scColourInfoType = QTFourCC("colr");

using UnsignedFixed = std::uint32_t;  // 16.16

// Codec types the image compressors take.
constexpr CodecType kRawCodecType = QTFourCC("raw ");
constexpr CodecType kRoadpizzaCodecType = QTFourCC("rpza");
constexpr CodecType kJPEGCodecType = QTFourCC("jpeg");
constexpr CodecType kMPEG4VisualCodecType = QTFourCC("mp4v");
constexpr CodecType kH264CodecType = QTFourCC("avc1");
constexpr CodecType kH263CodecType = QTFourCC("h263");
constexpr CodecType kSorensonCodecType = QTFourCC("SVQ1");
constexpr CodecType kCinepakCodecType = QTFourCC("cvid");
constexpr CodecType kPNGCodecType = QTFourCC("png ");

// Results of the compressors.
constexpr OSErr codecErr = -8960;
constexpr OSErr codecUnimpErr = -8962;
constexpr OSErr codecSizeErr = -8963;
constexpr OSErr noCodecErr = -8961;
constexpr OSErr codecBadDataErr = -8969;
constexpr OSErr scTypeNotFoundErr = -8971;  // an information selector the component lacks
constexpr OSErr codecExtensionNotFoundErr = -8971;

#pragma pack(push, 1)
struct SCSpatialSettings {
  CodecType codecType;
  CodecComponent codec;
  std::int16_t depth;  // 0: the compressor's choice
  CodecQ spatialQuality;
};
#pragma pack(pop)
static_assert(sizeof(SCSpatialSettings) == 14);
static_assert(offsetof(SCSpatialSettings, codecType) == 0);
static_assert(offsetof(SCSpatialSettings, codec) == 4);
static_assert(offsetof(SCSpatialSettings, depth) == 8);
static_assert(offsetof(SCSpatialSettings, spatialQuality) == 10);

struct SCTemporalSettings {
  CodecQ temporalQuality;     // field 0
  Fixed frameRate;            // field 1: frames per second, 16.16
  std::int32_t keyFrameRate;  // field 2: a key frame at least every this many; 0: only the first
};
static_assert(sizeof(SCTemporalSettings) == 12);
static_assert(offsetof(SCTemporalSettings, frameRate) == 4);
static_assert(offsetof(SCTemporalSettings, keyFrameRate) == 8);

struct SCDataRateSettings {
  std::int32_t dataRate;       // field 0: bytes per second; 0: no limit
  std::int32_t frameDuration;  // field 1: milliseconds per frame
  CodecQ minSpatialQuality;    // field 2
  CodecQ minTemporalQuality;   // field 3
};
static_assert(sizeof(SCDataRateSettings) == 16);
static_assert(offsetof(SCDataRateSettings, frameDuration) == 4);
static_assert(offsetof(SCDataRateSettings, minSpatialQuality) == 8);
static_assert(offsetof(SCDataRateSettings, minTemporalQuality) == 12);

// A data rate of 0x10000000 bytes per second in 'drat' field 0 asks a movie export
// component for its device's own rate.
constexpr std::int32_t kDeviceDataRate = 0x10000000;
