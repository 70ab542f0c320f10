#pragma once
// Running an outside program through the shell, for the tests that read our files with
// independent tools.

#include <sys/wait.h>

#include <cstdio>
#include <string>

// Runs `command` with /bin/sh and gives what it wrote on its standard output (its standard
// error goes to the test's own unless the command sends it elsewhere). `status` receives the
// exit code, or -1 when the command could not start or did not exit by itself.
inline std::string RunCommand(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    if (status != nullptr) *status = -1;
    return out;
  }
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  const int raw = ::pclose(pipe);
  if (status != nullptr) *status = raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return out;
}

// `word` as one word of a shell command, whatever it holds.
inline std::string ShellQuoted(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}
