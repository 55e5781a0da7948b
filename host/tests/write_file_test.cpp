// write_file on real folders: the target holds either its old bytes or exactly the new ones, no
// temporary file is left behind by a failed rename, and each failure reads as the page expects.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "test_support.h"

namespace quiltern::test {
namespace {

using namespace std::string_literals;

// Saves the way the page does: the path percent-encoded in the header, the bytes as the body.
std::optional<std::string> save(const fs::path& target, const std::vector<std::uint8_t>& bytes) {
  return failure_text(write_file(encode_uri_component(target.string()), body_of(bytes)));
}
std::optional<std::string> save(const fs::path& target, const std::string& text) {
  return save(target, to_bytes(text));
}

// Sets the process's umask for one test.
class UmaskGuard {
 public:
  explicit UmaskGuard(mode_t mask) : saved_(::umask(mask)) {}
  ~UmaskGuard() { ::umask(saved_); }
  UmaskGuard(const UmaskGuard&) = delete;
  UmaskGuard& operator=(const UmaskGuard&) = delete;

 private:
  mode_t saved_;
};

using WriteFile = TempDirTest;

TEST_F(WriteFile, ReplacesExistingContentsEntirely) {
  struct Case {
    std::string old_text, new_text;
  };
  const std::vector<Case> cases = {
      {"a much longer old content that must not survive past the new end", "short"},
      {"old", "new content longer than the old one"},
      {"old content", ""},
      {"", "%PDF-1.7\n\0binary\xff\xfe bytes\n"s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.new_text);
    const fs::path target = dir() / "doc.pdf";
    write_text(target, c.old_text);
    EXPECT_EQ(save(target, c.new_text), std::nullopt);
    EXPECT_EQ(read_text(target), c.new_text);
    EXPECT_FALSE(exists_no_follow(temp_of(target)));
  }
}

TEST_F(WriteFile, WritesLargeBodiesWhole) {
  // Several mebibytes take more than one write call; every byte must land in order.
  std::vector<std::uint8_t> bytes(5 * 1024 * 1024 + 17);
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  const fs::path target = dir() / "big.pdf";
  write_text(target, "old");
  ASSERT_EQ(save(target, bytes), std::nullopt);
  const auto read = read_file(target.string());
  ASSERT_TRUE(std::holds_alternative<std::vector<std::uint8_t>>(read));
  EXPECT_TRUE(std::get<std::vector<std::uint8_t>>(read) == bytes);
}

TEST_F(WriteFile, KeepsTheTargetsPermissions) {
  const UmaskGuard umask_guard(022);
  for (const mode_t mode : {0600, 0640, 0444, 0755, 0666}) {
    SCOPED_TRACE(mode);
    const fs::path target = dir() / ("doc-" + std::to_string(mode) + ".pdf");
    write_text(target, "old");
    ASSERT_EQ(::chmod(target.c_str(), mode), 0);
    EXPECT_EQ(save(target, "new"), std::nullopt);
    EXPECT_EQ(mode_of(target), mode);
    EXPECT_EQ(read_text(target), "new");
  }
}

TEST_F(WriteFile, NewFileGetsTheUsualModeUnderTheUmask) {
  const UmaskGuard umask_guard(027);
  const fs::path target = dir() / "new.pdf";
  EXPECT_EQ(save(target, "fresh"), std::nullopt);
  EXPECT_EQ(read_text(target), "fresh");
  EXPECT_EQ(mode_of(target), mode_t{0640});
}

TEST_F(WriteFile, ResolvesARelativePathAgainstTheCurrentFolder) {
  const CwdGuard cwd(dir());
  EXPECT_EQ(failure_text(write_file(std::string("rel.pdf"), body_of(to_bytes("here")))),
            std::nullopt);
  EXPECT_EQ(read_text(dir() / "rel.pdf"), "here");
}

TEST_F(WriteFile, ReplacesAStaleTemporaryFileWithoutTouchingWhatItLinksTo) {
  // A stale temporary file may be a leftover partial save, or a link: writing through a symbolic
  // or hard link would change some other file.
  enum class Stale { kPartialFile, kSymlink, kHardLink };
  for (const Stale stale : {Stale::kPartialFile, Stale::kSymlink, Stale::kHardLink}) {
    SCOPED_TRACE(static_cast<int>(stale));
    const fs::path target = dir() / "doc.pdf";
    const fs::path bystander = dir() / "bystander.pdf";
    write_text(target, "old target");
    write_text(bystander, "bystander content, longer than the new bytes");
    fs::remove(temp_of(target));
    switch (stale) {
      case Stale::kPartialFile:
        write_text(temp_of(target), "leftover partial save that is longer than the new bytes");
        break;
      case Stale::kSymlink: fs::create_symlink(bystander, temp_of(target)); break;
      case Stale::kHardLink: fs::create_hard_link(bystander, temp_of(target)); break;
    }
    EXPECT_EQ(save(target, "new"), std::nullopt);
    EXPECT_EQ(read_text(target), "new");
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_FALSE(exists_no_follow(temp_of(target)));
    EXPECT_EQ(read_text(bystander), "bystander content, longer than the new bytes");
  }
}

TEST_F(WriteFile, FolderWhereFilesCantBeCreated) {
  struct Case {
    std::string name;
    fs::path target;
    std::string expected;
    bool target_exists;
  };
  // Tests run as root, and root may create files in a read-only folder; these fail even for root.
  write_text(dir() / "plain-file", "not a folder");
  // A name that fits, whose temporary name is longer than a file name may be (255 bytes).
  const fs::path long_target = dir() / (std::string(250, 'n') + ".pdf");
  write_text(long_target, "old bytes");
  const std::vector<Case> cases = {
      {"parent is a file", dir() / "plain-file" / "doc.pdf", "Not a directory (os error 20)",
       false},
      {"parent is missing", dir() / "no-such-folder" / "doc.pdf",
       "No such file or directory (os error 2)", false},
      {"temporary name too long", long_target, "File name too long (os error 36)", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(save(c.target, "new"), c.expected);
    EXPECT_FALSE(exists_no_follow(temp_of(c.target)));
    if (c.target_exists) {
      EXPECT_EQ(read_text(c.target), "old bytes");
    }
  }
  EXPECT_EQ(read_text(dir() / "plain-file"), "not a folder");
}

TEST_F(WriteFile, FolderWithoutWritePermission) {
  // Root is never denied, so the save runs in a child process that gives up root first.
  const fs::path folder = dir() / "read-only";
  fs::create_directory(folder);
  const fs::path target = folder / "doc.pdf";
  write_text(target, "old bytes");
  ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  ASSERT_EQ(::chmod(dir().c_str(), 0755), 0);  // let the other user reach the folder
  const ChildResult child = run_in_child([&](int out) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
      write_to_fd(out, "could not drop root");
      return;
    }
    const auto answer = save(target, "new");
    write_to_fd(out, answer ? *answer : "saved");
  });
  ASSERT_TRUE(WIFEXITED(child.status));
  EXPECT_EQ(child.output, "Permission denied (os error 13)");
  EXPECT_EQ(read_text(target), "old bytes");
  EXPECT_FALSE(exists_no_follow(temp_of(target)));
}

TEST_F(WriteFile, FailedWriteLeavesTheTargetUntouched) {
  // A file size limit makes the write stop part way (a short write, then "too large"), as a full
  // disk would; the process ignores the signal that would otherwise end it.
  const fs::path target = dir() / "doc.pdf";
  write_text(target, "old bytes");
  const std::vector<std::uint8_t> bytes(256 * 1024, 'x');
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limited = saved;
  limited.rlim_cur = 64 * 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  const auto answer = save(target, bytes);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(answer, "File too large (os error 27)");
  EXPECT_EQ(read_text(target), "old bytes");
  // The partial temporary file is gone: a full disk gets its blocks back.
  EXPECT_FALSE(exists_no_follow(temp_of(target)));
  EXPECT_EQ(save(target, "new"), std::nullopt);
  EXPECT_EQ(read_text(target), "new");
  EXPECT_FALSE(exists_no_follow(temp_of(target)));
}

TEST_F(WriteFile, SavesWhereASymbolicLinkPoints) {
  // The user saves "this file": the file the link names changes, the link stays a link.
  fs::create_directory(dir() / "real");
  fs::create_directory(dir() / "links");
  const fs::path real = dir() / "real" / "doc.pdf";
  struct Case {
    std::string name;
    fs::path link;
    fs::path points_to;  // as written in the link
  };
  const std::vector<Case> cases = {
      {"absolute link", dir() / "links" / "abs.pdf", real},
      {"relative link", dir() / "links" / "rel.pdf", "../real/doc.pdf"},
      {"link to a link", dir() / "links" / "chain.pdf", "abs.pdf"},
  };
  for (const Case& c : cases) fs::create_symlink(c.points_to, c.link);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_text(real, "old");
    const mode_t mode = 0640;
    ASSERT_EQ(::chmod(real.c_str(), mode), 0);
    EXPECT_EQ(save(c.link, "new through " + c.name), std::nullopt);
    EXPECT_TRUE(fs::is_symlink(c.link));
    EXPECT_EQ(fs::read_symlink(c.link), c.points_to);
    EXPECT_EQ(read_text(real), "new through " + c.name);
    EXPECT_EQ(mode_of(real), mode);
    EXPECT_FALSE(exists_no_follow(temp_of(real)));
    EXPECT_FALSE(exists_no_follow(temp_of(c.link)));
  }
  // A link whose file was deleted: the file is made again where the link points.
  fs::remove(real);
  EXPECT_EQ(save(dir() / "links" / "rel.pdf", "again"), std::nullopt);
  EXPECT_EQ(read_text(real), "again");
  // A loop of links names no file.
  fs::create_symlink("loop-b.pdf", dir() / "loop-a.pdf");
  fs::create_symlink("loop-a.pdf", dir() / "loop-b.pdf");
  EXPECT_EQ(save(dir() / "loop-a.pdf", "x"), "Too many levels of symbolic links (os error 40)");
}

