// libFuzzer target: the inference sample's stored-tensor reader on arbitrary
// bytes. A file it accepts holds as many floats as its sizes give.
#include "FuzzInputFile.h"
#include "TensorFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const FuzzInputFile file("tensor.pb");
    file.Write(data, size);
    try
    {
        const infersample::StoredTensor tensor = infersample::readTensorFile(file.Path());
        uint64_t count = 1;
        for (int64_t dim : tensor.dims)
            count *= uint64_t(dim);
        if (count != tensor.values.size())
            std::abort();
    }
    catch (const std::runtime_error&)
    {
        // A refusal is an answer.
    }
    return 0;
}
