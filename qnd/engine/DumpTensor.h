#pragma once

// Node-output dumps: the raw bytes of a tensor in a file whose name tells
// the node, the layout and the dimensions, for comparing a network's
// intermediate results with another implementation's.

#include <cstddef>
#include <fstream>
#include <iostream>
#include <string>

#include "common/LogStream.h"
#include "common/TensorInfo.h"

namespace QND {

// prefix + "_" + name with every '/' as '_' + "_" + layout name + "_" +
// dimensions joined by commas + ".bin": "d_a_b_NCHW_1,3,8,8.bin".
std::string DumpFileName(const std::string& prefix, const std::string& name, const TensorInfo& info);

// Writes the tensor's mapped bytes to its dump file (created or truncated)
// and says "Written: <file>" on standard error. A file that cannot be
// written is reported by a WARN log line instead, and the run goes on.
template <class TensorT>
void DumpTensor(TensorT& tensor, const std::string& prefix)
{
    const std::string file_name = DumpFileName(prefix, tensor.name, tensor.Info());
    void* data = nullptr;
    size_t size = 0;
    tensor.Map(&data, &size);
    struct Unmapper
    {
        TensorT& tensor;
        void* data;
        ~Unmapper()
        {
            try {
                tensor.Unmap(data);
            } catch (...) {
            }
        }
    };
    bool written = false;
    {
        Unmapper unmap{tensor, data};
        std::ofstream file(file_name, std::ios::binary | std::ios::trunc);
        file.write(static_cast<const char*>(data), std::streamsize(size));
        file.close();
        written = !file.fail();
    }
    if (written)
        std::cerr << ("Written: " + file_name + "\n") << std::flush;
    else if (LogStream::IsEnabled())
        LogStream(LogLevel::Warn) << "Unable to write node output dump " << file_name;
}

} // namespace QND
