/*
 * Turns the messages of a conversion task into console text. ListenToMessage sends each one to a
 * handler that keeps the running items in m_active and the totals in counters. On a terminal,
 * Redraw replaces a block of live lines at the bottom, and m_drawn remembers its height for the
 * next Erase. Elsewhere, plain lines are appended, with progress limited per item by pipeEvery. No
 * lock is taken here, so messages must arrive one at a time, and the start message must come first
 * because it sets the item count and the clock.
 */
#include "converter/ConsoleReporter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <ostream>

namespace fs = std::filesystem;

namespace {

// Rounds to whole seconds and holds negative values at zero. Minutes are not carried into hours:
// 125.4 gives "2:05 left", 3700 gives "61:40 left".
std::string Left(double seconds) {
  const long long left = std::llround(std::max(seconds, 0.0));
  char text[48];
  std::snprintf(text, sizeof text, "%lld:%02lld left", left / 60, left % 60);
  return text;
}

}  // namespace

CConsoleReporter::CConsoleReporter(std::ostream& out, std::ostream& err,
                                   const std::vector<std::string>& notes, SOptions options)
    : m_out(out), m_err(err), m_notes(notes), m_options(std::move(options)) {
  // Read through m_options, since the parameter has already been moved from.
  m_begin = m_options.now();
}

bool CConsoleReporter::ListenToMessage(LONG code, void* p, void* q) {
  switch (code) {
    case kDxTaskStarted:
      m_count = static_cast<const SDxTaskStarted*>(p)->itemCount;
      // Restarts the clock, so time between construction and the task's start is not counted.
      m_begin = m_options.now();
      return true;
    case kDxTaskItemStarted:
      ItemStarted(*static_cast<const SDxItemStarted*>(p));
      return true;
    case kDxTaskProgress:
      Progress(*static_cast<const SDxProgress*>(p));
      return true;
    case kDxTaskItemEnded:
      ItemEnded(*static_cast<const SDxItemEnded*>(p));
      return true;
    case kDxTaskEnded:
      if (m_options.terminal) Erase();
      Summary();
      return true;
    default:
      return CListener::ListenToMessage(code, p, q);
  }
}

void CConsoleReporter::ItemStarted(const SDxItemStarted& m) {
  SActive active;
  active.item = m.item;
  active.name = fs::path(m.source).filename().string();
  // Setting printed as well holds back the first progress line on a pipe until a full pipeEvery
  // has passed.
  active.started = active.printed = m_options.now();
  m_active.push_back(active);
  if (m_options.terminal)
    Redraw({}, true);
  else
    m_out << Prefix(m.item) << active.name << ": converting\n" << std::flush;
}

void CConsoleReporter::Progress(const SDxProgress& m) {
  SActive* active = Find(m.item);
  // Progress for an item that is not running is dropped.
  if (active == nullptr) return;
  active->position = m.position;
  active->duration = m.duration;
  active->percent = m.percent;
  if (m_options.terminal) {
    Redraw({}, false);
    return;
  }
  const Clock::time_point now = m_options.now();
  if (now - active->printed < m_options.pipeEvery) return;
  active->printed = now;
  m_out << Prefix(active->item) << active->name << ": " << State(*active) << '\n' << std::flush;
}

void CConsoleReporter::ItemEnded(const SDxItemEnded& m) {
  SActive* active = Find(m.item);
  // Copied, because the erase below invalidates the pointer. An item that was never started goes
  // by its output's file name.
  const std::string name =
      active != nullptr ? active->name : fs::path(m.output).filename().string();
  // The speed is of the media written: a file that failed or stopped early says none.
  if (m.succeeded) m_seconds += m.seconds;
  // Must precede the redraws below, or Overall would count the item both as ended and as running.
  std::erase_if(m_active, [&m](const SActive& a) { return a.item == m.item; });
  if (m.succeeded) {
    ++m_converted;
    std::string line = "converted " + name + " -> " + m.output;
    if (m.damagedPackets > 0)
      line += " (" + std::to_string(m.damagedPackets) + " damaged packets skipped)";
    if (m.item >= 0 && static_cast<std::size_t>(m.item) < m_notes.size() &&
        !m_notes[m.item].empty())
      line += "; " + m_notes[m.item];
    if (m.warning != nullptr && *m.warning != '\0') line += "; " + std::string(m.warning);
    // What could not be read stands on a line of its own.
    if (m.unread != nullptr && *m.unread != '\0') line += "\n" + name + ": " + m.unread;
    if (m.gaps) ++m_gaps;
    if (m_options.terminal)
      Redraw(line, true);
    else
      m_out << line << '\n' << std::flush;
    return;
  }
  ++(m.cancelled ? m_stopped : m_failed);
  // On a terminal the error goes where the redrawn lines were, and they come back below it.
  if (m_options.terminal) Erase();
  // Erase has flushed m_out by now, and m_err is flushed before the redraw, so the two streams
  // keep their order on a shared terminal.
  m_err << "converter: " << name << ": " << (m.cancelled ? "cancelled" : m.error) << '\n';
  m_err.flush();
  if (m_options.terminal) Redraw({}, true);
}