TEST_F(WriteFile, DescribesWhatWasWritten) {
  const fs::path target = dir() / "doc.pdf";
  DiskState state;
  ASSERT_EQ(failure_text(write_whole_file(target.string(), to_bytes("abc"), &state)), std::nullopt);
  const auto now = std::get<DiskState>(disk_state(target.string()));
  EXPECT_TRUE(state.exists);
  EXPECT_EQ(state.size, 3u);
  EXPECT_EQ(state.sha256, now.sha256);
  EXPECT_EQ(state.mtime_ns, now.mtime_ns);
}

TEST_F(WriteFile, FailedRenameRemovesTheTemporaryFile) {
  // A file can't replace a folder: the bytes are written, the rename is refused.
  struct Case {
    std::string name;
    bool with_content;
  };
  for (const Case& c : {Case{"empty folder", false}, Case{"folder with a file", true}}) {
    SCOPED_TRACE(c.name);
    const fs::path target = dir() / ("folder-" + std::to_string(c.with_content) + ".pdf");
    fs::create_directory(target);
    if (c.with_content) write_text(target / "inside.txt", "kept");
    EXPECT_EQ(save(target, "new"), "Is a directory (os error 21)");
    EXPECT_FALSE(exists_no_follow(temp_of(target)));
    EXPECT_TRUE(fs::is_directory(target));
    if (c.with_content) {
      EXPECT_EQ(read_text(target / "inside.txt"), "kept");
    }
  }
}

