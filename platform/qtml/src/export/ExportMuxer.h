#pragma once
// The container of an export, written with FFmpeg's muxer under a hidden temporary name in
// the output's folder and put in place only when it is complete: a failed or abandoned export
// leaves no file at the output path.

#include "ExportProfile.h"
#include "FFmpegObjects.h"

#include <string>

namespace qtml {

class CExportMuxer : public IPacketSink {
 public:
  CExportMuxer() = default;
  ~CExportMuxer() override;
  CExportMuxer(const CExportMuxer&) = delete;
  CExportMuxer& operator=(const CExportMuxer&) = delete;

  // Creates the temporary file beside `path`; dirNFErr when the folder is missing.
  OSErr Create(const SExportProfile& profile, const std::string& path);
  // Whether encoders must keep their set-up out of band (in the sample description).
  bool GlobalHeader() const;
  // A stream for the encoder's packets in `language` (QTPackedLanguage; a Macintosh code below
  // 0x400 leaves the muxer's own); -1 when it cannot be added.
  int AddStream(const AVCodecContext* encoder, AVRational frameRate, std::uint16_t language);
  // The H.263 level the file's sample description states (FFmpeg's muxer writes 10 always).
  void SetH263Level(int level) { m_h263Level = level; }
  OSErr Begin();
  OSErr WritePacket(AVPacket* packet, int streamIndex, AVRational timeBase) override;
  // Writes the trailer, closes the file and renames it to the output path.
  OSErr Finish();
  // Removes the temporary file; the output path is left as it was.
  void Abandon();

 private:
  const SExportProfile* m_profile = nullptr;
  AVFormatContext* m_format = nullptr;
  std::string m_path;
  std::string m_temporary;
  bool m_begun = false;
  int m_h263Level = 0;
};

}  // namespace qtml
