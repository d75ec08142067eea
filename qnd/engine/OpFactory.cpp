#include "engine/OpFactory.h"

#include <stdexcept>

#include "common/Exception.h"
#include "common/OpTypes.h"

namespace QND {

namespace {

const char* RegistryName(bool cpu)
{
    return cpu ? "CPU" : "GPU";
}

// The type's name, or its code when it has none (a custom code that was
// never registered), so that building the message cannot fail itself.
std::string OpTypeText(_qnd_op_type type)
{
    try {
        return APIOpTypeToString(type);
    } catch (const std::out_of_range&) {
        return std::to_string(static_cast<int>(type));
    }
}

std::unique_ptr<Operation> Checked(std::unique_ptr<Operation> op, const std::string& what)
{
    if (!op)
        throw Exception() << "Creator of " << what << " returned no operation";
    return op;
}

} // namespace

void OpFactory::RegisterOp(const std::string& name, Creator creator, bool cpu)
{
    if (IsRegisteredOp(name, cpu))
        throw Exception() << RegistryName(cpu) << " op is already registered: " << name;
    m_creators[cpu][name] = std::move(creator);
}

void OpFactory::RegisterCustomOp(_qnd_op_type type, CustomCreator creator)
{
    if (IsRegisteredCustomOp(type))
        throw Exception(QND_ERROR_BAD_PARAMETER) << "Custom op is already registered: " << OpTypeText(type);
    m_custom_creators[type] = std::move(creator);
}

void OpFactory::RegisterFuseOp(_qnd_op_type type)
{
    m_fuse_ops.insert(type);
}

bool OpFactory::IsRegisteredOp(const std::string& name, bool cpu) const
{
    return m_creators[cpu].count(name) != 0;
}

bool OpFactory::IsRegisteredCustomOp(_qnd_op_type type) const
{
    return m_custom_creators.count(type) != 0;
}

bool OpFactory::IsRegisteredFuseOp(_qnd_op_type type) const
{
    return m_fuse_ops.count(type) != 0;
}

std::unique_ptr<Operation> OpFactory::CreateOp(const std::string& name, const BasicParams& params, bool cpu) const
{
    const auto& registry = m_creators[cpu];
    const auto found = registry.find(name);
    if (found == registry.end())
        throw Exception(QND_ERROR_UNSUPPORTED) << "Unsupported " << RegistryName(cpu) << " operation: " << name;
    return Checked(found->second(params), name);
}

std::unique_ptr<Operation> OpFactory::CreateCustomOp(const BasicParams& params, _qnd_op_type type) const
{
    const auto found = m_custom_creators.find(type);
    if (found == m_custom_creators.end())
        throw Exception(QND_ERROR_UNSUPPORTED) << "Unsupported operation: " << OpTypeText(type);
    return Checked(found->second(params, type), OpTypeText(type));
}

} // namespace QND
