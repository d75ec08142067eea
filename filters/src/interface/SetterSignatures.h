#pragma once

// The parameter lists of the numeric setters by element count (the rows of
// NumericSetters.inc): the filter, the name, then the values by value or an
// array; and the same names as an argument list and as the values alone.
#define FWX_SETTER_PARAMETERS_1(E) (fwx_image_filter filter, const fwx_char* name, E x)
#define FWX_SETTER_PARAMETERS_2(E) (fwx_image_filter filter, const fwx_char* name, E x, E y)
#define FWX_SETTER_PARAMETERS_3(E) (fwx_image_filter filter, const fwx_char* name, E x, E y, E z)
#define FWX_SETTER_PARAMETERS_4(E) (fwx_image_filter filter, const fwx_char* name, E x, E y, E z, E w)
#define FWX_SETTER_PARAMETERS_8(E) (fwx_image_filter filter, const fwx_char* name, const E* array)
#define FWX_SETTER_PARAMETERS_16(E) (fwx_image_filter filter, const fwx_char* name, const E* array)
#define FWX_SETTER_VALUES_1 x
#define FWX_SETTER_VALUES_2 x, y
#define FWX_SETTER_VALUES_3 x, y, z
#define FWX_SETTER_VALUES_4 x, y, z, w
#define FWX_SETTER_VALUES_8 array
#define FWX_SETTER_VALUES_16 array
#define FWX_SETTER_ARGUMENTS_1 (filter, name, FWX_SETTER_VALUES_1)
#define FWX_SETTER_ARGUMENTS_2 (filter, name, FWX_SETTER_VALUES_2)
#define FWX_SETTER_ARGUMENTS_3 (filter, name, FWX_SETTER_VALUES_3)
#define FWX_SETTER_ARGUMENTS_4 (filter, name, FWX_SETTER_VALUES_4)
#define FWX_SETTER_ARGUMENTS_8 (filter, name, FWX_SETTER_VALUES_8)
#define FWX_SETTER_ARGUMENTS_16 (filter, name, FWX_SETTER_VALUES_16)
