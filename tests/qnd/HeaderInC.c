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
