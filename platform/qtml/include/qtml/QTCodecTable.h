#pragma once
// The codec table: one row for each codec type that the image compressors and the movie export
// components take, read by every place that needs a codec fact. A caller lists the codecs and
// sizes its pictures from the first columns; the encoders' columns are read only inside the
// library. A column has a default, so a row names only what differs from it.

#include <cstdint>

#include "qtml/QTCompression.h"

// The sides of the pictures a codec takes.
enum class EQTCodecSides : std::uint8_t {
  any,
  even,         // 4:2:0 pictures; a JPEG's last column of an odd width comes out damaged
  multipleOf4,  // Cinepak's and Sorenson's blocks
  h263Sizes,    // the five picture formats of H.263 without its optional extensions
};

// The pixels an encoder is given: 'raw ' keeps the depth asked for and names only its default.
enum class EQTCodecPixels : std::uint8_t {
  rgb24,
  rgb555,    // in memory's byte order, as our own 'rpza' encoder reads its 16-bit words
  yuv420p,   // video range
  yuvj420p,  // full range, as JPEG has it
  yuv410p,
};

// How the codec quality (0 to 1023) reaches the encoder.
enum class EQTCodecQuality : std::uint8_t {
  none,    // lossless: quality changes nothing
  qscale,  // a fixed quantiser scale
  crf,     // x264's constant rate factor
  own,     // our own encoder's measure
};

// How a data rate asked for is held.
enum class EQTCodecRate : std::uint8_t {
  encoder,   // the encoder's own rate control
  perFrame,  // a quantiser scale chosen frame by frame: the encoder's own holds no rate
};

// The codec's set-up as a reader finds it beside the sample description.
enum class EQTCodecExtension : std::uint8_t { none, avcC, esds };

struct SQTCodec {
  CodecType type = 0;
  const char* what = "";  // for a person: "Photo-JPEG"
  EQTCodecSides sides = EQTCodecSides::any;
  bool temporal = false;  // has frames that are not key frames
  // Takes planar 4:2:0 pictures as they come (within YUV when its own kind differs); false:
  // it encodes RGB, which is made for it.
  bool planar = false;
  // The largest picture and rate the codec's stream declares a level for; 0: any.
  std::uint16_t largestWidth = 0;
  std::uint16_t largestHeight = 0;
  double largestRate = 0;

  // The encoders' columns.
  const char* compressorName = "";  // the description's, as files carry it
  const char* encoder = nullptr;    // FFmpeg's name; null: our own
  EQTCodecPixels pixels = EQTCodecPixels::rgb24;
  EQTCodecQuality quality = EQTCodecQuality::none;
  EQTCodecRate rate = EQTCodecRate::encoder;
  EQTCodecExtension extension = EQTCodecExtension::none;
};

// In the order a person is offered them.
inline constexpr SQTCodec kQTCodecs[] = {
    {.type = kH264CodecType,
     .what = "H.264",
     .sides = EQTCodecSides::even,
     .temporal = true,
     .planar = true,
     .compressorName = "H.264",
     .encoder = "libx264",
     .pixels = EQTCodecPixels::yuv420p,
     .quality = EQTCodecQuality::crf,
     .extension = EQTCodecExtension::avcC},
    {.type = kMPEG4VisualCodecType,
     .what = "MPEG-4 video",
     .sides = EQTCodecSides::even,
     .temporal = true,
     .planar = true,
     // Simple profile's largest level, 6.
     .largestWidth = 1280,
     .largestHeight = 720,
     .largestRate = 30,
     .compressorName = "MPEG-4 Video",
     .encoder = "mpeg4",
     .pixels = EQTCodecPixels::yuv420p,
     .quality = EQTCodecQuality::qscale,
     .extension = EQTCodecExtension::esds},
    {.type = kH263CodecType,
     .what = "H.263 (its five sizes)",
     .sides = EQTCodecSides::h263Sizes,
     .temporal = true,
     .planar = true,
     .compressorName = "H.263",
     .encoder = "h263",
     .pixels = EQTCodecPixels::yuv420p,
     .quality = EQTCodecQuality::qscale},
    {.type = kSorensonCodecType,
     .what = "Sorenson video",
     .sides = EQTCodecSides::multipleOf4,
     .temporal = true,
     .planar = true,
     .compressorName = "Sorenson Video",
     .encoder = "svq1",
     .pixels = EQTCodecPixels::yuv410p,
     .quality = EQTCodecQuality::qscale,
     .rate = EQTCodecRate::perFrame},
    {.type = kCinepakCodecType,
     .what = "Cinepak",
     .sides = EQTCodecSides::multipleOf4,
     .temporal = true,
     .compressorName = "Cinepak",
     .encoder = "cinepak",
     .pixels = EQTCodecPixels::rgb24,
     .quality = EQTCodecQuality::qscale,
     .rate = EQTCodecRate::perFrame},
    {.type = kJPEGCodecType,
     .what = "Photo-JPEG",
     .sides = EQTCodecSides::even,
     .planar = true,
     .compressorName = "Photo - JPEG",
     .encoder = "mjpeg",
     .pixels = EQTCodecPixels::yuvj420p,
     .quality = EQTCodecQuality::qscale,
     .rate = EQTCodecRate::perFrame},
    // Not FFmpeg's: its rpza encoder overwrites the heap for some pictures.
    {.type = kRoadpizzaCodecType,
     .what = "Apple Video",
     .compressorName = "Video",
     .pixels = EQTCodecPixels::rgb555,
     .quality = EQTCodecQuality::own},
    {.type = kPNGCodecType, .what = "PNG", .compressorName = "PNG", .encoder = "png"},
    {.type = kRawCodecType,
     .what = "uncompressed RGB",
     .compressorName = "None",
     .encoder = "rawvideo"},
};

// The row of `type`; null for a type that no compressor takes.
constexpr const SQTCodec* QTFindCodec(CodecType type) {
  for (const SQTCodec& codec : kQTCodecs)
    if (codec.type == type) return &codec;
  return nullptr;
}
