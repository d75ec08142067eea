#include "engine/Math.h"

#include <kvn/Checksum.h>

namespace Math
{
void InvertMatrix3x3(float (&result)[9], float (&m)[9])
{
    const float det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[3] * (m[1] * m[8] - m[2] * m[7]) +
                      m[6] * (m[1] * m[5] - m[2] * m[4]);
    const float k = 1.0f / det;
    result[0] = (m[4] * m[8] - m[5] * m[7]) * k;
    result[1] = -(m[1] * m[8] - m[7] * m[2]) * k;
    result[2] = (m[1] * m[5] - m[2] * m[4]) * k;
    result[3] = -(m[3] * m[8] - m[6] * m[5]) * k;
    result[4] = (m[0] * m[8] - m[6] * m[2]) * k;
    result[5] = -(m[0] * m[5] - m[2] * m[3]) * k;
    result[6] = (m[3] * m[7] - m[6] * m[4]) * k;
    result[7] = -(m[0] * m[7] - m[1] * m[6]) * k;
    result[8] = (m[0] * m[4] - m[1] * m[3]) * k;
}

float Vec3dotProd(float* a, float* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void Vec3MatMult(float* result, float* v, float (&m)[9])
{
    for (int r = 0; r < 3; ++r)
        result[r] = m[3 * r] * v[0] + m[3 * r + 1] * v[1] + m[3 * r + 2] * v[2];
}

void Vec3Mult(float* result, float* a, float* b)
{
    for (int i = 0; i < 3; ++i)
        result[i] = a[i] * b[i];
}

uint32_t JenkisOneAtTimeHash(const char* data, size_t length)
{
    // The kernel cache's hash, started from 1 and always finished.
    kvn::OneAtATimeHash hash(1);
    if (data && length > 0)
        hash.add(data, length);
    return kvn::OneAtATimeHash::finalMix(hash.state());
}
} // namespace Math
