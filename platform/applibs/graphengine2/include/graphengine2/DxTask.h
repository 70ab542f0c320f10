#pragma once
// A conversion task: runs a list of items through the DirectShow engine, one graph per item
// (media file source → export filter), on a worker thread of its own, and reports through
// its broadcaster (DxTaskMessages.h).
//
// Per item: the source opens the input; the export filter is made by class identifier (COM,
// or the factory given); output path, settings and tags go through the filter's interfaces;
// the graph runs until EC_COMPLETE or an error, and stops. The filter writes into a hidden
// temporary file beside the output, which takes the output's place only when the item
// succeeded (every write, the trailer, the flush and the close), so a cancelled or failed item
// leaves no partial file and an existing file is never lost. An existing output is replaced only
// when the item allows it; otherwise, and for an output an earlier item of the run wrote, the
// file takes the first free name ("NAME (1)EXT") and the item says so. An output that is the
// input of any item of the list is refused. A failure's reason comes from the filter's error
// information (IErrorInfo) where it gives one.
//
// Several items may convert at once (SetJobs): each on a thread of its own, taking the next
// waiting item of the list in order. The messages are broadcast one at a time whatever the
// thread, so a listener never runs twice at once. While the task runs, items may join the end
// of its list (AddItems), one item may be stopped on its own (CancelItem), and the task may be
// told to start no more (StopTaking).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "BasicUtils/Broadcaster.h"
#include "dshow/Interfaces.h"
#include "graphengine2/DxTaskMessages.h"
#include "graphengine2/MediaFileSource.h"

class CDirectShowWindow;

struct SDxTaskItem {
  std::string source;
  CLSID exportFilter{};
  std::string output;
  bool overwrite = false;
  DWORD videoBitRate = 0;  // bits per second; 0 leaves the filter's own
  DWORD audioBitRate = 0;
  int quality = -1;  // percent; < 0 leaves the filter's own
  int width = 0;     // output frame size; 0 × 0 keeps the source's
  int height = 0;
  double frameRate = 0;  // 0 keeps the source's
  // When set, decides the three above from the source's picture (SMediaSourceOptions).
  PictureChooser choosePicture;
  int audioRate = 0;  // 0 keeps the source's
  int audioChannels = 0;
  bool silentAudio = false;  // a file without audio gets silence of its length
  bool needsVideo = false;   // the output cannot be made from a file without video
  std::vector<std::pair<std::string, std::string>> tags;
  // The export component's settings container for a QuickTime export filter
  // (IQuickTimeExportSettings); empty leaves the filter's own.
  std::vector<BYTE> exportSettings;
  // The QuickTime encoder filter's codecs (IQuickTimeEncoderVideo, IQuickTimeEncoderAudio, with
  // the quality and video bit rate above), set before its pins connect; 0 leaves the filter's.
  DWORD videoCodec = 0;
  DWORD audioFormat = 0;
  int keyFrameRate = -1;  // < 0 leaves the filter's own
};

struct SDxItemResult {
  bool succeeded = false;
  bool cancelled = false;
  HRESULT result = E_FAIL;
  std::string error;
  std::string output;   // the file really written: the item's, or a numbered name beside it
  std::string warning;  // what the user should know of a converted file; empty when nothing
  int damagedPackets = 0;
  // What of a converted file's source could not be read: stretches of it ("could not be read
  // from 4.0 s to 9.5 s"), or an end before the length it declares; empty when all of it was.
  std::string unread;
  bool gaps = false;   // stretches of the source could not be read
  double seconds = 0;  // of media written
};

class CDxTask : public CBroadcaster {
 public:
  // Makes an export filter from its class identifier, with one reference.
  using FilterFactory = std::function<HRESULT(REFCLSID clsid, IBaseFilter** filter)>;

  CDxTask();
  // Cancels a running task and waits for its thread.
  ~CDxTask() override;

