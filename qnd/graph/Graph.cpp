#include "graph/Graph.h"

namespace QND {

template class Graph<AbstractOp>;
template class Graph<Operation>;

} // namespace QND
