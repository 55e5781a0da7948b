// The five host commands. Each is a plain synchronous function that keeps no state and no open
// file once it returns; every failure becomes one text for the page.
#include "commands.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "fd.h"
#include "gobj.h"

namespace quiltern {

namespace {

// A C path can't carry a NUL byte: passing such a string on would silently name another file.
bool has_nul(const std::string& s) { return s.find('\0') != std::string::npos; }

// The GNU and the POSIX strerror_r answer differently; these pick the text from either.
[[maybe_unused]] const char* strerror_result(const char* text, const char*) { return text; }
[[maybe_unused]] const char* strerror_result(int rc, const char* buffer) {
  return rc == 0 ? buffer : "Unknown error";
}

int write_all(int fd, std::span<const std::uint8_t> bytes) {
  constexpr std::size_t kMaxWrite = std::size_t{1} << 30;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), std::min(bytes.size(), kMaxWrite));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;  // a regular file never accepts nothing; don't spin on it
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return 0;
}

int fsync_retrying(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

std::string parent_folder(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The rename is only durable once the folder's entry is on disk; a failure here changes nothing
// about the answer, since the new file is already in place.
void sync_folder(const std::string& path) {
  Fd folder(::open(parent_folder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.valid()) fsync_retrying(folder.get());
}

// Creates the temporary file and writes, flushes and closes it; 0 or the failing errno. `written`
// receives the file's status once its bytes are in. A failed write removes what it created, so a
// full disk is left as it was found.
int write_temporary(const std::string& temp, std::span<const std::uint8_t> bytes,
                    std::optional<mode_t> keep_mode, struct stat& written) {
  // A stale file of that name is removed rather than opened: opening it would write through a
  // symbolic link or into a file shared by a hard link, changing some other file.
  // A failed removal (nothing there, or a folder we may not change) is left to the exclusive
  // create below, which then succeeds or fails with the folder's own reason.
  ::unlink(temp.c_str());
  Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!fd.valid()) return errno;
  auto fill = [&]() -> int {
    // A save must not change who may read the file.
    if (keep_mode && ::fchmod(fd.get(), *keep_mode) != 0) return errno;
    if (const int err = write_all(fd.get(), bytes)) return err;
    if (const int err = fsync_retrying(fd.get())) return err;
    if (::fstat(fd.get(), &written) != 0) return errno;
    return fd.close();
  };
  const int err = fill();
  if (err) ::unlink(temp.c_str());
  return err;
}

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// The length of a UTF-8 sequence from its first byte; 0 for a byte that can't start one
// (continuation bytes, the overlong starts C0 and C1, and F5 to FF beyond U+10FFFF).
std::size_t utf8_width(unsigned char first) {
  if (first < 0x80) return 1;
  if (first >= 0xC2 && first <= 0xDF) return 2;
  if (first >= 0xE0 && first <= 0xEF) return 3;
  if (first >= 0xF0 && first <= 0xF4) return 4;
  return 0;
}

std::optional<std::string> current_dir() {
  const std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
  if (!cwd || cwd.get()[0] != '/') return std::nullopt;
  return std::string(cwd.get());
}

// GIO reports a failed start as a GError; where its code names a system error, answer that
// error's text like every other system failure, else GIO's own message.
std::string launch_failure_text(const GError& error) {
  struct Code {
    int gerror_code;
    int err;
  };
  static constexpr std::array kIoCodes{
      Code{G_IO_ERROR_NOT_FOUND, ENOENT},           Code{G_IO_ERROR_PERMISSION_DENIED, EACCES},
      Code{G_IO_ERROR_NOT_SUPPORTED, EOPNOTSUPP},   Code{G_IO_ERROR_INVALID_ARGUMENT, EINVAL},
      Code{G_IO_ERROR_TOO_MANY_OPEN_FILES, EMFILE}, Code{G_IO_ERROR_TIMED_OUT, ETIMEDOUT},
  };
  static constexpr std::array kSpawnCodes{
      Code{G_SPAWN_ERROR_ACCES, EACCES},   Code{G_SPAWN_ERROR_PERM, EPERM},
      Code{G_SPAWN_ERROR_NOENT, ENOENT},   Code{G_SPAWN_ERROR_NOEXEC, ENOEXEC},
      Code{G_SPAWN_ERROR_NOMEM, ENOMEM},   Code{G_SPAWN_ERROR_NOTDIR, ENOTDIR},
      Code{G_SPAWN_ERROR_LOOP, ELOOP},     Code{G_SPAWN_ERROR_TXTBUSY, ETXTBSY},
      Code{G_SPAWN_ERROR_IO, EIO},         Code{G_SPAWN_ERROR_NFILE, ENFILE},
      Code{G_SPAWN_ERROR_MFILE, EMFILE},   Code{G_SPAWN_ERROR_INVAL, EINVAL},
      Code{G_SPAWN_ERROR_ISDIR, EISDIR},   Code{G_SPAWN_ERROR_TOO_BIG, E2BIG},
      Code{G_SPAWN_ERROR_LIBBAD, ELIBBAD}, Code{G_SPAWN_ERROR_NAMETOOLONG, ENAMETOOLONG},
  };
  auto lookup = [&](const auto& table) -> std::optional<std::string> {
    for (const Code& code : table) {
      if (code.gerror_code == error.code) return system_text(code.err);
    }
    return std::nullopt;
  };
  std::optional<std::string> text;
  if (error.domain == G_IO_ERROR) text = lookup(kIoCodes);
  if (error.domain == G_SPAWN_ERROR) text = lookup(kSpawnCodes);
  return text ? *text : std::string(error.message);
}

}  // namespace

std::string system_text(int err) {
  char buffer[256] = {};
  const char* text = strerror_result(::strerror_r(err, buffer, sizeof buffer), buffer);
  return std::string(text) + " (os error " + std::to_string(err) + ")";
}

// --- read_file -----------------------------------------------------------------------------------

namespace {

// Why a file that is not a regular file can't be opened as a document.
std::optional<std::string> not_a_document(mode_t mode) {
  if (S_ISREG(mode)) return std::nullopt;
  if (S_ISDIR(mode)) return system_text(EISDIR);
  const char* what = S_ISFIFO(mode)                   ? "a named pipe"
                     : S_ISCHR(mode) || S_ISBLK(mode) ? "a device"
                     : S_ISSOCK(mode)                 ? "a socket"
                                                      : "a special file";
  return std::string("not a regular file (it is ") + what + ")";
}

std::string size_text(std::uint64_t size) {
  const double gib = static_cast<double>(size) / static_cast<double>(std::uint64_t{1} << 30);
  char text[32];
  std::snprintf(text, sizeof text, "%.1f GB", gib);
  return text;
}

std::string too_large_text(std::uint64_t size) {
  return "the file is too large to open (" + size_text(size) + "; the document engine holds " +
         size_text(kMaxOpenSize) + " at most)";
}

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
  GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
  // Fed in pieces: g_checksum_update takes a signed length.
  constexpr std::size_t kPiece = std::size_t{1} << 30;
  for (std::size_t at = 0; at < bytes.size(); at += kPiece)
    g_checksum_update(sum, bytes.data() + at,
                      static_cast<gssize>(std::min(kPiece, bytes.size() - at)));
  std::string hex = g_checksum_get_string(sum);
  g_checksum_free(sum);
  return hex;
}

bool is_read_only(const std::string& path, mode_t mode) {
  // Root may write anything, so the mode's missing write bits also count as the user's wish.
  if ((mode & 0222) == 0) return true;
  return ::access(path.c_str(), W_OK) != 0 && (errno == EACCES || errno == EROFS);
}

DiskState state_of(const std::string& path, const struct stat& st,
                   std::span<const std::uint8_t> bytes) {
  return DiskState{true, bytes.size(),
                   std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec,
                   sha256_hex(bytes), is_read_only(path, st.st_mode)};
}

}  // namespace

