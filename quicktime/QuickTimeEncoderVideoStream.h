#pragma once
// The movie encoder's video track: each frame is copied once into a top-down DIB section,
// which a GWorld views, and compressed from there by the standard image compression into one
// media sample. The compression sequence begins with the first frame.
//
// Runs under the exporter's lock: Create and Close on the graph's thread, Write on the video
// pin's.

#include <memory>
#include <string>

#include "BasicUtils/ByteBuffer.h"
#include "exportfilter/ExportStream.h"
#include "qtml/QuickTime.h"
#include "quicktime/QuickTimeMediaWriter.h"
#include "win32/Gdi.h"

class CQuickTimeEncoderVideoStream : public CVideoExportStream {
 public:
  CQuickTimeEncoderVideoStream(CMediaExporter* exporter, Movie movie);
  ~CQuickTimeEncoderVideoStream() override;

  // The track, then the picture.
  bool Create() override;
  bool IsCreated() override { return m_writer.IsCreated(); }
  // Ends the sequence, closes the compressor, frees the picture, puts the media in the track.
  void Close() override;
  // Compresses and adds one frame of the stream's format; a frame of another size than the
  // picture made at Create, or shorter than its rows, is refused.
  bool Write(const BYTE* data, DWORD size, double start, double stop) override;

  CQuickTimeMediaWriter& Writer() { return m_writer; }
  std::int32_t GetCodecQuality() const { return m_codecQuality; }
  void SetCodecQuality(std::int32_t quality) { m_codecQuality = quality; }
  std::int32_t GetKeyFrameRate() const { return m_keyFrameRate; }
  void SetKeyFrameRate(std::int32_t frames) { m_keyFrameRate = frames; }
  // A saved settings state of the image compression; empty: none.
  void SetCompressionSettings(const BYTE* data, DWORD size);

 private:
  bool CreateTrack();
  bool CreatePicture();
  bool CreatePlanarPicture();
  void ReleasePicture();
  bool OpenCompression();
  bool BeginSequence();
  void EndSequence();
  void CloseCompression();
  void CopyFrame(const BYTE* data);
  void CopyPlanes(const BYTE* data);
  // Records why the export failed; false.
  bool Failed(OSErr err, const std::string& what);
  // Notes a data rate the compressor could not come down to.
  void NoteRate();

  CQuickTimeMediaWriter m_writer;
  std::int32_t m_codecQuality = 512;  // 0 to 1023
  std::int32_t m_keyFrameRate = 15;
  CByteBuffer m_settings;
  // The picture: a DIB section selected into a memory context, viewed by a GWorld.
  HDC m_memoryDC = nullptr;
  HBITMAP m_bitmap = nullptr;
  HGDIOBJ m_replacedBitmap = nullptr;
  BYTE* m_pixels = nullptr;
  GWorldPtr m_gworld = nullptr;
  PixMapHandle m_pixMap = nullptr;
  WORD m_pictureWidth = 0;  // what the picture was made for
  WORD m_pictureHeight = 0;
  INT m_picturePixelFormat = 0;
  std::int32_t m_pictureRowBytes = 0;
  // Planar 4:2:0: a GWorld with its own planes, Y, Cb, Cr.
  BYTE* m_planes[3] = {};
  std::int32_t m_planeRowBytes[3] = {};
  // What the frames took, against the bit rate asked for.
  std::uint64_t m_compressedBytes = 0;
  std::int64_t m_frames = 0;
  double m_firstStart = 0;  // seconds
  double m_lastStop = 0;
  ComponentInstance m_component = nullptr;              // owned while open
  ImageDescriptionHandle m_imageDescription = nullptr;  // the component's
  Handle m_compressedData = nullptr;                    // the component's
};
