// The two paths of AES and SHA-256: the processor's instructions, where it
// has them, and the portable code that g_crypt_portable forces.
#pragma once

#include "crypt/crypt.h"

// Both settings of g_crypt_portable, the instructions' first.
inline constexpr bool CRYPT_PATHS[] = {false, true};

// Sets g_crypt_portable for the life of the object, then clears it.
class portable_scope {
public:
    explicit portable_scope(bool portable)
    {
        g_crypt_portable = portable;
    }
    ~portable_scope()
    {
        g_crypt_portable = false;
    }
    portable_scope(const portable_scope&) = delete;
    portable_scope& operator=(const portable_scope&) = delete;
};

// The trace label of a setting.
inline const char*
path_name(bool portable)
{
    return portable ? "portable" : "hardware";
}