Result<std::vector<std::uint8_t>> read_file(const std::string& path, DiskState* state) {
  if (has_nul(path)) return Failure{system_text(EINVAL)};
  // Not blocking: opening a named pipe would otherwise wait for a writer forever.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return Failure{system_text(errno)};
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Failure{system_text(errno)};
  if (auto refusal = not_a_document(st.st_mode)) return Failure{*refusal};
  const auto size_hint = static_cast<std::uint64_t>(std::max<off_t>(st.st_size, 0));
  if (size_hint > kMaxOpenSize) return Failure{too_large_text(size_hint)};
  // Room for the whole file plus one chunk, so that the read that finds the end needs no copy.
  constexpr std::size_t kChunk = 64 * 1024;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size_hint) + kChunk);
  std::size_t used = 0;
  for (;;) {
    if (used == bytes.size()) {  // the file grew while we read
      if (used > kMaxOpenSize) return Failure{too_large_text(used)};
      bytes.resize(bytes.size() * 2);
    }
    const ssize_t n = ::read(fd.get(), bytes.data() + used, bytes.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Failure{system_text(errno)};
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  if (used > kMaxOpenSize) return Failure{too_large_text(used)};
  bytes.resize(used);
  if (state) *state = state_of(path, st, bytes);
  return bytes;
}

Result<DiskState> disk_state(const std::string& path) {
  struct stat st {};
  if (!has_nul(path) && ::stat(path.c_str(), &st) != 0 && errno == ENOENT) return DiskState{};
  DiskState state;
  auto read = read_file(path, &state);
  if (auto* failure = std::get_if<Failure>(&read)) return *failure;
  return state;
}

Result<std::string> link_destination(const std::string& path) {
  std::string at = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
    std::string link(static_cast<std::size_t>(std::max<off_t>(st.st_size, 0)) + 256, '\0');
    const ssize_t n = ::readlink(at.c_str(), link.data(), link.size());
    if (n < 0) return Failure{system_text(errno)};
    link.resize(static_cast<std::size_t>(n));
    at = link.starts_with('/') ? link : parent_folder(at) + "/" + link;
  }
  return Failure{system_text(ELOOP)};
}

