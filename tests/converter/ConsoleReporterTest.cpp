// The command line's printer, fed a task's messages: replayed on a model of a terminal's screen,
// a failing file's reason stays where the redrawn lines were; into a pipe, each file converting
// gets a progress line every few seconds.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "converter/ConsoleReporter.h"
#include "win32/WinError.h"

namespace {

using namespace std::chrono_literals;

// What a terminal shows of what was written to it: lines feed and return, and the three
// sequences the printer uses (cursor up to a line's start, erase below, erase to the line's end).
std::vector<std::string> Screen(const std::string& written) {
  // The cursor's row always has an entry in lines: there is one to begin with, a line feed adds
  // the next where there is none, and erasing below keeps the cursor's own. So lines[row] needs no
  // check.
  std::vector<std::string> lines(1);
  std::size_t row = 0, column = 0;
  for (std::size_t i = 0; i < written.size(); ++i) {
    const char c = written[i];
    if (c == '\n') {
      ++row;
      column = 0;
      if (row == lines.size()) lines.emplace_back();
    } else if (c == '\r') {
      column = 0;
    } else if (c == '\033' && i + 1 < written.size() && written[i + 1] == '[') {
      std::size_t end = i + 2;
      int count = 0;
      while (end < written.size() && std::isdigit(static_cast<unsigned char>(written[end])))
        count = count * 10 + (written[end++] - '0');
      const char command = end < written.size() ? written[end] : '\0';
      if (command == 'F') {
        // A missing or zero count moves up one row. The count is held to row, since the unsigned
        // subtraction would otherwise wrap past the top.
        row -= std::min<std::size_t>(row, static_cast<std::size_t>(std::max(count, 1)));
        column = 0;
      } else if (command == 'J') {
        lines[row].resize(std::min(column, lines[row].size()));
        lines.resize(row + 1);
      } else if (command == 'K') {
        lines[row].resize(std::min(column, lines[row].size()));
      }
      i = end;
    } else {
      // A character replaces the one under it and leaves the rest of the line, so a shorter redraw
      // without an erase shows the old tail.
      if (lines[row].size() <= column) lines[row].resize(column + 1, ' ');
      lines[row][column++] = c;
    }
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// Plays the running task: each method builds a message on the stack and hands the printer its
// address, so the message lives only until ListenToMessage returns.
class CTask {
 public:
  explicit CTask(CConsoleReporter& printer) : m_printer(printer) {}
  void Started(LONG count) {
    SDxTaskStarted m{count};
    m_printer.ListenToMessage(kDxTaskStarted, &m, nullptr);
  }
  void ItemStarted(LONG item, const char* source) {
    SDxItemStarted m{item, source, "/out/x.mp4"};
    m_printer.ListenToMessage(kDxTaskItemStarted, &m, nullptr);
  }
  void Progress(LONG item, double position, double duration) {
    // The percentage is cut, not rounded: 10 of 60 gives 16. The duration must not be zero.
    SDxProgress m{item, position, duration, static_cast<LONG>(position / duration * 100)};
    m_printer.ListenToMessage(kDxTaskProgress, &m, nullptr);
  }
  void Ended(LONG item, bool succeeded, const char* error, const char* output) {
    SDxItemEnded m{item, succeeded, FALSE, succeeded ? S_OK : E_FAIL, error, output, 0, "",
                   "",   FALSE,     10.0};
    m_printer.ListenToMessage(kDxTaskItemEnded, &m, nullptr);
  }
  void Ended() {
    SDxTaskEnded m{2, 1, FALSE};
    m_printer.ListenToMessage(kDxTaskEnded, &m, nullptr);
  }

 private:
  CConsoleReporter& m_printer;
};

// Time moves only when a test changes now. Reader's function keeps a pointer to this object, so
// the clock has to outlive the printer and stay where it is.
struct SClock {
  CConsoleReporter::Clock::time_point now = CConsoleReporter::Clock::time_point{} + 1h;
  std::function<CConsoleReporter::Clock::time_point()> Reader() {
    return [this] { return now; };
  }
};

bool Has(const std::vector<std::string>& lines, const std::string& text) {
  return std::find(lines.begin(), lines.end(), text) != lines.end();
}

TEST(ConsoleReporter, OnATerminalAFailuresReasonStaysAndTheRunHasALineOfItsOwn) {
  std::ostringstream screen;  // standard output and standard error on one terminal
  SClock clock;
  const std::vector<std::string> notes;
  CConsoleReporter printer(screen, screen, notes, {.terminal = true, .now = clock.Reader()});
  CTask task(printer);
  task.Started(3);
  task.ItemStarted(0, "/in/a.mp4");
  task.ItemStarted(1, "/in/b.mp4");
  clock.now += 2s;
  task.Progress(0, 5, 10);
  clock.now += 200ms;
  task.Progress(1, 1, 10);
  std::vector<std::string> shown = Screen(screen.str());
  // The rate is taken at the redraw, 2.2 s after the start: 5 / 2.2 is 2.3x, and the 5 s still to
  // do take another 2.2 s. At the time of a.mp4's own message it would have been 2.5x.
  EXPECT_TRUE(Has(shown, "[1/3] a.mp4: 50 % 2.3x 0:02 left")) << screen.str();
  // The three files weigh the same: (50 + 10 + 0) / 3 is 20 %, and 2.2 s for a fifth leaves 8.8 s,
  // shown as 0:09.
  EXPECT_TRUE(Has(shown, "0 of 3 done, 20 %, 0:09 left")) << screen.str();

  task.Ended(1, false, "Cannot open it: no media in it", "");
  clock.now += 1s;
  task.Progress(0, 8, 10);
  task.Ended(0, true, "", "/out/a.mp4");
  task.ItemStarted(2, "/in/c.mp4");
  task.Ended(2, true, "", "/out/c.mp4");
  task.Ended();
  shown = Screen(screen.str());
  const std::vector<std::string> expected = {"converter: b.mp4: Cannot open it: no media in it",
                                             "converted a.mp4 -> /out/a.mp4",
                                             "converted c.mp4 -> /out/c.mp4"};
  ASSERT_GE(shown.size(), expected.size() + 1) << screen.str();
  EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.begin() + 3), expected) << screen.str();
  // The one line beyond the three is the summary; a progress line left unerased would raise the
  // count.
  EXPECT_EQ(shown.size(), expected.size() + 1) << "nothing redrawn is left: " << screen.str();
  EXPECT_EQ(shown.back().rfind("2 converted, 1 failed in 3.2 s", 0), 0u) << shown.back();
}

TEST(ConsoleReporter, ALongLineIsCutToTheTerminalsWidthSoItsRedrawFindsItsStart) {
  std::ostringstream screen;
  SClock clock;
  const std::vector<std::string> notes;
  CConsoleReporter printer(screen, screen, notes,
                           {.terminal = true, .columns = 40, .now = clock.Reader()});
  CTask task(printer);
  task.Started(1);
  task.ItemStarted(0, ("/in/" + std::string(80, 'n') + ".mp4").c_str());
  // Screen does not wrap, so the length itself is checked. On a real terminal a wrapped line takes
  // two rows, and moving up by the number of lines printed would stop short of the first.
  for (const std::string& line : Screen(screen.str())) EXPECT_LT(line.size(), 40u) << line;
}

TEST(ConsoleReporter, IntoAPipeEachFileConvertingHasAProgressLineEveryFewSeconds) {
  std::ostringstream out, err;
  SClock clock;
  const std::vector<std::string> notes = {"", "named so, since b.mp4 is taken"};
  CConsoleReporter printer(out, err, notes, {.pipeEvery = 5s, .now = clock.Reader()});
  CTask task(printer);
  task.Started(2);
  task.ItemStarted(0, "/in/a.mp4");
  task.ItemStarted(1, "/in/b.mp4");
  // Lines are due at 5 s and 10 s, the next not before 15 s. At 5 s a.mp4 is at 10 of 60, 16 %,
  // with 50 / 2 = 25 s left; b.mp4 is at 20 of 60, 33 %, with 40 / 4 = 10 s left.
  for (int second = 1; second <= 12; ++second) {
    clock.now += 1s;
    task.Progress(0, second * 2.0, 60);
    task.Progress(1, second * 4.0, 60);
  }
  task.Ended(1, true, "", "/out/b (PSP).mp4");
  task.Ended(0, false, "Cannot write \"a.mp4\": no space left on the output device", "");
  task.Ended();
  std::istringstream lines(out.str());
  std::vector<std::string> progress, other;
  // The whole line has to fit, so one with a carriage return or an escape sequence in it lands in
  // other and upsets the count below.
  const std::regex line(R"(\[[12]/2\] [ab]\.mp4: \d+ % \d+\.\dx \d+:\d\d left)");
  for (std::string text; std::getline(lines, text);)
    (std::regex_match(text, line) ? progress : other).push_back(text);
  EXPECT_EQ(progress, (std::vector<std::string>{
                          "[1/2] a.mp4: 16 % 2.0x 0:25 left", "[2/2] b.mp4: 33 % 4.0x 0:10 left",
                          "[1/2] a.mp4: 33 % 2.0x 0:20 left", "[2/2] b.mp4: 66 % 4.0x 0:05 left"}))
      << out.str();
  // Two starts, one success and a last line that is only counted; the failure goes to standard
  // error.
  ASSERT_EQ(other.size(), 4u) << out.str();
  EXPECT_EQ(other[0], "[1/2] a.mp4: converting");
  EXPECT_EQ(other[1], "[2/2] b.mp4: converting");
  EXPECT_EQ(other[2], "converted b.mp4 -> /out/b (PSP).mp4; named so, since b.mp4 is taken");
  EXPECT_EQ(err.str(),
            "converter: a.mp4: Cannot write \"a.mp4\": no space left on the output device\n");
}

}  // namespace
