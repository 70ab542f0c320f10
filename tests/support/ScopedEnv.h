#pragma once
// Sets (or, with a null value, removes) an environment variable for a scope, and puts back
// what it was.

#include <cstdlib>
#include <optional>
#include <string>

class StEnv {
 public:
  StEnv(const char* name, const char* value) : mName(name) {
    if (const char* old = std::getenv(name)) mOld = old;
    if (value != nullptr)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~StEnv() {
    if (mOld)
      ::setenv(mName.c_str(), mOld->c_str(), 1);
    else
      ::unsetenv(mName.c_str());
  }
  StEnv(const StEnv&) = delete;
  StEnv& operator=(const StEnv&) = delete;

 private:
  std::string mName;
  std::optional<std::string> mOld;
};
