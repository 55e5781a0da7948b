// read_file and disk_state on real files: only regular files are read, a file the engine can't
// hold is refused before it is read, and what was read is described for the later comparison.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fd.h"
#include "test_support.h"

namespace quiltern::test {
namespace {

std::string read_failure(const fs::path& path) {
  const auto result = read_file(path.string());
  if (const auto* failure = std::get_if<Failure>(&result)) return failure->text;
  return "read " + std::to_string(std::get<std::vector<std::uint8_t>>(result).size()) + " bytes";
}

using ReadFile = TempDirTest;

TEST_F(ReadFile, RefusesWhatIsNotARegularFile) {
  // A named pipe without a writer would block the read forever; a device like /dev/zero never
  // ends; neither may be opened as a document, also when a link with a PDF name points there.
  const fs::path pipe = dir() / "pipe.pdf";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  fs::create_symlink("/dev/zero", dir() / "zero.pdf");
  fs::create_symlink(pipe, dir() / "link-to-pipe.pdf");
  const fs::path socket_path = dir() / "socket.pdf";
  Fd sock(::socket(AF_UNIX, SOCK_STREAM, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
  ASSERT_EQ(::bind(sock.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  fs::create_directory(dir() / "folder.pdf");
  struct Case {
    fs::path path;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {pipe, "not a regular file (it is a named pipe)"},
      {dir() / "link-to-pipe.pdf", "not a regular file (it is a named pipe)"},
      {dir() / "zero.pdf", "not a regular file (it is a device)"},
      {"/dev/null", "not a regular file (it is a device)"},
      {socket_path, "No such device or address (os error 6)"},  // a socket can't be opened
      {dir() / "folder.pdf", "Is a directory (os error 21)"},
      {dir() / "missing.pdf", "No such file or directory (os error 2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(read_failure(c.path), c.expected);
  }
}

TEST_F(ReadFile, RefusesAFileTooLargeForTheEngineBeforeReadingIt) {
  // Sparse files: no disk space used, and the refusal must come before any memory is taken.
  const fs::path at_limit = dir() / "at-limit.pdf";
  const fs::path beyond = dir() / "beyond.pdf";
  write_text(at_limit, "");
  write_text(beyond, "");
  fs::resize_file(beyond, kMaxOpenSize + 1);
  EXPECT_EQ(read_failure(beyond),
            "the file is too large to open (1.0 GB; the document engine holds 1.0 GB at most)");
  fs::resize_file(beyond, 3 * kMaxOpenSize);
  EXPECT_EQ(read_failure(beyond),
            "the file is too large to open (3.0 GB; the document engine holds 1.0 GB at most)");
  // A small file right beside them still opens.
  write_text(at_limit, "%PDF-1.7");
  EXPECT_EQ(read_failure(at_limit), "read 8 bytes");
}

TEST_F(ReadFile, DescribesWhatWasRead) {
  const fs::path path = dir() / "doc.pdf";
  write_text(path, "abc");
  DiskState state;
  const auto result = read_file(path.string(), &state);
  ASSERT_TRUE(std::holds_alternative<std::vector<std::uint8_t>>(result));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_TRUE(state.exists);
  EXPECT_EQ(state.size, 3u);
  EXPECT_EQ(state.sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(state.mtime_ns, std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec);
  EXPECT_FALSE(state.read_only);
}

using DiskStateTest = TempDirTest;

TEST_F(DiskStateTest, TellsAChangedMissingAndReadOnlyFileApart) {
  const fs::path path = dir() / "doc.pdf";
  write_text(path, "abc");
  const auto before = std::get<DiskState>(disk_state(path.string()));
  // Another program rewrites the file with bytes of the same length.
  write_text(path, "abd");
  const auto after = std::get<DiskState>(disk_state(path.string()));
  EXPECT_EQ(after.size, before.size);
  EXPECT_NE(after.sha256, before.sha256);

  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  EXPECT_TRUE(std::get<DiskState>(disk_state(path.string())).read_only);

  fs::remove(path);
  const auto gone = disk_state(path.string());
  ASSERT_TRUE(std::holds_alternative<DiskState>(gone));
  EXPECT_FALSE(std::get<DiskState>(gone).exists);
  // Through a link that now points nowhere, the file is missing too.
  fs::create_symlink(dir() / "nowhere.pdf", dir() / "dangling.pdf");
  EXPECT_FALSE(std::get<DiskState>(disk_state((dir() / "dangling.pdf").string())).exists);
}

}  // namespace
}  // namespace quiltern::test
