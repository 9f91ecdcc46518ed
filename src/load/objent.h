// The object-table entry: 48 bytes for the millions of entries a large file
// has. Positions after the header are kept as 32-bit distances from it; the
// few entries whose values do not fit (files over 4 GiB, a dictionary
// running to a far "endobj", hostile object numbers) keep them whole in a
// record of the document's far table.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// Every value of an entry, whole.
struct objent_far {
    int64_t num = 0;
    int64_t gen = 0;
    int64_t dict_pos = -1;
    int64_t stream_kw = -1;
    int64_t data_start = -1;
    int64_t data_end = -1;
    int64_t endobj_pos = -1;
};

// The records of entries whose values do not fit their compact fields. A
// record keeps its address while the table grows, so entries point at it.
class far_table {
public:
    // A new record, or nullptr when memory or the lock cannot be had. Safe
    // to call from several threads at once.
    [[nodiscard]] objent_far* add() noexcept;

    [[nodiscard]] size_t
    size() const
    {
        return recs_.size();
    }

private:
    std::vector<std::unique_ptr<objent_far>> recs_;
};

// One object-table entry. Positions are file offsets, -1 for none. An object
// taken from an object stream has no positions; its bytes are body/body_len.
// The setters taking a far_table return false when a value needs a record
// and none can be had; the entry then holds no answer for that value.
class objent {
public:
    // The object number N of "N G obj".
    [[nodiscard]] int64_t
    num() const
    {
        return num_ == FAR32 ? far_->num : num_;
    }
    // The generation G as written, however large.
    [[nodiscard]] int64_t
    gen() const
    {
        return gen_ == FAR32 ? far_->gen : gen_;
    }
    // The first digit of N in "N G obj".
    [[nodiscard]] int64_t
    hdr_pos() const
    {
        return hdr_;
    }
    // The "<<" that starts the value, when it is a dictionary.
    [[nodiscard]] int64_t
    dict_pos() const
    {
        return in_objstm() ? -1 : pos(dist_[DICT], &objent_far::dict_pos);
    }
    // "stream" after the dictionary.
    [[nodiscard]] int64_t
    stream_kw() const
    {
        return pos(dist_[STREAM_KW], &objent_far::stream_kw);
    }
    // The first byte of the stream data.
    [[nodiscard]] int64_t
    data_start() const
    {
        return pos(dist_[DATA_START], &objent_far::data_start);
    }
    // One past the last byte of the stream data.
    [[nodiscard]] int64_t
    data_end() const
    {
        return pos(dist_[DATA_END], &objent_far::data_end);
    }
    // "endobj".
    [[nodiscard]] int64_t
    endobj_pos() const
    {
        return pos(dist_[ENDOBJ], &objent_far::endobj_pos);
    }
    // Just past "endobj", or -1.
    [[nodiscard]] int64_t
    obj_end() const
    {
        int64_t e = endobj_pos();
        return e < 0 ? -1 : e + 6;
    }
    // The stream data length once its end is known, else -1.
    [[nodiscard]] int64_t
    stream_len() const
    {
        int64_t e = data_end();
        return e < 0 ? -1 : e - data_start();
    }
    // 1 when "stream" follows the dictionary.
    [[nodiscard]] int
    has_stream() const
    {
        return (flags_ & HAS_STREAM) != 0 ? 1 : 0;
    }
    // No "endstream" followed: the data ends before "endobj".
    [[nodiscard]] int
    no_endstream() const
    {
        return (flags_ & NO_ENDSTREAM) != 0 ? 1 : 0;
    }
    // 1 for a stream whose dictionary, up to "stream", names /ObjStm.
    [[nodiscard]] int
    names_objstm() const
    {
        return (flags_ & NAMES_OBJSTM) != 0 ? 1 : 0;
    }
    // 1 for an object of the file (not of an object stream) whose header lies
    // inside a stream's dictionary, or between it and the stream's data: no
    // header of a sound file does.
    [[nodiscard]] int
    in_stream_head() const
    {
        return (flags_ & IN_STREAM_HEAD) != 0 ? 1 : 0;
    }
    // 1 for an object taken from an object stream.
    [[nodiscard]] int
    in_objstm() const
    {
        return (flags_ & IN_OBJSTM) != 0 ? 1 : 0;
    }
    // Inside an arena block of the document; nullptr for a plain object.
    [[nodiscard]] const char*
    body() const
    {
        return in_objstm() ? body_ : nullptr;
    }
    // The length of body(); 0 for a plain object.
    [[nodiscard]] int64_t
    body_len() const
    {
        return in_objstm() ? int64_t{dist_[DICT]} : 0;
    }

