// Local weighted regression of colour over nine features (image position,
// depth, normal, transition colour), run tile by tile. The first pass
// builds a per-pixel feature transform (Jacobi SVD of the local feature
// covariance) into the scratch record of its work-item, 82 floats: the 9 x 9
// transform, row-major, and its rank. The second pass fits the colour with
// an automatically chosen bandwidth.
#ifndef HALF_WINDOW
#define HALF_WINDOW 5
#endif
#ifndef TILES_NUM
#define TILES_NUM 4
#endif
#define LWR_SIDE (BLOCK_SIZE + 2 * HALF_WINDOW)
#define LWR_RECORD 82
#define LWR_FEATURES 9
#define LWR_MAX_BASIS (2 * LWR_FEATURES + 1)

static inline float Average3(float4 v) { return (v.x + v.y + v.z) * (1.0f / 3.0f); }

// Loads depth, normal and transition of the group's window, scaled by invS.
#define LWR_LOAD_WINDOW(px0, py0, size, invS)                                                     \
    __local float wDepth[LWR_SIDE * LWR_SIDE];                                                    \
    __local float4 wNormal[LWR_SIDE * LWR_SIDE];                                                  \
    __local float4 wTrans[LWR_SIDE * LWR_SIDE];                                                   \
    {                                                                                             \
        const int lid = (int)(get_local_id(1) * get_local_size(0) + get_local_id(0));             \
        const int step = (int)(get_local_size(0) * get_local_size(1));                            \
        for (int i = lid; i < LWR_SIDE * LWR_SIDE; i += step) {                                   \
            const int sx = clamp((px0) + i % LWR_SIDE, 0, (size).x - 1);                          \
            const int sy = clamp((py0) + i / LWR_SIDE, 0, (size).y - 1);                          \
            wDepth[i] = convert_float4(ReadPixel(depthImg, sx, sy)).y * (invS);                   \
            wNormal[i] = convert_float4(ReadPixel(normalsImg, sx, sy)) * (invS);                  \
            wTrans[i] = convert_float4(ReadPixel(transImg, sx, sy)) * (invS);                     \
        }                                                                                         \
        barrier(CLK_LOCAL_MEM_FENCE);                                                             \
    }

#define LWR_AT(px, py) (((py) - wy0) * LWR_SIDE + ((px) - wx0))

// The pixel and window of the work-item; every work-item takes part in the
// window load.
#define LWR_SETUP                                                                                  \
    const int2 size = GET_BUFFER_SIZE(dstBuffer);                                                  \
    const int gx = (int)get_global_size(0), gy = (int)get_global_size(1);                          \
    const int px = (int)tileX * gx + (int)get_global_id(0);                                        \
    const int py = (int)tileY * gy + (int)get_global_id(1);                                        \
    const float S = (float)samples;                                                                \
    const float invS = 1.0f / S;                                                                   \
    const float invSv = 1.0f / (S - 1.0f);                                                         \
    const int h = HALF_WINDOW;                                                                     \
    const int wx0 = (int)tileX * gx + (int)get_group_id(0) * BLOCK_SIZE - h;                       \
    const int wy0 = (int)tileY * gy + (int)get_group_id(1) * BLOCK_SIZE - h;                       \
    LWR_LOAD_WINDOW(wx0, wy0, size, invS)                                                          \
    const bool inside = px < size.x && py < size.y;                                                \
    const int qx0 = max(px - h, 0), qx1 = min(px + h, size.x - 1);                                 \
    const int qy0 = max(py - h, 0), qy1 = min(py + h, size.y - 1);                                 \
    __global float* record = scratch + ((size_t)get_global_id(1) * gx + get_global_id(0)) * LWR_RECORD

