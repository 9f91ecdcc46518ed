#include "crypt/crypt.h"

void
rc4_init(rc4_state& st, const unsigned char* key, size_t key_len)
{
    static constexpr unsigned char zero = 0;
    if (key_len == 0) {
        key = &zero;
        key_len = 1;
    }
    if (key_len > 256) {
        key_len = 256;
    }
    for (int i = 0; i < 256; i++) {
        st.s[i] = static_cast<unsigned char>(i);
    }
    unsigned char j = 0;
    size_t k = 0; // i modulo key_len, without a division per byte
    for (size_t i = 0; i < 256; i++) {
        j = static_cast<unsigned char>(j + st.s[i] + key[k]);
        k = k + 1 == key_len ? 0 : k + 1;
        unsigned char t = st.s[i];
        st.s[i] = st.s[j];
        st.s[j] = t;
    }
    st.i = 0;
    st.j = 0;
}

void
rc4_apply(rc4_state& st, const unsigned char* in, unsigned char* out, size_t n)
{
    unsigned char i = st.i;
    unsigned char j = st.j;
    for (size_t k = 0; k < n; k++) {
        i = static_cast<unsigned char>(i + 1);
        unsigned char si = st.s[i];
        j = static_cast<unsigned char>(j + si);
        unsigned char sj = st.s[j];
        st.s[i] = sj;
        st.s[j] = si;
        out[k] = static_cast<unsigned char>(in[k] ^ st.s[static_cast<unsigned char>(si + sj)]);
    }
    st.i = i;
    st.j = j;
}
