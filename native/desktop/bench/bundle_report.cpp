// Prints the embedded bundle: every asset with its stored (compressed) and served size.
#include <cstdio>

#include "lib/request.hpp"

// Each row is the asset path, then its stored (compressed) size, then its decompressed size. The
// totals line compares the two sums as a percentage.
int main() {
  const ombrix::Bundle& bundle = ombrix::embedded_bundle();
  std::size_t stored = 0, served = 0;
  for (const auto& asset : bundle.assets) {
    // An asset that does not decompress counts as 0 served bytes, so it still gets a row with its
    // stored size.
    const auto body = ombrix::brotli_decompress(asset.data);
    const std::size_t size = body ? body->size() : 0;
    // The precision argument bounds the printed path, since a string_view need not end in a null
    // byte.
    std::printf("%-40.*s %9zu %9zu\n", static_cast<int>(asset.path.size()), asset.path.data(),
                asset.data.size(), size);
    stored += asset.data.size();
    served += size;
  }
  // The percentage is stored over served: 300 stored for 1000 served prints 30.0 %. With no served
  // bytes it prints 0.0 instead of dividing by zero.
  std::printf("%zu assets, %zu script hashes: %zu stored bytes for %zu served bytes (%.1f %%)\n",
              bundle.assets.size(), bundle.script_hashes.size(), stored, served,
              served ? 100.0 * static_cast<double>(stored) / static_cast<double>(served) : 0.0);
}