TEST_F(WriteFile, RefusesRequestsWithoutAUsablePathOrBody) {
  const fs::path target = dir() / "doc.pdf";
  const std::string header = encode_uri_component(target.string());
  const auto bytes = to_bytes("new");
  struct Case {
    std::string name;
    std::optional<std::string> header;
    bool raw_body;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"no header", std::nullopt, true, "missing path"},
      {"no header and no raw body", std::nullopt, false, "missing path"},
      {"raw non-ASCII in the header", dir().string() + "/Zo\xC3\xAB.pdf", true, "missing path"},
      {"control character in the header", dir().string() + "/a\nb.pdf", true, "missing path"},
      {"bad UTF-8 before the body is looked at", header + "%FF", false,
       "invalid utf-8 sequence of 1 bytes from index " + std::to_string(target.string().size())},
      {"named arguments instead of raw bytes", header, false, "expected raw bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto body = c.raw_body ? body_of(bytes) : std::nullopt;
    EXPECT_EQ(failure_text(write_file(c.header, body)), c.expected);
  }
  EXPECT_TRUE(fs::is_empty(dir())) << "a refused request must not create anything";
}

TEST_F(WriteFile, RefusesAPathWithAnEncodedNulByte) {
  // "%00" decodes to a valid UTF-8 NUL, which a system path can't hold; cutting the path there
  // would write to a different file.
  const std::string header = encode_uri_component((dir() / "a").string()) + "%00b.pdf";
  EXPECT_EQ(failure_text(write_file(header, body_of(to_bytes("new")))),
            "Invalid argument (os error 22)");
  EXPECT_TRUE(fs::is_empty(dir()));
}

TEST_F(WriteFile, NonAsciiPathArrivesUnchanged) {
  const std::string folder_name = "Zo\xC3\xAB";  // Zoë
  const std::string file_name =
      "na\xC3\xAFve \xE6\x96\x87\xE6\x9B\xB8 \xF0\x9F\x93\x84.pdf";  // naïve 文書 📄.pdf
  fs::create_directory(dir() / folder_name);
  const fs::path target = dir() / folder_name / file_name;
  EXPECT_EQ(save(target, "bytes"), std::nullopt);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir() / folder_name)) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{file_name});
  EXPECT_EQ(read_text(target), "bytes");
}

}  // namespace
}  // namespace quiltern::test
