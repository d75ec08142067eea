#pragma once

// Reading a stored tensor: the binary protobuf file of one ONNX TensorProto
// message, as the published test data keep their inputs and outputs. Only
// what a float tensor needs is read (its sizes and its floats, packed, as
// float_data or as raw_data); every length is checked against the bytes
// present.
#include <cstdint>
#include <string>
#include <vector>

namespace infersample
{
struct StoredTensor
{
    std::string name;
    std::vector<int64_t> dims;
    std::vector<float> values;
};

// Throws std::runtime_error with the file's name and the reason when the
// file cannot be read or holds no float tensor whose sizes match its values.
StoredTensor readTensorFile(const std::string& path);
} // namespace infersample
