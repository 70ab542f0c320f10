#pragma once
// The converter's conversion task: the conversion data's items that are not completed, each
// for the data's device and settings, several at once. A finished file is handed to the media
// library the settings name (itunessync or wmpsync, beside the program).
//
// Its messages arrive on the task's threads; a window copies each (Capture) and applies it on
// its own thread (Apply), where the items live. The task holds the items it converts: the list
// may change while it runs, and an item taken out of it still hears how its conversion ended
// (an Undo brings it back as it stands). While it runs, what waits in the list joins it
// (AddWaiting), and an item taken out of the list stops (StopRemoved).

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "graphengine2/DxTask.h"
#include "mediadata2/PlonderData.h"

class CConversionList;

class CPlonderTask : public CDxTask {
 public:
  CPlonderTask();
  ~CPlonderTask() override;

  using CDxTask::SetData;
  // Takes the items (through a format decision) and the number at once from `data`; the items
  // to convert are marked waiting.
  void SetData(CPlonderData* data);
  // While it runs: the items of `data` to convert that it does not hold (or held and ended
  // without success) join it, marked waiting. Answers how many; -1 when the task takes no more
  // (it is ending).
  int AddWaiting(CPlonderData* data);
  // Stops the conversion of each item it holds that `list` no longer holds.
  void StopRemoved(const CConversionList& list);
  // Stops the conversion of `item`, when it holds it and it has not ended.
  void StopItem(const CMediaConversionData* item);
  // Whether it holds `item` and its conversion has not ended.
  bool Holds(const CMediaConversionData* item) const;
  // The item of a task index; 0 when there is none.
  DWORD GetItemId(LONG index) const;
  int GetItemCount() const { return static_cast<int>(m_ids.size()); }
  // Items held whose conversion ended.
  int GetEndedCount() const { return m_endedCount; }
  // How far the whole task is, in items: those ended, and the parts of those converting.
  double GetDone() const;
  // How its items ended: converted, failed, stopped.
  void CountEnded(int& converted, int& failed, int& stopped) const;
  // Which task a message came from: a window ignores those of a task it has replaced.
  DWORD GetSerial() const { return m_serial; }

  // A task message, copied.
  struct SEvent {
    LONG code = 0;
    DWORD serial = 0;
    LONG item = -1;
    std::string output;
    double position = 0;
    double duration = -1;
    LONG percent = -1;
    bool succeeded = false;
    bool cancelled = false;
    std::string error;
    std::string warning;
  };
  // The message as `serial`'s; false for a code that is no task message.
  static bool Capture(LONG code, const void* p, DWORD serial, SEvent& event);
  // Applies the message to the item it concerns, in the list or out of it.
  void Apply(const SEvent& event);

  // The sync tool's program, for a target; empty for none.
  static std::string SyncToolPath(ESyncTarget target);

 protected:
  void OnItemEnded(LONG index, const SDxTaskItem& item, SDxItemResult& result) override;

 private:
  // Takes items from `data` for the task, those `skip` names excepted.
  std::vector<SDxTaskItem> Take(CPlonderData* data, const std::function<bool(DWORD)>& skip);

  // By task index, on the window's thread.
  std::vector<DWORD> m_ids;
  std::vector<std::shared_ptr<CMediaConversionData>> m_items;
  std::vector<SConversionTarget> m_targets;
  std::vector<bool> m_ended;
  int m_endedCount = 0;
  DWORD m_serial;
  ESyncTarget m_sync = ESyncTarget::None;
};
