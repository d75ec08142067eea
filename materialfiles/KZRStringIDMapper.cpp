#include "KZRStringIDMapper.h"

#include <bit>
#include <cctype>
#include <cstdint>
#include <unordered_map>

#include "MaterialFileTypes.h"

namespace {

constexpr uint32_t kNoId = 0xFFFFFFFFu;

// Byte-wise lower case, as the C library's tolower sees each byte.
std::string LowerCase(const std::string& text)
{
    std::string lower(text);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// Both directions of one enumeration. Names are stored lower-cased.
class NameTable
{
public:
    void Add(const char* name, uint32_t id)
    {
        // A later row replaces an earlier one under the same key, in both directions.
        m_nameToId.insert_or_assign(LowerCase(name), id);
        m_idToName.insert_or_assign(id, std::string(name));
    }

    void IdToString(uint32_t id, std::string& out) const
    {
        const auto it = m_idToName.find(id);
        if (it != m_idToName.end())
            out = it->second;
        else
            out.clear();
    }

    uint32_t StringToId(const std::string& name) const
    {
        const auto it = m_nameToId.find(LowerCase(name));
        return it != m_nameToId.end() ? it->second : kNoId;
    }

private:
    std::unordered_map<std::string, uint32_t> m_nameToId;
    std::unordered_map<uint32_t, std::string> m_idToName;
};

} // namespace

struct KZRStringIDMapper::Tables
{
    NameTable materialInputs;
    NameTable contextParameters;
    NameTable materialTypes;

    Tables()
    {
#define KZR_MATERIAL_INPUT_NAME_ROW(name, id) materialInputs.Add(name, id);
#include "MaterialInputNameRows.inc"
#undef KZR_MATERIAL_INPUT_NAME_ROW
#define KZR_CONTEXT_PARAMETER_NAME_ROW(name, id) contextParameters.Add(name, id);
#include "ContextParameterNameRows.inc"
#undef KZR_CONTEXT_PARAMETER_NAME_ROW
#define KZR_MATERIAL_NODE_TYPE_NAME_ROW(name, id) materialTypes.Add(name, id);
#include "MaterialNodeTypeNameRows.inc"
#undef KZR_MATERIAL_NODE_TYPE_NAME_ROW
    }
};

KZRStringIDMapper::KZRStringIDMapper() : m_tables(std::make_unique<const Tables>()) {}

KZRStringIDMapper::~KZRStringIDMapper() = default;

void KZRStringIDMapper::KZRMaterialInput_id_to_string(kzr_material_node_input id, std::string& out)
{
    m_tables->materialInputs.IdToString(id, out);
}

void KZRStringIDMapper::KZRContextInput_id_to_string(kzr_context_info id, std::string& out)
{
    m_tables->contextParameters.IdToString(id, out);
}

void KZRStringIDMapper::KZRMaterialType_id_to_string(kzr_material_node_type id, std::string& out)
{
    m_tables->materialTypes.IdToString(static_cast<uint32_t>(id), out);
}

kzr_material_node_input KZRStringIDMapper::KZRMaterialInput_string_to_id(const std::string& name)
{
    return m_tables->materialInputs.StringToId(name);
}

kzr_context_info KZRStringIDMapper::KZRContextInput_string_to_id(const std::string& name)
{
    return m_tables->contextParameters.StringToId(name);
}

kzr_material_node_type KZRStringIDMapper::KZRMaterialType_string_to_id(const std::string& name)
{
    // "No such name" is the enumeration value with all 32 bits set; it lies
    // outside the enumerators, so it is made from its bits, not converted.
    static_assert(sizeof(kzr_material_node_type) == sizeof(uint32_t));
    return std::bit_cast<kzr_material_node_type>(m_tables->materialTypes.StringToId(name));
}
