// The places of the findings that a report only counts (past the first ones of a kind): a million repairs
// must not cost a load with a report more than the load itself, so each place is kept in a few bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace orvane::detail {

/// Line and column of a finding.
using FindingPlace = std::pair<std::uint32_t, std::uint32_t>;

/// Places in the order they came, each kept as its change from the one before (most findings stand on the
/// same line a few columns on, or a line or two further: one to three bytes), in blocks that never move,
/// so that growing copies nothing and keeps no spare room of the size of all.
class CountedPlaces {
public:
    /// Keeps p after the places so far.
    void add(FindingPlace p) {
        if (ends_.empty() || ends_.back() + kLongest > kBlock) {
            blocks_.push_back(std::make_unique_for_overwrite<unsigned char[]>(kBlock));
            ends_.push_back(0);
        }
        unsigned char* const out = blocks_.back().get() + ends_.back();
        const std::int64_t lines = static_cast<std::int64_t>(p.first) - last_.first;
        unsigned char* end = put(out, zigzag(lines));
        end = put(end, lines == 0 ? zigzag(static_cast<std::int64_t>(p.second) - last_.second) : p.second);
        ends_.back() += static_cast<std::size_t>(end - out);
        last_ = p;
        ++size_;
    }

    /// Calls f with each place, in the order they came.
    template <class F>
    void forEach(F&& f) const {
        FindingPlace at{0, 0};
        for (std::size_t b = 0; b < blocks_.size(); ++b) {
            const unsigned char* in = blocks_[b].get();
            const unsigned char* const end = in + ends_[b];
            while (in < end) {
                const std::int64_t lines = unzigzag(get(in));
                const std::uint64_t column = get(in);
                at.first = static_cast<std::uint32_t>(at.first + lines);
                at.second = lines == 0 ? static_cast<std::uint32_t>(at.second + unzigzag(column))
                                       : static_cast<std::uint32_t>(column);
                f(at);
            }
        }
    }

    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }

    /// Forgets every place and frees their room.
    void clear() noexcept { *this = CountedPlaces(); }

private:
    static constexpr std::size_t kBlock = std::size_t{64} * 1024;
    static constexpr std::size_t kLongest = std::size_t{2} * 10;  // two 64-bit numbers, seven bits a byte

    static std::uint64_t zigzag(std::int64_t v) noexcept {
        return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
    }
    static std::int64_t unzigzag(std::uint64_t v) noexcept {
        return static_cast<std::int64_t>(v >> 1) ^ -static_cast<std::int64_t>(v & 1);
    }
    static unsigned char* put(unsigned char* out, std::uint64_t v) noexcept {
        for (; v >= 0x80; v >>= 7) *out++ = static_cast<unsigned char>(v | 0x80);
        *out++ = static_cast<unsigned char>(v);
        return out;
    }
    static std::uint64_t get(const unsigned char*& in) noexcept {
        std::uint64_t v = 0;
        for (int shift = 0;; shift += 7) {
            const unsigned char byte = *in++;
            v |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
            if (byte < 0x80) return v;
        }
    }

    std::vector<std::unique_ptr<unsigned char[]>> blocks_;
    std::vector<std::size_t> ends_;  // bytes used in each block
    std::size_t size_ = 0;
    FindingPlace last_{0, 0};
};

}  // namespace orvane::detail
