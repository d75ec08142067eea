#pragma once

// The back end's operation factory: its device operations in the GPU map
// and the host operations in the CPU map, every creator holding the
// environment.

#include <memory>

#include "brannox/Env.h"
#include "engine/OpFactory.h"

namespace QND::Brannox {

OpFactory BuildOpFactory(std::shared_ptr<Env> env);

} // namespace QND::Brannox
