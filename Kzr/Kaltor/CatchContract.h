#pragma once

#include <exception>
#include <new>
#include <string>
#include <type_traits>
#include <utility>

#include <Kaltor.h>

#include "ObException.h"
#include <PropertyErrors.h>

// The catch contract of every context operation: the body runs inside one try
// block; an ObException stores its decorated text as the context's last error
// and returns its code, the scene graph's property errors store their plain
// texts and return -23 or -22. Nothing else may leave an operation either:
// running out of memory returns -2, any other exception -18 with its text.
// A failure while storing the text itself (an engine throwing from its
// property-changed callback, no memory) loses the text, never the status.
//
// `storeLastError` is called with the text to keep; `body` returns the
// operation's own status.
namespace KaltorDetail {

template <class Store>
void StoreQuietly(Store& storeLastError, const std::string& text) noexcept
{
    try {
        storeLastError(text);
    } catch (...) {
    }
}

template <class Store>
void StoreQuietly(Store& storeLastError, const char* text) noexcept
{
    try {
        storeLastError(std::string(text ? text : ""));
    } catch (...) {
    }
}

} // namespace KaltorDetail

template <class Store, class Body>
kzr_status RunCatchContract(Store&& storeLastError, Body&& body) noexcept
{
    static_assert(std::is_convertible_v<std::invoke_result_t<Body&>, kzr_status>,
                  "an operation body returns its status");
    try {
        return std::forward<Body>(body)();
    } catch (const ObException& e) {
        KaltorDetail::StoreQuietly(storeLastError, e.GetDecoratedText());
        return e.GetErrorCode();
    } catch (const ObrinSG::property_not_found_error& e) {
        KaltorDetail::StoreQuietly(storeLastError, e.what());
        return KZR_ERROR_UNSUPPORTED;
    } catch (const ObrinSG::property_type_error& e) {
        KaltorDetail::StoreQuietly(storeLastError, e.what());
        return KZR_ERROR_INVALID_PARAMETER_TYPE;
    } catch (const std::bad_alloc& e) {
        KaltorDetail::StoreQuietly(storeLastError, e.what());
        return KZR_ERROR_OUT_OF_SYSTEM_MEMORY;
    } catch (const std::exception& e) {
        KaltorDetail::StoreQuietly(storeLastError, e.what());
        return KZR_ERROR_INTERNAL_ERROR;
    } catch (...) {
        KaltorDetail::StoreQuietly(storeLastError, "unknown exception");
        return KZR_ERROR_INTERNAL_ERROR;
    }
}

// The handler of context creation, which has no context to keep a text in:
// an ObException returns its code, running out of memory -2 and every other
// exception (a property error, a duplicate key, a standard-library error) -18.
template <class Body>
kzr_status RunCreationContract(Body&& body) noexcept
{
    try {
        return std::forward<Body>(body)();
    } catch (const ObException& e) {
        return e.GetErrorCode();
    } catch (const std::bad_alloc&) {
        return KZR_ERROR_OUT_OF_SYSTEM_MEMORY;
    } catch (...) {
        return KZR_ERROR_INTERNAL_ERROR;
    }
}
