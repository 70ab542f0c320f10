/*
 * Keeps the state of one list item and turns it into the status text a row shows. SetStarted opens
 * a run, SetProgress and SetPaused work only within it, and SetCompleted, SetFailed or SetStopped
 * ends it; Reset wipes the last run's figures before a new start or wait. Each change ends in a
 * broadcast with the item as its argument, sent after the fields are set, so listeners read the
 * new values. The saved state names come from one table, used in both directions.
 */
#include "mediadata2/MediaConversionData.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Counts up from 1 for each item constructed; atomic, so two constructions at once cannot draw the
// same id.
std::atomic<DWORD> sNextId{1};

struct SStateName {
  EConversionState state;
  const char* name;
};
constexpr SStateName kStateNames[] = {{EConversionState::Waiting, "waiting"},
                                      {EConversionState::Converting, "converting"},
                                      {EConversionState::Completed, "completed"},
                                      {EConversionState::Failed, "failed"},
                                      {EConversionState::Stopped, "stopped"}};

}  // namespace

const char* ConversionStateName(EConversionState state) {
  for (const SStateName& s : kStateNames)
    if (s.state == state) return s.name;
  return "waiting";
}

// The match is exact, case included. On a null or unknown name `state` keeps the caller's value.
bool ParseConversionState(const char* name, EConversionState& state) {
  for (const SStateName& s : kStateNames) {
    if (name != nullptr && std::strcmp(name, s.name) == 0) {
      state = s.state;
      return true;
    }
  }
  return false;
}

CMediaConversionData::CMediaConversionData(std::string input)
    : m_id(sNextId++), m_input(std::make_unique<CMediaFileData>(std::move(input))) {}

CMediaConversionData::~CMediaConversionData() = default;

// Scans once from left to right. With input "/v/a.mov", the reason Cannot write "/o/b.mp4": full
// becomes Cannot write "b.mp4": full, while a quoted "/v/a.mov" becomes it, or It at the very
// start.
std::string BriefReason(const std::string& reason, const std::string& input) {
  std::string text;
  const std::string quoted = "\"" + input + "\"";
  for (std::size_t at = 0; at < reason.size();) {
    // Tested before the general path case, which would otherwise shorten the input to its file
    // name too.
    if (!input.empty() && reason.compare(at, quoted.size(), quoted) == 0) {
      text += at == 0 ? "It" : "it";
      at += quoted.size();
      continue;
    }
    // Only a quote followed by a slash counts as a path. `end` stays at `at` for anything else and
    // is npos when the closing quote is missing; both fall through to the plain copy below.
    const std::size_t end = reason.compare(at, 2, "\"/") == 0 ? reason.find('"', at + 1) : at;
    if (end != at && end != std::string::npos) {
      const std::string path = reason.substr(at + 1, end - at - 1);
      text += "\"" + path.substr(path.find_last_of('/') + 1) + "\"";
      at = end + 1;
      continue;
    }
    text += reason[at++];
  }
  return text;
}

std::string CMediaConversionData::GetStatusText(bool brief) const {
  switch (m_state) {
    case EConversionState::Waiting:
      return "Waiting";
    case EConversionState::Completed:
      return m_target.device.empty() ? "Completed" : "Completed for " + m_target.device;
    case EConversionState::Failed:
      return "Failed: " + (brief ? BriefReason(m_error, m_input->GetPath()) : m_error);
    case EConversionState::Stopped:
      return "Stopped";
    case EConversionState::Converting:
      break;
  }
  char text[128];
  if (m_paused)
    return m_percent >= 0 ? "Paused at " + std::to_string(m_percent) + "%" : std::string("Paused");
  if (m_percent < 0 && m_position <= 0) return "Converting";
  if (m_percent < 0) {
    std::snprintf(text, sizeof text, "Converting, %.0f s done", m_position);
    return text;
  }
  std::string status = "Converting " + std::to_string(m_percent) + "%";
  if (m_speed > 0) {
    std::snprintf(text, sizeof text, " \xC2\xB7 %.1fx", m_speed);
    status += text;
  }
  if (m_secondsLeft >= 0) {
    // Rounded before the split into minutes and seconds, so 59.7 gives 1:00 and not 0:60.
    const long long left = std::llround(m_secondsLeft);
    std::snprintf(text, sizeof text, " \xC2\xB7 %lld:%02lld left", left / 60, left % 60);
    status += text;
  }
  return status;
}

