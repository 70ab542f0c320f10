#pragma once
// A strict recording exporter: every call it receives is written to a log, and tests
// compare the whole log, so an unexpected call fails the comparison. Results of the
// engine steps are set per test.

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "exportfilter/MediaExporter.h"

class CallLog {
 public:
  void Add(std::string entry) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_entries.push_back(std::move(entry));
  }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return std::exchange(m_entries, {});
  }
  std::vector<std::string> Snapshot() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_entries;
  }

 private:
  std::mutex m_mutex;
  std::vector<std::string> m_entries;
};

std::string FormatVideo(WORD width, WORD height, bool topDown, double frameRate, INT pixelFormat,
                        double aspectRatio);
std::string FormatAudio(INT sampleRate, WORD channels, WORD bits);
std::string FormatSample(DWORD size, double start, double stop);

struct StreamResults {
  bool create = true;
  bool write = true;
  // Recorded as the export's failure (a full disk) when a write fails; null records none.
  const char* writeFailure = nullptr;
};

// One recording stream over either stream base; `name` ("video" or "audio") prefixes its log
// entries, `accepted` counts its accepted writes and `late` the writes after its Close.
template <typename Base>
class CRecordingStream : public Base {
 public:
  CRecordingStream(CMediaExporter* exporter, const char* name, CallLog& log,
                   const StreamResults& results, const bool& quietWrites,
                   std::atomic<int>& accepted, std::atomic<int>& late)
      : Base(exporter),
        m_name(name),
        m_log(log),
        m_results(results),
        m_quiet(quietWrites),
        m_accepted(accepted),
        m_late(late) {}
  ~CRecordingStream() override { m_log.Add(m_name + ".~"); }
  bool Create() override {
    m_log.Add(m_name + ".Create");
    m_created = m_results.create;
    return m_results.create;
  }
  bool IsCreated() override { return m_created; }
  void Close() override {
    m_log.Add(m_name + ".Close");
    m_closed = true;
  }
  bool Write(const BYTE*, DWORD size, double start, double stop) override {
    if (m_closed) ++m_late;
    if (!m_quiet) m_log.Add(m_name + ".Write " + FormatSample(size, start, stop));
    if (!m_results.write) {
      if (m_results.writeFailure)
        this->GetExporter()->Fail(HRESULT_FROM_WIN32(ERROR_DISK_FULL), m_results.writeFailure);
      return false;
    }
    ++m_accepted;
    return true;
  }

 private:
  std::string m_name;
  CallLog& m_log;
  const StreamResults& m_results;
  const bool& m_quiet;
  std::atomic<int>& m_accepted;
  std::atomic<int>& m_late;
  bool m_created = false;
  bool m_closed = false;
};

class CRecordingExporter : public CMediaExporter {
 public:
  // Results of the engine steps and checks.
  struct Results {
    bool createOutput = true;
    bool openOutput = true;
    bool makeVideoStream = true;
    bool makeAudioStream = true;
    StreamResults video;
    StreamResults audio;
    bool videoSupported = true;
    bool audioSupported = true;
    bool endVideo = false;
    bool endAudio = false;
  };

  explicit CRecordingExporter(CallLog& log) : m_log(log) {}
  ~CRecordingExporter() override;

  Results results;
  // Writes are counted on the streams but not logged (long streaming runs).
  bool quietWrites = false;
  // Counts of the two streams' accepted writes over every export of this exporter.
  std::atomic<int> videoWrites{0};
  std::atomic<int> audioWrites{0};
  // Writes that reached a stream after it was closed (must stay 0).
  std::atomic<int> lateWrites{0};
  // The data pointers of the last samples delivered, to show they were not copied.
  std::atomic<const BYTE*> lastVideoData{nullptr};
  std::atomic<const BYTE*> lastAudioData{nullptr};
  // Runs at the beginning of every Stop (on the stopping thread).
  std::function<void()> onStop;
  // Pairs received by SetTags.
  std::vector<std::pair<std::string, std::string>> tags;

  bool IsVideoFormatSupported(WORD width, WORD height, bool topDown, double frameRate,
                              INT pixelFormat, double aspectRatio) override;
  bool IsAudioFormatSupported(INT sampleRate, WORD channels, WORD bits) override;
  bool SetFileName(const char* path) override;
  void SetHasVideo(bool hasVideo) override;
  void SetHasAudio(bool hasAudio) override;
  void SetVideoFormat(WORD width, WORD height, bool topDown, double frameRate, INT pixelFormat,
                      double aspectRatio) override;
  void SetExactFrameRate(const ExactFrameRate& rate) override;
  void SetAudioFormat(INT sampleRate, WORD channels, WORD bits) override;
  bool Start() override;
  void Stop() override;
  bool EndVideo() override;
  bool EndAudio() override;
  void SetTags(const CLookupList& list) override;
  bool DeliverVideo(const BYTE* data, DWORD size, double start, double stop) override;
  bool DeliverAudio(const BYTE* data, DWORD size, double start, double stop) override;

  bool outputCreated() const { return m_outputCreated; }

 protected:
  bool CreateOutput() override;
  bool OpenOutput() override;
  bool IsOutputCreated() override { return m_outputCreated; }
  void FlushStreams() override { m_log.Add("FlushStreams"); }
  void CloseOutput() override;
  std::unique_ptr<CVideoExportStream> CreateVideoStream() override;
  std::unique_ptr<CAudioExportStream> CreateAudioStream() override;

 private:
  CallLog& m_log;
  bool m_outputCreated = false;
};
