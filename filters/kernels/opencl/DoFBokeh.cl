// Depth of field, pass 3: bokeh gathered over a disc of samples scaled by
// maxCoCRadius. Background samples count where their circle of confusion
// (and the centre's) reaches them, foreground samples where their own does;
// the foreground coverage becomes the alpha of the result.
#define DOF_KERNEL_SIZE_SMALL 0
#define DOF_KERNEL_SIZE_MEDIUM 1
#define DOF_KERNEL_SIZE_LARGE 2
#define DOF_KERNEL_SIZE_VERY_LARGE 3
#ifndef DOF_KERNEL_SIZE
#define DOF_KERNEL_SIZE DOF_KERNEL_SIZE_MEDIUM
#endif

// The centre and rings i = 1 .. n of i p points at radius (i p + 1) /
// (n p + 1), starting on +x and turning toward +y.
#if DOF_KERNEL_SIZE == DOF_KERNEL_SIZE_SMALL
#define DOF_SAMPLE_COUNT 16
__constant float2 kDiscKernel[DOF_SAMPLE_COUNT] = {
    (float2)(0.00000000f, 0.00000000f),
    (float2)(0.54545455f, 0.00000000f),
    (float2)(0.16855472f, 0.51875810f),
    (float2)(-0.44128200f, 0.32061014f),
    (float2)(-0.44128200f, -0.32061014f),
    (float2)(0.16855472f, -0.51875810f),
    (float2)(1.00000000f, 0.00000000f),
    (float2)(0.80901699f, 0.58778525f),
    (float2)(0.30901699f, 0.95105652f),
    (float2)(-0.30901699f, 0.95105652f),
    (float2)(-0.80901699f, 0.58778525f),
    (float2)(-1.00000000f, 0.00000000f),
    (float2)(-0.80901699f, -0.58778525f),
    (float2)(-0.30901699f, -0.95105652f),
    (float2)(0.30901699f, -0.95105652f),
    (float2)(0.80901699f, -0.58778525f),
};
#elif DOF_KERNEL_SIZE == DOF_KERNEL_SIZE_MEDIUM
#define DOF_SAMPLE_COUNT 22
__constant float2 kDiscKernel[DOF_SAMPLE_COUNT] = {
    (float2)(0.00000000f, 0.00000000f),
    (float2)(0.53333333f, 0.00000000f),
    (float2)(0.33252789f, 0.41697679f),
    (float2)(-0.11867783f, 0.51996155f),
    (float2)(-0.48051673f, 0.23140466f),
    (float2)(-0.48051673f, -0.23140466f),
    (float2)(-0.11867783f, -0.51996155f),
    (float2)(0.33252789f, -0.41697679f),
    (float2)(1.00000000f, 0.00000000f),
    (float2)(0.90096887f, 0.43388374f),
    (float2)(0.62348980f, 0.78183148f),
    (float2)(0.22252093f, 0.97492791f),
    (float2)(-0.22252093f, 0.97492791f),
    (float2)(-0.62348980f, 0.78183148f),
    (float2)(-0.90096887f, 0.43388374f),
    (float2)(-1.00000000f, 0.00000000f),
    (float2)(-0.90096887f, -0.43388374f),
    (float2)(-0.62348980f, -0.78183148f),
    (float2)(-0.22252093f, -0.97492791f),
    (float2)(0.22252093f, -0.97492791f),
    (float2)(0.62348980f, -0.78183148f),
    (float2)(0.90096887f, -0.43388374f),
};
#elif DOF_KERNEL_SIZE == DOF_KERNEL_SIZE_LARGE
#define DOF_SAMPLE_COUNT 43
__constant float2 kDiscKernel[DOF_SAMPLE_COUNT] = {
    (float2)(0.00000000f, 0.00000000f),
    (float2)(0.36363636f, 0.00000000f),
    (float2)(0.22672356f, 0.28430236f),
    (float2)(-0.08091670f, 0.35451924f),
    (float2)(-0.32762504f, 0.15777591f),
    (float2)(-0.32762504f, -0.15777591f),
    (float2)(-0.08091670f, -0.35451924f),
    (float2)(0.22672356f, -0.28430236f),
    (float2)(0.68181818f, 0.00000000f),
    (float2)(0.61429696f, 0.29582982f),
    (float2)(0.42510668f, 0.53306692f),
    (float2)(0.15171882f, 0.66472358f),
    (float2)(-0.15171882f, 0.66472358f),
    (float2)(-0.42510668f, 0.53306692f),
    (float2)(-0.61429696f, 0.29582982f),
    (float2)(-0.68181818f, 0.00000000f),
    (float2)(-0.61429696f, -0.29582982f),
    (float2)(-0.42510668f, -0.53306692f),
    (float2)(-0.15171882f, -0.66472358f),
    (float2)(0.15171882f, -0.66472358f),
    (float2)(0.42510668f, -0.53306692f),
    (float2)(0.61429696f, -0.29582982f),
    (float2)(1.00000000f, 0.00000000f),
    (float2)(0.95557281f, 0.29475517f),
    (float2)(0.82623877f, 0.56332006f),
    (float2)(0.62348980f, 0.78183148f),
    (float2)(0.36534102f, 0.93087375f),
    (float2)(0.07473009f, 0.99720380f),
    (float2)(-0.22252093f, 0.97492791f),
    (float2)(-0.50000000f, 0.86602540f),
    (float2)(-0.73305187f, 0.68017274f),
    (float2)(-0.90096887f, 0.43388374f),
    (float2)(-0.98883083f, 0.14904227f),
    (float2)(-0.98883083f, -0.14904227f),
    (float2)(-0.90096887f, -0.43388374f),
    (float2)(-0.73305187f, -0.68017274f),
    (float2)(-0.50000000f, -0.86602540f),
    (float2)(-0.22252093f, -0.97492791f),
    (float2)(0.07473009f, -0.99720380f),
    (float2)(0.36534102f, -0.93087375f),
    (float2)(0.62348980f, -0.78183148f),
    (float2)(0.82623877f, -0.56332006f),
    (float2)(0.95557281f, -0.29475517f),
};
#elif DOF_KERNEL_SIZE == DOF_KERNEL_SIZE_VERY_LARGE
#define DOF_SAMPLE_COUNT 71
__constant float2 kDiscKernel[DOF_SAMPLE_COUNT] = {
    (float2)(0.00000000f, 0.00000000f),
    (float2)(0.27586207f, 0.00000000f),
    (float2)(0.17199719f, 0.21567765f),
    (float2)(-0.06138509f, 0.26894563f),
    (float2)(-0.24854314f, 0.11969207f),
    (float2)(-0.24854314f, -0.11969207f),
    (float2)(-0.06138509f, -0.26894563f),
    (float2)(0.17199719f, -0.21567765f),
    (float2)(0.51724138f, 0.00000000f),
    (float2)(0.46601838f, 0.22442262f),
    (float2)(0.32249473f, 0.40439559f),
    (float2)(0.11509703f, 0.50427306f),
    (float2)(-0.11509703f, 0.50427306f),
    (float2)(-0.32249473f, 0.40439559f),
    (float2)(-0.46601838f, 0.22442262f),
    (float2)(-0.51724138f, 0.00000000f),
    (float2)(-0.46601838f, -0.22442262f),
    (float2)(-0.32249473f, -0.40439559f),
    (float2)(-0.11509703f, -0.50427306f),
    (float2)(0.11509703f, -0.50427306f),
    (float2)(0.32249473f, -0.40439559f),
    (float2)(0.46601838f, -0.22442262f),
    (float2)(0.75862069f, 0.00000000f),
    (float2)(0.72491730f, 0.22360737f),
    (float2)(0.62680183f, 0.42734625f),
    (float2)(0.47299226f, 0.59311354f),
    (float2)(0.27715526f, 0.70618009f),
    (float2)(0.05669180f, 0.75649943f),
    (float2)(-0.16880898f, 0.73960049f),
    (float2)(-0.37931034f, 0.65698479f),
    (float2)(-0.55610832f, 0.51599311f),
    (float2)(-0.68349362f, 0.32915318f),
    (float2)(-0.75014752f, 0.11306655f),
    (float2)(-0.75014752f, -0.11306655f),
    (float2)(-0.68349362f, -0.32915318f),
    (float2)(-0.55610832f, -0.51599311f),
    (float2)(-0.37931034f, -0.65698479f),
    (float2)(-0.16880898f, -0.73960049f),
    (float2)(0.05669180f, -0.75649943f),
    (float2)(0.27715526f, -0.70618009f),
    (float2)(0.47299226f, -0.59311354f),
    (float2)(0.62680183f, -0.42734625f),
    (float2)(0.72491730f, -0.22360737f),
    (float2)(1.00000000f, 0.00000000f),
    (float2)(0.97492791f, 0.22252093f),
    (float2)(0.90096887f, 0.43388374f),
    (float2)(0.78183148f, 0.62348980f),
    (float2)(0.62348980f, 0.78183148f),
    (float2)(0.43388374f, 0.90096887f),
    (float2)(0.22252093f, 0.97492791f),
    (float2)(0.00000000f, 1.00000000f),
    (float2)(-0.22252093f, 0.97492791f),
    (float2)(-0.43388374f, 0.90096887f),
    (float2)(-0.62348980f, 0.78183148f),
    (float2)(-0.78183148f, 0.62348980f),
    (float2)(-0.90096887f, 0.43388374f),
    (float2)(-0.97492791f, 0.22252093f),
    (float2)(-1.00000000f, 0.00000000f),
    (float2)(-0.97492791f, -0.22252093f),
    (float2)(-0.90096887f, -0.43388374f),
    (float2)(-0.78183148f, -0.62348980f),
    (float2)(-0.62348980f, -0.78183148f),
    (float2)(-0.43388374f, -0.90096887f),
    (float2)(-0.22252093f, -0.97492791f),
    (float2)(0.00000000f, -1.00000000f),
    (float2)(0.22252093f, -0.97492791f),
    (float2)(0.43388374f, -0.90096887f),
    (float2)(0.62348980f, -0.78183148f),
    (float2)(0.78183148f, -0.62348980f),
    (float2)(0.90096887f, -0.43388374f),
    (float2)(0.97492791f, -0.22252093f),
};
#else
#define DOF_SAMPLE_COUNT 1
__constant float2 kDiscKernel[DOF_SAMPLE_COUNT] = {
    (float2)(0.0f, 0.0f),
};
#endif

