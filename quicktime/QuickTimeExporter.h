#pragma once
// The QuickTime export engine: one movie export component ('spit') of the export type writes
// the file, pulling uncompressed frames and PCM from the two data sources on the exporter's
// worker thread. The input pins' threads only queue samples. When the component has finished
// the file, the worker thread broadcasts kExportFinished; when the export failed, it records
// the failure and broadcasts kExportFailed instead, and the file is not kept.
//
// Locking: the base's lock serialises Start and Stop, which waits for the worker thread with
// it held; the worker thread never takes it. Deliveries take only their queue's lock, and
// the delivery gate (exportfilter/DeliveryGate.h), open from the streams' creation to their
// deletion, which keeps a stream alive while a sample goes into it.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "BasicUtils/Broadcaster.h"
#include "BasicUtils/LookupList.h"
#include "exportfilter/DeliveryGate.h"
#include "exportfilter/MediaExporter.h"
#include "qtml/QuickTime.h"
#include "quicktime/QuickTimeExportThread2.h"
#include "quicktime/SettingsBytes.h"

class CQuickTimeAudioExport2;
class CQuickTimeExport2;
class CQuickTimeVideoExport2;

class CQuickTimeExporter : public CMediaExporter {
 public:
  // Broadcast on the worker thread, without data.
  static constexpr LONG kExportFinished = 0xC429D;
  static constexpr LONG kExportFailed = 0xC429E;

  CQuickTimeExporter();
  ~CQuickTimeExporter() override;

  // 32-bit RGB (107), and planar 4:2:0 (210, 207, 208) where the codec the component's
  // settings name takes it; every sound the 16.16 rate of a sound description holds.
  bool IsVideoFormatSupported(WORD width, WORD height, bool topDown, double frameRate,
                              INT pixelFormat, double aspectRatio) override;
  bool IsAudioFormatSupported(INT sampleRate, WORD channels, WORD bitsPerSample) override;
  // Without the exporter's lock.
  bool DeliverVideo(const BYTE* data, DWORD size, double start, double stop) override;
  bool DeliverAudio(const BYTE* data, DWORD size, double start, double stop) override;
  // The end of an input: its track ends once its queue is empty. True: the filter counts the
  // pin as finished only when the export has finished.
  bool EndVideo() override;
  bool EndAudio() override;
  void SetTags(const CLookupList& tags) override;
  // The component's waits for each track's data are suspended while paused.
  void SetSuspended(bool suspended) override;

  void SetExportType(OSType type) { m_exportType = type; }
  OSType GetExportType() const { return m_exportType; }
  void SetWaitForData(BYTE wait) { m_waitForData = wait != 0; }
  // How long a track waits for its next sample before it ends (and the export fails), in ms;
  // for the sources of the next start.
  void SetDataTimeout(DWORD milliseconds) { m_dataTimeout = milliseconds; }
  // The component's settings container, handed to it at every start.
  void SetSettings(const BYTE* data, DWORD size);
  // Stores the length; copies the bytes too when `buffer` is not null.
  void GetSettings(BYTE* buffer, DWORD* size);
  // Shows the component's settings dialog and keeps what the user chose. False when it was
  // cancelled or no component could be opened (an empty output path counts as that). Opens a
  // component of its own: no file is touched, a running export goes on.
  bool ShowSettingsDialog();
  CBroadcaster& Broadcaster() { return m_broadcaster; }

  // The worker thread's body.
  void RunExport();

 protected:
  void ApplyVideoFormat() override;
  void ApplyAudioFormat() override;
  bool CreateOutput() override;
  bool CreateStreams() override;
  bool OpenOutput() override;
  bool IsOutputCreated() override { return m_component != nullptr; }
  void FlushStreams() override;
  void CloseOutput() override;
  void DeleteStreams() override;
  std::unique_ptr<CVideoExportStream> CreateVideoStream() override;
  std::unique_ptr<CAudioExportStream> CreateAudioStream() override;

 private:
  CQuickTimeVideoExport2* VideoSource() const;
  CQuickTimeAudioExport2* AudioSource() const;
  // Opens the component of the export type; null (with the reason) when there is none.
  ComponentInstance OpenExportComponent(std::string& reason);
  // Whether the codec that will encode the pictures takes planar 4:2:0; asked of a component
  // of its own once for each export type and settings.
  bool EncodesPlanarPictures();
  void ApplySettings(ComponentInstance component);
  void ReadSettings(ComponentInstance component);
  enum class EEnd { kStopped, kFailed, kFinished };
  // The export's outcome, from the component's result and how the tracks ended; a failure is
  // recorded with its reason.
  EEnd SettleEnd(OSErr result);
  void WriteTags();

  CBroadcaster m_broadcaster;
  OSType m_exportType = 0;
  bool m_waitForData = false;
  DWORD m_dataTimeout = 40000;
  ComponentInstance m_component = nullptr;  // owned while open
  FSSpec m_fileSpec{};
  CQuickTimeExportThread2 m_thread{this};
  CLookupList m_tags;
  std::mutex m_endLock;  // a stop and the end of the export decide one after the other
  bool m_stopRequested = false;
  bool m_finished = false;
  CSettingsBytes m_settings;
  CDeliveryGate m_deliveries;
  std::mutex m_planarLock;  // what EncodesPlanarPictures found, and for what
  bool m_planarAsked = false;
  bool m_planar = false;
  OSType m_planarType = 0;
  std::vector<BYTE> m_planarSettings;
};
