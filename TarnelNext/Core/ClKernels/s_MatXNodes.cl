#line 2 "s_MatXNodes.cl"
// s_MatXNodes: the MaterialX math nodes run as custom textures. Each function
// is written once here: the host compiles this text as the static members of
// MaterialXSupportImpl (inside the kernel library's host build), and each
// definition is cut out of the embedded text as the device source of its
// custom texture. Every function takes the node's six inputs (x, y, z, w)
// and its result, which arrives as 0; it writes components 0 to 2 (only
// _matx_convert writes all four). An unconnected input arrives as
// (1, 1, 1, 1); the few functions with a MaterialX default test for it.
// Definitions begin with "static void _matx_" at the start of a line and
// end with a closing brace at the start of a line.

static void _matx_add(float* a, float* b, float* c, float* d, float* e, float* f, float* valueOut)
{
    for (int i = 0; i < 3; i++) valueOut[i] = a[i] + b[i];
}

static void _matx_sub(float* a, float* b, float* c, float* d, float* e, float* f, float* valueOut)
{
    for (int i = 0; i < 3; i++) valueOut[i] = a[i] - b[i];
}

static void _matx_mul(float* a, float* b, float* c, float* d, float* e, float* f, float* valueOut)
{
    for (int i = 0; i < 3; i++) valueOut[i] = a[i] * b[i];
}

static void _matx_div(float* a, float* b, float* c, float* d, float* e, float* f, float* valueOut)
{
    for (int i = 0; i < 3; i++) valueOut[i] = a[i] / b[i];
}

static void _matx_mod(float* a, float* b, float* c, float* d, float* e, float* f, float* valueOut)
{
    for (int i = 0; i < 3; i++) valueOut[i] = fmod(a[i], b[i]);
}

static void _matx_inv(float* a, float* b, float* c, float* d, float* e, float* f, float* valueOut)
{
    for (int i = 0; i < 3; i++) valueOut[i] = b[i] - a[i];
}

static void _matx_abs(float* a, float* b, float* c, float* d, float* e, float* f, float* valueOut)
{
    for (int i = 0; i < 3; i++) valueOut[i] = fabs(a[i]);
}

static void _matx_sign(float* a, float* b, float* c, float* d, float* e, float* f, float* valueOut)
{
    for (int i = 0; i < 3; i++) valueOut[i] = a[i] == 0.f ? 0.f : (float)copysign(1.f, a[i]);
}

static void _matx_floor(float* a, float* b, float* c, float* d, float* e, float* f, float* valueOut)
{
    for (int i = 0; i < 3; i++) valueOut[i] = floor(a[i]);
}

static void _matx_ceil(float* a, float* b, float* c, float* d, float* e, float* f, float* valueOut)
{
    for (int i = 0; i < 3; i++) valueOut[i] = ceil(a[i]);
}

static void _matx_pow(float* a, float* b, float* c, float* d, float* e, float* f, float* valueOut)
{
    for (int i = 0; i < 3; i++) valueOut[i] = pow(a[i], b[i]);
}

static void _matx_sin(float* a, float* b, float* c, float* d, float* e, float* f, float* valueOut)
{
    for (int i = 0; i < 3; i++) valueOut[i] = sin(a[i]);
}

static void _matx_cos(float* a, float* b, float* c, float* d, float* e, float* f, float* valueOut)
{
    for (int i = 0; i < 3; i++) valueOut[i] = cos(a[i]);
}

static void _matx_tan(float* a, float* b, float* c, float* d, float* e, float* f, float* valueOut)
{
    for (int i = 0; i < 3; i++) valueOut[i] = tan(a[i]);
}

static void _matx_asin(float* a, float* b, float* c, float* d, float* e, float* f, float* valueOut)
{
    for (int i = 0; i < 3; i++) valueOut[i] = asin(a[i]);
}

static void _matx_acos(float* a, float* b, float* c, float* d, float* e, float* f, float* valueOut)
{
    for (int i = 0; i < 3; i++) valueOut[i] = acos(a[i]);
}

static void _matx_atan2(float* a, float* b, float* c, float* d, float* e, float* f, float* valueOut)
{
    for (int i = 0; i < 3; i++) valueOut[i] = atan2(b[i], a[i]);
}

static void _matx_sqrt(float* a, float* b, float* c, float* d, float* e, float* f, float* valueOut)
{
    for (int i = 0; i < 3; i++) valueOut[i] = sqrt(a[i]);
}

static void _matx_exp(float* a, float* b, float* c, float* d, float* e, float* f, float* valueOut)
{
    for (int i = 0; i < 3; i++) valueOut[i] = exp(a[i]);
}

static void _matx_ln(float* a, float* b, float* c, float* d, float* e, float* f, float* valueOut)
{
    for (int i = 0; i < 3; i++) valueOut[i] = log(a[i]);
}

