#pragma once
// The sound track of a QuickTime export: PCM as delivered (signed, little-endian), queued
// buffer by buffer. A gap before a buffer is handed out as silence first, so the component
// sees the sound continuous; sound that starts early is handed out as it is.

#include "exportfilter/ExportStream.h"
#include "quicktime/QuickTimeExport2.h"

class CQuickTimeAudioExport2 : public CAudioExportStream, public CQuickTimeExport2 {
 public:
  CQuickTimeAudioExport2(CMediaExporter* exporter, MovieExportComponent component);

  bool Create() override;
  bool IsCreated() override { return IsActive(); }
  void Close() override { Stop(); }
  bool Write(const BYTE* data, DWORD size, double start, double stop) override;

  Size DescriptionSize() override;
  void FillDescription(char* record) override;
  void SetTimeScale() override { m_timeScale = GetSampleRate(); }

  static OSErr GetAudioProperty(void* refCon, std::int32_t trackID, OSType property, void* value);
  static OSErr GetAudioData(void* refCon, MovieExportGetDataParams* params);

 private:
  OSErr Property(OSType property, void* value);
  OSErr Data(MovieExportGetDataParams& params);
};
