// The five host commands as plain functions: no window, no web view. The bridge turns their
// results into answers for the page; a Failure's text reaches the page unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quiltern {

struct Failure {
  std::string text;
};
template <class T>
using Result = std::variant<T, Failure>;

// "<strerror(err)> (os error <err>)", the form of every system failure the page sees.
std::string system_text(int err);

// What a file on disk was when it was read or written: the page compares it with the file's
// state before it saves in place, to notice another program's change.
struct DiskState {
  bool exists = false;
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;  // modification time, nanoseconds since the epoch
  std::string sha256;         // of the whole file's bytes, lower-case hex
  bool read_only = false;     // the user took away its write permission
};

// --- read_file ---------------------------------------------------------------------------------
// The whole file; a relative path is taken against the current directory. Only a regular file is
// read (a pipe, device or socket would block or never end), and only one the engine can hold.
// `state`, when given, receives what was read.
Result<std::vector<std::uint8_t>> read_file(const std::string& path, DiskState* state = nullptr);
inline constexpr std::uint64_t kMaxOpenSize = std::uint64_t{1} << 30;

// The file's state now, hashing its current bytes; exists is false when there is no file.
Result<DiskState> disk_state(const std::string& path);

// Where a save to `path` really writes: the end of its chain of symbolic links (a dangling link
// too), or `path` itself when it is no link.
Result<std::string> link_destination(const std::string& path);

// --- write_file --------------------------------------------------------------------------------
// path_header: the raw value of the request's "path" header, if any.
// body: the request's raw bytes, or nullopt when the page sent named arguments instead.
// Answers nullopt when the target holds exactly the new bytes.
std::optional<Failure> write_file(const std::optional<std::string>& path_header,
                                  const std::optional<std::span<const std::uint8_t>>& body,
                                  DiskState* state = nullptr);

// The target path from the header: visible ASCII, percent-decoded, valid UTF-8.
Result<std::string> decode_path_header(const std::string& value);
// Any header encoded like the path; a value that is not visible ASCII reads as "missing <name>".
Result<std::string> decode_text_header(const std::string& value, std::string_view name);

// Replaces `target` (where its links point) with `bytes` through a temporary file beside it
// (its name + kTempSuffix) and a rename; `state`, when given, receives what was written.
std::optional<Failure> write_whole_file(const std::string& target,
                                        std::span<const std::uint8_t> bytes,
                                        DiskState* state = nullptr);
inline constexpr std::string_view kTempSuffix = ".quiltern-tmp";

// Every "%" followed by two hexadecimal digits becomes that byte; everything else stays.
std::string percent_decode(std::string_view value);

// Where UTF-8 decoding stops: valid_up_to is the offset of the first bad sequence; error_len is
// its length, or nullopt when the bytes end in the middle of a sequence that could still be valid.
struct Utf8Error {
  std::size_t valid_up_to;
  std::optional<std::size_t> error_len;
};
std::optional<Utf8Error> check_utf8(std::string_view bytes);
// "invalid utf-8 sequence of {n} bytes from index {i}" / "incomplete utf-8 byte sequence from index
// {i}"
std::string utf8_error_text(const Utf8Error& error);
// Valid UTF-8 with each bad sequence (as check_utf8 delimits it) replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// File names are bytes, not always UTF-8. On their way to the page, each byte of a bad sequence
// becomes the lone surrogate U+DC00 + byte (U+DC80 to U+DCFF), which no UTF-8 text holds, so that
// the page shows a readable name and the host gets the very bytes back.
// JSON text for the page: like nlohmann's dump, with those escapes for bytes that are not UTF-8.
std::string json_for_page(const nlohmann::json& value);
// A path that came back from the page in a header, percent-decoded: UTF-8 in which each such
// surrogate, encoded as UTF-8 encodes any code point, stands for its byte. Any other bad sequence
// is refused with the decoder's text.
Result<std::string> path_from_page(std::string_view text);
// A path that came back in a JSON command: the bridge parses each lone surrogate escape
// "\uDCxx" of the page's JSON as a NUL followed by U+00xx (see bridge_json), a pair that no
// path holds; this turns such pairs back into their bytes.
std::string path_from_bridge(std::string_view text);
// The page's JSON text with each lone "\uDC80" to "\uDCFF" escape written as "\u0000\u00xx",
// which a JSON parser takes.
std::string bridge_json(std::string_view text);

// --- initial_file ------------------------------------------------------------------------------
// args: argv as given to main, args[0] being the program. The first argument after it, made
// absolute (an empty one stays empty), or nullopt when there is none. Further arguments are
// ignored.
std::optional<std::string> initial_file(const std::vector<std::string>& args);

// Absolute against the current directory and lexically normalised ("." and ".." and repeated
// slashes removed, links not resolved). When the current directory can't be known, the path as
// given.
std::string absolute_path(const std::string& path);

// --- user_name ---------------------------------------------------------------------------------
// USERNAME, else USER, else ""; a value that is not valid UTF-8 gives "".
std::string user_name();

// --- open_url ----------------------------------------------------------------------------------
// Only links starting with http://, https:// or mailto: (ASCII case ignored, nothing trimmed) are
// passed, unchanged, to `launch`, which starts the handler and answers its failure, if any.
using Launcher = std::function<std::optional<Failure>(const std::string&)>;
std::optional<Failure> open_url(const std::string& url, const Launcher& launch);

// Starts the desktop's default handler for the url without a shell.
std::optional<Failure> launch_default_handler(const std::string& url);

}  // namespace quiltern
