// The graph connector until it is built: it reports plainly that graphs
// cannot be joined yet instead of returning a graph.

#include "graph/ConnectGraphs.h"

#include "common/Exception.h"

namespace QND {

Graph<AbstractOp> ConnectGraphs(Graph<AbstractOp>&, Graph<AbstractOp>&, const char*)
{
    throw Exception(QND_ERROR_UNSUPPORTED) << "Connecting graphs is not available in this build";
}

} // namespace QND
