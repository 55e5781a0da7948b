/*
 * Serves the web assets built into the executable. find_asset scans the kEmbeddedAssets table for
 * an exact path match, and has_asset only reports whether one was found. load_asset decompresses
 * the asset's brotli bytes into a buffer sized from the stored decompressed size, and pairs them
 * with a content type taken from the path's extension.
 */
#include "assets.h"

#include <brotli/decode.h>

#include <array>
#include <utility>

namespace quiltern {

std::string content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".wasm", "application/wasm"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".pdf", "application/pdf"},
      {".ttf", "font/ttf"},
      {".otf", "font/otf"},
      {".ico", "image/x-icon"},
  }};
  // The first extension that matches the end of the path wins, and the test is case-sensitive, so
  // "/logo.PNG" falls through to application/octet-stream.
  for (auto [ext, type] : kTypes)
    if (path.size() >= ext.size() && path.substr(path.size() - ext.size()) == ext)
      return std::string(type);
  return "application/octet-stream";
}

static const EmbeddedAsset* find_asset(std::string_view path) {
  for (std::size_t n = 0; n < kEmbeddedAssetCount; ++n)
    if (path == kEmbeddedAssets[n].path) return &kEmbeddedAssets[n];
  return nullptr;
}

bool has_asset(std::string_view path) { return find_asset(path) != nullptr; }

std::optional<Asset> load_asset(std::string_view path) {
  const EmbeddedAsset* a = find_asset(path);
  if (!a) return std::nullopt;
  Asset out{std::vector<unsigned char>(a->size), content_type_for(path)};
  size_t decoded = out.bytes.size();
  auto result = BrotliDecoderDecompress(static_cast<size_t>(a->end - a->begin), a->begin, &decoded,
                                        out.bytes.data());
  // Any result other than success is rejected, and so is a stream that decodes to fewer bytes than
  // the recorded size.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != a->size) return std::nullopt;
  return out;
}

}  // namespace quiltern
