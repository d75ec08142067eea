/*
 * Generates the node type enumeration from a single list macro, so the host and device builds get
 * the same names and numbers. The list is expanded once, by whichever enum declaration the
 * preprocessor selects.
 */
#ifndef TARNEL_CLKERNELS_COMPTYPES_H
#define TARNEL_CLKERNELS_COMPTYPES_H

// Node types of a composite, shared by value between the engine's composite
// nodes, the program builder and the composite evaluator on both builds.
// CNODE_NULL has the bits of NODE_NULL: it marks an unconnected input.
#ifndef __OPENCL_VERSION__
#include "ClKernels/ClCompat.h"
#endif

// The numbers are stored in program words, so builder and evaluator must agree on them. compEval
// reads a type from 16 bits, so -1 would come back as 65535, which compPushes rejects. That
// function takes CNODE_CONSTANT as the upper bound: a type numbered 16 would push nothing until
// the bound moves.
#define COMP_NODE_TYPES(X)                                                                                  \
    X(CNODE_NULL, -1)                                                                                       \
    X(CNODE_ARITHMETIC, 0)                                                                                  \
    X(CNODE_LERP_VALUE, 1)                                                                                  \
    X(CNODE_INVERSE, 2)                                                                                     \
    X(CNODE_NORMALIZE, 3)                                                                                   \
    X(CNODE_GAMMA_CORRECTION, 4)                                                                            \
    X(CNODE_EXPOSURE, 5)                                                                                    \
    X(CNODE_CONTRAST, 6)                                                                                    \
    X(CNODE_SIDE_BY_SIDE, 7)                                                                                \
    X(CNODE_COLOR_SPACE, 8)                                                                                 \
    X(CNODE_VIGNETTE, 9)                                                                                    \
    X(CNODE_TONEMAP_ACES, 10)                                                                               \
    X(CNODE_TONEMAP_REINHARD, 11)                                                                           \
    X(CNODE_TONEMAP_LINEAR, 12)                                                                             \
    X(CNODE_LUT, 13)                                                                                        \
    X(CNODE_FRAMEBUFFER, 14)                                                                                \
    X(CNODE_CONSTANT, 15)

// Turns X(CNODE_LUT, 13) into "CNODE_LUT = 13,"; the comma left after the last entry is legal in
// an enum.
#define COMP_NODE_TYPE_VALUE(name, value) name = value,

// The device build includes nothing here, so this macro must be defined earlier in the program
// text.
TARNEL_NS_BEGIN
#ifdef __OPENCL_VERSION__
enum CompNodeType{COMP_NODE_TYPES(COMP_NODE_TYPE_VALUE)};
#else
// OpenCL C has no syntax for a fixed underlying type, hence the separate branch.
enum CompNodeType : int32_t{COMP_NODE_TYPES(COMP_NODE_TYPE_VALUE)};
#endif
TARNEL_NS_END

#endif