// --- write_file ----------------------------------------------------------------------------------

std::string percent_decode(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '%' && i + 2 < value.size() && is_hex(value[i + 1]) && is_hex(value[i + 2])) {
      out.push_back(static_cast<char>(hex_value(value[i + 1]) * 16 + hex_value(value[i + 2])));
      i += 2;
    } else {
      out.push_back(value[i]);
    }
  }
  return out;
}

namespace {

// A lone surrogate U+DC80..U+DCFF as UTF-8 would encode it: ED B2..B3 80..BF.
bool is_escaped_byte(std::string_view text, std::size_t i) {
  return i + 2 < text.size() && static_cast<unsigned char>(text[i]) == 0xED &&
         (static_cast<unsigned char>(text[i + 1]) & 0xFE) == 0xB2 &&
         (static_cast<unsigned char>(text[i + 2]) & 0xC0) == 0x80;
}
char escaped_byte(std::string_view text, std::size_t i) {
  return static_cast<char>(0x80 + ((text[i + 1] & 0x01) << 6) + (text[i + 2] & 0x3F));
}

std::optional<Utf8Error> check_utf8_with_escapes(std::string_view text, bool escapes) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t i = 0;
  while (i < size) {
    if (escapes && is_escaped_byte(text, i)) {
      i += 3;
      continue;
    }
    const unsigned char first = bytes[i];
    const std::size_t width = utf8_width(first);
    if (width == 0) return Utf8Error{i, 1};
    // The second byte's range also rules out overlong forms (E0, F0), surrogates (ED) and
    // code points above U+10FFFF (F4); later bytes are plain continuation bytes.
    unsigned char low = 0x80, high = 0xBF;
    if (first == 0xE0) low = 0xA0;
    if (first == 0xED) high = 0x9F;
    if (first == 0xF0) low = 0x90;
    if (first == 0xF4) high = 0x8F;
    for (std::size_t k = 1; k < width; ++k) {
      if (i + k >= size) return Utf8Error{i, std::nullopt};
      const unsigned char next = bytes[i + k];
      const bool fits = k == 1 ? (next >= low && next <= high) : (next >= 0x80 && next <= 0xBF);
      if (!fits) return Utf8Error{i, k};
    }
    i += width;
  }
  return std::nullopt;
}

}  // namespace

