// The five host commands as plain functions: no window, no web view. The bridge turns their
// results into answers for the page; a Failure's text reaches the page unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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

// --- read_file ---------------------------------------------------------------------------------
// The whole file; a relative path is taken against the current directory.
Result<std::vector<std::uint8_t>> read_file(const std::string& path);

// --- write_file --------------------------------------------------------------------------------
// path_header: the raw value of the request's "path" header, if any.
// body: the request's raw bytes, or nullopt when the page sent named arguments instead.
// Answers nullopt when the target holds exactly the new bytes.
std::optional<Failure> write_file(const std::optional<std::string>& path_header,
                                  const std::optional<std::span<const std::uint8_t>>& body);

// The target path from the header: visible ASCII, percent-decoded, valid UTF-8.
Result<std::string> decode_path_header(const std::string& value);
// Any header encoded like the path; a value that is not visible ASCII reads as "missing <name>".
Result<std::string> decode_text_header(const std::string& value, std::string_view name);

// Replaces `target` with `bytes` through `target` + kTempSuffix and a rename.
std::optional<Failure> write_whole_file(const std::string& target,
                                        std::span<const std::uint8_t> bytes);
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
