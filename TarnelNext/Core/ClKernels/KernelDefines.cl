#line 2 "KernelDefines.cl"
// Spellings every device program of the second engine starts with.
#ifndef TNN_KERNEL_DEFINES_CL
#define TNN_KERNEL_DEFINES_CL

#define KERNEL __kernel
#define GLOBAL __global
#define LOCAL __local
#define CONST_ARG const
#define INLINE static inline

#define GLOBAL_ID_X get_global_id(0)
#define LOCAL_ID_X get_local_id(0)
#define GROUP_ID_X get_group_id(0)
#define LOCAL_BARRIER barrier(CLK_LOCAL_MEM_FENCE)
#define GLOBAL_BARRIER barrier(CLK_GLOBAL_MEM_FENCE)

#endif
