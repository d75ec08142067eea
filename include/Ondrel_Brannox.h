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
