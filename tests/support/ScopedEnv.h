#pragma once
// Sets (or, with a null value, removes) an environment variable for a scope, and puts back
// what it was.

#include <cstdlib>
#include <optional>
#include <string>

class StEnv {
 public:
  StEnv(const char* name, const char* value) : m_name(name) {
    if (const char* old = std::getenv(name)) m_old = old;
    if (value != nullptr)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~StEnv() {
    if (m_old)
      ::setenv(m_name.c_str(), m_old->c_str(), 1);
    else
      ::unsetenv(m_name.c_str());
  }
  StEnv(const StEnv&) = delete;
  StEnv& operator=(const StEnv&) = delete;

 private:
  std::string m_name;
  std::optional<std::string> m_old;
};