__kernel void Bokeh(srcBufferType(srcBuffer), dstBufferType(dstBuffer), float maxCoCRadius, float aspectRCP)
{
    int2 coord;
    GET_COORD_OR_RETURN(coord, GET_BUFFER_SIZE(srcBuffer));
    const float2 size = convert_float2(GET_BUFFER_SIZE(srcBuffer));
    const float2 uv = (convert_float2(coord) + 0.5f) / size;
    const float4 s0 = convert_float4(ReadPixel(srcBuffer, coord.x, coord.y));
    float4 background = (float4)(0.0f), foreground = (float4)(0.0f);
    for (int k = 0; k < DOF_SAMPLE_COUNT; ++k) {
        const float2 d = kDiscKernel[k] * maxCoCRadius;
        const float dist = length(d);
        const float4 s = convert_float4(BilinearSample(srcBuffer, uv + (float2)(d.x * aspectRCP, d.y)));
        const float bgw = clamp(((max(min(s0.w, s.w), 0.0f) - dist) * size.y + 2.0f) * 0.5f, 0.0f, 1.0f);
        float fgw = clamp(((-s.w - dist) * size.y + 2.0f) * 0.5f, 0.0f, 1.0f);
        if (!(-s.w >= 1.0f / size.y))
            fgw = 0.0f;
        background += (float4)(s.xyz, 1.0f) * bgw;
        foreground += (float4)(s.xyz, 1.0f) * fgw;
    }
    const float3 bg = background.xyz / (background.w == 0.0f ? 1.0f : background.w);
    const float3 fg = foreground.xyz / (foreground.w == 0.0f ? 1.0f : foreground.w);
    const float alpha = clamp(foreground.w * M_PI_F / (float)DOF_SAMPLE_COUNT, 0.0f, 1.0f);
    WritePixel(dstBuffer, coord.x, coord.y, (float4)(mix(bg, fg, alpha), alpha));
}
