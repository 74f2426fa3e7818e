/*
 * Builds Bundle views for tests: add() compresses text with Brotli, add_raw() keeps bytes as given
 * so broken entries can be made, and hash() collects policy sources. view() sorts the assets by
 * path and returns a Bundle pointing into this object's storage. The deques keep existing elements
 * in place as more are added, so the string views in hashes_ stay valid.
 */
#pragma once
// Builds small in-memory bundles for tests: real Brotli streams, plus entries that are broken on purpose.
#include <brotli/encode.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "lib/bundle.hpp"

namespace ombrix::fakes {

class TestBundle {
 public:
  TestBundle& add(std::string path, const std::string& content) {
    // Uses quality 5 and window 22. The buffer has the encoder's worst-case size plus slack, and
    // size is shrunk to the bytes actually written.
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(content.size()) + 16);
    std::size_t size = out.size();
    BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, content.size(),
                          reinterpret_cast<const std::uint8_t*>(content.data()), &size, out.data());
    out.resize(size);
    return add_raw(std::move(path), std::move(out));
  }
  TestBundle& add_raw(std::string path, std::vector<std::uint8_t> data) {
    paths_.push_back(std::move(path));
    data_.push_back(std::move(data));
    return *this;
  }
  TestBundle& hash(std::string h) {
    hash_text_.push_back(std::move(h));
    return *this;
  }
  // The view must not outlive this object.
  Bundle view() {
    assets_.clear();
    for (std::size_t i = 0; i < paths_.size(); ++i) assets_.push_back({paths_[i], data_[i]});
    std::sort(assets_.begin(), assets_.end(), [](const Asset& a, const Asset& b) { return a.path < b.path; });
    hashes_.assign(hash_text_.begin(), hash_text_.end());
    return Bundle{assets_, hashes_, {}};
  }

 private:
  std::deque<std::string> paths_;
  std::deque<std::vector<std::uint8_t>> data_;
  std::deque<std::string> hash_text_;
  std::vector<Asset> assets_;
  std::vector<std::string_view> hashes_;
};

}  // namespace ombrix::fakes
