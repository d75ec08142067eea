#include "common/Printers.h"

#include <cstdint>

#include "common/DataTypes.h"
#include "common/utils/layout_utils.h"
#include "common/OpTypes.h"

std::ostream& operator<<(std::ostream& stream, _qnd_dtype dtype)
{
    if (const char* name = QND::DataTypeName(dtype))
        return stream << name;
    return stream << "unknown dtype " << static_cast<int32_t>(dtype);
}

std::ostream& operator<<(std::ostream& stream, _qnd_data_layout layout)
{
    if (const char* name = QND::LayoutName(layout))
        return stream << name;
    return stream << "Unknown(" << static_cast<int32_t>(layout) << ")";
}

std::ostream& operator<<(std::ostream& stream, const _qnd_tensor_info& info)
{
    stream << "(" << info.dtype << ", " << info.layout << ", [";
    const char* separator = "";
    for (unsigned int size : QND::GetDimRange(info)) {
        stream << separator;
        if (size == 0)
            stream << "?";
        else
            stream << size;
        separator = ", ";
    }
    return stream << "])";
}

std::ostream& operator<<(std::ostream& stream, const _qnd_context_params& params)
{
    return stream << "(device_idx: " << params.device_idx << ")";
}

std::ostream& operator<<(std::ostream& stream, _qnd_op_type type)
{
    QND::Details::WriteOpTypeName(stream, type);
    return stream;
}
