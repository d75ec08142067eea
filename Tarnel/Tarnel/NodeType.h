#pragma once

// The node kinds are the common library's (both engines share them).
#include <Base/NodeType.h>
