#pragma once
// Command-line parser of the console tools. A parameter is written "-name VALUE" or
// "-name=VALUE" ("--name" works alike); the first argument that is no parameter is the file,
// so an absolute path ("/home/me/a.mp4") is a file, not a switch. "--" ends the parameters:
// what follows is taken as the file even when it starts with '-'. A parameter given twice
// keeps its last value; arguments after the file are ignored.

#include <string>

#include "BasicUtils/LookupList.h"

class CCommandLineParams {
 public:
  CCommandLineParams() = default;
  CCommandLineParams(const CCommandLineParams&) = delete;
  CCommandLineParams& operator=(const CCommandLineParams&) = delete;

  // Parses main's arguments (argv[0], the program, is skipped). Answers false when an
  // argument was malformed ("-" or "-=x"); what could be parsed is kept.
  bool Parse(int argc, const char* const* argv);
  bool Parse(int argc, char** argv) { return Parse(argc, const_cast<const char* const*>(argv)); }

  // The file name; empty when none was given.
  const char* GetFile() const { return m_file.c_str(); }
  // The parameters by name (without the dashes); a missing name has a null value.
  const CLookupList& GetParams() const { return m_params; }

 private:
  std::string m_file;
  bool m_haveFile = false;
  CLookupList m_params;
};
