#pragma once

// The one error type of the inference library: a status code of the C
// interface and a message streamed into it at the throw site, as in
//     throw QND::Exception(QND_ERROR_BAD_PARAMETER) << "Bad " << name << " parameter";
// Only the C entries catch it (RunSafe.h).

#include <exception>
#include <string>
#include <utility>

#include <Ondrel_Brannox.h>

#include "common/UTF8Stream.h"

namespace QND {

class Exception : public std::exception
{
public:
    Exception();
    explicit Exception(_qnd_status status);
    Exception(Exception&& other) noexcept;
    Exception(const Exception&) = delete;
    Exception& operator=(const Exception&) = delete;
    Exception& operator=(Exception&&) = delete;
    ~Exception() override;

    // Appends the printed value to the message and hands the exception on,
    // so that a whole message is one chain of insertions.
    template <class T>
    Exception operator<<(const T& value)
    {
        m_message << value;
        return std::move(*this);
    }

    // The message so far; if it cannot be rebuilt, the text of the previous
    // call (empty at first). Valid until the next call or the destruction.
    const char* what() const noexcept override;

    _qnd_status Status() const { return m_status; }

private:
    UTF8Stream m_message;
    mutable std::string m_what;
    _qnd_status m_status;
};

} // namespace QND
