#include "IProperty.h"

namespace ObrinSG {

// Defined here so that the virtual table and type information of the base
// class are emitted once per library.
IProperty::~IProperty() = default;

} // namespace ObrinSG
