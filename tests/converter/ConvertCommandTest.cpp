#include <gtest/gtest.h>

#include <sstream>

#include "converter/ConvertCommand.h"

namespace {

struct Outcome {
  int code;
  std::string out;
  std::string err;
};

Outcome RunConvert(std::vector<std::string> args) {
  std::ostringstream out, err;
  const int code = RunConvertCommand(args, out, err);
  return {code, out.str(), err.str()};
}

TEST(ConvertCommand, RefusesCommandLinesItCannotRunBeforeConvertingAnything) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{}, "files is required"},
      {{"--device", "Toaster", "a.avi"}, "unknown device 'Toaster'; devices: PSP"},
      {{"--quality", "best", "a.avi"}, "--quality is low, normal or high"},
      {{"--tag", "Title", "a.avi"}, "a tag is written NAME=VALUE"},
      {{"--tag", "Colour=red", "a.avi"}, "unknown tag 'Colour'"},
      {{"--output", "/dev/null", "a.avi"}, "is not a folder that can be written"},
  };
  for (const Case& c : cases) {
    const Outcome o = RunConvert(c.args);
    EXPECT_EQ(o.code, 2) << c.message;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
  }
}

}  // namespace
