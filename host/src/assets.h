// The web assets compiled into the executable, brotli-compressed.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quiltern {

struct EmbeddedAsset {
  const char* path;  // "/index.html"
  const unsigned char* begin;
  const unsigned char* end;
  std::size_t size;  // decompressed size
};
extern const EmbeddedAsset kEmbeddedAssets[];
extern const std::size_t kEmbeddedAssetCount;

struct Asset {
  std::vector<unsigned char> bytes;
  std::string content_type;
};

// The content type that belongs to a path's extension.
std::string content_type_for(std::string_view path);

// Looks up an embedded asset and decompresses it; nullopt when there is none
// or its data is damaged.
std::optional<Asset> load_asset(std::string_view path);

bool has_asset(std::string_view path);

}  // namespace quiltern
