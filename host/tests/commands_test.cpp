// read_file, initial_file and user_name on real files, folders and environment, and the promise
// that no command leaves a file open once it has answered.
#include <fcntl.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace quiltern::test {
namespace {

using namespace std::string_literals;

std::string read_or_failure(const std::string& path) {
  const auto result = read_file(path);
  if (const auto* failure = std::get_if<Failure>(&result)) return "failure: " + failure->text;
  const auto& bytes = std::get<std::vector<std::uint8_t>>(result);
  return std::string(bytes.begin(), bytes.end());
}

TEST(SystemText, IsTheSystemMessageWithTheCode) {
  EXPECT_EQ(system_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(system_text(EACCES), "Permission denied (os error 13)");
  EXPECT_EQ(system_text(EISDIR), "Is a directory (os error 21)");
}

using ReadFile = TempDirTest;

TEST_F(ReadFile, AnswersTheWholeFile) {
  const std::string binary = "%PDF-1.4\n\0\xff\xfe\r\n%%EOF"s;
  write_text(dir() / "doc.pdf", binary);
  write_text(dir() / "empty.pdf", "");
  EXPECT_EQ(read_or_failure((dir() / "doc.pdf").string()), binary);
  EXPECT_EQ(read_or_failure((dir() / "empty.pdf").string()), "");
  const CwdGuard cwd(dir());
  EXPECT_EQ(read_or_failure("doc.pdf"), binary);
  EXPECT_EQ(read_or_failure("./../" + dir().filename().string() + "/doc.pdf"), binary);
}

TEST_F(ReadFile, FileLargerThanOneReadArrivesWhole) {
  std::string big(3 * 1024 * 1024 + 5, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i % 253);
  write_text(dir() / "big.pdf", big);
  EXPECT_TRUE(read_or_failure((dir() / "big.pdf").string()) == big);
}

TEST_F(ReadFile, RefusesAPipeAlsoWhileAWriterIsWaiting) {
  // A pipe is no document: it is refused at once, never read until its writer stops.
  const fs::path fifo = dir() / "pieces.pdf";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const pid_t writer = ::fork();
  if (writer == 0) {
    std::signal(SIGPIPE, SIG_IGN);
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    for (int i = 0; fd >= 0 && i < 100; ++i) {
      if (::write(fd, "0123456789", 10) < 0) break;
    }
    ::_exit(0);
  }
  ASSERT_GT(writer, 0);
  EXPECT_EQ(read_or_failure(fifo.string()), "failure: not a regular file (it is a named pipe)");
  // A reader held open until the writer ends lets its open go through whenever it
  // comes, and its few bytes fit the pipe. Opened without waiting: the writer may have
  // met read_file's own open already and be gone.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  int status = 0;
  ::waitpid(writer, &status, 0);
  if (reader >= 0) ::close(reader);
}

TEST_F(ReadFile, FailuresReadAsSystemTexts) {
  write_text(dir() / "plain-file", "x");
  struct Case {
    std::string path, expected;
  };
  const std::vector<Case> cases = {
      {(dir() / "missing.pdf").string(), "failure: No such file or directory (os error 2)"},
      {dir().string(), "failure: Is a directory (os error 21)"},
      {(dir() / "plain-file" / "x.pdf").string(), "failure: Not a directory (os error 20)"},
      {"", "failure: No such file or directory (os error 2)"},
      // A NUL can't be part of a system path; cutting the path there would read another file.
      {(dir() / "plain-file").string() + "\0.pdf"s, "failure: Invalid argument (os error 22)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(read_or_failure(c.path), c.expected);
  }
}

std::size_t open_descriptor_count() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

using NoFileKeptOpen = TempDirTest;

TEST_F(NoFileKeptOpen, AfterAnyAnswer) {
  write_text(dir() / "doc.pdf", "bytes");
  fs::create_directory(dir() / "folder.pdf");
  const auto bytes = to_bytes("new bytes");
  const std::size_t before = open_descriptor_count();
  read_file((dir() / "doc.pdf").string());
  read_file((dir() / "missing.pdf").string());
  read_file(dir().string());
  write_whole_file(dir() / "doc.pdf", bytes);              // success
  write_whole_file(dir() / "folder.pdf", bytes);           // rename fails
  write_whole_file(dir() / "missing" / "doc.pdf", bytes);  // create fails
  EXPECT_EQ(open_descriptor_count(), before);
}

using InitialFile = TempDirTest;

TEST_F(InitialFile, FirstArgumentMadeAbsolute) {
  fs::create_directory(dir() / "sub");
  fs::create_directory_symlink("/usr/share", dir() / "link");
  const CwdGuard cwd(dir() / "sub");
  const std::string here = fs::current_path().string();
  const std::string parent = fs::current_path().parent_path().string();
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {{"quiltern"}, std::nullopt},
      {{}, std::nullopt},
      {{"quiltern", ""}, ""},
      {{"quiltern", "", "other.pdf"}, ""},
      {{"quiltern", "doc.pdf"}, here + "/doc.pdf"},
      {{"quiltern", "doc.pdf", "extra.pdf", "--flag"}, here + "/doc.pdf"},
      {{"quiltern", "./a/./b/../c.pdf"}, here + "/a/c.pdf"},
      {{"quiltern", "../up.pdf"}, parent + "/up.pdf"},
      {{"quiltern", "a//b///c.pdf"}, here + "/a/b/c.pdf"},
      {{"quiltern", "."}, here},
      {{"quiltern", ".."}, parent},
      {{"quiltern", "folder/"}, here + "/folder/"},
      {{"quiltern", "/abs/x/../y.pdf"}, "/abs/y.pdf"},
      {{"quiltern", "/../../etc/./doc.pdf"}, "/etc/doc.pdf"},
      {{"quiltern", "/"}, "/"},
      {{"quiltern", "//"}, "/"},
      {{"quiltern", "/.."}, "/"},
      // ".." is taken lexically, not through the link
      {{"quiltern", "../link/../doc.pdf"}, parent + "/doc.pdf"},
      {{"quiltern", "Zo\xC3\xAB/na\xC3\xAFve.pdf"}, here + "/Zo\xC3\xAB/na\xC3\xAFve.pdf"},
      // bytes that are not UTF-8 stay: the answer's JSON escapes them for the page
      {{"quiltern", "caf\xE9.pdf"}, here + "/caf\xE9.pdf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : "(none)");
    EXPECT_EQ(initial_file(c.args), c.expected);
  }
}

TEST_F(InitialFile, KeepsTheArgumentWhenTheCurrentFolderIsGone) {
  fs::create_directory(dir() / "gone");
  const CwdGuard cwd(dir() / "gone");
  fs::remove(dir() / "gone");
  EXPECT_EQ(initial_file({"quiltern", "doc.pdf"}), "doc.pdf");
  EXPECT_EQ(initial_file({"quiltern", "/abs/./doc.pdf"}), "/abs/doc.pdf");
}

TEST(UserName, FromUsernameThenUser) {
  struct Case {
    std::optional<std::string> username, user;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"zoe", "root", "zoe"},       {"Zo\xC3\xAB", std::nullopt, "Zo\xC3\xAB"},
      {std::nullopt, "zoe", "zoe"}, {std::nullopt, std::nullopt, ""},
      {"zo\xFF", "zoe", ""},  // set but not text
      {std::nullopt, "zo\xFF", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.username.value_or("(unset)") + " / " + c.user.value_or("(unset)"));
    EnvGuard env;
    env.set("USERNAME", c.username);
    env.set("USER", c.user);
    EXPECT_EQ(user_name(), c.expected);
  }
}

}  // namespace
}  // namespace quiltern::test
