#pragma once
// The command line's printer of a conversion task's messages. Every file's result stays on a
// line of its own: "converted NAME -> OUTPUT", or the failure with its reason on the error
// stream. On a terminal the files converting have a line each, redrawn as they go, under a line
// for the whole run ("3 of 8 done, 41 %, 0:52 left"); into a pipe or a file each file converting
// gets a progress line every few seconds ("[2/8] name: 45 % 11.9x 0:10 left"). A summary ends the
// run.

#include <chrono>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "BasicUtils/Broadcaster.h"
#include "graphengine2/DxTaskMessages.h"

class CConsoleReporter : public CListener {
 public:
  using Clock = std::chrono::steady_clock;
  struct SOptions {
    bool terminal = false;
    int columns = 80;  // the terminal's width: a line redrawn must not wrap
    std::chrono::milliseconds pipeEvery{5000};
    std::function<Clock::time_point()> now = [] { return Clock::now(); };
  };

  // `notes`: what to say of each item's output name, by item. On a terminal `out` and `err` may
  // be the same screen: an error is written where the redrawn lines were, which are then drawn
  // again below it.
  CConsoleReporter(std::ostream& out, std::ostream& err, const std::vector<std::string>& notes,
                   SOptions options);

  bool ListenToMessage(LONG code, void* p, void* q) override;

 private:
  struct SActive {
    LONG item = 0;
    std::string name;
    Clock::time_point started;
    Clock::time_point printed;  // into a pipe: its last progress line
    double position = 0;
    double duration = -1;
    LONG percent = -1;
  };

  void ItemStarted(const SDxItemStarted& m);
  void Progress(const SDxProgress& m);
  void ItemEnded(const SDxItemEnded& m);
  SActive* Find(LONG item);
  std::string Prefix(LONG item) const;
  // "45 % 11.9x 0:10 left", "starting", "12.0 s".
  std::string State(const SActive& a) const;
  // "3 of 8 done, 41 %, 0:52 left".
  std::string Overall() const;
  // Takes the redrawn lines off the screen.
  void Erase();
  // Writes `result` (when any) for good, then the redrawn lines. A progress redraw waits a tenth
  // of a second after the last; a start or an end does not.
  void Redraw(const std::string& result, bool now);
  std::string Fit(std::string line) const;
  void Summary();

  std::ostream& m_out;
  std::ostream& m_err;
  const std::vector<std::string>& m_notes;
  SOptions m_options;
  LONG m_count = 0;
  std::vector<SActive> m_active;
  int m_drawn = 0;  // redrawn lines on the screen now
  Clock::time_point m_drawnAt{};
  Clock::time_point m_begin;
  int m_converted = 0;
  int m_failed = 0;
  int m_stopped = 0;
  int m_gaps = 0;  // converted, with stretches of the source that could not be read
  double m_seconds = 0;
};
