#pragma once
// Baseline sequential JPEG encoder (JFIF, 4:4:4, no restart markers) for
// 8-bit RGB or RGBA pixels. The whole encoder state lives in the call: no heap
// allocation, no global state, safe to call from several threads at once.
//
// Pixels are rows from the top, width * components bytes per row without
// padding; byte 0 of a pixel is red, 1 green, 2 blue, a fourth byte is ignored.
// Quality 3 quantises every coefficient by 1, quality 2 by a tenth of the base
// tables, quality 1 by the base tables.

#ifdef __cplusplus
extern "C" {
#endif

// Receives the encoded bytes: chunks of exactly 1023 bytes, then the rest.
typedef void tje_write_func(void* context, void* data, int size);

// Encodes through the write function. Returns 1 when the image was encoded,
// 0 when it was refused (quality not 1..3, components not 3 or 4, a side of 0
// or of 65536 and more, no pixels or no write function); a refused image
// never reaches the write function.
int tje_encode_with_func(tje_write_func* func, void* context, int quality, int width, int height,
                         int num_components, const unsigned char* src_data);

// Writes the encoded image to a file (mode "wb"). Returns 1 only when the
// encoding succeeded, every chunk was written completely and the file closed
// without error.
int tje_encode_to_file_at_quality(const char* dest_path, int quality, int width, int height,
                                  int num_components, const unsigned char* src_data);

// tje_encode_to_file_at_quality at quality 3.
int tje_encode_to_file(const char* dest_path, int width, int height, int num_components,
                       const unsigned char* src_data);

#ifdef __cplusplus
}
#endif
