#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "MaterialFileTypes.h"

// Translates between the text names and the values of three enumerations of
// the core interface: material-node inputs, context parameters and
// material-node types. Names are matched without regard to case; values map
// back to the name exactly as the table spells it. Every instance owns its
// own tables and never changes them after construction, so one instance may
// be queried from several threads at once.
class KZR_MATERIAL_FILES_EXPORT KZRStringIDMapper
{
public:
    KZRStringIDMapper();
    ~KZRStringIDMapper();

    KZRStringIDMapper(const KZRStringIDMapper&) = delete;
    KZRStringIDMapper& operator=(const KZRStringIDMapper&) = delete;

    // Value to name: `out` becomes the name, or empty when the value has none.
    void KZRMaterialInput_id_to_string(kzr_material_node_input id, std::string& out);
    void KZRContextInput_id_to_string(kzr_context_info id, std::string& out);
    void KZRMaterialType_id_to_string(kzr_material_node_type id, std::string& out);

    // Name to value: the value, or all 32 bits set when no row has the name.
    kzr_material_node_input KZRMaterialInput_string_to_id(const std::string& name);
    kzr_context_info KZRContextInput_string_to_id(const std::string& name);
    kzr_material_node_type KZRMaterialType_string_to_id(const std::string& name);

private:
    // Both directions of one enumeration. Names are stored lower-cased.
    struct Table
    {
        std::unordered_map<std::string, uint32_t> nameToId;
        std::unordered_map<uint32_t, std::string> idToName;

        void Add(const char* name, uint32_t id);
        void IdToString(uint32_t id, std::string& out) const;
        uint32_t StringToId(const std::string& name) const;
    };

    Table m_materialInputs;
    Table m_contextParameters;
    Table m_materialTypes;
};
