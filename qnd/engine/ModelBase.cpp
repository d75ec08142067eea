#include "engine/ModelBase.h"

#include <cstdlib>

#include "common/Assert.h"
#include "common/Exception.h"
#include "common/TensorInfo.h"
#include "common/utils/layout_utils.h"

namespace QND {

namespace {

// The entry of `name` in the table; with one entry a null name means that
// one, and `name` is updated so that later messages show it.
template <class Table>
auto& GetInfoByName(Table& table, const char*& name, const char* kind)
{
    if (table.empty())
        throw Exception() << "There are no " << kind << " nodes in this model";
    if (!name) {
        if (table.size() != 1)
            throw Exception(QND_ERROR_BAD_PARAMETER) << "Bad name parameter";
        name = table.begin()->first.c_str();
    }
    const auto found = table.find(name);
    if (found == table.end())
        throw Exception(QND_ERROR_BAD_PARAMETER) << "Bad " << kind << " name: " << name;
    return *found;
}

// The entry's name and the tensor, whose description must be the entry's.
std::pair<const std::string&, TensorBase&> CheckedBinding(const ModelBase::InfoTable& table, const char* name,
                                                          _qnd_tensor* tensor, const char* kind)
{
    const auto& entry = GetInfoByName(table, name, kind);
    AssertParamNonNull(tensor, kind);
    TensorBase* base = TensorBase::FromHandle(tensor);
    if (!(static_cast<const _qnd_tensor_info&>(base->Info()) == entry.second))
        throw Exception() << "Bad " << kind << " tensor: " << base->Info() << ", expected: " << entry.second;
    return {entry.first, *base};
}

bool AllDimsSpecified(const _qnd_tensor_info& info)
{
    for (unsigned int dim : GetDimRange(info))
        if (dim == 0)
            return false;
    return true;
}

} // namespace

ModelBase::ModelBase()
{
    if (const char* prefix = std::getenv(kNodeOutputDumpPrefixEnvVarName))
        m_dump_prefix = prefix;
}

ModelBase* ModelBase::FromHandle(_qnd_model* model)
{
    AssertParamNonNull(model, "model");
    return reinterpret_cast<ModelBase*>(model);
}

void ModelBase::SetInitialInputInfo(const std::vector<std::pair<std::string, _qnd_tensor_info>>& inputs)
{
    for (const auto& [name, info] : inputs)
        if (info.dtype == 0)
            throw Exception() << "Data type is not specified: " << info;
    for (const auto& [name, info] : inputs) {
        m_input_names.push_back(name);
        m_initial_input_info.emplace(name, info);
    }
    m_input_info = m_initial_input_info;
}

void ModelBase::GetNumInputs(size_t* count) const
{
    AssertParamNonNull(count, "num_inputs");
    *count = m_initial_input_info.size();
}

void ModelBase::GetNumOutputs(size_t* count) const
{
    AssertParamNonNull(count, "num_outputs");
    *count = m_output_info.size();
}

void ModelBase::GetInputNames(size_t count, const char** names) const
{
    if (count == 0)
        return;
    AssertParamEqual(count, m_initial_input_info.size(), "num_inputs");
    AssertParamNonNull(names, "names");
    for (size_t i = 0; i < count; ++i)
        names[i] = m_input_names[i].c_str();
}

void ModelBase::GetOutputNames(size_t count, const char** names) const
{
    if (count == 0)
        throw Exception(QND_ERROR_BAD_PARAMETER) << "No outputs requested";
    AssertParamEqual(count, m_output_info.size(), "num_outputs");
    AssertParamNonNull(names, "names");
    size_t i = 0;
    for (const auto& entry : m_output_info)
        names[i++] = entry.first.c_str();
}

void ModelBase::GetInputInfo(const char* name, _qnd_tensor_info* info) const
{
    const auto& entry = GetInfoByName(m_input_info, name, "input");
    AssertParamNonNull(info, "info");
    *info = entry.second;
}

void ModelBase::SetInputInfo(const char* name, const _qnd_tensor_info* info)
{
    Unprepare();
    const auto& initial = GetInfoByName(m_initial_input_info, name, "input");
    AssertParamNonNull(info, "info");
    GetLayoutInfo(info->layout);
    _qnd_tensor_info reordered = initial.second;
    ChangeOrder(reordered.shape, initial.second.layout, info->layout);
    for (uint64_t i = 0; i < qnd::GetLayoutNumDims(info->layout); ++i)
        if (reordered.shape[i] != 0 && reordered.shape[i] != info->shape[i])
            throw Exception(QND_ERROR_BAD_PARAMETER)
                << "Cannot override input " << name << " info " << initial.second << " with " << *info;
    m_input_info[initial.first] = *info;
}

void ModelBase::SetOutputNames(size_t count, const char* const* names)
{
    Unprepare();
    AssertParamNonNull(count, "num_outputs");
    AssertParamNonNull(names, "names");
    InfoTable outputs;
    for (size_t i = 0; i < count; ++i) {
        AssertParamNonNull(names[i], "names");
        outputs.emplace(names[i], _qnd_tensor_info{});
    }
    m_output_info = std::move(outputs);
}

void ModelBase::Prepare()
{
    // A preparation that fails halfway leaves the model unprepared, never
    // marked ready over a half-made plan; the bindings stay recorded.
    m_is_prepared = false;
    for (const auto& [name, info] : m_input_info) {
        if (!AllDimsSpecified(info))
            throw Exception(QND_ERROR_BAD_STATE) << "Input " << name << " has unspecified dimensions: " << info;
        DoSetInputInfo(name, info);
    }
    // An input moved to its twin layout carries its outputs along.
    _qnd_data_layout from = QND_LAYOUT_UNDEFINED, to = QND_LAYOUT_UNDEFINED;
    for (const auto& [name, info] : m_input_info) {
        const _qnd_data_layout initial = m_initial_input_info.at(name).layout;
        if (info.layout != initial) {
            from = initial;
            to = info.layout;
            break;
        }
    }
    DoGetInitOutputInfo(m_output_info);
    if (from != to)
        for (auto& entry : m_output_info)
            if (entry.second.layout == from)
                entry.second.layout = to;
    DoPrepare(m_output_info);
    m_is_prepared = true;
}

void ModelBase::AssertModelIsPrepared() const
{
    if (!m_is_prepared)
        throw Exception(QND_ERROR_BAD_STATE) << "Model is not prepared for inference";
}

void ModelBase::GetMemoryInfo(_qnd_memory_info* info) const
{
    AssertModelIsPrepared();
    AssertParamNonNull(info, "info");
    info->device_memory_size = DoGetMemoryInfo();
}

void ModelBase::GetOutputInfo(const char* name, _qnd_tensor_info* info) const
{
    AssertModelIsPrepared();
    const auto& entry = GetInfoByName(m_output_info, name, "output");
    AssertParamNonNull(info, "info");
    *info = entry.second;
}

void ModelBase::SetInput(const char* name, _qnd_tensor* tensor)
{
    AssertModelIsPrepared();
    const auto [entryName, base] = CheckedBinding(m_input_info, name, tensor, "input");
    DoSetInput(entryName, base);
    m_set_inputs.insert(entryName);
}

void ModelBase::SetOutput(const char* name, _qnd_tensor* tensor)
{
    AssertModelIsPrepared();
    const auto [entryName, base] = CheckedBinding(m_output_info, name, tensor, "output");
    DoSetOutput(entryName, base);
    m_set_outputs.insert(entryName);
}

void ModelBase::Infer()
{
    AssertModelIsPrepared();
    for (const auto& entry : m_input_info)
        if (!m_set_inputs.count(entry.first))
            throw Exception() << "Input " << entry.first << " is not set after preparations";
    for (const auto& entry : m_output_info)
        if (!m_set_outputs.count(entry.first))
            throw Exception() << "Output " << entry.first << " is not set after preparations";
    DoInfer();
}

void ModelBase::ResetStates()
{
    AssertModelIsPrepared();
    DoResetStates();
}

void ModelBase::Unprepare()
{
    m_set_inputs.clear();
    m_set_outputs.clear();
    m_is_prepared = false;
}

} // namespace QND