// max(low, min(high, x)): a low above high wins.
static void _matx_clamp(float* a, float* b, float* c, float* d, float* e, float* f, float* valueOut)
{
    for (int i = 0; i < 3; i++)
    {
        const float hi = c[i] < a[i] ? c[i] : a[i];
        valueOut[i] = b[i] > hi ? b[i] : hi;
    }
}

static void _matx_min(float* a, float* b, float* c, float* d, float* e, float* f, float* valueOut)
{
    for (int i = 0; i < 3; i++) valueOut[i] = a[i] < b[i] ? a[i] : b[i];
}

static void _matx_max(float* a, float* b, float* c, float* d, float* e, float* f, float* valueOut)
{
    for (int i = 0; i < 3; i++) valueOut[i] = a[i] > b[i] ? a[i] : b[i];
}

static void _matx_normalize(float* a, float* b, float* c, float* d, float* e, float* f, float* valueOut)
{
    const float len = sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    for (int i = 0; i < 3; i++) valueOut[i] = len == 0.f ? a[i] : a[i] / len;
}

static void _matx_magnitude(float* a, float* b, float* c, float* d, float* e, float* f, float* valueOut)
{
    const float len = sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    for (int i = 0; i < 3; i++) valueOut[i] = len;
}

static void _matx_dot(float* a, float* b, float* c, float* d, float* e, float* f, float* valueOut)
{
    const float r = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    for (int i = 0; i < 3; i++) valueOut[i] = r;
}

static void _matx_cross(float* a, float* b, float* c, float* d, float* e, float* f, float* valueOut)
{
    valueOut[0] = a[1] * b[2] - a[2] * b[1];
    valueOut[1] = a[2] * b[0] - a[0] * b[2];
    valueOut[2] = a[0] * b[1] - a[1] * b[0];
}

// a rotated by b.x degrees about c (unit quaternion q, q * a * conj(q)); an
// axis of (1, 1, 1) is unconnected and means the y axis; a zero axis stays.
static void _matx_rot3d(float* a, float* b, float* c, float* d, float* e, float* f, float* valueOut)
{
    const float angle = b[0] / 180.f * 3.1415927f;
    float ax = c[0], ay = c[1], az = c[2];
    if (ax == 1.f && ay == 1.f && az == 1.f)
    {
        ax = 0.f;
        az = 0.f;
    }
    else
    {
        const float len = sqrt(ax * ax + ay * ay + az * az);
        if (len != 0.f)
        {
            ax /= len;
            ay /= len;
            az /= len;
        }
    }
    const float s = sin(angle * 0.5f), w = cos(angle * 0.5f);
    const float qx = ax * s, qy = ay * s, qz = az * s;
    // t = q * (v, 0)
    const float tx = w * a[0] + qy * a[2] - qz * a[1];
    const float ty = w * a[1] + qz * a[0] - qx * a[2];
    const float tz = w * a[2] + qx * a[1] - qy * a[0];
    const float tw = -(qx * a[0] + qy * a[1] + qz * a[2]);
    // t * conj(q)
    valueOut[0] = tw * -qx + tx * w + ty * -qz - tz * -qy;
    valueOut[1] = tw * -qy + ty * w + tz * -qx - tx * -qz;
    valueOut[2] = tw * -qz + tz * w + tx * -qy - ty * -qx;
}

static void _matx_remap(float* a, float* b, float* c, float* d, float* e, float* f, float* valueOut)
{
    for (int i = 0; i < 3; i++)
    {
        const float t = (a[i] - b[i]) / (c[i] - b[i]);
        valueOut[i] = t * e[i] + (1.f - t) * d[i];
    }
}

static void _matx_smoothstep(float* a, float* b, float* c, float* d, float* e, float* f, float* valueOut)
{
    for (int i = 0; i < 3; i++)
    {
        const float t = (a[i] - b[i]) / (c[i] - b[i]);
        valueOut[i] = t > 1.f ? 1.f : (t > 0.f ? t * t * (3.f - 2.f * t) : 0.f);
    }
}

static void _matx_luminance(float* a, float* b, float* c, float* d, float* e, float* f, float* valueOut)
{
    const float4 l = rgb2luminance(make_float4(a[0], a[1], a[2], a[3]), make_float4(b[0], b[1], b[2], b[3]));
    valueOut[0] = l.x;
    valueOut[1] = l.y;
    valueOut[2] = l.z;
}

static void _matx_rgb2hsv(float* a, float* b, float* c, float* d, float* e, float* f, float* valueOut)
{
    const float4 r = rgb2hsv(make_float4(a[0], a[1], a[2], 0.f));
    valueOut[0] = r.x;
    valueOut[1] = r.y;
    valueOut[2] = r.z;
}

static void _matx_hsv2rgb(float* a, float* b, float* c, float* d, float* e, float* f, float* valueOut)
{
    const float4 r = hsv2rgb(make_float4(a[0], a[1], a[2], 0.f));
    valueOut[0] = r.x;
    valueOut[1] = r.y;
    valueOut[2] = r.z;
}

