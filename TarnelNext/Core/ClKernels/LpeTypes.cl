// LpeTypes: Light path expression records.
#ifndef TNN_LPE_TYPES_CL
#define TNN_LPE_TYPES_CL

#define TN_INVALID_IDX 0xffffffff

#endif
