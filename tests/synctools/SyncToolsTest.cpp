// Runs the built itunessync and wmpsync in a temporary home.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/TempFolder.h"

// Checks two command-line tools from outside, by exit code, exact standard output and the files
// left on disk. The fixture makes a fresh root with a home, a folder beside it and a source clip;
// a test arranges files, links or mounts there and calls Run. Run starts the tool as a child whose
// environment points into that home, and returns its output and exit code in a Result. ReadFile
// and FilesBelow then show what was copied. The codes expected are 0 for a copy, 1 for no file
// name, 2 for a refused or failed sync, 3 for a missing file or a folder.
extern char** environ;

namespace {

namespace fs = std::filesystem;

const std::string kBin = QUORVANE_BIN_DIR;
const std::string kImportITunes = "Music/iTunes/iTunes Media/Automatically Add to iTunes";

// The exit code stays -1 when the pipe or the child could not be made, which matches no code a
// test expects.
struct Result {
  int exitCode = -1;
  std::string output;
};

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Replaces what the file held; it makes no parent folders and reports no failure, so the folder
// must exist already.
void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Every file below `folder`, relative to it.
std::vector<std::string> FilesBelow(const fs::path& folder) {
  std::vector<std::string> files;
  // A missing folder gives the same empty list as an empty one; a test that cares which it is must
  // ask for the folder itself.
  if (!fs::exists(folder)) return files;
  // The iterator does not go into linked folders, and is_directory() follows links, so a link to a
  // folder is neither listed nor searched.
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (!entry.is_directory()) files.push_back(fs::relative(entry.path(), folder).string());
  std::sort(files.begin(), files.end());
  return files;
}

class SyncTools : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_folder.Made());
    m_root = m_folder.Path();
    m_home = m_root / "home";
    m_outside = m_root / "outside";
    fs::create_directories(m_home / ".config");
    fs::create_directories(m_outside);
    m_source = m_root / "clip.mp4";
    // The explicit length of 14 keeps the leading zero byte, at which a plain C string would end;
    // with the filler the clip has 3014 bytes.
    WriteFile(m_source, std::string("\0\x01video bytes\xff", 14) + std::string(3000, 'v'));
  }

  // Runs a tool with the temporary home; `shellPrefix` runs it under /bin/sh first.
  Result Run(const std::string& tool, const std::vector<std::string>& args,
             const std::string& shellPrefix = "") {
    std::vector<std::string> argv;
    const std::string program = kBin + "/" + tool;
    if (shellPrefix.empty()) {
      argv.push_back(program);
    } else {
      // The shell takes the program as $0 and the arguments as "$@", so they need no quoting. exec
      // puts the tool in the shell's place: limits and ignored signals set by the prefix carry
      // over, and the status waited for is the tool's own.
      argv = {"/bin/sh", "-c", shellPrefix + "; exec \"$0\" \"$@\"", program};
    }
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env;
    // The caller's own HOME and XDG_ settings are dropped, or they could lead the tool to the real
    // user's folders.
    for (char** e = environ; *e != nullptr; ++e)
      if (std::strncmp(*e, "HOME=", 5) != 0 && std::strncmp(*e, "XDG_", 4) != 0) env.push_back(*e);
    env.push_back("HOME=" + m_home.string());
    env.push_back("XDG_CONFIG_HOME=" + (m_home / ".config").string());

    // These arrays point into the strings of argv and env, which must not change from here until
    // the spawn.
    std::vector<char*> argp, envp;
    for (auto& a : argv) argp.push_back(a.data());
    argp.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    int pipeFds[2];
    Result result;
    if (::pipe(pipeFds) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    pid_t pid = 0;
    // The result is an error number, 0 for success, and pid holds a child only then. The program
    // is given by its path, with no search of PATH.
    const int spawned = posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    // The output is read to its end before the wait, or a tool that fills the pipe would block
    // forever. The end comes only because the parent's copy of the write end is closed first.
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, n);
    ::close(pipeFds[0]);
    if (spawned != 0) return result;
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A tool killed by a signal gives 128 plus its number, as a shell does: 137 for signal 9.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
  }

  CTempFolder m_folder{"synctools"};
  fs::path m_root, m_home, m_outside, m_source;
};

TEST_F(SyncTools, NoFileName) {
  for (const char* tool : {"itunessync", "wmpsync"}) {
    // In the second case "Album" belongs to -p and must not be taken for the file name.
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"-p", "Album"}}) {
      const Result r = Run(tool, args);
      EXPECT_EQ(r.exitCode, 1) << tool;
      EXPECT_EQ(r.output, "Error: No file name specified\n") << tool;
    }
  }
}

TEST_F(SyncTools, MissingFileNeverReachesTheSyncer) {
  for (const char* tool : {"itunessync", "wmpsync"}) {
    const Result r = Run(tool, {(m_root / "absent.mp4").string()});
    EXPECT_EQ(r.exitCode, 3) << tool;
    EXPECT_EQ(r.output, "Error: File not found\n");
    // A folder is no file either, and is named so.
    const Result folder = Run(tool, {m_root.string()});
    EXPECT_EQ(folder.exitCode, 3) << tool;
    EXPECT_EQ(folder.output, "Error: File not found: \"" + m_root.string() +
                                 "\" is a folder, not a regular file\n");
  }
  EXPECT_TRUE(FilesBelow(m_home).empty());
  EXPECT_FALSE(fs::exists(m_home / "Music"));
}

