#pragma once

// The answer of an object query (object, key, size, data, size_ret): the
// required size is worked out first; a null buffer only reports it, a
// smaller buffer fails with -12 and an empty message (nothing written), and
// the size is stored through size_ret when that is not null.

#include <cstddef>
#include <cstring>
#include <string>

#include <Kaltor.h>
#include <ObrinSG.h>

#include "ObException.h"

// Checks the caller's buffer against `needed`; true when there is a buffer
// to write into.
inline bool InfoBufferReady(size_t needed, size_t size, const void* data)
{
    if (!data)
        return false;
    if (size < needed)
        KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "", nullptr);
    return true;
}

inline void StoreInfoSize(size_t needed, size_t* sizeRet) noexcept
{
    if (sizeRet)
        *sizeRet = needed;
}

// Answers with `count` bytes at `value`.
inline void AnswerInfo(const void* value, size_t count, size_t size, void* data, size_t* sizeRet)
{
    if (InfoBufferReady(count, size, data) && count != 0)
        std::memcpy(data, value, count);
    StoreInfoSize(count, sizeRet);
}

// Answers with one value of a plain type.
template <class T>
inline void AnswerInfoValue(const T& value, size_t size, void* data, size_t* sizeRet)
{
    AnswerInfo(&value, sizeof(T), size, data, sizeRet);
}

// Answers with a text and its terminating zero.
inline void AnswerInfoText(const std::string& text, size_t size, void* data, size_t* sizeRet)
{
    AnswerInfo(text.c_str(), text.size() + 1, size, data, sizeRet);
}

// Copies the value of `property` into `data` when the property holds a T; false otherwise.
// `data` has room for sizeof(T) bytes.
template <class T>
bool CopyPropertyValueIf(const ObrinSG::IProperty& property, void* data)
{
    if (property.GetTypeId() != ObrinSG::TypeIdOf<T>())
        return false;
    const T& value = static_cast<const ObrinSG::Property<T>&>(property).value;
    std::memcpy(data, &value, sizeof value);
    return true;
}

// The stored value of `key` on `node` when it holds a T and is reached
// without the general look-up (PropertySet::Peek); null otherwise, and the
// query then takes its general path. Never throws: a query answers from it
// before any error handling is needed.
template <class T>
[[gnu::always_inline]] inline const T* PeekValue(const SGNode* node, uint32_t key) noexcept
{
    // An id not yet worked out reads 0, which no value type read this way
    // has, so it matches no property.
    const auto found = node->properties.Peek(key);
    if (!found.property || found.typeId != ObrinSG::CachedTypeIdOf<T>())
        return nullptr;
    return &static_cast<const ObrinSG::Property<T>*>(found.property)->value;
}
