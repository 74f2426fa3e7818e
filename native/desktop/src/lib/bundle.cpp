/*
 * Finds entries in the embedded bundle and unpacks an asset's Brotli stream. find_asset uses
 * binary search, which relies on assets being sorted by path. Page hashes are scanned in order.
 * brotli_decompress feeds the whole input to the decoder and collects its output chunk by chunk
 * until a single complete stream has been decoded.
 */
#include "lib/bundle.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace ombrix {

const Asset* find_asset(const Bundle& bundle, std::string_view path) noexcept {
  // lower_bound returns the first asset whose path is not less than the one asked for. The
  // equality test then rejects a near neighbour: asking for "/a.js" returns nullptr even when
  // "/a.json" follows.
  const auto it = std::lower_bound(bundle.assets.begin(), bundle.assets.end(), path,
                                   [](const Asset& a, std::string_view p) { return a.path < p; });
  return it != bundle.assets.end() && it->path == path ? &*it : nullptr;
}

const PageHashes* find_page_hashes(const Bundle& bundle, std::string_view path) noexcept {
  for (const auto& page : bundle.pages) {
    if (page.path == path) return &page;
  }
  return nullptr;
}

std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> data) {
  const std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;
  std::vector<std::uint8_t> out;
  std::size_t available_in = data.size();
  const std::uint8_t* next_in = data.data();
  std::uint8_t chunk[1 << 16];
  for (;;) {
    std::size_t available_out = sizeof chunk;
    std::uint8_t* next_out = chunk;
    const auto result = BrotliDecoderDecompressStream(state.get(), &available_in, &next_in,
                                                      &available_out, &next_out, nullptr);
    // Each chunk is appended before the result is checked, so the final partial chunk of a
    // successful stream is kept.
    out.insert(out.end(), chunk, next_out);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Trailing bytes after the stream mean the entry is not one Brotli stream.
        if (available_in != 0) return std::nullopt;
        return out;
      // The 64 KiB buffer filled up: loop again with a fresh chunk and the remaining input.
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        continue;
      // The input ran out before the stream ended. This includes empty data.
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // truncated
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        return std::nullopt;
    }
  }
}

}  // namespace ombrix
