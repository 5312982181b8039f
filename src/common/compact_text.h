// A text that may be absent, in 16 bytes: up to 14 bytes inline, longer ones in a block of their own.
// Records and items keep their name, value and type this way; a std::string would take 32 bytes each.
#pragma once

#include <orvane/types.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace orvane::detail {

class CompactText {
public:
    CompactText() noexcept { std::memset(bytes_, 0, sizeof bytes_); }
    explicit CompactText(const Text& text) : CompactText() {
        if (text) assign(*text);
    }
    explicit CompactText(std::string_view text) : CompactText() { assign(text); }
    CompactText(const CompactText&) = delete;
    CompactText& operator=(const CompactText&) = delete;
    CompactText(CompactText&& other) noexcept {
        std::memcpy(bytes_, other.bytes_, sizeof bytes_);
        std::memset(other.bytes_, 0, sizeof other.bytes_);
    }
    CompactText& operator=(CompactText&& other) noexcept {
        if (this == &other) return *this;
        release();
        std::memcpy(bytes_, other.bytes_, sizeof bytes_);
        std::memset(other.bytes_, 0, sizeof other.bytes_);
        return *this;
    }
    ~CompactText() { release(); }

    void swap(CompactText& other) noexcept {
        unsigned char t[sizeof bytes_];
        std::memcpy(t, bytes_, sizeof t);
        std::memcpy(bytes_, other.bytes_, sizeof t);
        std::memcpy(other.bytes_, t, sizeof t);
    }

    bool present() const noexcept { return (flags() & kPresent) != 0; }
    std::string_view view() const noexcept {
        if ((flags() & kHeap) == 0) return {reinterpret_cast<const char*>(bytes_), bytes_[kInlineSizeAt]};
        return {heapData(), heapSize()};
    }
    Text text() const { return present() ? Text(std::string(view())) : Text(); }

private:
    static constexpr std::size_t kInlineMax = 14;
    static constexpr std::size_t kInlineSizeAt = 14, kFlagsAt = 15;
    static constexpr unsigned char kPresent = 1, kHeap = 2;

    unsigned char flags() const noexcept { return bytes_[kFlagsAt]; }

    // Only on an empty, absent text.
    void assign(std::string_view s) {
        if (s.size() <= kInlineMax) {
            std::memcpy(bytes_, s.data(), s.size());
            bytes_[kInlineSizeAt] = static_cast<unsigned char>(s.size());
            bytes_[kFlagsAt] = kPresent;
            return;
        }
        char* block = std::allocator<char>().allocate(s.size());
        std::memcpy(block, s.data(), s.size());
        const auto size = static_cast<std::uint64_t>(s.size());
        // The pointer in bytes 0..7, the size in bytes 8..13 (up to 2^48 bytes), the flags in byte 15.
        std::memcpy(bytes_, &block, sizeof block);
        for (std::size_t i = 0; i < 6; ++i) bytes_[8 + i] = static_cast<unsigned char>(size >> (8 * i));
        bytes_[kFlagsAt] = kPresent | kHeap;
    }
    const char* heapData() const noexcept {
        char* p = nullptr;
        std::memcpy(&p, bytes_, sizeof p);
        return p;
    }
    std::size_t heapSize() const noexcept {
        std::uint64_t size = 0;
        for (std::size_t i = 0; i < 6; ++i) size |= static_cast<std::uint64_t>(bytes_[8 + i]) << (8 * i);
        return static_cast<std::size_t>(size);
    }
    void release() noexcept {
        if ((flags() & kHeap) == 0) return;
        std::allocator<char>().deallocate(const_cast<char*>(heapData()), heapSize());
    }

    alignas(8) unsigned char bytes_[16];
};

}  // namespace orvane::detail
