#pragma once
// The image compressors behind the standard compression component, chosen by codec type and
// usable on their own. A frame goes in and its compressed bytes come out of the same call,
// with the encoder's own key-frame flag: there are no B-frames and no look-ahead, and an
// encoder that threads does so over slices of one frame. The sample description comes with
// the extensions a reader needs ('avcC', 'esds').

#include "qtml/QTCodecTable.h"
#include "qtml/QTCompression.h"
#include "qtml/QTPictures.h"
#include "qtml/QTTypes.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct SwsContext;

namespace qtml {

struct CVideoEncoderSettings {
  CodecType codecType = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  CodecQ quality = codecNormalQuality;  // 0 to 1023
  double frameRate = 0;                 // frames per second; 0 or less: 30
  // Frames between forced key frames; 0 leaves it to the encoder (at most 10 s apart).
  std::int32_t keyFrameRate = 0;
  bool temporal = true;       // false: every frame is a key frame
  std::int32_t dataRate = 0;  // bytes per second; 0: quality alone decides
  std::int16_t depth = 0;     // 'raw ': 16, 24 or 32; others choose their own
  int threads = 0;            // slice threads; 0: the machine's cores, at most 8
  // The pictures that will come: their pixel format and, for YUV, what their numbers mean.
  OSType sourceFormat = k32BGRAPixelFormat;
  SQTColour colour;
  // Encoder options by FFmpeg's names, set after the ones above ("profile", "level", ...).
  std::vector<std::pair<std::string, std::string>> options;
};

// A picture to compress: its top row, the bytes between rows, and one of the GWorld pixel
// formats (k32BGRAPixelFormat, k24BGRPixelFormat, k16LE555PixelFormat, k16LE565PixelFormat,
// and planar kYUV420PixelFormat and kYUV420FullRangePixelFormat, whose rows are the luma
// plane's and whose chroma planes are given beside).
struct CVideoPicture {
  const std::uint8_t* base = nullptr;
  std::int32_t rowBytes = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  OSType pixelFormat = 0;
  const std::uint8_t* chroma[2] = {};  // Cb, Cr
  std::int32_t chromaRowBytes = 0;
};

class CVideoEncoder {
 public:
  // Null with `err` set: noCodecErr for a codec type the codec table lacks, codecSizeErr for
  // a size the codec cannot take, codecErr when the encoder refuses to open.
  static std::unique_ptr<CVideoEncoder> Open(const CVideoEncoderSettings& settings, OSErr& err);

  virtual ~CVideoEncoder();
  CVideoEncoder(const CVideoEncoder&) = delete;
  CVideoEncoder& operator=(const CVideoEncoder&) = delete;

  // An ImageDescription (86 bytes, native-endian, idSize counting the extensions) followed
  // by its extensions as big-endian atoms: what a sample description handle holds.
  const std::vector<std::uint8_t>& Description() const { return m_description; }

  // Compresses one picture of the opened size: its bytes into `out`, `sync` set for a key
  // frame. codecErr when the encoder fails, paramErr for a picture of another size or format.
  OSErr Encode(const CVideoPicture& picture, std::vector<std::uint8_t>& out, bool& sync);

 protected:
  CVideoEncoder(const CVideoEncoderSettings& settings, const SQTCodec& entry);
  // Makes the encoder ready and adds the extensions to the description.
  virtual OSErr OpenCodec() = 0;
  // Compresses the picture, already in the codec's pixel format.
  virtual OSErr EncodeFrame(AVFrame* frame, std::vector<std::uint8_t>& out, bool& sync) = 0;
  // The colour the pictures are named with (the scaler converts into it); called once the
  // codec's pixel format is known.
  void TakeColour(AVCodecContext* context);

  void AddExtension(std::uint32_t type, const std::vector<std::uint8_t>& payload);

  const CVideoEncoderSettings m_settings;
  const SQTCodec& m_entry;
  std::int64_t m_frames = 0;

 private:
  class CFfmpegEncoder;
  class CRoadPizza;

  OSErr Prepare();
  OSErr Convert(const CVideoPicture& picture);
  OSErr ConvertPlanes(const CVideoPicture& picture);

  std::vector<std::uint8_t> m_description;
  AVFrame* m_frame = nullptr;
  SwsContext* m_scaler = nullptr;
  OSType m_scalerSource = 0;
  int m_sourceSpace = 0;  // the scaler's matrices: of the pictures, and of those encoded
  int m_outputSpace = 0;
  std::vector<std::uint8_t> m_slack;  // a 24-bit picture, with room behind it
};

}  // namespace qtml