static void _matx_plus(float* a, float* b, float* c, float* d, float* e, float* f, float* valueOut)
{
    for (int i = 0; i < 3; i++) valueOut[i] = (a[i] + b[i]) * c[i] + b[i] * (1.f - c[i]);
}

static void _matx_minus(float* a, float* b, float* c, float* d, float* e, float* f, float* valueOut)
{
    for (int i = 0; i < 3; i++) valueOut[i] = (b[i] - a[i]) * c[i] + b[i] * (1.f - c[i]);
}

static void _matx_diff(float* a, float* b, float* c, float* d, float* e, float* f, float* valueOut)
{
    for (int i = 0; i < 3; i++) valueOut[i] = fabs(b[i] - a[i]) * c[i] + b[i] * (1.f - c[i]);
}

static void _matx_burn(float* a, float* b, float* c, float* d, float* e, float* f, float* valueOut)
{
    for (int i = 0; i < 3; i++) valueOut[i] = (1.f - (1.f - b[i]) / a[i]) * c[i] + b[i] * (1.f - c[i]);
}

static void _matx_dodge(float* a, float* b, float* c, float* d, float* e, float* f, float* valueOut)
{
    for (int i = 0; i < 3; i++) valueOut[i] = (b[i] / (1.f - a[i])) * c[i] + b[i] * (1.f - c[i]);
}

static void _matx_screen(float* a, float* b, float* c, float* d, float* e, float* f, float* valueOut)
{
    for (int i = 0; i < 3; i++)
        valueOut[i] = (1.f - (1.f - a[i]) * (1.f - b[i])) * c[i] + b[i] * (1.f - c[i]);
}

static void _matx_overlay(float* a, float* b, float* c, float* d, float* e, float* f, float* valueOut)
{
    for (int i = 0; i < 3; i++)
        valueOut[i] = a[i] < 0.5f ? 2.f * a[i] * b[i] * c[i] + b[i] * (1.f - c[i])
                                  : (1.f - (1.f - a[i]) * (1.f - b[i])) * c[i] + b[i] * (1.f - c[i]);
}

static void _matx_inside(float* a, float* b, float* c, float* d, float* e, float* f, float* valueOut)
{
    for (int i = 0; i < 3; i++) valueOut[i] = a[i] * b[i];
}

static void _matx_outside(float* a, float* b, float* c, float* d, float* e, float* f, float* valueOut)
{
    for (int i = 0; i < 3; i++) valueOut[i] = a[i] * (1.f - b[i]);
}

static void _matx_mix(float* a, float* b, float* c, float* d, float* e, float* f, float* valueOut)
{
    for (int i = 0; i < 3; i++) valueOut[i] = a[i] * c[i] + b[i] * (1.f - c[i]);
}

static void _matx_ifgreater(float* a, float* b, float* c, float* d, float* e, float* f, float* valueOut)
{
    const bool pick = c[0] > d[0];
    for (int i = 0; i < 3; i++) valueOut[i] = pick ? a[i] : b[i];
}

static void _matx_ifgreatereq(float* a, float* b, float* c, float* d, float* e, float* f, float* valueOut)
{
    const bool pick = c[0] >= d[0];
    for (int i = 0; i < 3; i++) valueOut[i] = pick ? a[i] : b[i];
}

static void _matx_ifequal(float* a, float* b, float* c, float* d, float* e, float* f, float* valueOut)
{
    const bool pick = c[0] == d[0];
    for (int i = 0; i < 3; i++) valueOut[i] = pick ? a[i] : b[i];
}

static void _matx_convert(float* a, float* b, float* c, float* d, float* e, float* f, float* valueOut)
{
    for (int i = 0; i < 4; i++) valueOut[i] = a[i];
}

static void _matx_noise2d(float* a, float* b, float* c, float* d, float* e, float* f, float* valueOut)
{
    const float n = sgnoise2d(make_float2(a[0], a[1]));
    for (int i = 0; i < 3; i++) valueOut[i] = b[i] * n + c[i];
}

static void _matx_noise3d(float* a, float* b, float* c, float* d, float* e, float* f, float* valueOut)
{
    const float n = sgnoise3d(make_float4(a[0], a[1], a[2], 0.f));
    for (int i = 0; i < 3; i++) valueOut[i] = b[i] * n + c[i];
}

static void _matx_fractal3d(float* a, float* b, float* c, float* d, float* e, float* f, float* valueOut)
{
    const float4 p = make_float4(a[0], a[1], a[2], 0.f);
    for (int i = 0; i < 3; i++) valueOut[i] = PerlinFractalFBM3d(p, b[i], c[i], d[i], e[i]);
}

static void _matx_roughness_aniso(float* a, float* b, float* c, float* d, float* e, float* f, float* valueOut)
{
    const float4 r = roughnessAnisotropy(a[0], b[0]);
    valueOut[0] = r.x;
    valueOut[1] = r.y;
    valueOut[2] = r.z;
}
