// The memory layouts of the operation descriptor and its records, as hosts
// compiled against the public header lay them out.

#include <cstddef>

#include <Ondrel_Brannox.h>

// The offsets below count on enumerations of four bytes; a wider one would shift the fields behind
// it.
static_assert(sizeof(_qnd_op_type) == 4 && sizeof(_qnd_padding_type) == 4);
// The 88 bytes are 16 before the union plus 72 for its largest record, the transposed convolution.
// A record that outgrows 72 bytes changes the descriptor's size for every host.
static_assert(sizeof(_qnd_op_desc) == 88);
// The name is a pointer aligned to eight bytes, so four bytes of padding follow op_type. These
// numbers hold for 64-bit builds only.
static_assert(offsetof(_qnd_op_desc, op_type) == 0 && offsetof(_qnd_op_desc, name) == 8 &&
              offsetof(_qnd_op_desc, params) == 16);

static_assert(sizeof(_qnd_op_reduce_params) == 48 && offsetof(_qnd_op_reduce_params, num_axes) == 16 &&
              offsetof(_qnd_op_reduce_params, axes) == 24);
static_assert(sizeof(_qnd_op_pool_2d_params) == 64 && offsetof(_qnd_op_pool_2d_params, kernel_size) == 12 &&
              offsetof(_qnd_op_pool_2d_params, ceil_mode) == 52 &&
              offsetof(_qnd_op_pool_2d_params, count_include_pad) == 56);
static_assert(sizeof(_qnd_op_conv_2d_params) == 56 && offsetof(_qnd_op_conv_2d_params, padding_type) == 16 &&
              offsetof(_qnd_op_conv_2d_params, num_groups) == 52);
static_assert(sizeof(_qnd_op_conv_2d_transpose_params) == 72 &&
              offsetof(_qnd_op_conv_2d_transpose_params, output_shape) == 56 &&
              offsetof(_qnd_op_conv_2d_transpose_params, output_padding) == 64);
// Each pads array takes 20 bytes: 24 to 44 and 44 to 64, with no gap between them.
static_assert(sizeof(_qnd_op_pad_params) == 64 && offsetof(_qnd_op_pad_params, num_dims) == 16 &&
              offsetof(_qnd_op_pad_params, pads_begin) == 24 && offsetof(_qnd_op_pad_params, pads_end) == 44);
// The 28 bytes of tensor info are rounded up to 32 so that the data pointer is aligned; the
// pointer then ends the record at 40.
static_assert(sizeof(_qnd_op_const_params) == 40 && offsetof(_qnd_op_const_params, data) == 32);
static_assert(sizeof(_qnd_op_squeeze_params) == 40 && offsetof(_qnd_op_squeeze_params, axes) == 16);
static_assert(sizeof(_qnd_op_unsqueeze_params) == 40);
static_assert(sizeof(_qnd_op_transpose_params) == 40 && offsetof(_qnd_op_transpose_params, axes) == 16);
static_assert(sizeof(_qnd_op_gemm_params) == 40 && offsetof(_qnd_op_gemm_params, alpha) == 24 &&
              offsetof(_qnd_op_gemm_params, transpose_b) == 36);
static_assert(sizeof(_qnd_op_custom_params) == 32 && offsetof(_qnd_op_custom_params, attributes) == 24);
// From here some records have only offsets checked, so a field appended at their end would pass
// unnoticed.
static_assert(offsetof(_qnd_op_lrn_params, flag) == 24 && offsetof(_qnd_op_selu_params, gamma) == 12);
static_assert(offsetof(_qnd_op_concat_params, axis) == 16 && offsetof(_qnd_op_stack_params, axis) == 16);
static_assert(offsetof(_qnd_op_batch_norm_params, epsilon) == 40 && offsetof(_qnd_op_fill_params, layout) == 16);
static_assert(offsetof(_qnd_op_slice_params, strides) == 32);
// Fields added to a record stay inside the descriptor's union, and a
// descriptor cleared to zero reads them as the behaviour they extend.
static_assert(sizeof(_qnd_op_block_params) == 16 && offsetof(_qnd_op_block_params, mode) == 12);
static_assert(sizeof(_qnd_op_resize_2d_params) == 32 && offsetof(_qnd_op_resize_2d_params, cubic_coeff_a) == 24);
// The axis lies in the last four of the 16 bytes, behind the input pointer and the four bytes that
// follow it.
static_assert(sizeof(_qnd_op_flatten_params) == 16 && offsetof(_qnd_op_flatten_params, input) == 0 &&
              offsetof(_qnd_op_flatten_params, axis) == 12);
static_assert(sizeof(_qnd_tensor_info) == 28);
static_assert(sizeof(_qnd_custom_op_info) == 32 && offsetof(_qnd_custom_op_info, attributes) == 16);
// The callback pointer fills the last eight bytes, 32 to 40.
static_assert(sizeof(_qnd_custom_op_type_spec) == 40 && offsetof(_qnd_custom_op_type_spec, callback) == 32);
