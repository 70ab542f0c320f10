#pragma once
// The picture encoder of an export: converts each BGRA picture to the codec's pixel format
// at the planned size and encodes it with FFmpeg's encoder for the codec. It runs on the
// export's thread and owns its encoder, so libx264 may use frame threads and look-ahead.

#include "ExportPlan.h"
#include "FFmpegObjects.h"

#include <cstdint>
#include <vector>

namespace qtml {

// The encoder threads an export uses.
int ExportEncoderThreads();

class CExportVideoEncoder {
 public:
  CExportVideoEncoder() = default;
  CExportVideoEncoder(const CExportVideoEncoder&) = delete;
  CExportVideoEncoder& operator=(const CExportVideoEncoder&) = delete;

  // codecErr when the encoder is missing or refuses the plan; globalHeader when the
  // container keeps the codec's set-up in the sample description (avcC, esds).
  OSErr Open(const SVideoPlan& plan, bool globalHeader);
  const AVCodecContext* Context() const { return m_context.get(); }

  // Converts a picture of width x height BGRA pixels, top row first, rows `rowBytes` apart,
  // into the picture that EncodePicture encodes.
  OSErr SetPicture(const std::uint8_t* bgra, std::uint16_t width, std::uint16_t height,
                   std::int32_t rowBytes);
  bool HasPicture() const { return m_hasPicture; }
  // Encodes the picture set last as frame `index` (in frames of the planned rate).
  OSErr EncodePicture(std::int64_t index, IPacketSink& sink, int streamIndex);
  // Hands out every packet the encoder still holds.
  OSErr Flush(IPacketSink& sink, int streamIndex);

 private:
  OSErr Drain(IPacketSink& sink, int streamIndex);
  OSErr OpenRoadPizza(const SVideoPlan& plan, AVPixelFormat format);
  OSErr EncodeRoadPizzaPicture(std::int64_t index, IPacketSink& sink, int streamIndex);

  UCodecContext m_context;
  UScale m_scale;
  UFrame m_picture;
  UPacket m_packet;
  std::uint16_t m_sourceWidth = 0;
  std::uint16_t m_sourceHeight = 0;
  bool m_hasPicture = false;
  bool m_ownEncoder = false;  // 'rpza': our own encoder, not FFmpeg's
  CodecQ m_quality = codecNormalQuality;
  std::vector<std::uint8_t> m_bytes;
};

}  // namespace qtml
