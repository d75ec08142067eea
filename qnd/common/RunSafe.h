#pragma once

// The frame of every C entry: the body runs inside it and whatever it throws
// becomes a status and the calling thread's last-error text; nothing crosses
// the C boundary.

#include <exception>
#include <utility>

#include <Ondrel_Brannox.h>

#include "common/ErrorCache.h"
#include "common/Exception.h"

namespace QND {

// QND_OK when the body returns; the status of a QND::Exception, or
// QND_ERROR_INTERNAL for any other exception.
template <class Body>
_qnd_status RunSafe(Body&& body) noexcept
{
    try {
        std::forward<Body>(body)();
        return QND_OK;
    } catch (const Exception& e) {
        HandleStdException(e);
        return e.Status();
    } catch (const std::exception& e) {
        HandleStdException(e);
        return QND_ERROR_INTERNAL;
    } catch (...) {
        HandleCustomException();
        return QND_ERROR_INTERNAL;
    }
}

// The frame of the entries without a result: a failure is visible only as
// the last-error text and its log line.
template <class Body>
void RunSafeVoid(Body&& body) noexcept
{
    try {
        std::forward<Body>(body)();
    } catch (const std::exception& e) {
        HandleStdException(e);
    } catch (...) {
        HandleCustomException();
    }
}

} // namespace QND
