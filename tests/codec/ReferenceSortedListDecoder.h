#pragma once
// A receiver of the sorted-list entropy coder's blocks, written from the
// block layout alone: 8 bits (bins − 1), the scaled bin counts and the scaled
// escape count in b bits each, then the codes, an escape followed by its raw
// magnitude, a run symbol followed by a unary suffix (j one bits and a zero
// stand for F(j + 4) zeros, F(0) = F(1) = 1), zero bits to the byte boundary.
// The tree is rebuilt from the histogram with plain containers, the weights
// interpolated inside each bin as the sender does.

#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

class ReferenceSortedListDecoder {
public:
    struct Leaf {
        std::int32_t symbol;
        std::uint32_t weight;
    };

    /// Decodes `expected` values; nullopt when the block cannot be read.
    std::optional<std::vector<std::int32_t>> decode(const std::vector<std::uint8_t>& block,
                                                    std::size_t expected, std::int32_t c,
                                                    std::int32_t mode, unsigned escapeBits) {
        data_ = &block;
        bit_ = 0;
        const unsigned b = mode > 2 ? 4 : 3;
        const std::size_t bins = read(8) + 1;
        std::vector<std::uint32_t> counts(bins);
        for (auto& n : counts)
            n = static_cast<std::uint32_t>(read(b));
        const auto escapes = static_cast<std::uint32_t>(read(b));
        buildTree(counts, escapes, c);
        std::vector<std::int32_t> out;
        while (out.size() < expected) {
            if (bit_ >= block.size() * 8)
                return std::nullopt;
            std::size_t node = root_;
            while (nodes_[node].child0 >= 0) {
                if (bit_ >= block.size() * 8)
                    return std::nullopt;
                node = read(1) ? nodes_[node].child1 : nodes_[node].child0;
            }
            const std::int32_t symbol = nodes_[node].symbol;
            if (symbol == 256) {
                unsigned ones = 0;
                while (read(1) == 1)
                    ++ones;
                std::uint64_t f0 = 1, f1 = 1; // F(0), F(1)
                for (unsigned k = 1; k < ones + 4; ++k) {
                    const std::uint64_t next = f0 + f1;
                    f0 = f1;
                    f1 = next;
                }
                out.insert(out.end(), f1, 0);
            } else if (symbol == 255 || symbol == -255) {
                const std::uint64_t m = read(escapeBits);
                const std::int64_t value = symbol > 0 ? static_cast<std::int64_t>(m) : -static_cast<std::int64_t>(m);
                out.push_back(static_cast<std::int32_t>(value));
            } else {
                out.push_back(symbol);
            }
        }
        if (out.size() != expected || bit_ > block.size() * 8)
            return std::nullopt;
        bytesRead_ = (bit_ + 7) / 8;
        return out;
    }

    const std::vector<Leaf>& leaves() const { return leaves_; }
    /// The code of a symbol as a text of '0' and '1'; empty when it has none.
    std::string code(std::int32_t symbol) const {
        auto it = codes_.find(symbol);
        return it == codes_.end() ? std::string() : it->second;
    }
    std::size_t bytesRead() const { return bytesRead_; }

private:
    struct Node {
        std::int32_t symbol = 0;
        int child0 = -1;
        int child1 = -1;
    };

    std::uint64_t read(unsigned n) {
        std::uint64_t v = 0;
        for (unsigned i = 0; i < n; ++i, ++bit_) {
            const std::size_t byte = bit_ / 8;
            const unsigned value = byte < data_->size() ? ((*data_)[byte] >> (7 - bit_ % 8)) & 1u : 0u;
            v = (v << 1) | value;
        }
        return v;
    }

    static std::int32_t level(std::uint32_t count, std::int32_t width) {
        return count == 0 ? 0 : static_cast<std::int32_t>(count * 1024 - 512) / width;
    }

