// The three errors of property sets. They carry no data and return fixed
// texts; the core library maps them to status codes.
#pragma once

#include "ObrinSGExport.h"

#include <exception>

namespace ObrinSG {

// Read or write of a key the set does not hold.
class OBRINSG_API property_not_found_error : public std::exception {
public:
    const char* what() const noexcept override;
};

// Write of a value whose type differs from the stored one, on a property
// that is not replaceable (and, for reads, a value read as another type).
class OBRINSG_API property_type_error : public std::exception {
public:
    const char* what() const noexcept override;
};

// Add of a key the set already holds.
class OBRINSG_API property_key_exists_error : public std::exception {
public:
    const char* what() const noexcept override;
};

} // namespace ObrinSG
