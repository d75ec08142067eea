/*
 * Forwards the counting and failure injection of primitives-layer calls to one process-wide seam,
 * so a failure armed through Calls is met by the next matching Invoke.
 */
#include "brannox/bnx/Calls.h"

#include "common/utils/CallSeam.h"

namespace QND::Brannox::Bnx {

namespace {

using Seam = CallSeam<Call, brannoxStatus_t, size_t(Call::kCount)>;

Seam& TheSeam()
{
    // Built on first use, so calls made during static initialisation also find it ready.
    static Seam seam;
    return seam;
}

} // namespace

namespace Calls {

uint64_t Count(Call call) { return TheSeam().Count(call); }

void Reset() { TheSeam().Reset(); }

void InjectFailure(Call call, brannoxStatus_t status, uint64_t skip, uint64_t times)
{
    TheSeam().Inject(call, status, skip, times);
}

} // namespace Calls

namespace Details {

bool Intercept(Call call, brannoxStatus_t& status) { return TheSeam().Intercept(call, status); }

} // namespace Details

} // namespace QND::Brannox::Bnx