// The pointer holds only until m_active next gains or loses an entry.
CConsoleReporter::SActive* CConsoleReporter::Find(LONG item) {
  for (SActive& a : m_active)
    if (a.item == item) return &a;
  return nullptr;
}

std::string CConsoleReporter::Prefix(LONG item) const {
  return "[" + std::to_string(item + 1) + "/" + std::to_string(m_count) + "] ";
}

// A negative percent means no share is known, so only the position is shown. With 25 percent,
// position 30 of 120 and 10 s elapsed, the speed is 3 and the text "25 % 3.0x 0:30 left".
std::string CConsoleReporter::State(const SActive& a) const {
  const double elapsed = std::chrono::duration<double>(m_options.now() - a.started).count();
  char text[96];
  if (a.percent < 0 && a.position <= 0) return "starting";
  if (a.percent < 0) {
    std::snprintf(text, sizeof text, "%.1f s", a.position);
    return text;
  }
  std::string state = std::to_string(a.percent) + " %";
  // The first second's pace says little: the file opening, the encoder starting.
  if (elapsed >= 1.0 && a.position > 0) {
    const double speed = a.position / elapsed;
    std::snprintf(text, sizeof text, " %.1fx", speed);
    state += text;
    if (a.duration > 0) state += " " + Left((a.duration - a.position) / speed);
  }
  return state;
}

// Each ended item counts as one, whatever its outcome, and a running one as its fraction, or
// nothing without a duration. One ended of four plus one at 30 of 120 makes 1.25, shown as 31 %;
// after 50 s the estimate is 50 * 0.6875 / 0.3125 = 110 s, "1:50 left".
std::string CConsoleReporter::Overall() const {
  const int ended = m_converted + m_failed + m_stopped;
  double done = ended;
  for (const SActive& a : m_active)
    if (a.duration > 0) done += std::clamp(a.position / a.duration, 0.0, 1.0);
  const double part = m_count > 0 ? done / m_count : 0;
  std::string line = std::to_string(ended) + " of " + std::to_string(m_count) + " done, " +
                     std::to_string(static_cast<int>(part * 100)) + " %";
  const double elapsed = std::chrono::duration<double>(m_options.now() - m_begin).count();
  if (elapsed >= 1.0 && part > 0 && part < 1) line += ", " + Left(elapsed * (1 - part) / part);
  return line;
}

void CConsoleReporter::Erase() {
  // Moves up m_drawn rows to the line start and clears from there to the end of the screen.
  if (m_drawn > 0) m_out << "\033[" << m_drawn << "F\033[J";
  // Makes a second Erase harmless: ItemEnded erases, prints an error, and Redraw then erases again
  // without touching that error.
  m_drawn = 0;
  m_out << std::flush;
}

std::string CConsoleReporter::Fit(std::string line) const {
  // A line longer than the terminal takes two rows, and the next redraw would step back over
  // fewer than it drew.
  const std::size_t room = static_cast<std::size_t>(std::max(m_options.columns - 1, 10));
  // 80 columns leave 79 bytes; a width of 0 still leaves 10.
  if (line.size() > room) line.resize(room);
  return line;
}

void CConsoleReporter::Redraw(const std::string& result, bool now) {
  const Clock::time_point t = m_options.now();
  // A skipped draw loses nothing, as the values stay in m_active for the next one. A result must
  // come with `now` set, or it could be dropped here.
  if (!now && t - m_drawnAt < std::chrono::milliseconds(100)) return;
  m_drawnAt = t;
  Erase();
  if (!result.empty()) m_out << result << '\n';
  if (m_active.empty()) {
    m_out << std::flush;
    return;
  }
  for (const SActive& a : m_active)
    m_out << "\033[K" << Fit(Prefix(a.item) + a.name + ": " + State(a)) << '\n';
  m_out << "\033[K" << Fit(Overall()) << '\n';
  // One row per running item plus the overall line; the result above is left out, so it stays on
  // screen.
  m_drawn = static_cast<int>(m_active.size()) + 1;
  m_out << std::flush;
}

void CConsoleReporter::Summary() {
  const double wall = std::chrono::duration<double>(m_options.now() - m_begin).count();
  char text[160];
  // Zero is tested first, so a run that converted nothing does not say "with gaps". Two of three
  // gives "3 converted (2 with gaps)".
  const std::string gaps = m_gaps == 0             ? ""
                           : m_gaps == m_converted ? " with gaps"
                                                   : " (" + std::to_string(m_gaps) + " with gaps)";
  std::snprintf(text, sizeof text, "%d converted%s, %d failed%s in %.1f s", m_converted,
                gaps.c_str(), m_failed,
                m_stopped > 0 ? (", " + std::to_string(m_stopped) + " stopped").c_str() : "", wall);
  m_out << text;
  // Left out when nothing succeeded. 60 s of media in 20 s of wall time reads "3.0x real time".
  if (m_seconds > 0 && wall > 0) {
    std::snprintf(text, sizeof text, " (%.1f s of media, %.1fx real time)", m_seconds,
                  m_seconds / wall);
    m_out << text;
  }
  m_out << '\n' << std::flush;
}