__kernel void LWRDenoiserFirstPass(srcBufferType(srcBuffer), srcBufferType(vColorImg), srcBufferType(transImg),
                                   srcBufferType(vTransImg), srcBufferType(normalsImg), srcBufferType(vNormalsImg),
                                   srcBufferType(depthImg), srcBufferType(vDepthImg), uint samples, float bandwidth,
                                   dstBufferType(dstBuffer), uint tileX, uint tileY, __global float* scratch)
{
    LWR_SETUP;
    if (!inside)
        return;
    float meanD = 0.0f;
    float3 meanN = (float3)(0.0f), meanT = (float3)(0.0f);
    float count = 0.0f;
    for (int qy = qy0; qy <= qy1; ++qy)
        for (int qx = qx0; qx <= qx1; ++qx) {
            const int i = LWR_AT(qx, qy);
            meanD += wDepth[i];
            meanN += wNormal[i].xyz;
            meanT += wTrans[i].xyz;
            count += 1.0f;
        }
    meanD /= count;
    meanN /= count;
    meanT /= count;
    float maxD = 0.0f, maxN = 0.0f, maxT = 0.0f;
    for (int qy = qy0; qy <= qy1; ++qy)
        for (int qx = qx0; qx <= qx1; ++qx) {
            const int i = LWR_AT(qx, qy);
            const float3 dn = wNormal[i].xyz - meanN, dt = wTrans[i].xyz - meanT;
            maxD = max(maxD, fabs(wDepth[i] - meanD));
            maxN = max(maxN, dot(dn, dn));
            maxT = max(maxT, dot(dt, dt));
        }
    const float nD = 1.0f / max(maxD, 0.01f);
    const float nN = 1.0f / max(sqrt(maxN), 0.01f);
    const float nT = 1.0f / max(sqrt(maxT), 0.01f);

    float M[LWR_FEATURES][LWR_FEATURES];
    for (int r = 0; r < LWR_FEATURES; ++r)
        for (int c = 0; c < LWR_FEATURES; ++c)
            M[r][c] = 0.0f;
    float noise = 0.0f;
    for (int qy = qy0; qy <= qy1; ++qy)
        for (int qx = qx0; qx <= qx1; ++qx) {
            const int i = LWR_AT(qx, qy);
            const float3 dn = (wNormal[i].xyz - meanN) * nN, dt = (wTrans[i].xyz - meanT) * nT;
            const float delta[LWR_FEATURES] = {(float)(qx - px) / h, (float)(qy - py) / h, (wDepth[i] - meanD) * nD,
                                               dn.x, dn.y, dn.z, dt.x, dt.y, dt.z};
            for (int r = 0; r < LWR_FEATURES; ++r)
                for (int c = 0; c < LWR_FEATURES; ++c)
                    M[r][c] += delta[r] * delta[c];
            const float4 vd = convert_float4(ReadPixel(vDepthImg, qx, qy));
            const float4 vn = convert_float4(ReadPixel(vNormalsImg, qx, qy));
            const float4 vt = convert_float4(ReadPixel(vTransImg, qx, qy));
            noise += nD * nD * clamp(vd.y * invSv, 0.0f, 1.0f) * invS +
                     3.0f * nN * nN * Average3(clamp(vn * invSv, 0.0f, 1.0f)) * invS +
                     3.0f * nT * nT * Average3(clamp(vt * invSv, 0.0f, 1.0f)) * invS;
        }

    // One-sided Jacobi rotations of column pairs.
    float V[LWR_FEATURES][LWR_FEATURES];
    for (int r = 0; r < LWR_FEATURES; ++r)
        for (int c = 0; c < LWR_FEATURES; ++c)
            V[r][c] = r == c ? 1.0f : 0.0f;
    float S2[LWR_FEATURES];
    for (int c = 0; c < LWR_FEATURES; ++c) {
        S2[c] = 0.0f;
        for (int r = 0; r < LWR_FEATURES; ++r)
            S2[c] += M[r][c] * M[r][c];
    }
    const float eps = 1e-7f, e2 = 10.0f * LWR_FEATURES * eps * eps, tol = 0.1f * eps;
    int rho = LWR_FEATURES;
    bool rotated = true;
    for (int sweep = 0; sweep < 7 && rotated; ++sweep) {
        rotated = false;
        for (int j = 0; j < rho - 1; ++j)
            for (int k = j + 1; k < rho; ++k) {
                float p = 0.0f, q = 0.0f, r = 0.0f;
                for (int i = 0; i < LWR_FEATURES; ++i) {
                    p += M[i][j] * M[i][k];
                    q += M[i][j] * M[i][j];
                    r += M[i][k] * M[i][k];
                }
                S2[j] = q;
                S2[k] = r;
                float c, s;
                if (q >= r) {
                    if (q <= e2 * S2[0] || fabs(p) <= tol * q)
                        continue;
                    const float pp = p / q, rr = 1.0f - r / q;
                    const float v = sqrt(4.0f * pp * pp + rr * rr);
                    c = sqrt(0.5f * (1.0f + rr / v));
                    s = pp / (v * c);
                } else {
                    const float pp = p / r, qq = q / r - 1.0f;
                    const float v = sqrt(4.0f * pp * pp + qq * qq);
                    s = sqrt(0.5f * (1.0f - qq / v));
                    if (pp < 0.0f)
                        s = -s;
                    c = pp / (v * s);
                }
                rotated = true;
                for (int i = 0; i < LWR_FEATURES; ++i) {
                    const float a = M[i][j], b = M[i][k];
                    M[i][j] = a * c + b * s;
                    M[i][k] = -a * s + b * c;
                    const float va = V[i][j], vb = V[i][k];
                    V[i][j] = va * c + vb * s;
                    V[i][k] = -va * s + vb * c;
                }
            }
        while (rho >= 3 && S2[rho - 1] <= S2[0] * tol + tol * tol)
            --rho;
    }

    const float threshold = 0.01f + 2.0f * sqrt(noise) / (sqrt((float)rho) * 0.5f);
    const float rowScale[LWR_FEATURES] = {1.0f / h, 1.0f / h, nD, nN, nN, nN, nT, nT, nT};
    int rank = 0;
    for (int r = 0; r < LWR_FEATURES * LWR_FEATURES; ++r)
        record[r] = 0.0f;
    for (int c = 0; c < LWR_FEATURES; ++c) {
        if (c >= 2 && !(sqrt(sqrt(fabs(S2[c]))) > threshold))
            continue;
        for (int r = 0; r < LWR_FEATURES; ++r)
            record[r * LWR_FEATURES + rank] = V[r][c] * rowScale[r];
        ++rank;
    }
    record[81] = (float)rank;
}

