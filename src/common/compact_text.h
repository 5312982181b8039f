// A text that may be absent, in N bytes with no alignment: up to N - 1 bytes inline (N when its last byte
// is ASCII), longer ones in a block of their own. Records and items keep their name, value and type this
// way, each sized to what its field usually holds, so that a record or an item fits the next smaller heap
// chunk; a std::string takes 32 bytes.
#pragma once

#include <orvane/types.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace orvane::detail {

template <std::size_t N>
class CompactText {
    static_assert(N >= 9 && N <= 16, "a heap text needs its pointer and the last byte; an inline length fits the tag's bits");

public:
    CompactText() noexcept { clear(); }
    explicit CompactText(const Text& text) : CompactText() {
        if (text) assign(*text);
    }
    explicit CompactText(std::string_view text) : CompactText() { assign(text); }
    explicit CompactText(std::optional<std::string_view> text) : CompactText() {
        if (text) assign(*text);
    }
    CompactText(const CompactText&) = delete;
    CompactText& operator=(const CompactText&) = delete;
    CompactText(CompactText&& other) noexcept {
        std::memcpy(bytes_, other.bytes_, sizeof bytes_);
        other.clear();
    }
    CompactText& operator=(CompactText&& other) noexcept {
        if (this == &other) return *this;
        release();
        std::memcpy(bytes_, other.bytes_, sizeof bytes_);
        other.clear();
        return *this;
    }
    ~CompactText() { release(); }

    void swap(CompactText& other) noexcept {
        unsigned char t[N];
        std::memcpy(t, bytes_, N);
        std::memcpy(bytes_, other.bytes_, N);
        std::memcpy(other.bytes_, t, N);
    }

    bool present() const noexcept { return !tagged() || (meta() & kPresent) != 0; }
    std::string_view view() const noexcept {
        if (!tagged()) return {reinterpret_cast<const char*>(bytes_), N};
        if ((meta() & kHeap) == 0)
            return {reinterpret_cast<const char*>(bytes_), static_cast<std::size_t>((meta() & kLengthMask) >> kLengthShift)};
        const char* block = heapBlock();
        if ((meta() & kPrefixed) == 0) return {block, shortHeapSize()};
        return {block + sizeof(std::uint64_t), prefixedSize(block)};
    }
    Text text() const { return present() ? Text(std::string(view())) : Text(); }
    // The text as a view; absent when it is.
    std::optional<std::string_view> viewIfPresent() const noexcept {
        return present() ? std::optional<std::string_view>(view()) : std::nullopt;
    }

    // Only on an empty, absent text: what a new record or item is filled with, in place.
    void assign(std::string_view s) {
        if (s.size() < N || (s.size() == N && static_cast<unsigned char>(s[N - 1]) < kTag)) {
            std::memcpy(bytes_, s.data(), s.size());  // a text of N bytes ends in its own last byte, untagged
            if (s.size() < N) bytes_[N - 1] = static_cast<unsigned char>(kTag | kPresent | s.size() << kLengthShift);
            return;
        }
        const bool prefixed = !fitsBeside(s.size());
        const std::size_t bytes = s.size() + (prefixed ? sizeof(std::uint64_t) : 0);
        char* block = std::allocator<char>().allocate(bytes);
        char* data = block;
        if (prefixed) {
            const auto size = static_cast<std::uint64_t>(s.size());
            std::memcpy(block, &size, sizeof size);
            data += sizeof size;
        }
        std::memcpy(data, s.data(), s.size());
        std::memcpy(bytes_, &block, sizeof block);
        for (std::size_t i = 0; !prefixed && i < kSizeBytes; ++i)
            bytes_[sizeof block + i] = static_cast<unsigned char>(s.size() >> (8 * i));
        bytes_[N - 1] = static_cast<unsigned char>(kTag | kPresent | kHeap | (prefixed ? kPrefixed : 0));
    }

private:
    static constexpr std::size_t kSizeBytes = N - 1 - sizeof(char*);  // the size of a heap text beside its pointer
    // The last byte is the tag (high bit set: the flags and an inline length) unless it is the last of an
    // inline text of N bytes, which then is ASCII.
    static constexpr unsigned char kPresent = 1, kHeap = 2, kPrefixed = 4, kTag = 0x80, kLengthMask = 0x78;
    static constexpr unsigned kLengthShift = 3;

    unsigned char meta() const noexcept { return bytes_[N - 1]; }
    bool tagged() const noexcept { return (meta() & kTag) != 0; }
    // Absent, owning nothing.
    void clear() noexcept {
        std::memset(bytes_, 0, sizeof bytes_);
        bytes_[N - 1] = kTag;
    }

    static bool fitsBeside(std::size_t size) noexcept {
        if constexpr (kSizeBytes >= sizeof(std::size_t)) {
            return true;
        } else {
            return size >> (8 * kSizeBytes) == 0;
        }
    }
    char* heapBlock() const noexcept {
        char* p = nullptr;
        std::memcpy(&p, bytes_, sizeof p);
        return p;
    }
    // Little-endian bytes; on a little-endian machine one copy reads them.
    std::size_t shortHeapSize() const noexcept {
        std::size_t size = 0;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(&size, bytes_ + sizeof(char*), kSizeBytes);
        } else {
            for (std::size_t i = 0; i < kSizeBytes; ++i) size |= static_cast<std::size_t>(bytes_[sizeof(char*) + i]) << (8 * i);
        }
        return size;
    }
    static std::size_t prefixedSize(const char* block) noexcept {
        std::uint64_t size = 0;
        std::memcpy(&size, block, sizeof size);
        return static_cast<std::size_t>(size);
    }
    void release() noexcept {
        if (!tagged() || (meta() & kHeap) == 0) return;
        char* block = heapBlock();
        const std::size_t bytes =
            (meta() & kPrefixed) != 0 ? prefixedSize(block) + sizeof(std::uint64_t) : shortHeapSize();
        std::allocator<char>().deallocate(block, bytes);
    }

    unsigned char bytes_[N];
};

}  // namespace orvane::detail
