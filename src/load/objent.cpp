#include "load/objent.h"

#include "frame/frame.h"
#include "frame/test_knobs.h"

#include <mutex>
#include <new>
#include <system_error>

namespace {

// Records are rare (files over 4 GiB, hostile values), so one lock serves
// every document.
std::mutex g_far_lock;

} // namespace

objent_far*
far_table::add() noexcept
{
    if (!alloc_permitted()) {
        return nullptr;
    }
    try {
        std::lock_guard<std::mutex> hold(g_far_lock);
        recs_.push_back(std::make_unique<objent_far>());
        return recs_.back().get();
    } catch (const std::bad_alloc&) {
        return nullptr;
    } catch (const std::system_error&) {
        return nullptr;
    }
}

objent_far*
objent::far_record(far_table& ft)
{
    if (in_objstm()) {
        return nullptr;
    }
    if (!far_) {
        far_ = ft.add();
    }
    return far_;
}

bool
objent::set_number(uint32_t& field, int64_t objent_far::*whole, int64_t v, bool compact,
                   far_table& ft)
{
    if (v >= 0 && v < int64_t{FAR32} && compact) {
        field = static_cast<uint32_t>(v);
        return true;
    }
    objent_far* f = far_record(ft);
    if (!f) {
        return false;
    }
    f->*whole = v;
    field = FAR32;
    return true;
}

bool
objent::set_num(int64_t v, far_table& ft)
{
    return set_number(num_, &objent_far::num, v, !g_knobs.entries_all_far || in_objstm(), ft);
}

bool
objent::set_gen(int64_t v, far_table& ft)
{
    return set_number(gen_, &objent_far::gen, v, !g_knobs.entries_all_far, ft);
}

bool
objent::set_pos(int slot, int64_t objent_far::*whole, int64_t v, far_table& ft)
{
    auto& dist = dist_[slot];
    if (v < 0) {
        dist = NONE32;
        return true;
    }
    if (hdr_ >= 0 && v >= hdr_ && v - hdr_ < int64_t{FAR32} && !g_knobs.entries_all_far) {
        dist = static_cast<uint32_t>(v - hdr_);
        return true;
    }
    objent_far* f = far_record(ft);
    if (!f) {
        dist = NONE32;
        return false;
    }
    f->*whole = v;
    dist = FAR32;
    return true;
}

bool
objent::set_contained(const char* body, int64_t len)
{
    if (len < 0 || len >= int64_t{FAR32} || far_) {
        return false;
    }
    flags_ = static_cast<uint8_t>(flags_ | IN_OBJSTM);
    hdr_ = -1;
    for (uint32_t& d : dist_) {
        d = NONE32;
    }
    dist_[DICT] = static_cast<uint32_t>(len);
    body_ = body;
    return true;
}
