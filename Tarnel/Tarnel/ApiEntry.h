#pragma once

// The frame of every engine interface call: the calling thread's error
// record is cleared, the work runs inside one handler for engine exceptions, and an
// engine exception leaves its code in the record (its text was stored when it
// was raised) and the call's neutral result.
#include <cstddef>
#include <cstring>
#include <type_traits>

#include <Base/Error.h>

namespace Tarnel
{
template <class Body>
auto apiEntry(Body&& body, std::invoke_result_t<Body> neutral = {}) -> std::invoke_result_t<Body>
{
    s_error.clear();
    try
    {
        return body();
    }
    catch (const Exception& e)
    {
        s_error.m_code = e.getCode();
        return neutral;
    }
}

template <class Body>
void apiEntryVoid(Body&& body)
{
    s_error.clear();
    try
    {
        body();
    }
    catch (const Exception& e)
    {
        s_error.m_code = e.getCode();
    }
}

// Keys of the interface are matched in lower case; a key is copied into a
// buffer of this size, so keys of up to 127 characters are accepted.
constexpr size_t kKeySize = 128;

// Lower-cases `key` into `out`. False for a null key or one of 128 or more
// characters, which is then not copied at all.
inline bool lowerKey(const char* key, char (&out)[kKeySize])
{
    if (!key)
        return false;
    const size_t length = strnlen(key, kKeySize);
    if (length >= kKeySize)
        return false;
    for (size_t i = 0; i < length; ++i)
    {
        const char c = key[i];
        out[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    out[length] = '\0';
    return true;
}

// Engine assertion for a refused key: code 1, the key's text in the message
// shortened to what the record holds.
[[noreturn]] void refuseKey(const char* key);

// lowerKey, refusing a null or over-long key through refuseKey.
inline void lowerKeyOrRefuse(const char* key, char (&out)[kKeySize])
{
    if (!lowerKey(key, out))
        refuseKey(key);
}
} // namespace Tarnel
