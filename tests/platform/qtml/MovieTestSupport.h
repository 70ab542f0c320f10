#pragma once
// What the movie tests share: a temporary folder, running the outside readers, Pascal
// names and a list of a file's top-level atoms.

#include "qtml/QuickTime.h"
#include "support/Probe.h"
#include "support/RunCommand.h"
#include "support/TempFolder.h"
#include "support/TopAtoms.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace qtmltest {

// key=value lines, the first of each key kept.
inline std::map<std::string, std::string> KeyValues(const std::string& text) {
  std::map<std::string, std::string> values;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    auto eq = line.find('=');
    // The first value of a repeated key wins. Lines without '=' are skipped.
    if (eq != std::string::npos && !values.count(line.substr(0, eq)))
      values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

// What the movie tests read of the first stream `which` selects, packets counted.
inline CProbeValues ProbeStream(const std::string& path, const char* which) {
  return ::ProbeStream(path, which,
                       "codec_name,codec_tag_string,width,height,pix_fmt,sample_rate,channels,"
                       "nb_read_packets,nb_frames,start_time,duration,duration_ts",
                       {"-count_packets"});
}

inline std::vector<unsigned char> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
}

// The result points into atoms, so that vector must outlive it and stay unchanged.
inline const TopAtom* FindAtom(const std::vector<TopAtom>& atoms, const std::string& type) {
  for (const TopAtom& a : atoms)
    if (a.type == type) return &a;
  return nullptr;
}

// The description of 16-bit little-endian PCM sound ('sowt').
inline Handle SowtDescription(std::int16_t channels, std::uint32_t rate) {
  Handle h = NewHandleClear(sizeof(SoundDescription));
  auto* d = reinterpret_cast<SoundDescription*>(*h);
  d->descSize = sizeof(SoundDescription);
  d->dataFormat = QTFourCC("sowt");
  d->numChannels = channels;
  d->sampleSize = 16;
  d->sampleRate = rate << 16;
  return h;
}

// The length goes into one byte, so the text may have at most 255 characters.
inline std::string Pascal(const std::string& text) {
  return std::string(1, char(text.size())) + text;
}

inline FSSpec SpecFor(const std::string& path) {
  FSSpec spec{};
  std::string name = Pascal(path);
  FSMakeFSSpec(0, 0, reinterpret_cast<ConstStr255Param>(name.data()), &spec);
  return spec;
}

// A temporary folder, QTML and the Movie Toolbox entered for the test's life.
class MovieTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_folder.Made());
    m_dir = m_folder.Path();
    // Setting QTML_KEEP in the environment keeps the written movies for a look after the run.
    if (getenv("QTML_KEEP")) m_folder.Keep();
    ASSERT_EQ(InitializeQTML(0), noErr);
    ASSERT_EQ(EnterMovies(), noErr);
  }
  void TearDown() override {
    ExitMovies();
    TerminateQTML();
  }
  std::string PathOf(const std::string& name) const { return (m_dir / name).string(); }

  CTempFolder m_folder{"qtml"};
  std::filesystem::path m_dir;
};

}  // namespace qtmltest
