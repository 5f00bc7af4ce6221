#pragma once
// A systematic Cauchy Reed-Solomon erasure code over GF(256): k data blocks
// give m recovery blocks (k + m at most 256), and any k of the k + m blocks
// rebuild the data. Recovery block 0 is the XOR of the data blocks, and with
// k = 1 every recovery block is a copy of the data block.
//
// The code matrix is a Cauchy matrix with rows x_j = 255 - j and columns
// y_i = i, its columns and then its rows scaled so that the first row and
// the first column are all ones (scaling keeps every square sub-matrix
// invertible, which is what lets any k blocks rebuild the data).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace codec {

class CauchyReedSolomon {
public:
    static constexpr int kMaxBlocks = 256;

    /// The coefficient of data block i in recovery block j.
    static std::uint8_t coefficient(int j, int i);

    /// Fills the m recovery blocks of `blockBytes` bytes each, stored end to
    /// end at `recovery`. False when k or m is below 1, k + m exceeds 256 or
    /// the block bytes are not a positive multiple of 8. Does not allocate.
    static bool encode(int k, int m, const std::uint8_t* const* data, std::uint8_t* recovery,
                       std::size_t blockBytes);

    /// One block that reached the receiver: data block `index` (0 … k-1) or
    /// recovery block `index - k`.
    struct Block {
        int index;
        std::uint8_t* bytes;
    };
    /// Rebuilds the missing data blocks in place from at least k received
    /// blocks; `out[i]` receives data block i (present ones are copied).
    /// False when fewer than k distinct blocks arrived. Allocates; for
    /// receivers and tests, not the send path.
    static bool decode(int k, int m, const std::vector<Block>& received,
                       std::vector<std::vector<std::uint8_t>>& out, std::size_t blockBytes);
};

/// GF(256) with the polynomial x^8 + x^4 + x^3 + x^2 + 1.
namespace gf256 {
std::uint8_t multiply(std::uint8_t a, std::uint8_t b);
std::uint8_t inverse(std::uint8_t a); ///< a must not be 0
} // namespace gf256

} // namespace codec