void CMediaConversionData::StateChanged() {
  BroadcastMessage(kConversionStateMessage, this, nullptr);
}

// Resuming moves m_started forward by the length of the pause, so elapsed time counts only working
// time: started at 0 s, paused from 10 to 25, the start becomes 15.
void CMediaConversionData::SetPaused(bool paused) {
  if (paused == m_paused || (paused && m_state != EConversionState::Converting)) return;
  const auto now = std::chrono::steady_clock::now();
  if (paused)
    m_pausedAt = now;
  else
    m_started += now - m_pausedAt;
  m_paused = paused;
  BroadcastMessage(kConversionProgressMessage, this, nullptr);
}

void CMediaConversionData::Reset(EConversionState state) {
  m_paused = false;
  // Must run before the output and state are overwritten below, as it needs both from the finished
  // run.
  if (m_state == EConversionState::Completed && !m_output.empty()) m_earlier.push_back(m_output);
  m_output.clear();
  m_state = state;
  m_percent = -1;
  m_position = 0;
  m_secondsLeft = -1;
  m_speed = 0;
  m_error.clear();
  m_warning.clear();
}

void CMediaConversionData::SetWaiting() {
  Reset(EConversionState::Waiting);
  StateChanged();
}

void CMediaConversionData::SetStarted(const std::string& output) {
  // Reset comes first because it clears m_output; the new name is set after it.
  Reset(EConversionState::Converting);
  m_output = output;
  m_started = std::chrono::steady_clock::now();
  StateChanged();
}

void CMediaConversionData::SetProgress(double position, double duration, int percent) {
  if (m_state != EConversionState::Converting) return;
  m_position = position;
  m_percent = percent;
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - m_started).count();
  // The first second's pace says little (the file opening, the encoder starting).
  if (elapsed >= 1.0 && position > 0) {
    // 30 s of media after 10 s of work is a speed of 3; with a duration of 120, 90 / 3 leaves 30
    // s. The position check above keeps the divisor above zero, and the clamp covers a position
    // past the duration.
    m_speed = position / elapsed;
    m_secondsLeft = duration > 0 ? std::max(duration - position, 0.0) / m_speed : -1;
  }
  BroadcastMessage(kConversionProgressMessage, this, nullptr);
}

void CMediaConversionData::SetCompleted(const std::string& output, const std::string& warning) {
  m_paused = false;
  m_state = EConversionState::Completed;
  m_percent = 100;
  m_secondsLeft = -1;
  m_output = output;
  m_warning = warning;
  m_error.clear();
  StateChanged();
}

// A failed or stopped item wrote no file: the name it would have had may be another's by now.
void CMediaConversionData::SetFailed(const std::string& error) {
  m_paused = false;
  m_state = EConversionState::Failed;
  m_secondsLeft = -1;
  m_error = error;
  m_output.clear();
  StateChanged();
}

void CMediaConversionData::SetStopped() {
  m_paused = false;
  m_state = EConversionState::Stopped;
  m_secondsLeft = -1;
  m_output.clear();
  StateChanged();
}

void CMediaConversionData::Restore(EConversionState state, std::string output, std::string error,
                                   std::string warning, SConversionTarget target,
                                   std::vector<std::string> earlier) {
  m_target = std::move(target);
  m_earlier = std::move(earlier);
  // A conversion a crash or an end cut short waits again.
  m_state = state == EConversionState::Converting ? EConversionState::Waiting : state;
  // Follows the corrected m_state, not the argument, as does the output below: an interrupted item
  // comes back without a percentage or a file.
  m_percent = m_state == EConversionState::Completed ? 100 : -1;
  if (m_state == EConversionState::Completed) m_output = std::move(output);
  m_error = std::move(error);
  m_warning = std::move(warning);
  StateChanged();
}
