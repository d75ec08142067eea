/*
 * Builds the name of a dump file, turning the slashes of a node name into underscores so that they
 * do not act as folder separators.
 */
#include "engine/DumpTensor.h"

#include <algorithm>
#include <sstream>

#include "common/Printers.h"

namespace QND {

std::string DumpFileName(const std::string& prefix, const std::string& name, const TensorInfo& info)
{
    std::string tensor_name = name;
    std::replace(tensor_name.begin(), tensor_name.end(), '/', '_');
    std::ostringstream file_name;
    file_name << prefix << '_' << tensor_name << '_' << info.Layout() << '_';
    // Empty before the first dimension, a comma afterwards; without dimensions the name ends like
    // d_a_NCHW_.bin.
    const char* separator = "";
    for (const unsigned int dim : info.GetDims()) {
        file_name << separator << dim;
        separator = ",";
    }
    file_name << ".bin";
    return file_name.str();
}

} // namespace QND
