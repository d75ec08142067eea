#pragma once

#include <string>
#include <unordered_map>

#include "MaterialFileTypes.h"

// MaterialX node category (exact case) to the material-node type that
// translates it: one of the core library's start-up name tables, built when
// the library is loaded and only read afterwards.
extern const std::unordered_map<std::string, kzr_material_node_type> g_matxCategoryNodeTypes;