// A FIFO or a device exists, but is no file to sync: the syncer refuses it at once rather than
// wait for a writer or read forever.
TEST_F(SyncTools, AFifoOrADeviceIsRefusedWithoutWaiting) {
  const fs::path fifo = m_root / "clip.fifo.mp4";
  // Nobody ever opens this FIFO for writing, so a tool that opened it for a blocking read would
  // hang, and Run has no time limit.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* tool;
    std::string file;
    std::string says;
  } cases[] = {
      {"itunessync", fifo.string(),
       "Error: Unable to sync to iTunes: \"" + fifo.string() +
           "\" is a FIFO (a named pipe), not a regular file\n"},
      {"wmpsync", fifo.string(),
       "Error: Unable to sync to Windows Media Player: \"" + fifo.string() +
           "\" is a FIFO (a named pipe), not a regular file\n"},
      {"itunessync", "/dev/zero",
       "Error: Unable to sync to iTunes: \"/dev/zero\" is a device, not a regular file\n"},
  };
  for (const Case& c : cases) {
    const Result r = Run(c.tool, {c.file});
    EXPECT_EQ(r.exitCode, 2) << c.tool << " " << c.file;
    EXPECT_EQ(r.output, c.says);
  }
  EXPECT_TRUE(FilesBelow(m_home / "Music").empty());
}

TEST_F(SyncTools, CopiesIntoTheImportFolderByteForByte) {
  const fs::path audio = m_root / "song.M4A";
  // The content is no real sound, so the music folder expected in the last case can follow only
  // from the file's name, here with an upper-case extension.
  WriteFile(audio, "sound only");
  struct Case {
    const char* tool;
    fs::path file;
    std::vector<std::string> params;
    fs::path expected;
  };
  // The cases share one home, but each has its own destination, so no copy meets an earlier one.
  // Both forms of the parameter are covered, "-p X" and "-p=X".
  const Case cases[] = {
      {"itunessync", m_source, {}, m_home / kImportITunes / "clip.mp4"},
      {"itunessync",
       m_source,
       {"-p", "Album/Disc 1"},
       m_home / kImportITunes / "Album/Disc 1/clip.mp4"},
      {"wmpsync", m_source, {}, m_home / "Videos/clip.mp4"},
      {"wmpsync", m_source, {"-p=Shows"}, m_home / "Videos/Shows/clip.mp4"},
      {"wmpsync", audio, {}, m_home / "Music/song.M4A"},  // audio-only goes to the music folder
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.params;
    args.push_back(c.file.string());  // an absolute path, after the parameter
    const Result r = Run(c.tool, args);
    EXPECT_EQ(r.exitCode, 0) << c.tool << " " << c.expected;
    EXPECT_EQ(r.output, "");
    ASSERT_TRUE(fs::exists(c.expected)) << c.expected;
    EXPECT_EQ(ReadFile(c.expected), ReadFile(c.file));
  }
}

TEST_F(SyncTools, FollowsTheUserDirsFile) {
  // $HOME is written literally, for the tool to expand to the temporary home. Films does not exist
  // yet, so the tool has to make it.
  WriteFile(m_home / ".config/user-dirs.dirs", "XDG_VIDEOS_DIR=\"$HOME/Films\"\n");
  EXPECT_EQ(Run("wmpsync", {m_source.string()}).exitCode, 0);
  EXPECT_TRUE(fs::exists(m_home / "Films/clip.mp4"));
}

TEST_F(SyncTools, ExistingFileIsKeptAndTheNewOneTakesAFreeName) {
  const fs::path folder = m_home / kImportITunes;
  fs::create_directories(folder);
  // With the plain name and "(1)" both taken, the next free name is "(2)".
  WriteFile(folder / "clip.mp4", "older file");
  WriteFile(folder / "clip (1).mp4", "another older file");
  ASSERT_EQ(Run("itunessync", {m_source.string()}).exitCode, 0);
  EXPECT_EQ(ReadFile(folder / "clip.mp4"), "older file");
  EXPECT_EQ(ReadFile(folder / "clip (1).mp4"), "another older file");
  EXPECT_EQ(ReadFile(folder / "clip (2).mp4"), ReadFile(m_source));
  EXPECT_EQ(FilesBelow(folder).size(), 3u);  // no temporary file left
}

