#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

// The interface bundle as the build embeds it: every file compressed as one Brotli stream,
// plus the hashes the page's security header needs. Generated tables are sorted by path.
namespace ombrix {

struct Asset {
  std::string_view path;  // "/index.html", "/assets/index-….js"
  std::span<const std::uint8_t> data;
};

// Hashes of one page's inline scripts and styles, as CSP source expressions.
struct PageHashes {
  std::string_view path;
  std::span<const std::string_view> scripts;
  std::span<const std::string_view> styles;
};

struct Bundle {
  std::span<const Asset> assets;                  // sorted by path
  std::span<const std::string_view> script_hashes;  // 'sha256-…' of every script file
  std::span<const PageHashes> pages;
};

// Exact, case-sensitive lookup.
const Asset* find_asset(const Bundle& bundle, std::string_view path) noexcept;
const PageHashes* find_page_hashes(const Bundle& bundle, std::string_view path) noexcept;

// Decompresses one Brotli stream; nullopt when the data is not a complete, valid stream.
std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> data);

// The bundle linked into this program (generated at build time, in its own library).
const Bundle& embedded_bundle() noexcept;

}  // namespace ombrix
