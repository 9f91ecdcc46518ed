#include "crypt/hw.h"

#include <cpuid.h>

bool g_crypt_portable = false;

namespace {

// The feature bits of CPUID leaves 1 (ECX) and 7 (EBX): read directly, as
// not every compiler's __builtin_cpu_supports knows the SHA extensions.
constexpr unsigned LEAF1_SSSE3 = 1U << 9;
constexpr unsigned LEAF1_SSE41 = 1U << 19;
constexpr unsigned LEAF1_AES = 1U << 25;
constexpr unsigned LEAF7_SHA = 1U << 29;

struct cpu_features {
    bool aes = false;
    bool sha = false;
};

// The features of the processor this runs on; none where CPUID lacks a leaf.
cpu_features
read_features()
{
    cpu_features f;
    unsigned a = 0;
    unsigned b = 0;
    unsigned c = 0;
    unsigned d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0) {
        return f;
    }
    const unsigned leaf1 = c;
    f.aes = (leaf1 & LEAF1_AES) != 0;
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d) != 0) {
        f.sha = (b & LEAF7_SHA) != 0 && (leaf1 & LEAF1_SSSE3) != 0 && (leaf1 & LEAF1_SSE41) != 0;
    }
    return f;
}

const cpu_features&
features()
{
    static const cpu_features f = read_features();
    return f;
}

} // namespace

bool
cpu_has_aes()
{
    return features().aes;
}

bool
cpu_has_sha()
{
    return features().sha;
}

bool
crypt_hw_aes()
{
    return !g_crypt_portable && cpu_has_aes();
}

bool
crypt_hw_sha256()
{
    return !g_crypt_portable && cpu_has_sha();
}
