#pragma once
// The converter's conversion task: the conversion data's items that are not completed, each
// for the data's device and settings, several at once. A finished file is handed to the media
// library the settings name (itunessync or wmpsync, beside the program).
//
// Its messages arrive on the task's threads; a window copies each (Capture) and applies it on
// its own thread (Apply), where the items live. Items are named by id: the list may change
// while the task runs, and an item removed meanwhile is simply not updated.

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
  // The item of a task index; 0 when there is none.
  DWORD GetItemId(LONG index) const;
  int GetItemCount() const { return static_cast<int>(m_ids.size()); }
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
  // Applies the message to the item it concerns in `list`.
  void Apply(const SEvent& event, CConversionList* list) const;

  // The sync tool's program, for a target; empty for none.
  static std::string SyncToolPath(ESyncTarget target);

 protected:
  void OnItemEnded(LONG index, const SDxTaskItem& item, SDxItemResult& result) override;

 private:
  std::vector<DWORD> m_ids;
  DWORD m_serial;
  ESyncTarget m_sync = ESyncTarget::None;
};