TEST_F(SyncTools, DestinationMustStayInsideTheLibrary) {
  const fs::path import = m_home / kImportITunes;
  fs::create_directories(import);
  fs::create_directories(m_home / "Videos");
  for (const fs::path& folder : {import, m_home / "Videos"})
    fs::create_directory_symlink(m_outside, folder / "escape");
  fs::create_directories(import / "inner");
  fs::create_directory_symlink(import / "inner", import / "alias");  // a link that stays inside
  // The list climbs directly, climbs after a step down ("a/../../x" ends one level above the
  // import folder), names absolute paths, goes through the link, and uses backslashes, which must
  // count as separators although Linux allows them in a name.
  const std::string destinations[] = {
      "../../etc",          "a/../../x", "..",         "/tmp/abs",
      (m_outside).string(), "escape",    "escape/sub", "..\\..\\etc",
  };
  for (const std::string& p : destinations) {
    for (const char* tool : {"itunessync", "wmpsync"}) {
      const Result r = Run(tool, {m_source.string(), "-p", p});
      EXPECT_EQ(r.exitCode, 2) << tool << " p=" << p;
      EXPECT_EQ(r.output, std::string(tool) == "itunessync"
                              ? "Error: Unable to sync to iTunes: the destination \"" + p +
                                    "\" leads outside the library's import folder\n"
                              : "Error: Unable to sync to Windows Media Player: the destination "
                                "\"" +
                                    p + "\" leads outside the library's import folder\n");
    }
  }
  EXPECT_TRUE(FilesBelow(m_outside).empty());
  // From the deep import folder "../../etc" would be Music/iTunes/etc, still within home, so home
  // is searched too; the source clip lies outside it and does not count.
  EXPECT_TRUE(FilesBelow(m_root / "home").empty());
  EXPECT_FALSE(fs::exists("/tmp/abs/clip.mp4"));

  // This copy succeeds and leaves a file in home, so it has to follow the checks that nothing was
  // written.
  EXPECT_EQ(Run("itunessync", {m_source.string(), "-p", "./alias"}).exitCode, 0);
  EXPECT_TRUE(fs::exists(import / "inner/clip.mp4"));
}

TEST_F(SyncTools, ImportFolderThatCannotBeMade) {
  // A regular file in place of the first folder of the path stops every folder below it from being
  // made.
  WriteFile(m_home / "Music", "a regular file where the folder should be");
  Result r = Run("itunessync", {m_source.string()});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.output, "Error: Unable to sync to iTunes: its import folder \"" +
                          (m_home / kImportITunes).string() +
                          "\" cannot be made: the output folder does not exist\n");
  WriteFile(m_home / "Videos", "likewise");
  r = Run("wmpsync", {m_source.string()});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.output, "Error: Unable to sync to Windows Media Player: its import folder \"" +
                          (m_home / "Videos").string() +
                          "\" cannot be made: the output folder does not exist\n");
}

TEST_F(SyncTools, FailedCopyLeavesNoPartialFile) {
  // A file-size limit makes the copy fail part way, as a full disk would (root included).
  WriteFile(m_source, std::string(256 * 1024, 'x'));
  // Ignoring XFSZ turns the signal at the limit into a failed write, which the tool can report.
  // The limit of 64 blocks is 32 or 64 KiB, depending on the shell's block size, well below the
  // 256 KiB source.
  const Result r = Run("itunessync", {m_source.string()}, "trap '' XFSZ; ulimit -f 64");
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.output,
            "Error: Unable to sync to iTunes: the copy cannot be written: the output file grew "
            "past the largest file the output device or the system allows\n");
  EXPECT_TRUE(FilesBelow(m_home / kImportITunes).empty());
}

// A library folder on a device that is full or read-only: the tool says which (root cannot
// write past either), and leaves nothing.
TEST_F(SyncTools, AFullOrReadOnlyLibraryFolderIsNamed) {
  // 256 KiB overflows the 64k device but fits the 1m one, so in the second case only the read-only
  // state can stop the copy.
  WriteFile(m_source, std::string(256 * 1024, 'x'));
  const fs::path import = m_home / "Videos";
  fs::create_directories(import);
  const struct {
    const char* options;
    const char* says;
  } cases[] = {
      {"size=64k", "the copy cannot be written: no space left on the output device"},
      {"ro,size=1m", "the copy cannot be made: the output device is read-only"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    // This first mount tests whether mounting is allowed at all, and skips the test if not; a
    // later mount that fails is then a real failure. The read-only case keeps this mount and
    // remounts it.
    if (::mount("tmpfs", import.c_str(), "tmpfs", 0, "size=1m") != 0)
      GTEST_SKIP() << "no tmpfs can be mounted here";
    const bool readOnly = std::string(c.options).rfind("ro,", 0) == 0;
    if (!readOnly) {
      ::umount(import.c_str());
      ASSERT_EQ(::mount("tmpfs", import.c_str(), "tmpfs", 0, c.options), 0);
    } else {
      ASSERT_EQ(::mount(nullptr, import.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, "size=1m"), 0);
    }
    const Result r = Run("wmpsync", {m_source.string()});
    // The files are listed while the device is still mounted: after the unmount its contents are
    // gone, and the bare folder beneath would look empty whatever the tool had left.
    const std::vector<std::string> left = FilesBelow(import);
    ::umount(import.c_str());
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.output,
              std::string("Error: Unable to sync to Windows Media Player: ") + c.says + "\n");
    EXPECT_TRUE(left.empty());
  }
}

}  // namespace
