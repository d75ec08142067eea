/*
 * Defining what() out of line anchors each error's virtual table here; string literals keep the
 * returned texts valid.
 */
#include "PropertyErrors.h"

namespace ObrinSG {

const char* property_not_found_error::what() const noexcept { return "Property not found"; }

const char* property_type_error::what() const noexcept { return "Property type does not match"; }

const char* property_key_exists_error::what() const noexcept { return "Property key already exists"; }

} // namespace ObrinSG