// Solves the symmetric positive system A x = b (n unknowns, three right-hand
// sides) by Cholesky factorisation, in place.
static inline void CholeskySolve(float A[LWR_MAX_BASIS][LWR_MAX_BASIS], float3* b, int n)
{
    for (int j = 0; j < n; ++j) {
        float d = A[j][j];
        for (int k = 0; k < j; ++k)
            d -= A[j][k] * A[j][k];
        d = sqrt(max(d, 1e-20f));
        A[j][j] = d;
        for (int i = j + 1; i < n; ++i) {
            float v = A[i][j];
            for (int k = 0; k < j; ++k)
                v -= A[i][k] * A[j][k];
            A[i][j] = v / d;
        }
    }
    for (int i = 0; i < n; ++i) {
        float3 v = b[i];
        for (int k = 0; k < i; ++k)
            v -= A[i][k] * b[k];
        b[i] = v / A[i][i];
    }
    for (int i = n - 1; i >= 0; --i) {
        float3 v = b[i];
        for (int k = i + 1; k < n; ++k)
            v -= A[k][i] * b[k];
        b[i] = v / A[i][i];
    }
}

__kernel void LWRDenoiserSecondPass(srcBufferType(srcBuffer), srcBufferType(vColorImg), srcBufferType(transImg),
                                   srcBufferType(vTransImg), srcBufferType(normalsImg), srcBufferType(vNormalsImg),
                                   srcBufferType(depthImg), srcBufferType(vDepthImg), uint samples, float bandwidth,
                                   dstBufferType(dstBuffer), uint tileX, uint tileY, __global float* scratch)
{
    LWR_SETUP;
    __local float hShared[BLOCK_SIZE * BLOCK_SIZE];
    __local int hValid[BLOCK_SIZE * BLOCK_SIZE];
    const int lx = (int)get_local_id(0), ly = (int)get_local_id(1);
    float hOpt = 1.0f;
    float bw[LWR_FEATURES];
    int rank = 0;
    float T[LWR_FEATURES * LWR_FEATURES];
    float4 colourP = (float4)(0.0f);
    float m = 0.0f, sigma = 0.0f;
    if (inside) {
        rank = clamp((int)record[81], 0, LWR_FEATURES);
        for (int i = 0; i < LWR_FEATURES * LWR_FEATURES; ++i)
            T[i] = record[i];
        const int c = LWR_AT(px, py);
        const float fp[7] = {wDepth[c], wNormal[c].x, wNormal[c].y, wNormal[c].z, wTrans[c].x, wTrans[c].y, wTrans[c].z};
        colourP = convert_float4(ReadPixel(srcBuffer, px, py));
        m = Average3(colourP) * invS;
        sigma = sqrt(Average3(convert_float4(ReadPixel(vColorImg, px, py))) * invS * invSv);
        // Pilot fit over the quadratic basis.
        const int nb = 2 * rank + 1;
        float A[LWR_MAX_BASIS][LWR_MAX_BASIS];
        float3 B[LWR_MAX_BASIS];
        for (int i = 0; i < nb; ++i) {
            B[i] = (float3)(0.0f);
            for (int j = 0; j < nb; ++j)
                A[i][j] = i == j ? 0.0001f : 0.0f;
        }
        for (int qy = qy0; qy <= qy1; ++qy)
            for (int qx = qx0; qx <= qx1; ++qx) {
                const int i = LWR_AT(qx, qy);
                const float f[LWR_FEATURES] = {(float)(qx - px), (float)(qy - py), wDepth[i] - fp[0],
                                               wNormal[i].x - fp[1], wNormal[i].y - fp[2], wNormal[i].z - fp[3],
                                               wTrans[i].x - fp[4], wTrans[i].y - fp[5], wTrans[i].z - fp[6]};
                float basis[LWR_MAX_BASIS];
                float K = 1.0f;
                basis[0] = 1.0f;
                for (int col = 0; col < rank; ++col) {
                    float z = 0.0f;
                    for (int r = 0; r < LWR_FEATURES; ++r)
                        z += T[r * LWR_FEATURES + col] * f[r];
                    K *= fabs(z) < 1.0f ? 0.75f * (1.0f - z * z) : 0.0f;
                    basis[1 + col] = z;
                    basis[1 + rank + col] = z * z;
                }
                if (!(K > 0.0f))
                    continue;
                const float4 vc = convert_float4(ReadPixel(vColorImg, qx, qy));
                const float w = K / max(1.0f, Average3(max(vc, 0.0001f)) * invS * invSv);
                const float3 y = convert_float4(ReadPixel(srcBuffer, qx, qy)).xyz * invS;
                for (int a = 0; a < nb; ++a) {
                    B[a] += w * basis[a] * y;
                    for (int b = 0; b < nb; ++b)
                        A[a][b] += w * basis[a] * basis[b];
                }
            }
        CholeskySolve(A, B, nb);
        for (int i = 0; i < LWR_FEATURES; ++i) {
            const int k = rank + 1 + i;
            const float3 beta = k <= 2 * rank ? B[k] : (float3)(0.0f);
            bw[i] = bandwidth / sqrt(fabs(2.0f * (fabs(beta.x) + fabs(beta.y) + fabs(beta.z)) / 3.0f) + 0.16f);
        }

        // Bias and variance at five scales.
        float sc[2][2] = {{0, 0}, {0, 0}}, sd[2][2] = {{0, 0}, {0, 0}};
        float rc[2] = {0, 0}, rd[2] = {0, 0};
        for (int g = 1; g <= 5; ++g) {
            const float k = (float)g / 5.0f;
            const int n = rank + 1;
            float A1[LWR_MAX_BASIS][LWR_MAX_BASIS];
            float3 e[LWR_MAX_BASIS];
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j)
                    A1[i][j] = i == j ? 0.0001f : 0.0f;
            for (int pass = 0; pass < 2; ++pass) {
                float3 beta = (float3)(0.0f), betaPos = (float3)(0.0f);
                float var = 0.0f, varPos = 0.0f, lPos = 0.0f;
                for (int qy = qy0; qy <= qy1; ++qy)
                    for (int qx = qx0; qx <= qx1; ++qx) {
                        const float4 cq = convert_float4(ReadPixel(srcBuffer, qx, qy));
                        const float4 vq = convert_float4(ReadPixel(vColorImg, qx, qy));
                        const float sq = sqrt(Average3(vq) * invS * invSv);
                        if (fabs(Average3(cq) * invS - m) > 3.0f * (sigma + sq) + 0.005f)
                            continue;
                        const int i = LWR_AT(qx, qy);
                        const float f[LWR_FEATURES] = {(float)(qx - px), (float)(qy - py), wDepth[i] - fp[0],
                                                       wNormal[i].x - fp[1], wNormal[i].y - fp[2], wNormal[i].z - fp[3],
                                                       wTrans[i].x - fp[4], wTrans[i].y - fp[5], wTrans[i].z - fp[6]};
                        float z[LWR_FEATURES];
                        float K = 1.0f;
                        for (int col = 0; col < rank; ++col) {
                            z[col] = 0.0f;
                            for (int r = 0; r < LWR_FEATURES; ++r)
                                z[col] += T[r * LWR_FEATURES + col] * f[r];
                            const float t = z[col] / (k * bw[col]);
                            K *= fabs(t) < 1.0f ? 0.75f * (1.0f - t * t) : 0.0f;
                        }
                        if (!(K > 0.0f))
                            continue;
                        const float w = K / max(1.0f, Average3(max(vq, 0.0001f)) * invS * invSv);
                        if (pass == 0) {
                            for (int a = 0; a < n; ++a)
                                for (int b = 0; b < n; ++b)
                                    A1[a][b] += w * (a ? z[a - 1] : 1.0f) * (b ? z[b - 1] : 1.0f);
                            continue;
                        }
                        float l = e[0].x;
                        for (int col = 0; col < rank; ++col)
                            l += z[col] * e[col + 1].x;
                        l *= w;
                        const float3 y = cq.xyz * invS;
                        const float vterm = max(Average3(vq) * invSv * invS, 0.0f);
                        beta += l * y;
                        var += l * l * vterm;
                        if (l > 0.0f) {
                            betaPos += l * y;
                            varPos += l * l * vterm;
                            lPos += l;
                        }
                    }
                if (pass == 0) {
                    // First row of the inverse normal matrix.
                    for (int i = 0; i < n; ++i)
                        e[i] = (float3)(i == 0 ? 1.0f : 0.0f);
                    CholeskySolve(A1, e, n);
                    continue;
                }
                if (beta.x < 0.0f || beta.y < 0.0f || beta.z < 0.0f) {
                    const float d = max(lPos, 0.001f);
                    beta = betaPos / d;
                    var = varPos / (d * d);
                }
                const float bias = (beta.x + beta.y + beta.z) / 3.0f - m;
                const float svar = max(S * var, 0.0f);
                const float xc = k * k, xd = pown(k, -rank);
                sc[0][0] += 1.0f; sc[0][1] += xc; sc[1][1] += xc * xc; rc[0] += bias; rc[1] += bias * xc;
                sd[0][0] += 1.0f; sd[0][1] += xd; sd[1][1] += xd * xd; rd[0] += svar; rd[1] += svar * xd;
            }
        }
        const float detC = sc[0][0] * sc[1][1] - sc[0][1] * sc[0][1] + 0.0001f;
        const float c1 = (sc[0][0] * rc[1] - sc[0][1] * rc[0]) / detC;
        const float detD = sd[0][0] * sd[1][1] - sd[0][1] * sd[0][1] + 0.0001f;
        float d1 = (sd[0][0] * rd[1] - sd[0][1] * rd[0]) / detD;
        if (d1 < 0.0f)
            d1 = fabs(d1);
        hOpt = fmin(fmax(pow(rank * d1 / (4.0f * c1 * c1 * S), 1.0f / (4.0f + rank)), 0.2f), 1.0f);
        for (int i = rank; i < LWR_FEATURES; ++i)
            bw[i] = 0.0f;
    }

    // Gaussian mean of the bandwidth factor over the group; positions
    // outside the image carry no weight but still reach the barrier.
    hShared[ly * BLOCK_SIZE + lx] = hOpt;
    hValid[ly * BLOCK_SIZE + lx] = inside ? 1 : 0;
    barrier(CLK_LOCAL_MEM_FENCE);
    if (!inside)
        return;
    float hs = 0.0f, hw = 0.0f;
    for (int j = max(0, ly - 3); j <= min(BLOCK_SIZE - 1, ly + 3); ++j)
        for (int i = max(0, lx - 3); i <= min(BLOCK_SIZE - 1, lx + 3); ++i) {
            if (!hValid[j * BLOCK_SIZE + i])
                continue;
            const float w = exp(-0.5f * (float)((i - lx) * (i - lx) + (j - ly) * (j - ly)));
            hs += w * hShared[j * BLOCK_SIZE + i];
            hw += w;
        }
    hOpt = hs / hw;

    // Final local linear fit at the chosen bandwidths.
    const int c = LWR_AT(px, py);
    const float fp[7] = {wDepth[c], wNormal[c].x, wNormal[c].y, wNormal[c].z, wTrans[c].x, wTrans[c].y, wTrans[c].z};
    const int n = rank + 1;
    float A1[LWR_MAX_BASIS][LWR_MAX_BASIS];
    float3 e[LWR_MAX_BASIS];
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            A1[i][j] = i == j ? 0.0001f : 0.0f;
    float3 out = (float3)(0.0f), outPos = (float3)(0.0f);
    float lPos = 0.0f;
    for (int pass = 0; pass < 2; ++pass) {
        for (int qy = qy0; qy <= qy1; ++qy)
            for (int qx = qx0; qx <= qx1; ++qx) {
                const float4 cq = convert_float4(ReadPixel(srcBuffer, qx, qy));
                const float4 vq = convert_float4(ReadPixel(vColorImg, qx, qy));
                const float sq = sqrt(Average3(vq) * invS * invSv);
                if (fabs(Average3(cq) * invS - m) > 3.0f * (sigma + sq) + 0.005f)
                    continue;
                const int i = LWR_AT(qx, qy);
                const float f[LWR_FEATURES] = {(float)(qx - px), (float)(qy - py), wDepth[i] - fp[0],
                                               wNormal[i].x - fp[1], wNormal[i].y - fp[2], wNormal[i].z - fp[3],
                                               wTrans[i].x - fp[4], wTrans[i].y - fp[5], wTrans[i].z - fp[6]};
                float z[LWR_FEATURES];
                float K = 1.0f;
                for (int col = 0; col < rank; ++col) {
                    z[col] = 0.0f;
                    for (int r = 0; r < LWR_FEATURES; ++r)
                        z[col] += T[r * LWR_FEATURES + col] * f[r];
                    const float t = z[col] / (hOpt * bw[col]);
                    K *= fabs(t) < 1.0f ? 0.75f * (1.0f - t * t) : 0.0f;
                }
                if (!(K > 0.0f))
                    continue;
                const float w = K / max(1.0f, Average3(max(vq, 0.0001f)) * invS * invSv);
                if (pass == 0) {
                    for (int a = 0; a < n; ++a)
                        for (int b = 0; b < n; ++b)
                            A1[a][b] += w * (a ? z[a - 1] : 1.0f) * (b ? z[b - 1] : 1.0f);
                    continue;
                }
                float l = e[0].x;
                for (int col = 0; col < rank; ++col)
                    l += z[col] * e[col + 1].x;
                l *= w;
                out += l * cq.xyz * invS;
                if (l > 0.0f) {
                    outPos += l * cq.xyz * invS;
                    lPos += l;
                }
            }
        if (pass == 0) {
            for (int i = 0; i < n; ++i)
                e[i] = (float3)(i == 0 ? 1.0f : 0.0f);
            CholeskySolve(A1, e, n);
        }
    }
    if (out.x < 0.0f || out.y < 0.0f || out.z < 0.0f)
        out = outPos / max(lPos, 0.0001f);
    WritePixel(dstBuffer, px, py, (float4)(out * S, 1.0f));
}
