#include "common/utils/ListUtils.h"

#include <Ondrel_Brannox.h>

#include "common/Exception.h"

namespace QND::Details {

void ThrowTooManyValues(uint64_t count, uint64_t room)
{
    throw Exception(QND_ERROR_BAD_PARAMETER) << "Too many values: " << count << ", at most " << room;
}

} // namespace QND::Details