  // The preview window; null until the application has one (nothing is shown then).
  void SetVideoWindow(CDirectShowWindow* window, IUnknown* administrator = nullptr);
  // The list to convert; ignored while the task runs.
  void SetData(std::vector<SDxTaskItem> items);
  // Replaces COM activation (CoCreateInstance by class identifier), e.g. in tests.
  void SetFilterFactory(FilterFactory factory);
  // How many items convert at once; 0 takes DefaultJobs(), more than MostJobs() takes that many.
  // Ignored while the task runs.
  void SetJobs(int jobs);
  int Jobs() const { return m_jobs; }
  // The most that convert at once, whoever asks (the list file, the command line, the Options
  // dialog): 64, fewer on a machine of fewer than 16 cores (4 a core) or with less memory
  // available than 60 MB for each (what one conversion holds at its peak, with room to spare).
  static int MostJobs();
  static int MostJobs(int cores, std::uint64_t availableBytes);
  // How many at once fill this machine: as many as it has cores. One conversion alone keeps
  // several cores busy in bursts (the decoder's frame threads, the scaler's slices, the picture
  // encoder's thread, the sound's segments) and a few between them, so a list of files keeps
  // shortening up to about this many at once, each holding some 45 MB more
  // (bench/converter/jobs.sh). Never more than MostJobs().
  static int DefaultJobs();

  // Whether an item may write `output`: its path, and that of the temporary file written beside
  // it, fit the paths the export filters take. An item whose output does not fit fails at once.
  static bool OutputFits(const std::string& output);

  // Starts the worker thread; false when it runs already.
  bool Start();
  // Stops the current item (its output is not kept) and skips the rest.
  void Cancel();
  // Adds items to the end of a running task's list; they convert as threads come free, up to
  // the number at once. Answers the index of the first, or -1 when the task is not running or
  // is ending already (it takes no more items then).
  LONG AddItems(std::vector<SDxTaskItem> items);
  // Stops one item: converting, its output is not kept; not yet started, it never starts. Either
  // way its end is broadcast as cancelled. The others go on.
  void CancelItem(LONG index);
  // The items converting now finish; no other starts.
  void StopTaking();
  // Pauses every item's graph (the export filters hold what reaches them, and their engines'
  // waits for media do not run out) and starts no other item; false goes on where each was.
  void Pause(bool paused);
  bool IsPaused() const { return m_paused; }
  // Waits for the end of the task; false on timeout.
  bool Wait(DWORD milliseconds = INFINITE);
  bool IsRunning() const { return m_running; }

  // Valid after the end.
  std::vector<SDxItemResult> Results() const;

 protected:
  // An item has ended (`result` may still be changed, its warning added to) before its end is
  // broadcast; on the item's own thread. The default does nothing.
  virtual void OnItemEnded(LONG index, const SDxTaskItem& item, SDxItemResult& result);

 private:
  void Run();
  // Takes the next item until none is left; every worker thread runs it.
  void Work();
  // Under m_itemsLock: workers for what waits, up to the number at once.
  void AddWorkers();
  void RunItem(std::size_t index);
  void Broadcast(LONG code, void* record);
  SDxItemResult Convert(LONG index, const SDxTaskItem& item);
  bool Cancelled(LONG index) const;
  // The item's own flag, which its source reads.
  std::atomic<bool>* CancelFlag(LONG index);
  std::vector<std::string> Sources() const;
  void Progress(LONG index, double position, double duration);
  HRESULT MakeFilter(REFCLSID clsid, IBaseFilter** filter);

  CDirectShowWindow* m_window = nullptr;  // not owned
  // The list and what belongs to each item, under m_itemsLock while the task runs; deques, so
  // that a worker's item stays where it is while others join the end.
  std::deque<SDxTaskItem> m_items;
  std::deque<SDxItemResult> m_results;
  std::deque<std::atomic<bool>> m_itemCancel;
  mutable std::mutex m_itemsLock;
  std::size_t m_next = 0;              // the next item to take
  int m_working = 0;                   // worker threads taking items
  std::size_t m_busy = 0;              // ... converting one now
  bool m_ending = false;               // no worker is left to take an item
  std::vector<std::thread> m_workers;  // besides the task's own thread
  std::condition_variable m_endingSignal;
  std::vector<std::string> m_placed;  // outputs written by this run so far, under m_placeLock
  std::mutex m_placeLock;
  std::mutex m_broadcastLock;  // one message at a time
  SDxTaskEnded m_ended{};      // under m_broadcastLock
  std::mutex m_makeLock;       // filters are made one at a time (module loading)
  int m_jobs = 1;
  FilterFactory m_factory;
  std::thread m_thread;
  std::mutex m_doneLock;
  std::condition_variable m_doneSignal;
  bool m_done = true;
  std::atomic<bool> m_running{false};
  std::atomic<bool> m_cancel{false};
  std::atomic<bool> m_stopTaking{false};
  std::atomic<bool> m_paused{false};
  std::condition_variable m_pauseEnded;  // with m_itemsLock: a worker waits to take an item
};
