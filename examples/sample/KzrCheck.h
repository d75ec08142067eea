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

// Throws KzrError when `status` is not KZR_SUCCESS; `call` names the call,
// `context` (may be null) supplies the last error text.
void check(kzr_status status, const char* call, kzr_context_t context);
} // namespace sample

#define KZR_CHECK(context, call) ::sample::check((call), #call, (context))
