#include "brannox/cl/Status.h"

#include "kvn/ClStatusNames.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace QND::Brannox::CL {

const char* GetStatusString(int status)
{
    const char* name = kvn::clStatusName(status);
    return name ? name : "unknown";
}

void CheckStatus(const char* call, int status)
{
    if (status == 0)
        return;
    std::string message = call ? call : "NULL";
    message.erase(std::min(message.find('('), message.size()));
    message += " failed, status: ";
    message += GetStatusString(status);
    message += " (" + std::to_string(status) + ")";
    throw std::runtime_error(message);
}

} // namespace QND::Brannox::CL
