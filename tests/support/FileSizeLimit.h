#pragma once
// Limits the size of the files this process writes, for a scope, and puts back what it was: a
// write past the limit fails with EFBIG, as on a full device, and binds root too. SIGXFSZ is
// ignored meanwhile, as the programs ignore it, or the limit would end the test.

#include <sys/resource.h>

#include <csignal>

class StFileSizeLimit {
 public:
  explicit StFileSizeLimit(rlim_t bytes) {
    if (getrlimit(RLIMIT_FSIZE, &m_before) != 0) return;
    m_signal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = m_before;
    limited.rlim_cur = bytes;
    m_made = setrlimit(RLIMIT_FSIZE, &limited) == 0;
  }
  ~StFileSizeLimit() {
    if (m_made) setrlimit(RLIMIT_FSIZE, &m_before);
    if (m_signal != SIG_ERR) std::signal(SIGXFSZ, m_signal);
  }
  StFileSizeLimit(const StFileSizeLimit&) = delete;
  StFileSizeLimit& operator=(const StFileSizeLimit&) = delete;

  // False when the limit could not be set.
  bool Made() const { return m_made; }

 private:
  rlimit m_before{};
  void (*m_signal)(int) = SIG_ERR;
  bool m_made = false;
};
