#pragma once
// One bit per voxel.

#include <cstdint>
#include <vector>

namespace tools {

class VoxelBits {
public:
    VoxelBits() = default;
    explicit VoxelBits(size_t count) : count_(count), words_((count + 63) / 64, 0) {}
    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    bool test(size_t i) const { return (words_[i >> 6] >> (i & 63)) & 1u; }
    void set(size_t i) { words_[i >> 6] |= uint64_t(1) << (i & 63); }
    void clear() { std::fill(words_.begin(), words_.end(), 0); }
    // Bit i is bit i % 64 of words()[i / 64]; for filling in bulk.
    uint64_t* words() { return words_.data(); }
    const uint64_t* words() const { return words_.data(); }

private:
    size_t count_ = 0;
    std::vector<uint64_t> words_;
};

}  // namespace tools
