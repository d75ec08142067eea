#pragma once

// Operation-type codes and their names. The name of a built-in type is also
// the type name of its parameter record and of its operations; a registered
// custom type is named by its registration.

#include <ostream>
#include <string>
#include <unordered_map>

#include <Ondrel_Brannox.h>

// The stream printer of op types (by name) comes with the codes, so that no
// file prints a code as a bare number by accident.
#include "common/Printers.h"

namespace QND {

// The built-in names as constants, OpTypeNames::ADD == "Add", one per row of
// the public op-type table, so that records name their type from that table.
namespace OpTypeNames {
#define QND_OP_TYPE_NAME_CONSTANT(id, code, name) inline constexpr char id[] = name;
QND_OP_TYPES(QND_OP_TYPE_NAME_CONSTANT)
#undef QND_OP_TYPE_NAME_CONSTANT
} // namespace OpTypeNames

// The number of built-in operation types.
inline constexpr size_t kNumBuiltInOpTypes = 0
#define QND_OP_TYPE_COUNT(id, code, name) +1
    QND_OP_TYPES(QND_OP_TYPE_COUNT)
#undef QND_OP_TYPE_COUNT
    ;

// Every built-in code with its name, followed by every registered custom
// code with its registered name. The map lives for the rest of the process;
// it changes only when a custom type is registered, so a caller that walks
// it must not register types meanwhile.
const std::unordered_map<_qnd_op_type, std::string>& GetOpTypeToStringMap();

// The type's name; a code without one (unassigned, or custom and not
// registered) throws std::out_of_range. Safe while other threads register.
std::string APIOpTypeToString(_qnd_op_type type);

// The code of a name. Built-in names always give their built-in code; a
// custom name gives the first custom code registered under it when no
// built-in type bears it. An unknown name throws std::out_of_range. Safe
// while other threads register.
_qnd_op_type StringToAPIOpType(const std::string& name);

namespace Details {

// Writes the type's name without copying it; a code without a name throws
// std::out_of_range and writes nothing.
void WriteOpTypeName(std::ostream& stream, _qnd_op_type type);

// Enters a newly registered custom type under its name; called by the
// registry, once per code.
void AddCustomOpTypeName(_qnd_op_type type, const std::string& name);

} // namespace Details

} // namespace QND
