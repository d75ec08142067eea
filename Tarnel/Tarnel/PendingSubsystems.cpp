#include "Tarnel/PendingSubsystems.h"

#include <cstdio>

#include <Base/Error.h>

namespace Tarnel::PendingSubsystems
{
void unavailable(const char* what)
{
    char message[160];
    std::snprintf(message, sizeof message, "%s: not available in this build", what ? what : "call");
    ErrorStruct::processError(__FILE__, __LINE__, "0", message, 5);
}
} // namespace Tarnel::PendingSubsystems
