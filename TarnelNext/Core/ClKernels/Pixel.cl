#line 2 "Pixel.cl"
// Pixel: Atomic accumulation into float and half frame buffers.
