#include "KZRStringIDMapper.h"

#include <bit>
#include <cctype>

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

} // namespace

void KZRStringIDMapper::Table::Add(const char* name, uint32_t id)
{
    // A later row replaces an earlier one under the same key, in both directions.
    nameToId.insert_or_assign(LowerCase(name), id);
    idToName.insert_or_assign(id, std::string(name));
}

void KZRStringIDMapper::Table::IdToString(uint32_t id, std::string& out) const
{
    const auto it = idToName.find(id);
    if (it != idToName.end())
        out = it->second;
    else
        out.clear();
}

uint32_t KZRStringIDMapper::Table::StringToId(const std::string& name) const
{
    const auto it = nameToId.find(LowerCase(name));
    return it != nameToId.end() ? it->second : kNoId;
}

KZRStringIDMapper::KZRStringIDMapper()
{
#define KZR_MATERIAL_INPUT_NAME_ROW(name, id) m_materialInputs.Add(name, id);
#include "MaterialInputNameRows.inc"
#undef KZR_MATERIAL_INPUT_NAME_ROW
#define KZR_CONTEXT_PARAMETER_NAME_ROW(name, id) m_contextParameters.Add(name, id);
#include "ContextParameterNameRows.inc"
#undef KZR_CONTEXT_PARAMETER_NAME_ROW
#define KZR_MATERIAL_NODE_TYPE_NAME_ROW(name, id) m_materialTypes.Add(name, id);
#include "MaterialNodeTypeNameRows.inc"
#undef KZR_MATERIAL_NODE_TYPE_NAME_ROW
}

KZRStringIDMapper::~KZRStringIDMapper() = default;

void KZRStringIDMapper::KZRMaterialInput_id_to_string(kzr_material_node_input id, std::string& out)
{
    m_materialInputs.IdToString(id, out);
}

void KZRStringIDMapper::KZRContextInput_id_to_string(kzr_context_info id, std::string& out)
{
    m_contextParameters.IdToString(id, out);
}

void KZRStringIDMapper::KZRMaterialType_id_to_string(kzr_material_node_type id, std::string& out)
{
    m_materialTypes.IdToString(static_cast<uint32_t>(id), out);
}

kzr_material_node_input KZRStringIDMapper::KZRMaterialInput_string_to_id(const std::string& name)
{
    return m_materialInputs.StringToId(name);
}

kzr_context_info KZRStringIDMapper::KZRContextInput_string_to_id(const std::string& name)
{
    return m_contextParameters.StringToId(name);
}

kzr_material_node_type KZRStringIDMapper::KZRMaterialType_string_to_id(const std::string& name)
{
    // "No such name" is the enumeration value with all 32 bits set; it lies
    // outside the enumerators, so it is made from its bits, not converted.
    static_assert(sizeof(kzr_material_node_type) == sizeof(uint32_t));
    return std::bit_cast<kzr_material_node_type>(m_materialTypes.StringToId(name));
}
