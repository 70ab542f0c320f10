/*
 * Sorts the program's arguments into one file name, the first that is found, and named values,
 * taken strictly left to right after argv[0].
 */
#include "uikit/CommandLineParams.h"

#include <cstring>

bool CCommandLineParams::Parse(int argc, const char* const* argv) {
  bool ok = true;
  bool parametersEnded = false;
  for (int i = 1; i < argc && argv != nullptr; ++i) {
    const char* arg = argv[i];
    if (arg == nullptr) break;
    if (parametersEnded || arg[0] != '-') {
      if (!m_haveFile) {
        m_file = arg;
        m_haveFile = true;
      }
      continue;
    }
    if (std::strcmp(arg, "--") == 0) {
      parametersEnded = true;
      continue;
    }
    const char* name = arg + (arg[1] == '-' ? 2 : 1);
    const char* equals = std::strchr(name, '=');
    const std::string key = equals != nullptr ? std::string(name, equals) : std::string(name);
    if (key.empty()) {
      ok = false;
      continue;
    }
    if (equals != nullptr) {
      m_params.Set(key.c_str(), equals + 1);
    } else if (i + 1 < argc && argv[i + 1] != nullptr && argv[i + 1][0] != '-') {
      // The next argument is used up as the value: "-o out.xml in.xml" gives o the value out.xml
      // and leaves in.xml as the file. A value that starts with '-' needs the '=' form.
      m_params.Set(key.c_str(), argv[++i]);
    } else {
      m_params.Set(key.c_str(), "");  // a switch without a value
    }
  }
  return ok;
}