    void buildTree(const std::vector<std::uint32_t>& counts, std::uint32_t escapes, std::int32_t c) {
        // Bin widths: U + 1 ones (U from the rate code), then each the sum of the two before.
        const std::int32_t unit = std::max((std::max(c, 0) >> 6) - 2, 2);
        std::vector<std::int32_t> widths;
        std::vector<std::int32_t> firsts;
        for (std::int32_t first = 0; first <= 254 && widths.size() < 255;) {
            const std::size_t k = widths.size();
            const std::int32_t w = static_cast<std::int32_t>(k) <= unit ? 1 : widths[k - 1] + widths[k - 2];
            widths.push_back(w);
            firsts.push_back(first);
            first += w;
        }
        widths.push_back(widths.size() >= 2 ? widths[widths.size() - 1] + widths[widths.size() - 2] : 1);

        leaves_.clear();
        if (escapes != 0) {
            const std::uint32_t w = std::max<std::uint32_t>(escapes * 1024 - 512, 1);
            leaves_.push_back({255, w});
            leaves_.push_back({-255, w});
        }
        leaves_.push_back({256, 1});
        std::int32_t previous = 0;
        for (std::size_t k = 0; k < counts.size() && k < firsts.size(); ++k) {
            const std::uint32_t n = counts[k];
            if (n == 0) {
                previous = 0;
                continue;
            }
            const std::int32_t w = widths[k];
            const std::int32_t W = static_cast<std::int32_t>(n * 1024 - 512);
            const std::int32_t d = W / w;
            const std::uint32_t nextCount = k + 1 < counts.size() && k <= 252 ? counts[k + 1] : 0;
            const std::int32_t next = level(nextCount, widths[k + 1]);
            const std::int32_t h = std::min(std::abs(previous - d), std::abs(d - next)) / 2;
            const std::int32_t L = previous <= d ? std::max(d - h, previous) : std::min(d + h, previous);
            const std::int32_t R = d <= next ? std::min(d + h, next) : std::max(d - h, next);
            const std::int32_t half = w / 2;
            const std::int32_t sL = (L - d) / std::max(half, 1);
            const std::int32_t sR = (d - R) / std::max(w - half, 1);
            for (std::int32_t p = 0; p < w && firsts[k] + p <= 254; ++p) {
                std::int32_t weight = w == 1 ? W : p < half ? L - std::min(L, p * sL) : d - std::min(d, p * sR);
                weight = std::max(weight, 1);
                const std::int32_t m = firsts[k] + p;
                if (m == 0) {
                    leaves_.push_back({0, static_cast<std::uint32_t>(2 * weight)});
                } else {
                    leaves_.push_back({m, static_cast<std::uint32_t>(weight)});
                    leaves_.push_back({-m, static_cast<std::uint32_t>(weight)});
                }
            }
            previous = d;
        }

        // Merge the lightest two (earliest entered among equals) until one is left.
        struct Entry {
            std::uint32_t weight;
            std::uint32_t order;
            int node;
        };
        nodes_.clear();
        std::vector<Entry> open;
        std::uint32_t order = 0;
        for (const Leaf& leaf : leaves_) {
            nodes_.push_back({leaf.symbol, -1, -1});
            open.push_back({leaf.weight, order++, static_cast<int>(nodes_.size() - 1)});
        }
        auto takeLightest = [&open] {
            std::size_t best = 0;
            for (std::size_t i = 1; i < open.size(); ++i)
                if (open[i].weight < open[best].weight ||
                    (open[i].weight == open[best].weight && open[i].order < open[best].order))
                    best = i;
            const Entry e = open[best];
            open.erase(open.begin() + static_cast<std::ptrdiff_t>(best));
            return e;
        };
        while (open.size() > 1) {
            const Entry a = takeLightest();
            const Entry b = takeLightest();
            nodes_.push_back({0, a.node, b.node});
            open.push_back({std::max<std::uint32_t>(a.weight + b.weight, 1), order++,
                            static_cast<int>(nodes_.size() - 1)});
        }
        root_ = static_cast<std::size_t>(open.front().node);
        codes_.clear();
        if (nodes_[root_].child0 < 0) {
            // A tree of one leaf: the sender gives it the code "0"; the walk
            // above reads no bit for it, so give the root a dummy 0-branch.
            nodes_.push_back(nodes_[root_]);
            nodes_[root_] = {0, static_cast<int>(nodes_.size() - 1), static_cast<int>(nodes_.size() - 1)};
        }
        assign(static_cast<int>(root_), "");
    }

    void assign(int node, const std::string& prefix) {
        if (nodes_[node].child0 < 0) {
            codes_[nodes_[node].symbol] = prefix;
            return;
        }
        if (nodes_[node].child0 == nodes_[node].child1) {
            assign(nodes_[node].child0, prefix + "0");
            return;
        }
        assign(nodes_[node].child0, prefix + "0");
        assign(nodes_[node].child1, prefix + "1");
    }

    const std::vector<std::uint8_t>* data_ = nullptr;
    std::size_t bit_ = 0;
    std::size_t bytesRead_ = 0;
    std::vector<Leaf> leaves_;
    std::vector<Node> nodes_;
    std::size_t root_ = 0;
    std::map<std::int32_t, std::string> codes_;
};

} // namespace testsupport