std::optional<Utf8Error> check_utf8(std::string_view text) {
  return check_utf8_with_escapes(text, false);
}

Result<std::string> path_from_page(std::string_view text) {
  if (const auto error = check_utf8_with_escapes(text, true))
    return Failure{utf8_error_text(*error)};
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_escaped_byte(text, i)) {
      out.push_back(escaped_byte(text, i));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::string path_from_bridge(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto next = i + 2 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    if (text[i] == '\0' && (next == 0xC2 || next == 0xC3)) {
      out.push_back(static_cast<char>(((next & 0x03) << 6) | (text[i + 2] & 0x3F)));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::string bridge_json(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool after_high = false;  // the last escape was a high surrogate: a low one pairs with it
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out.push_back(text[i]);
      after_high = false;
      continue;
    }
    const std::string_view escape = text.substr(i, 6);
    const bool surrogate = escape.size() == 6 && escape[1] == 'u' &&
                           (escape[2] == 'd' || escape[2] == 'D') && is_hex(escape[3]) &&
                           is_hex(escape[4]) && is_hex(escape[5]) && hex_value(escape[3]) >= 8;
    const bool high = surrogate && hex_value(escape[3]) < 0xC;
    const bool escaped_byte =
        surrogate && hex_value(escape[3]) == 0xC && hex_value(escape[4]) >= 8 && !after_high;
    if (escaped_byte) {
      out += "\\u0000\\u00";
      out += escape.substr(4, 2);
    } else if (surrogate) {
      out += escape;
    } else {
      out += text.substr(i, 2);  // any other escape, "\\" included, stays as it is
    }
    i += surrogate ? 5 : 1;
    after_high = high;
  }
  return out;
}

namespace {

void append_json_string(std::string& out, std::string_view text) {
  static const char* kHex = "0123456789abcdef";
  out.push_back('"');
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const auto error = check_utf8(text.substr(i, std::min<std::size_t>(4, text.size() - i)));
    const std::size_t width = byte < 0x80 ? 1 : utf8_width(byte);
    const bool valid = byte < 0x80 || (width > 0 && (!error || error->valid_up_to >= width));
    if (!valid) {
      out += "\\udc";
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 15]);
      ++i;
      continue;
    }
    if (byte < 0x80) {
      // nlohmann's escaping of one ASCII character.
      out += nlohmann::json(std::string(1, text[i])).dump().substr(1);
      out.pop_back();
    } else {
      out.append(text.substr(i, width));
    }
    i += width;
  }
  out.push_back('"');
}

void append_json(std::string& out, const nlohmann::json& value) {
  if (value.is_string()) return append_json_string(out, value.get_ref<const std::string&>());
  if (value.is_array()) {
    out.push_back('[');
    for (std::size_t k = 0; k < value.size(); ++k) {
      if (k) out.push_back(',');
      append_json(out, value[k]);
    }
    out.push_back(']');
    return;
  }
  if (value.is_object()) {
    out.push_back('{');
    bool first = true;
    for (const auto& [key, item] : value.items()) {
      if (!first) out.push_back(',');
      first = false;
      append_json_string(out, key);
      out.push_back(':');
      append_json(out, item);
    }
    out.push_back('}');
    return;
  }
  out += value.dump();
}

}  // namespace

std::string json_for_page(const nlohmann::json& value) {
  std::string out;
  append_json(out, value);
  return out;
}

std::string utf8_error_text(const Utf8Error& error) {
  if (error.error_len) {
    return "invalid utf-8 sequence of " + std::to_string(*error.error_len) + " bytes from index " +
           std::to_string(error.valid_up_to);
  }
  return "incomplete utf-8 byte sequence from index " + std::to_string(error.valid_up_to);
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  while (const auto error = check_utf8(bytes)) {
    out.append(bytes.substr(0, error->valid_up_to));
    out.append("\xEF\xBF\xBD");
    if (!error->error_len) return out;  // the rest is one incomplete sequence
    bytes.remove_prefix(error->valid_up_to + *error->error_len);
  }
  out.append(bytes);
  return out;
}

