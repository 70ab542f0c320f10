#pragma once
// The codec downloader. This build downloads nothing: it decodes with the system's FFmpeg and
// writes through its own filter modules. What it does at start is check that a conversion can
// run at all, and say so in the status bar when it cannot.

#include <string>

class CFrameWnd;

class CCodecDownloader {
 public:
  // Shows nothing when the export filters can be made; otherwise puts the reason in the
  // frame's status bar (no box: the window must open whatever is missing).
  void PromptAtStartup(CFrameWnd* frame);
  // Why nothing can be converted, from the last PromptAtStartup; empty when all is well.
  const std::string& GetProblem() const { return m_problem; }
  // What this build decodes and writes with, for a person.
  static std::string DescribeBuild();

 private:
  std::string m_problem;
};