    [[nodiscard]] bool set_num(int64_t v, far_table& ft);
    [[nodiscard]] bool set_gen(int64_t v, far_table& ft);
    // Set before any other position: they are kept relative to it. A plain
    // object always has one; the positions set after it take -1 for none.
    void
    set_hdr_pos(int64_t v)
    {
        hdr_ = v;
    }
    [[nodiscard]] bool
    set_dict_pos(int64_t v, far_table& ft)
    {
        return set_pos(DICT, &objent_far::dict_pos, v, ft);
    }
    [[nodiscard]] bool
    set_stream_kw(int64_t v, far_table& ft)
    {
        return set_pos(STREAM_KW, &objent_far::stream_kw, v, ft);
    }
    [[nodiscard]] bool
    set_data_start(int64_t v, far_table& ft)
    {
        return set_pos(DATA_START, &objent_far::data_start, v, ft);
    }
    [[nodiscard]] bool
    set_data_end(int64_t v, far_table& ft)
    {
        return set_pos(DATA_END, &objent_far::data_end, v, ft);
    }
    [[nodiscard]] bool
    set_endobj_pos(int64_t v, far_table& ft)
    {
        return set_pos(ENDOBJ, &objent_far::endobj_pos, v, ft);
    }
    // Flags the entry; there is no clearing them.
    void
    set_has_stream()
    {
        flags_ = static_cast<uint8_t>(flags_ | HAS_STREAM);
    }
    void
    set_no_endstream()
    {
        flags_ = static_cast<uint8_t>(flags_ | NO_ENDSTREAM);
    }
    // Set by the scan on a stream whose dictionary names /ObjStm.
    void
    set_names_objstm()
    {
        flags_ = static_cast<uint8_t>(flags_ | NAMES_OBJSTM);
    }
    // Set by the filter.
    void
    set_in_stream_head()
    {
        flags_ = static_cast<uint8_t>(flags_ | IN_STREAM_HEAD);
    }
    // Makes the entry a contained object of len bytes at body, len at most
    // 4 GiB - 2. False, with the entry unchanged, for a longer one.
    [[nodiscard]] bool set_contained(const char* body, int64_t len);

private:
    enum : uint8_t {
        HAS_STREAM = 1,
        NO_ENDSTREAM = 2,
        IN_OBJSTM = 4,
        NAMES_OBJSTM = 8,
        IN_STREAM_HEAD = 16
    };
    enum { DICT, STREAM_KW, DATA_START, DATA_END, ENDOBJ, DISTANCES };
    static constexpr uint32_t NONE32 = UINT32_MAX;    // -1
    static constexpr uint32_t FAR32 = UINT32_MAX - 1; // in the far record

    // The position a distance stands for.
    [[nodiscard]] int64_t
    pos(uint32_t dist, int64_t objent_far::*whole) const
    {
        if (dist == NONE32) {
            return -1;
        }
        return dist == FAR32 ? far_->*whole : hdr_ + int64_t{dist};
    }
    // The far record, made when the entry has none yet; nullptr when none
    // can be had.
    objent_far* far_record(far_table& ft);
    [[nodiscard]] bool set_pos(int slot, int64_t objent_far::*whole, int64_t v, far_table& ft);
    // Sets a number field, or its whole value in the far record when it does
    // not fit or compact is false.
    [[nodiscard]] bool set_number(uint32_t& field, int64_t objent_far::*whole, int64_t v,
                                  bool compact, far_table& ft);

    int64_t hdr_ = -1;
    uint32_t num_ = 0;
    uint32_t gen_ = 0;
    // Distances from hdr_ by slot; a contained object keeps its body length
    // in the DICT slot.
    uint32_t dist_[DISTANCES] = {NONE32, NONE32, NONE32, NONE32, NONE32};
    // Set by the scan before other threads read the table, or by the caller
    // after they have joined, never by a worker of the extents pass.
    uint8_t flags_ = 0;
    union {
        objent_far* far_ = nullptr; // plain objects
        const char* body_;          // contained objects, which have no far record
    };
};

static_assert(sizeof(objent) <= 48, "object-table entries stay small");
