#pragma once

// Every operation parameter record. The records that add nothing to their
// family's base, or share a shape, are declared here from the one table of
// records (ParamsTable.def); the others have headers of their own.

#include "graph/BasicParams.h"
#include "graph/ConvParams.h"
#include "graph/FamilyParams.h"
#include "graph/OneInputParams.h"
#include "graph/OwnParams.h"

namespace QND {

#define QND_PARAMS_EMPTY(Record, Base, Id)                                                                        \
    struct Record : Base                                                                                           \
    {                                                                                                              \
        static constexpr const char* kType = OpTypeNames::Id;                                                      \
    };
#define QND_PARAMS_KIND_UNARY(Record, Id) QND_PARAMS_EMPTY(Record, UnaryOpParams, Id)
#define QND_PARAMS_KIND_BINARY(Record, Id) QND_PARAMS_EMPTY(Record, BinaryOpParams, Id)
#define QND_PARAMS_KIND_REDUCE(Record, Id) QND_PARAMS_EMPTY(Record, ReduceOpParams, Id)
#define QND_PARAMS_KIND_RESIZE(Record, Id) QND_PARAMS_EMPTY(Record, ResizeParams, Id)
#define QND_PARAMS_KIND_POOL(Record, Id) QND_PARAMS_EMPTY(Record, PoolParams, Id)
#define QND_PARAMS_KIND_ALPHA(Record, Id)                                                                         \
    struct Record : UnaryOpParams                                                                                  \
    {                                                                                                              \
        static constexpr const char* kType = OpTypeNames::Id;                                                      \
        float alpha = kUnsetFloat;                                                                                 \
    };
#define QND_PARAMS_KIND_BLOCK(Record, Id)                                                                         \
    struct Record : UnaryOpParams                                                                                  \
    {                                                                                                              \
        static constexpr const char* kType = OpTypeNames::Id;                                                      \
        uint32_t block_size = kUnsetUint;                                                                          \
        uint32_t mode = 0; /* DepthToSpace's channel order: 0 DCR, 1 CRD */                                        \
    };
#define QND_PARAMS_KIND_OWN(Record, Id)
#define QND_PARAMS_ROW(Record, Id, Kind) QND_PARAMS_KIND_##Kind(Record, Id)
#include "graph/ParamsTable.def"
#undef QND_PARAMS_ROW
#undef QND_PARAMS_KIND_OWN
#undef QND_PARAMS_KIND_BLOCK
#undef QND_PARAMS_KIND_ALPHA
#undef QND_PARAMS_KIND_POOL
#undef QND_PARAMS_KIND_RESIZE
#undef QND_PARAMS_KIND_REDUCE
#undef QND_PARAMS_KIND_BINARY
#undef QND_PARAMS_KIND_UNARY
#undef QND_PARAMS_EMPTY

// Every record of the table names the op type of its row.
#define QND_PARAMS_ROW(Record, Id, Kind)                                                                          \
    static_assert(Record::kType == OpTypeNames::Id, #Record " names another op type");
#include "graph/ParamsTable.def"
#undef QND_PARAMS_ROW

} // namespace QND
