/* The public header compiled as C: the records and enumerations a C host
 * sees, reported to the C++ test that compares them with its own view. */

#include <stddef.h>

#include <Ondrel_Brannox.h>

size_t QndCTensorInfoSize(void)
{
    return sizeof(_qnd_tensor_info);
}

size_t QndCTensorInfoShapeOffset(void)
{
    return offsetof(_qnd_tensor_info, shape);
}

size_t QndCEnumSize(void)
{
    return sizeof(_qnd_data_layout);
}

int QndCLayoutValue(void)
{
    qnd_layout layout = QND_LAYOUT_NDHWC;
    return (int)layout;
}

size_t QndCOpDescSize(void)
{
    return sizeof(_qnd_op_desc);
}

size_t QndCOpDescParamsOffset(void)
{
    return offsetof(_qnd_op_desc, params);
}

size_t QndCCustomOpTypeSpecSize(void)
{
    return sizeof(_qnd_custom_op_type_spec);
}

int QndCOpTypeValue(void)
{
    _qnd_op_type type = QND_OP_CONV_2D_TRANSPOSE;
    return (int)type;
}

size_t QndCContextParamsSize(void)
{
    return sizeof(_qnd_context_params);
}

int QndCAccessModeValue(void)
{
    _qnd_access_mode mode = QND_ACCESS_WRITE;
    return (int)mode;
}

/* The OpenCL handles of the context and tensor entries are the types that
 * the OpenCL headers name cl_command_queue and cl_mem: declared again here
 * with those types, an incompatible declaration would not compile. */
typedef struct _cl_command_queue* cl_command_queue;
typedef struct _cl_mem* cl_mem;
_qnd_status qndCreateContextFromClQueue(cl_command_queue queue, _qnd_context** context);
_qnd_status qndGetClBufferFromTensor(_qnd_tensor* tensor, cl_mem* buffer);
