/*
 * Instantiates AbstractOpWithParams once for each table record and for CustomParams, matching the
 * header's extern declarations, and defines the custom operation factory.
 */
#include "graph/AbstractOp.h"

namespace QND {

#define QND_PARAMS_ROW(Record, Id, Kind) template class AbstractOpWithParams<Record>;
#include "graph/ParamsTable.def"
#undef QND_PARAMS_ROW
template class AbstractOpWithParams<CustomParams>;

std::unique_ptr<AbstractOp> MakeAbstractOp(CustomParams params, _qnd_op_type type)
{
    return std::make_unique<AbstractOpWithParams<CustomParams>>(std::move(params), type);
}

} // namespace QND
