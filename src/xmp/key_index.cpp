// The index of the XMP property list by key.
#include "xmp/xmp.h"

#include <functional>

namespace {

// The 32-bit hash of a key: both halves of the library hash folded, so that
// the low bits that pick a slot depend on every byte.
uint32_t
key_hash(std::string_view key)
{
    uint64_t h = std::hash<std::string_view>{}(key);
    return static_cast<uint32_t>(h ^ (h >> 32));
}

} // namespace

size_t
key_index::slot_of(std::string_view key, uint32_t hash) const
{
    size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        uint64_t s = slots_[i];
        if (s == 0) {
            return i;
        }
        if (static_cast<uint32_t>(s >> 32) == hash &&
            elements_[static_cast<size_t>(s & 0xFFFFFFFFu) - 1].first == key) {
            return i;
        }
    }
}

const key_index::element*
key_index::find(std::string_view key) const
{
    if (slots_.empty()) {
        return nullptr;
    }
    uint64_t s = slots_[slot_of(key, key_hash(key))];
    return s == 0 ? nullptr : &elements_[static_cast<size_t>(s & 0xFFFFFFFFu) - 1];
}

void
key_index::grow()
{
    std::vector<uint64_t> old(slots_.empty() ? 16 : slots_.size() * 2);
    old.swap(slots_);
    size_t mask = slots_.size() - 1;
    for (uint64_t s : old) {
        if (s == 0) {
            continue;
        }
        size_t i = static_cast<uint32_t>(s >> 32) & mask;
        while (slots_[i] != 0) {
            i = (i + 1) & mask;
        }
        slots_[i] = s;
    }
}

bool
key_index::add(std::string key, size_t n)
{
    if (elements_.size() >= KEY_INDEX_MAX) {
        return false;
    }
    // At most half the slots are in use, so every probe meets an empty one.
    // Nothing changes when an allocation fails.
    if ((elements_.size() + 1) * 2 > slots_.size()) {
        grow();
    }
    uint32_t hash = key_hash(key);
    size_t i = slot_of(key, hash);
    elements_.emplace_back(std::move(key), n);
    slots_[i] = (static_cast<uint64_t>(hash) << 32) | elements_.size();
    return true;
}

void
key_index::clear()
{
    elements_ = {};
    slots_ = {};
}
