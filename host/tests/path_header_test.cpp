// The path header: visible ASCII only, percent-decoded, then read as UTF-8 with the decoder's
// exact failure texts (the sequence length and the byte offset in the decoded bytes).
#include <string>
#include <vector>

#include "test_support.h"

namespace quiltern::test {
namespace {

using namespace std::string_literals;

std::string decoded_or_failure(const std::string& header) {
  const auto result = decode_path_header(header);
  if (const auto* failure = std::get_if<Failure>(&result)) return "failure: " + failure->text;
  return std::get<std::string>(result);
}

TEST(PathHeader, OnlyVisibleAsciiIsAPath) {
  struct Case {
    std::string header;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"/home/zoe/doc.pdf", true},
      {"/home/zoe/my doc.pdf", true},  // a space is plain ASCII
      {"~!@#$^&*()_+`-=[]{}|;':\",./<>?", true},
      {"", true},
      {"/home/zo\xC3\xAB/doc.pdf", false},  // UTF-8 not percent-encoded
      {"/home/zoe/\xFF.pdf", false},
      {"/a\tb.pdf", false},
      {"/a\nb.pdf", false},
      {"/a\rb.pdf", false},
      {"/a\x01"
       "b.pdf",
       false},
      {"/a\x7F"
       "b.pdf",
       false},
      {"/a\0b.pdf"s, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    EXPECT_EQ(decoded_or_failure(c.header) == "failure: missing path", !c.accepted);
  }
}

TEST(PathHeader, PercentDecoding) {
  struct Case {
    std::string header, decoded;
  };
  const std::vector<Case> cases = {
      {"a%20b", "a b"},
      {"%2Fhome%2fzoe", "/home/zoe"},  // either case of hex digit
      {"%41%4a%4A", "AJJ"},
      {"%", "%"},  // "%" without two hex digits stays as it is
      {"100%", "100%"},
      {"%4", "%4"},
      {"a%4", "a%4"},
      {"%zz", "%zz"},
      {"%4g", "%4g"},
      {"%g4", "%g4"},
      {"%%41", "%A"},    // the first "%" stays, the second starts an escape
      {"%2541", "%41"},  // decoded once only
      {"a+b", "a+b"},    // "+" is not a space in a path
      {"%C3%A9t%C3%A9", "\xC3\xA9t\xC3\xA9"},
      {"%00", "\0"s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    EXPECT_EQ(percent_decode(c.header), c.decoded);
    EXPECT_EQ(decoded_or_failure(c.header), c.decoded);
  }
}

TEST(PathHeader, Utf8FailureTexts) {
  // The header is percent-encoded; indexes count bytes after decoding.
  struct Case {
    std::string header, expected;
  };
  const auto invalid = [](int n, int i) {
    return "failure: invalid utf-8 sequence of " + std::to_string(n) + " bytes from index " +
           std::to_string(i);
  };
  const auto incomplete = [](int i) {
    return "failure: incomplete utf-8 byte sequence from index " + std::to_string(i);
  };
  const std::vector<Case> cases = {
      // bytes that never start a sequence
      {"%FF", invalid(1, 0)},
      {"ab%80", invalid(1, 2)},         // lone continuation byte
      {"%F5%80%80%80", invalid(1, 0)},  // would be above U+10FFFF
      {"%C3%A9%FF", invalid(1, 2)},     // after a valid two-byte letter
      // overlong forms
      {"%C0%AF", invalid(1, 0)},
      {"%C1%BF", invalid(1, 0)},
      {"%E0%80%AF", invalid(1, 0)},
      {"%E0%9F%BF", invalid(1, 0)},
      {"%F0%80%80%AF", invalid(1, 0)},
      {"%F0%8F%BF%BF", invalid(1, 0)},
      // surrogates and beyond U+10FFFF
      {"%ED%A0%80", invalid(1, 0)},
      {"x%ED%BF%BF", invalid(1, 1)},
      {"%F4%90%80%80", invalid(1, 0)},
      // bad continuation: the length is the part that could still have been valid
      {"%C3x", invalid(1, 0)},
      {"%E2x", invalid(1, 0)},
      {"%E2%82x", invalid(2, 0)},
      {"%F0%9Fx", invalid(2, 0)},
      {"%F0%9F%98x", invalid(3, 0)},
      {"%E2%82%C3%A9", invalid(2, 0)},  // a new start byte is no continuation
      // truncated at the end: incomplete, unless the part already present is bad
      {"%C3", incomplete(0)},
      {"%E2", incomplete(0)},
      {"x%E2%82", incomplete(1)},
      {"%F0%9F%98", incomplete(0)},
      {"doc%F4%8F", incomplete(3)},
      {"%E0%80", invalid(1, 0)},
      {"%ED%A0", invalid(1, 0)},
      {"%F0%80%80", invalid(1, 0)},
      // the first fault is the one reported
      {"%C3%A9%E2%82x%FF", invalid(2, 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    EXPECT_EQ(decoded_or_failure(c.header), c.expected);
  }
}

TEST(PathHeader, AcceptsEveryValidBoundaryCodePoint) {
  const std::vector<std::string> cases = {
      "\0"s,               // U+0000
      "\x7F",              // U+007F
      "\xC2\x80",          // U+0080
      "\xDF\xBF",          // U+07FF
      "\xE0\xA0\x80",      // U+0800
      "\xED\x9F\xBF",      // U+D7FF, the last before the surrogates
      "\xEE\x80\x80",      // U+E000, the first after them
      "\xEF\xBF\xBF",      // U+FFFF
      "\xF0\x90\x80\x80",  // U+10000
      "\xF4\x8F\xBF\xBF",  // U+10FFFF
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(encode_uri_component(text));
    EXPECT_EQ(check_utf8(text).has_value(), false);
    EXPECT_EQ(decoded_or_failure(encode_uri_component(text)), text);
  }
}

TEST(PathHeader, LossyConversionReplacesEachBadSequenceOnce) {
  struct Case {
    std::string bytes, text;
  };
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  const std::vector<Case> cases = {
      {"plain", "plain"},
      {"a\xFF"
       "b",
       "a" + r + "b"},
      {"\xE2\x82x", r + "x"},        // one replacement for the two-byte bad sequence
      {"\xC0\xAF", r + r},           // overlong: each byte on its own
      {"\xED\xA0\x80", r + r + r},   // surrogate: each byte on its own
      {"ok\xF0\x9F\x98", "ok" + r},  // truncated at the end
      {"\xC3\xA9\xFF\xC3\xA9", "\xC3\xA9" + r + "\xC3\xA9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(encode_uri_component(c.bytes));
    EXPECT_EQ(lossy_utf8(c.bytes), c.text);
  }
}

}  // namespace
}  // namespace quiltern::test

namespace quiltern::test {
namespace {

// File names that are not UTF-8 go to the page and back unchanged: out as JSON with lone
// surrogate escapes, back in a header (percent-encoded UTF-8 of those surrogates, as the page's
// encodePath writes them) or in a JSON command (the bridge's reading of such an escape).
TEST(NonUtf8Paths, RoundTripThroughThePage) {
  const std::vector<std::string> paths = {
      "/home/zoe/caf\xE9.pdf",               // Latin-1
      "/tmp/\xFF\xFE.pdf",                   // bytes that never start UTF-8
      "/tmp/na\xC3\xAFve \xED\xB2\x80.pdf",  // valid UTF-8 beside the bytes of a surrogate
      "/tmp/cut\xE6\x96.pdf",                // a sequence cut short
      "/tmp/plain.pdf",
  };
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    const std::string json_text = json_for_page(nlohmann::json(path));
    // What the page would send back: the string's UTF-16 units, read from the JSON text.
    const auto parsed = nlohmann::json::parse(bridge_json(json_text));
    EXPECT_EQ(path_from_bridge(parsed.get<std::string>()), path);
  }
  EXPECT_EQ(json_for_page(nlohmann::json("caf\xE9.pdf")), "\"caf\\udce9.pdf\"");
  EXPECT_EQ(json_for_page(nlohmann::json("na\xC3\xAFve\n\"q\"")), "\"na\xC3\xAFve\\n\\\"q\\\"\"");
  EXPECT_EQ(json_for_page(nlohmann::json{{"paths", {"a\xE9", "b"}}, {"x", 1}}),
            "{\"paths\":[\"a\\udce9\",\"b\"],\"x\":1}");
}

TEST(NonUtf8Paths, HeaderCarriesTheBytes) {
  struct Case {
    std::string header;
    std::string expected;  // the path, or the failure text
  };
  const std::vector<Case> cases = {
      {"%2Ftmp%2Fcaf%ED%B3%A9.pdf", "/tmp/caf\xE9.pdf"},
      {"%2Ftmp%2F%ED%B3%BF%ED%B2%80", "/tmp/\xFF\x80"},
      {"caf%C3%A9.pdf", "caf\xC3\xA9.pdf"},
      // A raw bad byte is still refused with the decoder's text.
      {"caf%E9.pdf", "invalid utf-8 sequence of 1 bytes from index 3"},
      // Other surrogates are no escapes.
      {"a%ED%A0%80", "invalid utf-8 sequence of 1 bytes from index 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    const auto result = decode_path_header(c.header);
    const std::string got = std::holds_alternative<std::string>(result)
                                ? std::get<std::string>(result)
                                : std::get<Failure>(result).text;
    EXPECT_EQ(got, c.expected);
  }
}

TEST(NonUtf8Paths, BridgeJsonLeavesOtherEscapesAlone) {
  EXPECT_EQ(
      bridge_json(
          R"({"a":"\\udce9","b":"\udce9","c":"\ud83d\ude00","d":"\udc41","e":"\udbff\udc80"})"),
      R"({"a":"\\udce9","b":"\u0000\u00e9","c":"\ud83d\ude00","d":"\udc41","e":"\udbff\udc80"})");
}

}  // namespace
}  // namespace quiltern::test
