/*
 * Ondrel_Brannox.h - public C interface of the inference library
 * libOndrel_Brannox.
 *
 * Plain C (C99) and C++ compatible. Every function returns a _qnd_status
 * unless it names another result; a failure leaves its message as the
 * calling thread's last-error text (qndGetLastError).
 *
 * Enumerations
 * ------------
 * Every enumeration is 32 bits wide. Compiled as C++ they carry a fixed
 * underlying type, so that any 32-bit value a caller passes (an unknown data
 * type or layout, say) is a valid value of the type and is reported as
 * unknown rather than being undefined behaviour.
 */
#ifndef ONDREL_BRANNOX_H
#define ONDREL_BRANNOX_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define QND_API __attribute__((visibility("default")))
#else
#define QND_API
#endif

#ifdef __cplusplus
#define QND_ENUM(name) enum name : int
extern "C" {
#else
#define QND_ENUM(name) enum name
#endif

/* ------------------------------------------------------------------------ */
/* Status codes                                                              */
/* ------------------------------------------------------------------------ */

typedef QND_ENUM(_qnd_status){
    QND_OK = 0,
    QND_ERROR_DTYPE_MISMATCH = -100,
    QND_ERROR_BAD_LAYOUT = -110,
    QND_ERROR_PARSE = -120,
    QND_ERROR_BAD_PARAMETER = -140,
    QND_ERROR_BAD_SHAPE = -150,
    QND_ERROR_FILE = -160,
    QND_ERROR_INTERNAL = -170,
    QND_ERROR_BAD_STATE = -180,
    QND_ERROR_UNSUPPORTED = -190,
    QND_ERROR_OUT_OF_MEMORY = -200,
} _qnd_status;

/* Any non-zero value is taken as true. */
typedef QND_ENUM(_qnd_bool){
    QND_FALSE = 0,
    QND_TRUE = 1,
} _qnd_bool;

/* ------------------------------------------------------------------------ */
/* Tensor descriptions                                                       */
/* ------------------------------------------------------------------------ */

/* Item types: float16 and float32 items take 2 and 4 bytes, int32 items 4. */
typedef QND_ENUM(_qnd_dtype){
    QND_DTYPE_FLOAT16 = 130,
    QND_DTYPE_FLOAT32 = 135,
    QND_DTYPE_INT32 = 145,
} _qnd_dtype;

/* Data layouts, named by their axes from the outermost (slowest varying) to
 * the innermost: N batch, C channels, D depth, H height, W width, O and I
 * output and input channels of convolution weights. */
typedef QND_ENUM(_qnd_data_layout){
    QND_LAYOUT_UNDEFINED = 0,
    QND_LAYOUT_SCALAR = 200,
    QND_LAYOUT_C = 210,
    QND_LAYOUT_HW = 220,
    QND_LAYOUT_NC = 221,
    QND_LAYOUT_CHW = 230,
    QND_LAYOUT_HWC = 231,
    QND_LAYOUT_NCHW = 240,
    QND_LAYOUT_NHWC = 241,
    QND_LAYOUT_OIHW = 242,
    QND_LAYOUT_HWIO = 243,
    QND_LAYOUT_NCDHW = 250,
    QND_LAYOUT_NDHWC = 251,
} _qnd_data_layout;

typedef _qnd_data_layout qnd_layout;

/* A tensor: its item type, its layout and its sizes in the order of the
 * layout's letters. Only the first n sizes count, n being the number of
 * axes of the layout (0 for Undefined and Scalar, 5 for a value outside the
 * list); a size of 0 is not yet specified. */
typedef struct _qnd_tensor_info {
    _qnd_dtype dtype;
    _qnd_data_layout layout;
    uint32_t shape[5];
} _qnd_tensor_info;

/* ------------------------------------------------------------------------ */
/* Contexts                                                                  */
/* ------------------------------------------------------------------------ */

/* The OpenCL objects a host shares with the library, declared as OpenCL
 * declares them so that cl_command_queue and cl_mem values pass unchanged
 * whether or not the host includes the OpenCL headers. */
struct _cl_command_queue;
struct _cl_mem;

/* Handle of a context: the root object that binds the library to one OpenCL
 * command queue and makes the tensors and models that run on it. */
typedef struct _qnd_context _qnd_context;

/* Which OpenCL GPU device a default context uses: 0 and 1 the first, n the
 * n-th, counting the GPU devices of every platform in platform order. */
typedef struct _qnd_context_params {
    uint32_t device_idx;
} _qnd_context_params;

/* How the host will map a tensor's data: for reading, for writing, any
 * other value for both. */
typedef QND_ENUM(_qnd_access_mode){
    QND_ACCESS_READ = 300,
    QND_ACCESS_WRITE = 320
} _qnd_access_mode;

/* ------------------------------------------------------------------------ */
/* Graphs and operations                                                     */
/* ------------------------------------------------------------------------ */

/* Handle of a tensor a host creates, maps and binds to a model. */
typedef struct _qnd_tensor _qnd_tensor;

/* Handle of a loaded network. */
typedef struct _qnd_model _qnd_model;

/* The device memory of a prepared model, in bytes. */
typedef struct _qnd_memory_info {
    uint64_t device_memory_size;
} _qnd_memory_info;

/* Model formats of a buffer handed to the loader: TensorFlow graphs and
 * ONNX models, each as binary protobuf or protobuf text. */
typedef QND_ENUM(_qnd_graph_format){
    QND_GRAPH_FORMAT_TF_BINARY = 400,
    QND_GRAPH_FORMAT_TF_TEXT = 410,
    QND_GRAPH_FORMAT_ONNX_BINARY = 420,
    QND_GRAPH_FORMAT_ONNX_TEXT = 430
} _qnd_graph_format;

/* Handles: the addresses of a graph and of one of its operations. An
 * operation belongs to its graph and lives as long as the graph holds it. */
typedef struct _qnd_graph _qnd_graph;
typedef struct _qnd_op _qnd_op;

/* The built-in operation types, one row each: X(identifier, code, name).
 * The enumerator is QND_OP_ + identifier; the name is the type's name in
 * messages. Relu6 (1790) has a name only: no descriptor builds it. Codes of
 * types a host registers (qndRegisterGraphOpType) start at 9001. */
#define QND_OP_TYPES(X) \
    X(ABS, 1010, "AbsParams") \
    X(ACOS, 1020, "Acos") \
    X(ADD, 1030, "Add") \
    X(AND, 1040, "And") \
    X(ASIN, 1050, "Asin") \
    X(ASSIGN, 1060, "Assign") \
    X(ATAN, 1070, "Atan") \
    X(AVG, 1080, "Avg") \
    X(BATCH_NORM, 1090, "BatchNorm") \
    X(BIAS_ADD, 1100, "BiasAdd") \
    X(CAST, 1110, "Cast") \
    X(CEIL, 1120, "Ceil") \
    X(CLIP, 1140, "Clip") \
    X(CONCAT, 1150, "Concat") \
    X(CONST, 1160, "Const") \
    X(CONV, 1190, "Conv") \
    X(CONV_2D_DEPTHWISE, 1200, "Conv2dDepthwise") \
    X(CONV_2D_TRANSPOSE, 1210, "Conv2dTranspose") \
    X(COS, 1240, "Cos") \
    X(DEPTH_TO_SPACE, 1250, "DepthToSpace") \
    X(DIV, 1270, "Div") \
    X(EQUALS, 1290, "Equals") \
    X(ELU, 1300, "Elu") \
    X(EXP, 1310, "Exp") \
    X(FILL, 1320, "Fill") \
    X(FLATTEN, 1330, "Flatten") \
    X(FLOOR, 1340, "Floor") \
    X(GEMM, 1360, "Gemm") \
    X(GREATER, 1370, "Greater") \
    X(IDENTITY, 1380, "Identity") \
    X(LEAKY_RELU, 1390, "LeakyRelu") \
    X(LESS, 1400, "Less") \
    X(LRN, 1410, "LRN") \
    X(LOG_SOFTMAX, 1420, "LogSoftmax") \
    X(LOG, 1430, "Log") \
    X(MAX, 1440, "Max") \
    X(MIN, 1450, "Min") \
    X(MUL, 1460, "Mul") \
    X(NEG, 1470, "Neg") \
    X(NOT, 1480, "Not") \
    X(PAD, 1490, "Pad") \
    X(OR, 1500, "Or") \
    X(PRELU, 1510, "ParametrizedRelu") \
    X(PLACEHOLDER, 1520, "Placeholder") \
    X(AVG_POOL, 1560, "AvgPool") \
    X(GLOBAL_AVG_POOL, 1570, "GlobalAvgPool") \
    X(MAX_POOL, 1580, "MaxPool") \
    X(POW, 1630, "Pow") \
    X(RECIP, 1650, "Recip") \
    X(REDUCE_ADD, 1660, "ReduceAdd") \
    X(REDUCE_ADD_SQUARE, 1670, "ReduceAddSquare") \
    X(REDUCE_ARGMAX, 1680, "ReduceArgmax") \
    X(REDUCE_ARGMIN, 1690, "ReduceArgmin") \
    X(REDUCE_AVG, 1700, "ReduceAvg") \
    X(REDUCE_L1, 1710, "ReduceL1") \
    X(REDUCE_L2, 1720, "ReduceL2") \
    X(REDUCE_LOGN_ADD, 1730, "ReduceLognAdd") \
    X(REDUCE_LOGN_ADD_EXP, 1740, "ReduceLognAddExp") \
    X(REDUCE_MAX, 1750, "ReduceMax") \
    X(REDUCE_MIN, 1760, "ReduceMin") \
    X(REDUCE_MUL, 1770, "ReduceMul") \
    X(RELU, 1780, "Relu") \
    X(RELU6, 1790, "Relu6") \
    X(RESHAPE, 1800, "Reshape") \
    X(RESIZE_NEAREST, 1810, "ResizeNearest") \
    X(RESIZE_BICUBIC, 1820, "ResizeBicubic") \
    X(RSQRT, 1870, "Rsqrt") \
    X(SELU, 1880, "Selu") \
    X(SHAPE, 1890, "Shape") \
    X(SIGMOID, 1900, "Sigmoid") \
    X(SIN, 1910, "Sin") \
    X(SLICE, 1920, "Slice") \
    X(SOFTMAX, 1930, "Softmax") \
    X(SOFTPLUS, 1950, "Softplus") \
    X(SOFTSIGN, 1960, "Softsign") \
    X(SPACE_TO_DEPTH, 1970, "SpaceToDepth") \
    X(SQRT, 1990, "Sqrt") \
    X(SQUEEZE, 2000, "Squeeze") \
    X(STACK, 2010, "Stack") \
    X(SUB, 2020, "Sub") \
    X(TAN, 2030, "Tan") \
    X(TANH, 2040, "Tanh") \
    X(THRESHOLDED_RELU, 2050, "ThresholdedRelu") \
    X(TRANSPOSE, 2070, "Transpose") \
    X(UNSQUEEZE, 2080, "Unsqueeze") \
    X(VARIABLE, 2090, "Variable") \
    X(XOR, 2100, "Xor")

#define QND_OP_TYPE_ENUMERATOR(id, code, name) QND_OP_##id = code,
typedef QND_ENUM(_qnd_op_type){
    QND_OP_TYPES(QND_OP_TYPE_ENUMERATOR)
} _qnd_op_type;
#undef QND_OP_TYPE_ENUMERATOR

/* How convolutions and poolings choose their pads. */
typedef QND_ENUM(_qnd_padding_type){
    QND_PADDING_EXPLICIT = 605,   /* pads_begin and pads_end as given */
    QND_PADDING_SAME_LOWER = 610, /* same size, extra pad at the beginning */
    QND_PADDING_SAME_UPPER = 615, /* same size, extra pad at the end */
    QND_PADDING_VALID = 620,      /* no padding */
} _qnd_padding_type;

/* The `mode` values of Pad. */
typedef QND_ENUM(_qnd_pad_mode){
    QND_PAD_CONSTANT = 1, /* fill with `value` */
    QND_PAD_EDGE = 2,
    QND_PAD_REFLECT = 3,
} _qnd_pad_mode;

/* Per-type records of an operation descriptor. Inputs are handles of
 * operations already in the same graph; pairs of sizes hold (height, width);
 * axes arrays hold at most five signed entries, negative ones counting from
 * the end; a flag is set when non-zero. */

/* The attribute-free one-input types, Flatten, GlobalAvgPool and Shape. */
typedef struct _qnd_op_unary_params {
    _qnd_op* input;
} _qnd_op_unary_params;

/* Flatten: the input as (product of the sizes before `axis`, product of
 * the rest); `axis` counts from the end when negative and is read only
 * when `has_axis` is set (else 1). */
typedef struct _qnd_op_flatten_params {
    _qnd_op* input;
    uint32_t has_axis;
    int32_t axis;
} _qnd_op_flatten_params;

/* The element-wise two-input types. */
typedef struct _qnd_op_binary_params {
    _qnd_op* input1;
    _qnd_op* input2;
} _qnd_op_binary_params;

/* Elu, LeakyRelu, ThresholdedRelu (alpha is the threshold). */
typedef struct _qnd_op_alpha_params {
    _qnd_op* input;
    float alpha;
} _qnd_op_alpha_params;

typedef struct _qnd_op_selu_params {
    _qnd_op* input;
    float alpha;
    float gamma;
} _qnd_op_selu_params;

/* DepthToSpace, SpaceToDepth. `mode` orders DepthToSpace's channels: 0
 * depth-column-row (DCR), 1 column-row-depth (CRD). */
typedef struct _qnd_op_block_params {
    _qnd_op* input;
    uint32_t block_size;
    uint32_t mode;
} _qnd_op_block_params;

typedef struct _qnd_op_lrn_params {
    _qnd_op* input;
    uint32_t size;
    float alpha;
    float beta;
    float bias;
    int32_t flag;
} _qnd_op_lrn_params;

/* The twelve Reduce types; no axes reduce every axis. */
typedef struct _qnd_op_reduce_params {
    _qnd_op* input;
    int32_t keep_dims;
    uint64_t num_axes;
    int32_t axes[5];
} _qnd_op_reduce_params;

/* How a resize maps an output position x to the input, for scale s =
 * output size / input size. 0 keeps the type's own mapping: ResizeNearest
 * takes the input cell under the output cell's centre, as half-pixel with
 * ties rounded up; ResizeBicubic maps asymmetrically. */
typedef QND_ENUM(_qnd_resize_coordinates){
    QND_RESIZE_COORDINATES_DEFAULT = 0,
    QND_RESIZE_HALF_PIXEL = 1,         /* (x + 0.5) / s - 0.5 */
    QND_RESIZE_ASYMMETRIC = 2,         /* x / s */
    QND_RESIZE_ALIGN_CORNERS = 3,      /* x (in - 1) / (out - 1), 0 for one output */
    QND_RESIZE_PYTORCH_HALF_PIXEL = 4, /* as half-pixel, 0 for one output */
} _qnd_resize_coordinates;

/* How ResizeNearest rounds the mapped position to an input cell. */
typedef QND_ENUM(_qnd_resize_rounding){
    QND_RESIZE_ROUNDING_DEFAULT = 0, /* the type's own (see above) */
    QND_RESIZE_ROUND_PREFER_FLOOR = 1,
    QND_RESIZE_ROUND_PREFER_CEIL = 2,
    QND_RESIZE_FLOOR = 3,
    QND_RESIZE_CEIL = 4,
} _qnd_resize_rounding;

/* ResizeNearest, ResizeBicubic; `size` gives the output size. The bicubic
 * kernel's coefficient `cubic_coeff_a` is -0.75 when 0. */
typedef struct _qnd_op_resize_2d_params {
    _qnd_op* input;
    _qnd_op* size;
    _qnd_resize_coordinates coordinates;
    _qnd_resize_rounding rounding;
    float cubic_coeff_a;
} _qnd_op_resize_2d_params;

/* AvgPool, MaxPool. */
typedef struct _qnd_op_pool_2d_params {
    _qnd_op* input;
    _qnd_padding_type padding_type;
    uint32_t kernel_size[2];
    uint32_t strides[2];
    uint32_t dilations[2];
    uint32_t pads_begin[2];
    uint32_t pads_end[2];
    int32_t ceil_mode;
    /* AvgPool: a flag, the pads' cells count in the mean. */
    int32_t count_include_pad;
} _qnd_op_pool_2d_params;

/* Conv, Conv2dDepthwise. */
typedef struct _qnd_op_conv_2d_params {
    _qnd_op* input;
    _qnd_op* weights;
    _qnd_padding_type padding_type;
    uint32_t strides[2];
    uint32_t dilations[2];
    uint32_t pads_begin[2];
    uint32_t pads_end[2];
    uint32_t num_groups;
} _qnd_op_conv_2d_params;

/* Conv2dTranspose: the convolution's fields, then the output's size and
 * padding ((0, 0) when not given). */
typedef struct _qnd_op_conv_2d_transpose_params {
    _qnd_op* input;
    _qnd_op* weights;
    _qnd_padding_type padding_type;
    uint32_t strides[2];
    uint32_t dilations[2];
    uint32_t pads_begin[2];
    uint32_t pads_end[2];
    uint32_t num_groups;
    uint32_t output_shape[2];
    uint32_t output_padding[2];
} _qnd_op_conv_2d_transpose_params;

typedef struct _qnd_op_reshape_params {
    _qnd_op* input;
    _qnd_op* shape;
} _qnd_op_reshape_params;

typedef struct _qnd_op_bias_add_params {
    _qnd_op* input;
    _qnd_op* bias;
} _qnd_op_bias_add_params;

typedef struct _qnd_op_placeholder_params {
    _qnd_tensor_info tensor_info;
} _qnd_op_placeholder_params;

/* `data`: the constant's bytes, owned by the caller and copied; may be null. */
typedef struct _qnd_op_const_params {
    _qnd_tensor_info tensor_info;
    const void* data;
} _qnd_op_const_params;

/* Variable; `input` gives the initial value. */
typedef struct _qnd_op_var_params {
    _qnd_op* input;
} _qnd_op_var_params;

typedef struct _qnd_op_assign_params {
    _qnd_op* variable;
    _qnd_op* value;
} _qnd_op_assign_params;

/* Concat; `axis` is the operation that gives the axis. */
typedef struct _qnd_op_concat_params {
    uint64_t num_inputs;
    _qnd_op** inputs;
    _qnd_op* axis;
} _qnd_op_concat_params;

typedef struct _qnd_op_stack_params {
    uint64_t num_inputs;
    _qnd_op** inputs;
    int32_t axis;
} _qnd_op_stack_params;

/* Slice; `axes` may be null. */
typedef struct _qnd_op_slice_params {
    _qnd_op* input;
    _qnd_op* axes;
    _qnd_op* begin;
    _qnd_op* end;
    _qnd_op* strides;
} _qnd_op_slice_params;

typedef struct _qnd_op_batch_norm_params {
    _qnd_op* input;
    _qnd_op* mean;
    _qnd_op* variance;
    _qnd_op* scale;
    _qnd_op* offset;
    float epsilon;
} _qnd_op_batch_norm_params;

/* Fill; `layout` is the output's layout. */
typedef struct _qnd_op_fill_params {
    _qnd_op* shape;
    _qnd_op* value;
    _qnd_data_layout layout;
} _qnd_op_fill_params;

/* Squeeze, Unsqueeze. */
typedef struct _qnd_op_squeeze_params {
    _qnd_op* input;
    uint64_t num_axes;
    int32_t axes[5];
} _qnd_op_squeeze_params;

typedef _qnd_op_squeeze_params _qnd_op_unsqueeze_params;

/* Transpose: output axis i takes the input axis axes[i]. */
typedef struct _qnd_op_transpose_params {
    _qnd_op* input;
    uint64_t num_axes;
    int32_t axes[5];
} _qnd_op_transpose_params;

/* Gemm; `input_c` may be null. */
typedef struct _qnd_op_gemm_params {
    _qnd_op* input_a;
    _qnd_op* input_b;
    _qnd_op* input_c;
    float alpha;
    float beta;
    uint32_t transpose_a;
    uint32_t transpose_b;
} _qnd_op_gemm_params;

typedef struct _qnd_op_cast_params {
    _qnd_op* input;
    _qnd_dtype dtype;
} _qnd_op_cast_params;

typedef struct _qnd_op_clip_params {
    _qnd_op* input;
    float min;
    float max;
} _qnd_op_clip_params;

/* Pad: one entry per axis of the input's layout, in its order. `mode` is a
 * _qnd_pad_mode, `value` the fill value of constant mode. */
typedef struct _qnd_op_pad_params {
    _qnd_op* input;
    uint32_t mode;
    float value;
    uint64_t num_dims;
    uint32_t pads_begin[5];
    uint32_t pads_end[5];
} _qnd_op_pad_params;

/* An operation of a registered type: its inputs and opaque attribute bytes
 * (may be null), copied. */
typedef struct _qnd_op_custom_params {
    uint64_t num_inputs;
    _qnd_op** inputs;
    uint64_t attributes_size;
    const void* attributes;
} _qnd_op_custom_params;

/* One operation to add to a graph. Clear the whole descriptor to zero before
 * filling it: a field that is not filled then reads as zero or null. */
typedef struct _qnd_op_desc {
    _qnd_op_type op_type;
    const char* name; /* copied */
    union {
        _qnd_op_unary_params unary;
        _qnd_op_flatten_params flatten;
        _qnd_op_binary_params binary;
        _qnd_op_alpha_params alpha;
        _qnd_op_selu_params selu;
        _qnd_op_block_params block;
        _qnd_op_lrn_params lrn;
        _qnd_op_reduce_params reduce;
        _qnd_op_resize_2d_params resize_2d;
        _qnd_op_pool_2d_params pool_2d;
        _qnd_op_conv_2d_params conv_2d;
        _qnd_op_conv_2d_transpose_params conv_2d_transpose;
        _qnd_op_reshape_params reshape;
        _qnd_op_bias_add_params bias_add;
        _qnd_op_placeholder_params placeholder;
        _qnd_op_const_params constant;
        _qnd_op_var_params variable;
        _qnd_op_assign_params assign;
        _qnd_op_concat_params concat;
        _qnd_op_stack_params stack;
        _qnd_op_slice_params slice;
        _qnd_op_batch_norm_params batch_norm;
        _qnd_op_fill_params fill;
        _qnd_op_squeeze_params squeeze;
        _qnd_op_unsqueeze_params unsqueeze;
        _qnd_op_transpose_params transpose;
        _qnd_op_gemm_params gemm;
        _qnd_op_cast_params cast;
        _qnd_op_clip_params clip;
        _qnd_op_pad_params pad;
        _qnd_op_custom_params custom;
    } params; /* the record of `op_type` */
} _qnd_op_desc;

/* What a registered type's callback receives each time an operation of the
 * type is built; the pointers are valid during the call only. */
typedef struct _qnd_custom_op_info {
    uint64_t num_inputs;
    const _qnd_tensor_info* input_infos; /* data type and layout per input */
    const void* attributes;              /* the operation's copy; may be null */
    uint64_t reserved;                   /* 0 */
} _qnd_custom_op_info;

typedef _qnd_status (*qnd_custom_op_callback)(const _qnd_custom_op_info* info);

/* A custom operation type: its name (at most 31 characters and a zero byte;
 * empty asks for "Custom_" and the new code) and its callback. */
typedef struct _qnd_custom_op_type_spec {
    char name[32];
    qnd_custom_op_callback callback;
} _qnd_custom_op_type_spec;

/* ------------------------------------------------------------------------ */
/* Contexts, models and tensors                                              */
/* ------------------------------------------------------------------------ */

/* A context on the OpenCL GPU device `params->device_idx` (the first when
 * `params` is null), with a command queue of its own. */
QND_API _qnd_status qndCreateDefaultContext(const _qnd_context_params* params, _qnd_context** context);

/* A context on the caller's command queue, which it retains: the caller may
 * release its own reference at any time. */
QND_API _qnd_status qndCreateContextFromClQueue(struct _cl_command_queue* queue, _qnd_context** context);

/* Destroys the context. Tensors and models it made stay valid. A null handle
 * records "Bad context handle" as the last-error text. */
QND_API void qndReleaseContext(_qnd_context* context);

/* Switches the exhaustive search for the fastest convolution algorithm on
 * or off (off when the context is made) for models the context creates
 * afterwards. */
QND_API _qnd_status qndSetBrannoxAutoTuningOn(_qnd_context* context, _qnd_bool enabled);

/* A model from a file (".pb", ".pbtxt", ".onnx", ".onnxtxt"), from `size`
 * bytes of model data, or from a graph that stays the caller's. */
QND_API _qnd_status qndLoadModel(_qnd_context* context, const char* path, _qnd_model** model);
QND_API _qnd_status qndLoadModelFromBuffer(_qnd_context* context, const void* buffer, size_t size,
                                           _qnd_graph_format format, _qnd_model** model);
QND_API _qnd_status qndCreateModelFromGraph(_qnd_context* context, _qnd_graph* graph, _qnd_model** model);

/* Describing inputs, choosing outputs, preparing, binding tensors and
 * inferring. Setting input infos or output names unprepares the model. */
QND_API _qnd_status qndGetModelNumInputs(_qnd_model* model, size_t* num_inputs);
QND_API _qnd_status qndGetModelNumOutputs(_qnd_model* model, size_t* num_outputs);
QND_API _qnd_status qndGetModelInputNames(_qnd_model* model, size_t num_inputs, const char** names);
QND_API _qnd_status qndGetModelOutputNames(_qnd_model* model, size_t num_outputs, const char** names);
QND_API _qnd_status qndGetModelInputInfo(_qnd_model* model, const char* name, _qnd_tensor_info* info);
QND_API _qnd_status qndSetModelInputInfo(_qnd_model* model, const char* name, const _qnd_tensor_info* info);
QND_API _qnd_status qndSetModelOutputNames(_qnd_model* model, size_t num_outputs, const char* const* names);
QND_API _qnd_status qndPrepareModel(_qnd_model* model);
QND_API _qnd_status qndGetModelOutputInfo(_qnd_model* model, const char* name, _qnd_tensor_info* info);
QND_API _qnd_status qndGetModelMemoryInfo(_qnd_model* model, _qnd_memory_info* info);
QND_API _qnd_status qndSetModelInput(_qnd_model* model, const char* name, _qnd_tensor* tensor);
QND_API _qnd_status qndSetModelOutput(_qnd_model* model, const char* name, _qnd_tensor* tensor);
QND_API _qnd_status qndInfer(_qnd_model* model);
QND_API _qnd_status qndResetModelStates(_qnd_model* model);
/* A null handle records "Bad model parameter" as the last-error text. */
QND_API void qndReleaseModel(_qnd_model* model);

/* A tensor with a device buffer of its own. */
QND_API _qnd_status qndCreateTensor(_qnd_context* context, const _qnd_tensor_info* info, _qnd_access_mode mode,
                                    _qnd_tensor** tensor);
/* A tensor over the caller's buffer, which it retains; the buffer must hold
 * at least the tensor's bytes. */
QND_API _qnd_status qndCreateTensorFromClBuffer(_qnd_context* context, struct _cl_mem* buffer,
                                                const _qnd_tensor_info* info, _qnd_access_mode mode,
                                                _qnd_tensor** tensor);
/* The buffer that holds the tensor's data, not retained for the caller. */
QND_API _qnd_status qndGetClBufferFromTensor(_qnd_tensor* tensor, struct _cl_mem** buffer);
QND_API _qnd_status qndGetTensorInfo(_qnd_tensor* tensor, _qnd_tensor_info* info);
/* Maps the tensor's data to the host; `size`, when not null, receives its
 * byte size. */
QND_API _qnd_status qndMapTensor(_qnd_tensor* tensor, void** data, size_t* size);
QND_API _qnd_status qndUnmapTensor(_qnd_tensor* tensor, void* data);
/* A null handle records "Bad tensor handle" as the last-error text. */
QND_API void qndReleaseTensor(_qnd_tensor* tensor);

/* ------------------------------------------------------------------------ */
/* Building and reading graphs                                               */
/* ------------------------------------------------------------------------ */

/* A new empty graph, released with qndReleaseGraph. */
QND_API _qnd_status qndCreateGraph(_qnd_graph** graph);

/* A graph read from a model file (format by extension) or from `size` bytes
 * of model data in the given format. */
QND_API _qnd_status qndLoadGraph(const char* path, _qnd_graph** graph);
QND_API _qnd_status qndLoadGraphFromBuffer(const void* buffer, size_t size, _qnd_graph_format format,
                                           _qnd_graph** graph);

/* A new graph: the head graph's operations, then the tail graph's, the
 * tail's input `tail_input` replaced by the head's last operation. Both
 * graphs stay unchanged and the caller's. */
QND_API _qnd_status qndConnectGraphs(_qnd_graph* head_graph, _qnd_graph* tail_graph, const char* tail_input,
                                     _qnd_graph** connected_graph);

/* Destroys the graph with all its operations. A null handle records
 * "Bad graph handle" as the last-error text. */
QND_API void qndReleaseGraph(_qnd_graph* graph);

/* The graph's inputs are its Placeholder operations, its outputs the
 * operations that no other operation takes, both in the order of addition.
 * The name arrays need room for exactly the count; the names belong to the
 * graph. */
QND_API _qnd_status qndGetGraphNumInputs(_qnd_graph* graph, size_t* num_inputs);
QND_API _qnd_status qndGetGraphNumOutputs(_qnd_graph* graph, size_t* num_outputs);
QND_API _qnd_status qndGetGraphInputNames(_qnd_graph* graph, size_t num_inputs, const char** names);
QND_API _qnd_status qndGetGraphOutputNames(_qnd_graph* graph, size_t num_outputs, const char** names);

/* Builds the described operation and adds it to the graph, which owns it;
 * `op` receives its handle. Its inputs must be operations of this graph. A
 * failure leaves the graph unchanged. */
QND_API _qnd_status qndCreateOperation(_qnd_graph* graph, const _qnd_op_desc* op_desc, _qnd_op** op);

/* The graph's operations in the order of addition; `num_ops` must be their
 * number (`ops` may be null when it is 0). */
QND_API _qnd_status qndGetNumGraphOperations(_qnd_graph* graph, size_t* num_ops);
QND_API _qnd_status qndGetGraphOperations(_qnd_graph* graph, size_t num_ops, _qnd_op** ops);

/* Reads an operation back into a descriptor that points into the graph (its
 * name, a constant's data, its input handles). Add, Assign, Const, Div,
 * Placeholder and Variable can be read; any other type returns
 * QND_ERROR_UNSUPPORTED with only the type and name filled in. */
QND_API _qnd_status qndGetOperationDesc(_qnd_op* op, _qnd_op_desc* op_desc);

/* Registers a custom operation type for the whole process; `op_type`
 * receives its code. An empty name is replaced in `spec` too. */
QND_API _qnd_status qndRegisterGraphOpType(_qnd_custom_op_type_spec* spec, _qnd_op_type* op_type);

/* ------------------------------------------------------------------------ */
/* Errors and logging                                                        */
/* ------------------------------------------------------------------------ */

/* The calling thread's last-error text: the message of the most recent
 * failure on this thread, empty when there was none. A successful call does
 * not clear it. When `size` is not null it receives the text's length in
 * bytes (without the terminating zero). The text stays valid until the next
 * failure on this thread or the thread's end. */
QND_API const char* qndGetLastError(size_t* size);

/* Switches the library's log lines on standard error on (non-zero, the
 * default) or off for the whole process. Failures are recorded as
 * last-error texts either way. */
QND_API void qndSetLoggingEnabled(_qnd_bool enabled);

#ifdef __cplusplus
}
#endif

#undef QND_ENUM

#endif /* ONDREL_BRANNOX_H */
