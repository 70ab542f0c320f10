#pragma once
// Standard error of the whole process (file descriptor 2, whoever writes it: a library's
// own log included) sent into a temporary file for the holder's life; Text() gives what
// was written so far.

#include <unistd.h>

#include <cstdio>
#include <string>

class StCapturedStderr {
 public:
  StCapturedStderr() {
    std::fflush(stderr);
    m_file = std::tmpfile();
    m_saved = ::dup(2);
    if (m_file != nullptr && m_saved >= 0) ::dup2(::fileno(m_file), 2);
  }
  ~StCapturedStderr() {
    Restore();
    if (m_file != nullptr) std::fclose(m_file);
  }
  StCapturedStderr(const StCapturedStderr&) = delete;
  StCapturedStderr& operator=(const StCapturedStderr&) = delete;

  bool Capturing() const { return m_file != nullptr && m_saved >= 0; }

  // Everything written since the capture began.
  std::string Text() const {
    std::fflush(stderr);
    if (m_file == nullptr) return {};
    std::string text;
    char buffer[4096];
    for (off_t at = 0;;) {
      const ssize_t n = ::pread(::fileno(m_file), buffer, sizeof buffer, at);
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
      at += n;
    }
    return text;
  }

 private:
  void Restore() {
    if (m_saved < 0) return;
    std::fflush(stderr);
    ::dup2(m_saved, 2);
    ::close(m_saved);
    m_saved = -1;
  }

  std::FILE* m_file = nullptr;
  int m_saved = -1;
};
