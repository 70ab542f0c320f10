#pragma once
// The picture track of a QuickTime export: uncompressed 32-bit frames (BGRA in memory), each
// copied once into a queue buffer, top row first, and handed to the component as it stands.
// The component asks its property procedure for the picture's size, rate and the codec
// settings, which come from the standard compression component and the exporter's bit rate
// and quality.

#include "exportfilter/ExportStream.h"
#include "quicktime/QuickTimeExport2.h"

class CQuickTimeVideoExport2 : public CVideoExportStream, public CQuickTimeExport2 {
 public:
  CQuickTimeVideoExport2(CMediaExporter* exporter, MovieExportComponent component);

  // The stream: Create starts the queue and takes the component's codec settings; Close
  // stops the queue; Write queues the frame.
  bool Create() override;
  bool IsCreated() override { return IsActive(); }
  void Close() override { Stop(); }
  bool Write(const BYTE* data, DWORD size, double start, double stop) override;

  bool Fill(CTimedBuffer& buffer, const BYTE* data, DWORD size, double start, double stop) override;
  // Copies a frame into the buffer, turning a bottom-up frame top row first. False when the
  // frame holds fewer than its rows.
  bool CopyData(CTimedBuffer& buffer, const BYTE* data, DWORD size, double start, double stop);
  // A planar 4:2:0 frame as the description has it: Y, Cb, Cr.
  bool CopyPlanes(CTimedBuffer& buffer, const BYTE* data, DWORD size);

  Size DescriptionSize() override;
  void FillDescription(char* record) override;
  void SetTimeScale() override { m_timeScale = 90000; }

  std::int32_t GetCodecQuality() const { return m_codecQuality; }
  void SetCodecQuality(std::int32_t quality) { m_codecQuality = quality; }
  OSType GetExportType() const { return m_exportType; }
  void SetExportType(OSType type) { m_exportType = type; }

  // The procedures the component calls; `refCon` is the source.
  static OSErr GetVideoProperty(void* refCon, std::int32_t trackID, OSType property, void* value);
  static OSErr GetVideoData(void* refCon, MovieExportGetDataParams* params);

 private:
  OSErr Property(OSType property, void* value);
  OSErr Data(MovieExportGetDataParams& params);

  std::int32_t m_codecQuality = 768;  // 0 to 1023
  OSType m_exportType = 0;
};
