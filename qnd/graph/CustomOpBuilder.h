#pragma once

// The builder of the operation types a host registers (codes from 9001).

#include <Ondrel_Brannox.h>

#include "graph/BuilderSupport.h"

namespace QND {

// Reads _qnd_op_custom_params: the name, then the inputs (GetAbstractInputs:
// data type and layout from the last input), then a copy of the attribute
// bytes (none when the pointer is null). The registered type's callback is
// then shown the operation once, with one description per input (its data
// type and layout, every dimension 0), before the graph makes its own
// checks; its result and whatever it writes are ignored.
AbstractOp* CreateCustomOp(AbstractGraph& graph, const _qnd_op_desc* desc);

} // namespace QND