Result<std::string> decode_text_header(const std::string& value, std::string_view name) {
  // Header values are ASCII; the page percent-encodes everything else.
  const bool visible_ascii =
      std::all_of(value.begin(), value.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
  if (!visible_ascii) return Failure{"missing " + std::string(name)};
  std::string text = percent_decode(value);
  if (const auto error = check_utf8(text)) return Failure{utf8_error_text(*error)};
  return text;
}

Result<std::string> decode_path_header(const std::string& value) {
  const bool visible_ascii =
      std::all_of(value.begin(), value.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
  if (!visible_ascii) return Failure{"missing path"};
  return path_from_page(percent_decode(value));
}

std::optional<Failure> write_whole_file(const std::string& target,
                                        std::span<const std::uint8_t> bytes, DiskState* state) {
  if (has_nul(target)) return Failure{system_text(EINVAL)};
  // Saving a file opened through a link saves the file it names, and leaves the link a link.
  const auto destination = link_destination(target);
  if (auto* failure = std::get_if<Failure>(&destination)) return *failure;
  const std::string& real = std::get<std::string>(destination);
  const std::string temp = real + std::string(kTempSuffix);
  std::optional<mode_t> keep_mode;
  struct stat st {};
  if (::stat(real.c_str(), &st) == 0 && S_ISREG(st.st_mode)) keep_mode = st.st_mode & 0777;

  struct stat written {};
  if (const int err = write_temporary(temp, bytes, keep_mode, written))
    return Failure{system_text(err)};
  if (::rename(temp.c_str(), real.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return Failure{system_text(err)};
  }
  sync_folder(real);
  if (state) *state = state_of(real, written, bytes);
  return std::nullopt;
}

std::optional<Failure> write_file(const std::optional<std::string>& path_header,
                                  const std::optional<std::span<const std::uint8_t>>& body,
                                  DiskState* state) {
  if (!path_header) return Failure{"missing path"};
  auto target = decode_path_header(*path_header);
  if (auto* failure = std::get_if<Failure>(&target)) return *failure;
  if (!body) return Failure{"expected raw bytes"};
  return write_whole_file(std::get<std::string>(target), *body, state);
}

// --- initial_file --------------------------------------------------------------------------------

std::string absolute_path(const std::string& path) {
  std::string joined = path;
  if (path.empty() || path.front() != '/') {
    const auto cwd = current_dir();
    if (!cwd) return path;
    joined = *cwd + "/" + path;
  }
  std::vector<std::string_view> parts;
  std::string_view rest = joined;
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (const auto part : parts) {
    out += '/';
    out += part;
  }
  if (out.empty()) return "/";
  if (path.back() == '/') out += '/';  // "folder/" still names a folder
  return out;
}

std::optional<std::string> initial_file(const std::vector<std::string>& args) {
  if (args.size() < 2) return std::nullopt;
  const std::string& arg = args[1];
  if (arg.empty()) return std::string();
  // Bytes that are not UTF-8 stay as they are: the answer's JSON escapes them for the page.
  return absolute_path(arg);
}

// --- user_name -----------------------------------------------------------------------------------

std::string user_name() {
  const char* value = std::getenv("USERNAME");
  if (!value) value = std::getenv("USER");
  if (!value) return "";
  std::string name(value);
  return check_utf8(name) ? std::string() : name;
}

// --- open_url ------------------------------------------------------------------------------------

std::optional<Failure> open_url(const std::string& url, const Launcher& launch) {
  std::string lower = url;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  const bool allowed =
      lower.starts_with("http://") || lower.starts_with("https://") || lower.starts_with("mailto:");
  if (!allowed) return Failure{"only web and mail links can be opened"};
  return launch(url);
}

std::optional<Failure> launch_default_handler(const std::string& url) {
  if (has_nul(url)) return Failure{system_text(EINVAL)};
  ErrorSlot error;
  if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, error.out())) return std::nullopt;
  return Failure{launch_failure_text(*error.get())};
}

}  // namespace quiltern
