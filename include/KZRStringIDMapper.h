#pragma once

// Names and values of three enumerations of the core interface, translated
// both ways: material-node inputs (kzr_material_node_input), context
// parameters (kzr_context_info) and material-node types
// (kzr_material_node_type). The XML material files write and read these
// names; a host may use the same tables.
//
// Names are matched without regard to case (byte by byte, as the C library's
// tolower sees them; no blanks are trimmed); a value maps back to its name
// exactly as the table spells it, capitals included. Where two names share a
// value, the value maps back to the later one. An instance owns its tables
// and never changes them after construction, so one instance may be queried
// from several threads at once.
//
// Exported from libKaltor64 beside the C interface (C++ only).

#include <memory>
#include <string>

#include "Kaltor.h"

class KZR_API KZRStringIDMapper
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
    struct Tables;
    std::unique_ptr<const Tables> m_tables;
};
