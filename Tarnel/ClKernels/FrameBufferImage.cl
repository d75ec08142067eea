// Kernels of image-backed frame buffers: the image is copied to or from a
// linear float4 buffer of width * height pixels, or cleared.

__constant sampler_t kFrameBufferSampler = CLK_NORMALIZED_COORDS_FALSE | CLK_ADDRESS_CLAMP | CLK_FILTER_NEAREST;

__kernel void readImg(__read_only image2d_t image, __global float4* pixels, uint width, uint height)
{
    const uint x = get_global_id(0);
    const uint y = get_global_id(1);
    if (x >= width || y >= height) return;
    pixels[x + y * width] = read_imagef(image, kFrameBufferSampler, (int2)(x, y));
}

__kernel void writeImg(__global const float4* pixels, __write_only image2d_t image, uint width, uint height)
{
    const uint x = get_global_id(0);
    const uint y = get_global_id(1);
    if (x >= width || y >= height) return;
    write_imagef(image, (int2)(x, y), pixels[x + y * width]);
}

__kernel void memclearImg(__write_only image2d_t image, uint width, uint height)
{
    const uint x = get_global_id(0);
    const uint y = get_global_id(1);
    if (x >= width || y >= height) return;
    write_imagef(image, (int2)(x, y), (float4)(0.f, 0.f, 0.f, 0.f));
}
