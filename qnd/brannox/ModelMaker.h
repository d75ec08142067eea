#pragma once

// How a back-end context turns a graph into a model: the model is built over
// the environment given, a model's own copy with its memory manager.

#include <memory>

#include "brannox/Env.h"
#include "engine/ModelBase.h"
#include "graph/AbstractOp.h"
#include "graph/Graph.h"

namespace QND::Brannox {

std::unique_ptr<ModelBase> MakeModel(const Graph<AbstractOp>& graph, std::shared_ptr<Env> env);

} // namespace QND::Brannox
