#pragma once

// Turns a failed kzr* status into an exception that carries the context's
// last error text, so the sample's main path reads as a straight sequence.
#include <stdexcept>
#include <string>

#include <Kaltor.h>

namespace sample
{
class KzrError : public std::runtime_error
{
public:
    KzrError(const std::string& what, kzr_status status) : std::runtime_error(what), m_status(status) {}
    kzr_status status() const { return m_status; }

private:
    kzr_status m_status;
};

// The name of a kzr status ("KZR_ERROR_INVALID_PARAMETER"), or "status N"
// for a code outside the list (an engine may report one of its own).
std::string statusName(kzr_status status);

// Throws KzrError when `status` is not KZR_SUCCESS. The message names the
// function (`call` up to its first parenthesis), the status and the last
// error text of `context` (may be null), then `hint` as it stands.
void check(kzr_status status, const char* call, kzr_context_t context, const std::string& hint = {});
} // namespace sample

#define KZR_CHECK(context, call) ::sample::check((call), #call, (context))
