#include "common/OpTypes.h"

#include <mutex>
#include <shared_mutex>

namespace QND {

namespace {

// Both directions of the name table under one lock: readers share it, the
// registration of a custom type takes it alone.
class OpTypeNameTable
{
public:
    OpTypeNameTable()
    {
#define QND_OP_TYPE_ENTER(id, code, name) Enter(QND_OP_##id, name);
        QND_OP_TYPES(QND_OP_TYPE_ENTER)
#undef QND_OP_TYPE_ENTER
    }

    const std::unordered_map<_qnd_op_type, std::string>& Names() const { return m_names; }

    std::string NameOf(_qnd_op_type type) const
    {
        std::shared_lock lock(m_mutex);
        return m_names.at(type);
    }

    void Write(std::ostream& stream, _qnd_op_type type) const
    {
        std::shared_lock lock(m_mutex);
        stream << m_names.at(type);
    }

    _qnd_op_type CodeOf(const std::string& name) const
    {
        std::shared_lock lock(m_mutex);
        return m_codes.at(name);
    }

    void AddCustom(_qnd_op_type type, const std::string& name)
    {
        std::unique_lock lock(m_mutex);
        Enter(type, name);
    }

private:
    // A name already taken keeps its code: built-in names are entered first
    // and so always win.
    void Enter(_qnd_op_type type, const std::string& name)
    {
        m_names[type] = name;
        m_codes.emplace(name, type);
    }

    mutable std::shared_mutex m_mutex;
    std::unordered_map<_qnd_op_type, std::string> m_names;
    std::unordered_map<std::string, _qnd_op_type> m_codes;
};

OpTypeNameTable& Table()
{
    static OpTypeNameTable table;
    return table;
}

} // namespace

const std::unordered_map<_qnd_op_type, std::string>& GetOpTypeToStringMap()
{
    return Table().Names();
}

std::string APIOpTypeToString(_qnd_op_type type)
{
    return Table().NameOf(type);
}

_qnd_op_type StringToAPIOpType(const std::string& name)
{
    return Table().CodeOf(name);
}

namespace Details {

void WriteOpTypeName(std::ostream& stream, _qnd_op_type type)
{
    Table().Write(stream, type);
}

void AddCustomOpTypeName(_qnd_op_type type, const std::string& name)
{
    Table().AddCustom(type, name);
}

} // namespace Details

} // namespace QND
