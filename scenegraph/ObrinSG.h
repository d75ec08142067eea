// Everything of the scene graph: the instantiated node and graph types, the
// property value types and the node schema.
#pragma once

#include "IProperty.h"
#include "NodeTypes.h"
#include "ObPropertyFactory.h"
#include "PropertyErrors.h"
#include "SGTypes.h"
#include "SceneGraph.h"
#include "SchemaKeys.h"
