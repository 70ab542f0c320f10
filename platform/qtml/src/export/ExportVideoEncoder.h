#pragma once
// The picture encoder of an export: takes each picture (BGRA, or planar 4:2:0 YUV) to the
// codec's pixel format at the planned size and encodes it with FFmpeg's encoder for the
// codec. A YUV picture that is already what the encoder takes is copied in as it is; RGB is
// made only for a codec that encodes RGB. It runs on the export's thread and owns its
// encoder, so libx264 may use frame threads and look-ahead.

#include "ExportPlan.h"
#include "FFmpegObjects.h"
#include "codec/FrameRateControl.h"
#include "qtml/QTPictures.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace qtml {

// The pictures a source hands out: their pixel format ('BGRA', 'y420' or 'f420') and, for
// YUV, what their numbers mean.
struct SPictureSource {
  OSType pixelFormat = 0;
  std::uint16_t height = 0;
  SQTColour colour;
  bool operator==(const SPictureSource&) const = default;
};

class CExportVideoEncoder {
 public:
  CExportVideoEncoder() = default;
  CExportVideoEncoder(const CExportVideoEncoder&) = delete;
  CExportVideoEncoder& operator=(const CExportVideoEncoder&) = delete;

  // codecErr when the encoder is missing or refuses the plan; globalHeader when the
  // container keeps the codec's set-up in the sample description (avcC, esds).
  // The file names the colour the pictures are encoded in: a YUV source's own (an HD source
  // made smaller than 720 lines is converted to BT.601), RGB's by the picture's height.
  OSErr Open(const SVideoPlan& plan, bool globalHeader, const SPictureSource& source = {});
  const AVCodecContext* Context() const { return m_context.get(); }

  // Converts a picture of width x height BGRA pixels, top row first, rows `rowBytes` apart,
  // into the picture that EncodePicture encodes.
  OSErr SetPicture(const std::uint8_t* bgra, std::uint16_t width, std::uint16_t height,
                   std::int32_t rowBytes);
  // The same for a planar 4:2:0 picture of the source given to Open (YUV420Size bytes).
  OSErr SetPlanarPicture(const std::uint8_t* planes, std::uint16_t width, std::uint16_t height);
  bool HasPicture() const { return m_hasPicture; }
  // Encodes the picture set last as frame `index` (in frames of the planned rate).
  OSErr EncodePicture(std::int64_t index, IPacketSink& sink, int streamIndex);
  // Hands out every packet the encoder still holds.
  OSErr Flush(IPacketSink& sink, int streamIndex);

 private:
  OSErr Drain(IPacketSink& sink, int streamIndex);
  // The colour the file names and the scaler's matrices, for the context's picture format.
  void TakeColour(AVPixelFormat format);
  // The picture to write into, not shared with the encoder.
  OSErr WritablePicture();
  // A scaler from `format` at the source's size; remade when either changes.
  SwsContext* Scaler(AVPixelFormat format, std::uint16_t width, std::uint16_t height);
  OSErr OpenRoadPizza(const SVideoPlan& plan, AVPixelFormat format);
  OSErr EncodeRoadPizzaPicture(std::int64_t index, IPacketSink& sink, int streamIndex);

  UCodecContext m_context;
  UScale m_scale;
  AVPixelFormat m_scaleFormat = AV_PIX_FMT_NONE;
  SPictureSource m_source;
  bool m_sourceFull = false;  // the source's YUV is in full range
  int m_sourceSpace = 0;      // the scaler's matrix of the source
  int m_outputSpace = 0;      // and of the pictures encoded
  UFrame m_picture;
  UPacket m_packet;
  std::uint16_t m_sourceWidth = 0;
  std::uint16_t m_sourceHeight = 0;
  bool m_hasPicture = false;
  bool m_ownEncoder = false;  // 'rpza': our own encoder, not FFmpeg's
  CodecQ m_quality = codecNormalQuality;
  std::vector<std::uint8_t> m_bytes;
  std::unique_ptr<CFrameRateControl> m_rateControl;  // a bit rate the encoder holds none of
};

}  // namespace qtml
