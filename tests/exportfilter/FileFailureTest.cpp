// One state of the output's disk or file, met by either engine, fails the export with the same
// cause, result and sentence: the FFmpeg engine sees the system's error negated, the QuickTime
// engine the QuickTime layer's result for it.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <optional>
#include <ostream>
#include <set>
#include <string>

#include "exportfilter/FileFailure.h"
#include "ffmpeg/ffMpegErrors.h"
#include "movie/FileErrors.h"
#include "quicktime/QuickTimeErrors.h"
#include "win32/WinError.h"

// A cause is shown by its sentence when a check fails.
void PrintTo(EFileFailure cause, std::ostream* os) { *os << '"' << FileFailureText(cause) << '"'; }

namespace {

struct SErrnoCase {
  int error;
  bool creating;  // as the layer makes a file, where a missing name is a missing folder
  std::optional<EFileFailure> cause;
};

using enum EFileFailure;

const SErrnoCase kCases[] = {
    {ENOSPC, false, kDiskFull},
    {EDQUOT, false, kQuotaUsedUp},
    {EFBIG, false, kTooLarge},
    {EIO, false, kDeviceFailed},
    {EROFS, false, kReadOnly},
    {EACCES, false, kNotPermitted},
    {EPERM, false, kNotPermitted},
    {ENOENT, true, kNoFolder},
    {ENOTDIR, false, kNoFolder},
    {ENAMETOOLONG, false, kNameTooLong},
    {EEXIST, false, kNameTaken},
    {EISDIR, false, kNameTaken},
    {EMFILE, false, kTooManyFiles},
    {ENFILE, false, kTooManyFiles},
    {ENOMEM, false, kOutOfMemory},
    // A refusal of what was asked is the engine's own to word.
    {EINVAL, false, std::nullopt},
};

std::string Name(const SErrnoCase& c) { return std::strerror(c.error); }

TEST(FileFailure, BothEnginesGiveEachStateOneCauseResultAndSentence) {
  for (const SErrnoCase& c : kCases) {
    SCOPED_TRACE(Name(c));
    const int32_t ff = -c.error;
    const OSErr qt =
        c.creating ? qtml::CreationErrorFromErrno(c.error) : qtml::FileErrorFromErrno(c.error);
    EXPECT_EQ(FileFailureFromErrno(c.error), c.cause);
    EXPECT_EQ(ffFileFailure(ff), c.cause);
    EXPECT_EQ(QuickTimeFileFailure(qt), c.cause) << "QuickTime result " << qt;
    if (!c.cause) continue;
    EXPECT_EQ(ffErrorText(ff), FileFailureText(*c.cause));
    EXPECT_EQ(OutputErrorText(qt), FileFailureText(*c.cause));
    EXPECT_EQ(FailureText(qt, "the movie could not be saved"), FileFailureText(*c.cause));
    EXPECT_EQ(HResultFromffError(ff), FileFailureResult(*c.cause));
    EXPECT_EQ(QuickTimeErrorResult(qt), FileFailureResult(*c.cause));
    EXPECT_TRUE(FAILED(FileFailureResult(*c.cause)));
  }
}

// Causes no system error names, each reached where it happens (a track waiting in vain, a tag
// too long for a movie, a sync tool's source or destination), and shown by the tests there.
const EFileFailure kOwnCauses[] = {kPathTooLong,  kNoPictureInTime, kNoSoundInTime, kTagsNotWritten,
                                   kTagShortened, kNotAFile,        kOutsideFolder};

// A cause no engine reaches would be a sentence nobody reads; two causes with one sentence
// would say two states alike.
TEST(FileFailure, EveryCauseIsReachedAndWordedApart) {
  std::set<EFileFailure> reached(std::begin(kOwnCauses), std::end(kOwnCauses));
  for (const SErrnoCase& c : kCases)
    if (c.cause) reached.insert(*c.cause);
  std::set<std::string> sentences;
#define FILE_FAILURE(name, result, sentence)                                   \
  EXPECT_TRUE(reached.count(EFileFailure::name)) << #name " has no case here"; \
  EXPECT_TRUE(sentences.insert(FileFailureText(EFileFailure::name)).second) << #name;
#include "exportfilter/FileFailures.inc"
#undef FILE_FAILURE
}

// What a sentence names takes the place of its "{}"; a sentence without one is left as it is.
TEST(FileFailure, ASentenceNamesWhatItIsGiven) {
  EXPECT_EQ(FileFailureText(kNoPictureInTime, "0.3 seconds"),
            "no picture arrived for 0.3 seconds, so the file would end early");
  EXPECT_EQ(FileFailureText(kDiskFull, "ignored"), FileFailureText(kDiskFull));
}

}  // namespace
