#pragma once

// The device-independent half of a loaded network: input and output
// descriptions by name, the order of use (describe inputs, choose outputs,
// prepare, bind, infer) and every refusal of misuse. The device work is the
// back end's, through the Do* operations.

#include <cstddef>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <Ondrel_Brannox.h>

#include "engine/TensorBase.h"

namespace QND {

// The environment variable naming the node-output dump prefix.
inline constexpr char kNodeOutputDumpPrefixEnvVarName[] = "QND_NODE_OUTPUT_DUMP_PREFIX";

class ModelBase
{
public:
    using InfoTable = std::unordered_map<std::string, _qnd_tensor_info>;

    // Reads the dump prefix from the environment, once.
    ModelBase();
    ModelBase(const ModelBase&) = delete;
    ModelBase& operator=(const ModelBase&) = delete;
    virtual ~ModelBase() = default;

    // Null fails with QND_ERROR_BAD_PARAMETER "Bad model parameter".
    static ModelBase* FromHandle(_qnd_model* model);
    _qnd_model* Handle() { return reinterpret_cast<_qnd_model*>(this); }

    // The graph inputs and their declared descriptions, in graph order.
    void SetInitialInputInfo(const std::vector<std::pair<std::string, _qnd_tensor_info>>& inputs);

    void GetNumInputs(size_t* count) const;
    void GetNumOutputs(size_t* count) const;
    void GetInputNames(size_t count, const char** names) const;
    void GetOutputNames(size_t count, const char** names) const;
    void GetInputInfo(const char* name, _qnd_tensor_info* info) const;

    // Both unprepare the model first, even when they then fail.
    void SetInputInfo(const char* name, const _qnd_tensor_info* info);
    void SetOutputNames(size_t count, const char* const* names);

    void Prepare();
    void AssertModelIsPrepared() const;
    void GetMemoryInfo(_qnd_memory_info* info) const;
    void GetOutputInfo(const char* name, _qnd_tensor_info* info) const;

    void SetInput(const char* name, _qnd_tensor* tensor);
    void SetOutput(const char* name, _qnd_tensor* tensor);
    void Infer();
    void ResetStates();
    void Unprepare();

    const std::string& DumpPrefix() const { return m_dump_prefix; }

protected:
    virtual void DoSetInputInfo(const std::string& name, const _qnd_tensor_info& info) = 0;
    virtual void DoGetInitOutputInfo(InfoTable& outputs) const = 0;
    virtual void DoPrepare(InfoTable& outputs) = 0;
    virtual uint64_t DoGetMemoryInfo() const = 0;
    virtual void DoSetInput(const std::string& name, TensorBase& tensor) = 0;
    virtual void DoSetOutput(const std::string& name, TensorBase& tensor) = 0;
    virtual void DoInfer() = 0;
    virtual void DoResetStates() = 0;

private:
    std::string m_dump_prefix;
    bool m_is_prepared = false;
    std::vector<std::string> m_input_names;
    InfoTable m_initial_input_info;
    InfoTable m_input_info;
    InfoTable m_output_info;
    std::unordered_set<std::string> m_set_inputs;
    std::unordered_set<std::string> m_set_outputs;
};

} // namespace QND
