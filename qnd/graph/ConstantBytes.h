#pragma once

// The byte count of constant data the importers hand to the graph builder:
// the item size of the data type times every size the layout counts, which
// is what the builder copies. Data of another length is refused before the
// builder reads it.

#include <cstdint>
#include <string>
#include <vector>

#include <Ondrel_Brannox.h>

namespace QND {

// The bytes a constant of this description holds, or 0 when one of the
// sizes the layout counts is unspecified (0; the graph builder names it).
// A count that does not fit 64 bits throws, internal error.
uint64_t ConstantByteCount(const std::string& name, _qnd_dtype dtype, _qnd_data_layout layout,
                           const std::vector<unsigned int>& dims);

// Refuses (internal error) data of another byte count than the above; a
// description with an unspecified size is left to the graph builder.
void CheckConstantBytes(const std::string& name, _qnd_dtype dtype, _qnd_data_layout layout,
                        const std::vector<unsigned int>& dims, uint64_t actual);

} // namespace QND
