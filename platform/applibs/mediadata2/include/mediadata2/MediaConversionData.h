#pragma once
// One item of the conversion list: its input file and how its conversion stands. Items change
// on the window's thread only; each change is broadcast to the item's listeners.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "BasicUtils/PersistObject.h"
#include "mediadata2/MediaFileData.h"

inline constexpr DWORD kMediaConversionClassId = MakeClassId("mcdt");

// Broadcast by an item (p: the item): its state changed, or only its progress.
inline constexpr LONG kConversionStateMessage = MakeClassId("mcSt");
inline constexpr LONG kConversionProgressMessage = MakeClassId("mcPr");

enum class EConversionState { Waiting, Converting, Completed, Failed, Stopped };

// What an item was converted for: the device, the quality ("low", "normal", "high") and the
// folder, as the settings had them.
struct SConversionTarget {
  std::string device;
  std::string quality;
  std::string folder;
  bool operator==(const SConversionTarget&) const = default;
};

class CMediaConversionData : public CPersistObject {
 public:
  explicit CMediaConversionData(std::string input);
  ~CMediaConversionData() override;

  DWORD GetClassId() const override { return kMediaConversionClassId; }
  bool IsKindOf(DWORD classId) const override {
    return classId == kMediaConversionClassId || CPersistObject::IsKindOf(classId);
  }

  // Unique in the process: tasks name items by it, since the list may change under them.
  DWORD GetId() const { return m_id; }
  CMediaFileData* GetInput() const { return m_input.get(); }

  EConversionState GetState() const { return m_state; }
  // 0-100; -1 when unknown.
  int GetPercent() const { return m_percent; }
  double GetSecondsLeft() const { return m_secondsLeft; }
  // Seconds of media converted per second; 0 when unknown.
  double GetSpeed() const { return m_speed; }
  const std::string& GetError() const { return m_error; }
  // The file written (after a success), or the one being written; empty otherwise (a file that
  // waits, failed or stopped has none of this conversion).
  const std::string& GetOutput() const { return m_output; }
  // Files written by earlier conversions of the item, converted again since: never replaced.
  const std::vector<std::string>& GetEarlierOutputs() const { return m_earlier; }
  // What the item is being or was last converted for; empty before its first conversion.
  const SConversionTarget& GetTarget() const { return m_target; }
  void SetTarget(SConversionTarget target) { m_target = std::move(target); }
  const std::string& GetWarning() const { return m_warning; }
  // "Waiting", "Converting 42% · 3.1x · 0:12 left", "Completed for PSP", "Failed: why",
  // "Stopped".
  // Brief, as a row or a panel that names the file shows it: the reason calls the input "it"
  // and any other file by its name, so the reason itself is what shows.
  std::string GetStatusText(bool brief = false) const;

  // A completed item's file becomes an earlier one.
  void SetWaiting();
  void SetStarted(const std::string& output);
  // Seconds converted of the whole (< 0: unknown); speed and time left come from the pace
  // since SetStarted.
  void SetProgress(double position, double duration, int percent);
  // A converting item's conversion paused, or going on: its pace leaves the pause out.
  void SetPaused(bool paused);
  bool IsPaused() const { return m_paused; }
  void SetCompleted(const std::string& output, const std::string& warning);
  void SetFailed(const std::string& error);
  void SetStopped();
  // As read back from a saved list.
  void Restore(EConversionState state, std::string output, std::string error, std::string warning,
               SConversionTarget target = {}, std::vector<std::string> earlier = {});

 private:
  void StateChanged();
  // Back to no progress in `state`; a completed item's file becomes an earlier one.
  void Reset(EConversionState state);
  DWORD m_id;
  std::unique_ptr<CMediaFileData> m_input;
  EConversionState m_state = EConversionState::Waiting;
  int m_percent = -1;
  double m_position = 0;
  double m_secondsLeft = -1;
  double m_speed = 0;
  std::chrono::steady_clock::time_point m_started{};
  bool m_paused = false;
  std::chrono::steady_clock::time_point m_pausedAt{};
  std::string m_error;
  std::string m_output;
  std::vector<std::string> m_earlier;
  SConversionTarget m_target;
  std::string m_warning;
};

// A failure's reason with the input's quoted path as "it" and every other quoted path as its file
// name: "Cannot open it: ...", "It has no video, ...", "Cannot write \"a.mp4\": ...".
std::string BriefReason(const std::string& reason, const std::string& input);

const char* ConversionStateName(EConversionState state);  // "waiting", ... as saved
bool ParseConversionState(const char* name, EConversionState& state);
