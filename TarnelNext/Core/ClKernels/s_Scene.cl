#line 2 "s_Scene.cl"
// Scene access of the kernels: the camera node's ray, node transforms at a
// ray time, vertex, normal and UV fetch through the compressed index
// buffers of a shape's face block, per-face materials, environment
// coordinates and tangents.
//
// Every mesh function takes a header pointer and a shape index: the face
// block comes from the header at that index, everything else from the header
// the pointer addresses (callers pass the shape's own header and index 0).
// Buffers are addressed in bytes.
#ifndef TNN_S_SCENE_CL
#define TNN_S_SCENE_CL

// The camera record as the functions take it (s_Camera or s_Scene, whichever
// comes first in a program, defines it).
#ifndef TN_CAMERA_PTR
#ifdef CPU_IMPLEMENTATION
#define TN_CAMERA_PTR const CameraDataType*
#else
#define TN_CAMERA_PTR __global const Camera*
#endif
#endif

#ifdef CPU_IMPLEMENTATION
#define TN_HEADER_PTR const XformNodeHeader*
#define TN_BYTES_PTR const u8*
TN_INLINE u32 Scene_loadU32(const u8* p)
{
    u32 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
TN_INLINE float Scene_loadF32(const u8* p)
{
    float v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
#else
#define TN_HEADER_PTR __global const XformNodeHeader*
#define TN_BYTES_PTR __global const u8*
TN_INLINE u32 Scene_loadU32(__global const u8* p) { return *(__global const u32*)p; }
TN_INLINE float Scene_loadF32(__global const u8* p) { return *(__global const float*)p; }
#endif

// The face block of the shape's header: FaceHeader first.
TN_INLINE TN_BYTES_PTR Scene_getFaceBlock(TN_HEADER_PTR shapeHeader, TN_BYTES_PTR faceBuffer)
{
    return faceBuffer + (size_t)shapeHeader->u.m_shapeData.m_faceOffset * CACHE_ALIGNMENT;
}

TN_INLINE u32 Scene_getFaceType(u32 face, TN_BYTES_PTR faceBase)
{
    return faceBase[Scene_loadU32(faceBase + 0) + face];
}

// -------------------------------------------------------------------------
// The camera node.

// Unnormalised direction through pixel (i, j) of the camera node's header;
// i and j may carry a sub-pixel jitter.
TN_INLINE float4 Camera_getRayDir(TN_CAMERA_PTR camera, TN_HEADER_PTR camHeader, float i, float j, int2 res)
{
    const Quaternion q = camHeader->m_quaternion;
    const float d = 2.f * tnTan(camera->m_fov * 0.5f) / (float)res.y;
    const float4 X = qtRotate(q, make_float4(1.f, 0.f, 0.f, 0.f));
    const float4 Y = qtRotate(q, make_float4(0.f, 1.f, 0.f, 0.f));
    const float4 mZ = qtRotate(q, make_float4(0.f, 0.f, -1.f, 0.f));
    return X * (d * (i + 0.5f - (float)(res.x / 2))) + Y * (d * (j + 0.5f - (float)(res.y / 2))) + mZ;
}

TN_INLINE float4 Camera_getRayOrigin(TN_HEADER_PTR camHeader) { return camHeader->m_translation; }

// -------------------------------------------------------------------------
// Transforms at a ray time: a second transform counts when the bits of its
// x are not 0xffffffff (isSecondTransformSet).

TN_INLINE float4 Scene_getTranslation(TN_HEADER_PTR h, float time)
{
    return isSecondTransformSet(h->m_translation1) ? lerpF4(h->m_translation, h->m_translation1, time) : h->m_translation;
}
TN_INLINE Quaternion Scene_getQuaternion(TN_HEADER_PTR h, float time)
{
    return isSecondTransformSet(h->m_quaternion1) ? slerp(h->m_quaternion, h->m_quaternion1, time) : h->m_quaternion;
}
TN_INLINE float4 Scene_getScale(TN_HEADER_PTR h, float time)
{
    return isSecondTransformSet(h->m_scale1) ? lerpF4(h->m_scale, h->m_scale1, time) : h->m_scale;
}

// x, y and z of v divided by those of s (native division); w kept.
TN_INLINE float4 Scene_divScale(float4 v, float4 s)
{
    return make_float4(native_divide(v.x, s.x), native_divide(v.y, s.y), native_divide(v.z, s.z), v.w);
}

TN_INLINE float4 Scene_mulScale(float4 v, float4 s) { return make_float4(v.x * s.x, v.y * s.y, v.z * s.z, v.w); }

// The rotation (0, 0, 0, 1) with unit scale, bit for bit. Turning a finite
// vector by it gives the vector with its zeros made +0 (the products with
// the zero parts are zeros, added to the nonzero components unchanged), so
// the host and the device compute that sum instead of the two quaternion
// products.
TN_INLINE bool Scene_isPlainRotation(Quaternion q, float4 s)
{
    return TN_AS_UINT(q.x) == 0u && TN_AS_UINT(q.y) == 0u && TN_AS_UINT(q.z) == 0u &&
           TN_AS_UINT(q.w) == 0x3f800000u && s.x == 1.f && s.y == 1.f && s.z == 1.f;
}
TN_INLINE bool Scene_isFinite3(float4 v) { return isfinite(v.x) && isfinite(v.y) && isfinite(v.z); }

// A placement that is the identity bit for bit: translation +0, the
// rotation (0, 0, 0, 1), unit scale and no second transform. A point moved
// into the node's space (Scene_invTransform2T) comes back unchanged: x - +0
// and x / 1 are x.
TN_INLINE bool Scene_isUnplaced(TN_HEADER_PTR h)
{
#if defined(CPU_IMPLEMENTATION) && defined(__SSE2__)
    // The host compares the words four at a time: translation, rotation and
    // scale lie one after another, then the second transform's three.
    const __m128i* p = reinterpret_cast<const __m128i*>(&h->m_translation);
    const __m128i t = _mm_cmpeq_epi32(_mm_loadu_si128(p), _mm_setzero_si128());
    const __m128i q = _mm_cmpeq_epi32(_mm_loadu_si128(p + 1), _mm_setr_epi32(0, 0, 0, 0x3f800000));
    const __m128i s = _mm_cmpeq_epi32(_mm_loadu_si128(p + 2), _mm_set1_epi32(0x3f800000));
    const int x = _mm_movemask_ps(_mm_castsi128_ps(t)) | _mm_movemask_ps(_mm_castsi128_ps(q)) << 4 |
                  _mm_movemask_ps(_mm_castsi128_ps(s)) << 8;
    return (x & 0x7f7) == 0x7f7 && !isSecondTransformSet(h->m_translation1) &&
           !isSecondTransformSet(h->m_quaternion1) && !isSecondTransformSet(h->m_scale1);
#else
    return TN_AS_UINT(h->m_translation.x) == 0u && TN_AS_UINT(h->m_translation.y) == 0u &&
           TN_AS_UINT(h->m_translation.z) == 0u && TN_AS_UINT(h->m_quaternion.x) == 0u &&
           TN_AS_UINT(h->m_quaternion.y) == 0u && TN_AS_UINT(h->m_quaternion.z) == 0u &&
           TN_AS_UINT(h->m_quaternion.w) == 0x3f800000u && TN_AS_UINT(h->m_scale.x) == 0x3f800000u &&
           TN_AS_UINT(h->m_scale.y) == 0x3f800000u && TN_AS_UINT(h->m_scale.z) == 0x3f800000u &&
           !isSecondTransformSet(h->m_translation1) && !isSecondTransformSet(h->m_quaternion1) &&
           !isSecondTransformSet(h->m_scale1);
#endif
}

// Local point to world at the transform (t, q, s).
TN_INLINE float4 Scene_toWorld(float4 v, float4 t, Quaternion q, float4 s)
{
    if (Scene_isPlainRotation(q, s) && Scene_isFinite3(v))
        return make_float4((v.x + 0.f) + t.x, (v.y + 0.f) + t.y, (v.z + 0.f) + t.z, 0.f);
    const float4 r = qtRotate(q, Scene_mulScale(v, s)) + t;
    return make_float4(r.x, r.y, r.z, 0.f);
}

// World point to local at the transform (t, q, s).
TN_INLINE float4 Scene_toLocal(float4 v, float4 t, Quaternion q, float4 s)
{
    v = v - t;
    if (!(q.x == 0.f && q.y == 0.f && q.z == 0.f)) v = qtInvRotate(q, v);
    return Scene_divScale(v, s);
}

// Both points to the node's local space at the time. Without motion blur
// compiled in, the time-0 transform.
TN_INLINE void Scene_invTransform2T(TN_HEADER_PTR header, float4* v0, float4* v1, float time)
{
#if defined(ENABLE_MOTION_BLUR) || defined(CPU_IMPLEMENTATION)
    const float4 t = Scene_getTranslation(header, time);
    const Quaternion q = Scene_getQuaternion(header, time);
    const float4 s = Scene_getScale(header, time);
#else
    (void)time;
    const float4 t = header->m_translation;
    const Quaternion q = header->m_quaternion;
    const float4 s = header->m_scale;
#endif
    *v0 = Scene_toLocal(*v0, t, q, s);
    *v1 = Scene_toLocal(*v1, t, q, s);
}

// Scene_rotate by the rotation (0, 0, 0, 1) with unit scale: false, v
// untouched, where v is not finite.
TN_FORCE_INLINE bool Scene_rotatePlain(float4* v)
{
    if (!Scene_isFinite3(*v)) return false;
    *v = make_float4(v->x + 0.f, v->y + 0.f, v->z + 0.f, 0.f);
    return true;
}

// Direction to world: rotation at the time, scale at time 0.
TN_INLINE float4 Scene_rotate(u32 shape, float4 v, TN_HEADER_PTR header, float time)
{
    (void)shape;
    const Quaternion q = Scene_getQuaternion(header, time);
    if (Scene_isPlainRotation(q, header->m_scale) && Scene_rotatePlain(&v)) return v;
    return qtRotate(q, Scene_divScale(v, header->m_scale));
}

// Direction to local with the time-0 transform.
TN_INLINE float4 Scene_invRotate(u32 shape, float4 v, TN_HEADER_PTR header)
{
    (void)shape;
    return Scene_divScale(qtRotate(qtInvert(header->m_quaternion), v), header->m_scale);
}

// World point x moved with the node from time0 to time1.
TN_INLINE float4 Scene_ApplyMotionTransform(float4 x, TN_HEADER_PTR header, float time0, float time1)
{
    if (!isSecondTransformSet(header->m_translation1) && !isSecondTransformSet(header->m_quaternion1) &&
        !isSecondTransformSet(header->m_scale1))
        return x;
    float4 localX = x;
    float4 unused = x;
    Scene_invTransform2T(header, &localX, &unused, time0);
    return Scene_toWorld(localX, Scene_getTranslation(header, time1), Scene_getQuaternion(header, time1),
                         Scene_getScale(header, time1));
}

// -------------------------------------------------------------------------
// Mesh fetch.

// The four corner indices of a face from the compressed index buffer at
// attrOffset of the face block: one u32 per block of 64 faces gives the
// block's byte offset; a block holds the four u8 corner codes of each face
// (one word per face), then the u32 table the codes index. The mesh compiler
// stores -1 as the fourth corner of a triangle.
TN_INLINE int4 Scene_decompressIdx(u32 face, u32 attrOffset, TN_BYTES_PTR faceBase)
{
    TN_BYTES_PTR buffer = faceBase + attrOffset;
    TN_BYTES_PTR block = buffer + Scene_loadU32(buffer + 4u * (face / INDEX_BUFFER_BLOCK_SIZE));
    const u32 codes = Scene_loadU32(block + 4u * (face % INDEX_BUFFER_BLOCK_SIZE));
    TN_BYTES_PTR table = block + 4u * INDEX_BUFFER_BLOCK_SIZE;
    return make_int4((int)Scene_loadU32(table + 4u * (codes & 0xffu)), (int)Scene_loadU32(table + 4u * ((codes >> 8) & 0xffu)),
                     (int)Scene_loadU32(table + 4u * ((codes >> 16) & 0xffu)), (int)Scene_loadU32(table + 4u * (codes >> 24)));
}

#if defined(CPU_IMPLEMENTATION) && defined(__SSE2__)
// Three floats at p and +0 in the lanes of one register, moved bit for bit:
// a vector built from them without passing through memory, which a whole
// vector load after word stores would wait on.
TN_FORCE_INLINE __m128 Scene_load3Lanes(const void* p)
{
    uint64_t xy;
    float z;
    std::memcpy(&xy, p, sizeof xy);
    std::memcpy(&z, static_cast<const u8*>(p) + 8, sizeof z);
    return _mm_movelh_ps(_mm_castsi128_ps(_mm_cvtsi64_si128((long long)xy)), _mm_set_ss(z));
}
#endif

TN_INLINE float4 Scene_loadPosition(TN_BYTES_PTR data, int index)
{
    TN_BYTES_PTR p = data + 12 * (size_t)(u32)index;
#if defined(CPU_IMPLEMENTATION) && defined(__SSE2__)
    float4 r;
    _mm_store_ps(&r.x, Scene_load3Lanes(p));
    return r;
#else
    return make_float4(Scene_loadF32(p), Scene_loadF32(p + 4), Scene_loadF32(p + 8), 0.f);
#endif
}

#ifndef CPU_IMPLEMENTATION
// The floats of three halves' bits and a fourth +0, as vload_half gives
// them, in integer lanes: a device without half arithmetic converts the
// three at once instead of one at a time. Exponent and mantissa move to the
// float's places and the bias is raised by 112; an all-ones exponent
// (infinity, NaN) goes to the float's all-ones exponent, payload kept; a
// subnormal half (exponent 0) is put on the float exponent of 2^-14 and that
// value's leading one taken away, an exact difference of two normal floats,
// so flushed subnormal operands are never met. Every half is exact in a
// float, so these are the same floats bit for bit.
TN_INLINE float4 Scene_halfBits3ToFloat4(uint3 h)
{
    const uint3 em = (h & 0x7fffu) << 13;
    const uint3 e = em & 0x0f800000u;
    const uint3 u = em + 0x38000000u + (as_uint3(e == 0x0f800000u) & 0x38000000u);
    const float3 sub = as_float3(u + 0x00800000u) - as_float3((uint3)0x38800000u);
    const uint3 f = select(u, as_uint3(sub), e == 0u) | (h & 0x8000u) << 16;
    const float3 v = as_float3(f);
    return make_float4(v.x, v.y, v.z, 0.f);
}
#endif

TN_INLINE float4 Scene_loadHalf3(TN_BYTES_PTR data, int index)
{
#ifdef CPU_IMPLEMENTATION
    TN_BYTES_PTR p = data + 6 * (size_t)(u32)index;
#if defined(__x86_64__)
    // The processor's conversion of the three halves and a fourth +0 (w),
    // put together in a register: the same floats (a half is exact in a
    // float), a signalling NaN comes back quiet.
    if (Tarnel::kHalfConversionInHardware)
    {
        u32 xy;
        u16 z;
        std::memcpy(&xy, p, sizeof xy);
        std::memcpy(&z, p + 4, sizeof z);
        float4 r;
        _mm_store_ps(&r.x, Tarnel::half4BitsToFloat4Hardware(_mm_cvtsi64_si128((long long)(xy | (uint64_t)z << 32))));
        return r;
    }
#endif
    u16 h[3];
    std::memcpy(h, p, sizeof h);
    return makeFloat4From3HalfsG(h);
#else
    return Scene_halfBits3ToFloat4(convert_uint3(vload3(0, (__global const ushort*)(data + 6 * (size_t)(u32)index))));
#endif
}

// The local corner positions of a face of the type with the corner
// indices; the fourth only for quads.
TN_INLINE void Scene_loadCorners(u32 type, int4 idx, float4* v0, float4* v1, float4* v2, float4* v3,
                                 TN_HEADER_PTR header, TN_BYTES_PTR vtxBuffer)
{
    TN_BYTES_PTR data = vtxBuffer + (size_t)header->u.m_shapeData.m_vtxOffsets[0] * CACHE_ALIGNMENT;
    *v0 = Scene_loadPosition(data, idx.x);
    *v1 = Scene_loadPosition(data, idx.y);
    *v2 = Scene_loadPosition(data, idx.z);
    if (type == FACE_QUAD) *v3 = Scene_loadPosition(data, idx.w);
}

// Local corner positions; the fourth only for quads. Returns the face type.
TN_INLINE u32 Scene_getVtx(u32 shape, u32 face, float4* v0, float4* v1, float4* v2, float4* v3, TN_HEADER_PTR header,
                           TN_BYTES_PTR faceBuffer, TN_BYTES_PTR vtxBuffer)
{
    TN_BYTES_PTR faceBase = Scene_getFaceBlock(header + shape, faceBuffer);
    const u32 type = Scene_getFaceType(face, faceBase);
    const int4 idx = Scene_decompressIdx(face, Scene_loadU32(faceBase + 4), faceBase);
    Scene_loadCorners(type, idx, v0, v1, v2, v3, header, vtxBuffer);
    return type;
}

// Scene_toWorld's shortcut for the rotation (0, 0, 0, 1) with unit scale,
// tested once for a face's corners: false, the corners untouched, where one
// is not finite.
TN_FORCE_INLINE bool Scene_cornersToWorldPlain(u32 type, float4* v0, float4* v1, float4* v2, float4* v3, float4 t)
{
#if defined(CPU_IMPLEMENTATION) && defined(__SSE2__)
    // The host tests the corners' exponents four lanes at a time (a
    // component is not finite where its exponent bits are all set) and adds
    // in lanes: the same sums, w cleared to +0.
    const bool quad = type == FACE_QUAD;
    const __m128i e = _mm_set1_epi32(0x7f800000);
    const __m128 a0 = _mm_load_ps(&v0->x), a1 = _mm_load_ps(&v1->x), a2 = _mm_load_ps(&v2->x);
    const __m128 a3 = quad ? _mm_load_ps(&v3->x) : _mm_setzero_ps();
    const auto bad = [e](__m128 a) { return _mm_cmpeq_epi32(_mm_and_si128(_mm_castps_si128(a), e), e); };
    const __m128i any = _mm_or_si128(_mm_or_si128(bad(a0), bad(a1)), _mm_or_si128(bad(a2), bad(a3)));
    if (_mm_movemask_ps(_mm_castsi128_ps(any)) & 7) return false;
    const __m128 z = _mm_setzero_ps(), tv = _mm_load_ps(&t.x);
    const __m128 xyz = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
    _mm_store_ps(&v0->x, _mm_and_ps(_mm_add_ps(_mm_add_ps(a0, z), tv), xyz));
    _mm_store_ps(&v1->x, _mm_and_ps(_mm_add_ps(_mm_add_ps(a1, z), tv), xyz));
    _mm_store_ps(&v2->x, _mm_and_ps(_mm_add_ps(_mm_add_ps(a2, z), tv), xyz));
    if (quad) _mm_store_ps(&v3->x, _mm_and_ps(_mm_add_ps(_mm_add_ps(a3, z), tv), xyz));
    return true;
#else
    if (!(Scene_isFinite3(*v0) && Scene_isFinite3(*v1) && Scene_isFinite3(*v2) &&
          (type != FACE_QUAD || Scene_isFinite3(*v3))))
        return false;
    const float4 z = make_float4(0.f, 0.f, 0.f, 0.f);
    *v0 = (*v0 + z) + t;
    *v1 = (*v1 + z) + t;
    *v2 = (*v2 + z) + t;
    if (type == FACE_QUAD) *v3 = (*v3 + z) + t;
    v0->w = v1->w = v2->w = 0.f;
    if (type == FACE_QUAD) v3->w = 0.f;
    return true;
#endif
}

// Corner positions to world at the time.
TN_INLINE void Scene_cornersToWorld(u32 type, float4* v0, float4* v1, float4* v2, float4* v3, TN_HEADER_PTR header,
                                    float time)
{
    const float4 t = Scene_getTranslation(header, time);
    const Quaternion q = Scene_getQuaternion(header, time);
    const float4 s = Scene_getScale(header, time);
    if (Scene_isPlainRotation(q, s) && Scene_cornersToWorldPlain(type, v0, v1, v2, v3, t)) return;
    *v0 = Scene_toWorld(*v0, t, q, s);
    *v1 = Scene_toWorld(*v1, t, q, s);
    *v2 = Scene_toWorld(*v2, t, q, s);
    if (type == FACE_QUAD) *v3 = Scene_toWorld(*v3, t, q, s);
}

// World corner positions at the time.
TN_INLINE u32 Scene_getVtxWs(u32 shape, u32 face, float4* v0, float4* v1, float4* v2, float4* v3,
                             TN_HEADER_PTR header, TN_BYTES_PTR faceBuffer, TN_BYTES_PTR vtxBuffer, float time)
{
    const u32 type = Scene_getVtx(shape, face, v0, v1, v2, v3, header, faceBuffer, vtxBuffer);
    Scene_cornersToWorld(type, v0, v1, v2, v3, header, time);
    return type;
}

// Corner normals in local space of a face of the type given: untouched when
// the face block has no normal indices, zero when the shape has no normal
// data.
TN_INLINE void Scene_getNormalOfType(u32 type, u32 shape, u32 face, float4* n0, float4* n1, float4* n2, float4* n3,
                                     TN_HEADER_PTR header, TN_BYTES_PTR faceBuffer, TN_BYTES_PTR vtxBuffer)
{
    TN_BYTES_PTR faceBase = Scene_getFaceBlock(header + shape, faceBuffer);
    const u32 nOffset = Scene_loadU32(faceBase + 8);
    if (nOffset == TN_INVALID_IDX) return;
    const u32 dataOffset = header->u.m_shapeData.m_vtxOffsets[1];
    if (dataOffset == TN_INVALID_IDX)
    {
        *n0 = *n1 = *n2 = *n3 = make_float4(0.f, 0.f, 0.f, 0.f);
        return;
    }
    const int4 idx = Scene_decompressIdx(face, nOffset, faceBase);
    TN_BYTES_PTR data = vtxBuffer + (size_t)dataOffset * CACHE_ALIGNMENT;
    *n0 = Scene_loadHalf3(data, idx.x);
    *n1 = Scene_loadHalf3(data, idx.y);
    *n2 = Scene_loadHalf3(data, idx.z);
    if (type == FACE_QUAD) *n3 = Scene_loadHalf3(data, idx.w);
}

// Corner normals in local space (as Scene_getNormalOfType); returns the
// face type.
TN_INLINE u32 Scene_getNormal(u32 shape, u32 face, float4* n0, float4* n1, float4* n2, float4* n3,
                              TN_HEADER_PTR header, TN_BYTES_PTR faceBuffer, TN_BYTES_PTR vtxBuffer)
{
    const u32 type = Scene_getFaceType(face, Scene_getFaceBlock(header + shape, faceBuffer));
    Scene_getNormalOfType(type, shape, face, n0, n1, n2, n3, header, faceBuffer, vtxBuffer);
    return type;
}

TN_INLINE u32 Scene_getNUVset(u32 shape, TN_HEADER_PTR header)
{
    (void)shape;
    return header->u.m_shapeData.m_nUvSets;
}

// Corner UVs of one set: all zero when the shape has no UVs (or not that
// many sets); corners whose index is -1 are left untouched.
TN_INLINE u32 Scene_getUVset(u32 shape, u32 face, float4* t0, float4* t1, float4* t2, float4* t3,
                             TN_HEADER_PTR header, TN_BYTES_PTR faceBuffer, TN_BYTES_PTR vtxBuffer, u32 set)
{
    TN_BYTES_PTR faceBase = Scene_getFaceBlock(header + shape, faceBuffer);
    const u32 type = Scene_getFaceType(face, faceBase);
    const u32 uvOffset = Scene_loadU32(faceBase + 12);
    const u32 dataOffset = header->u.m_shapeData.m_vtxOffsets[2];
    if (uvOffset == TN_INVALID_IDX || dataOffset == TN_INVALID_IDX || set >= (u32)header->u.m_shapeData.m_nUvSets)
    {
        *t0 = *t1 = *t2 = *t3 = make_float4(0.f, 0.f, 0.f, 0.f);
        return type;
    }
    const int4 idx = Scene_decompressIdx(face, uvOffset, faceBase);
    TN_BYTES_PTR data = vtxBuffer + (size_t)dataOffset * CACHE_ALIGNMENT +
                        (size_t)set * header->u.m_shapeData.m_uvBufferStride;
    if (idx.x != -1) *t0 = Scene_loadHalf3(data, idx.x);
    if (idx.y != -1) *t1 = Scene_loadHalf3(data, idx.y);
    if (idx.z != -1) *t2 = Scene_loadHalf3(data, idx.z);
    if (type == FACE_QUAD && idx.w != -1) *t3 = Scene_loadHalf3(data, idx.w);
    return type;
}

TN_INLINE u32 Scene_getUV(u32 shape, u32 face, float4* t0, float4* t1, float4* t2, float4* t3, TN_HEADER_PTR header,
                          TN_BYTES_PTR faceBuffer, TN_BYTES_PTR vtxBuffer)
{
    return Scene_getUVset(shape, face, t0, t1, t2, t3, header, faceBuffer, vtxBuffer, 0u);
}

// The material of a face: the header's index, or with bit 31 the face's
// byte of the per-face table (0xff the base material, above 23 read as 23).
TN_INLINE u32 Scene_getMaterialIdx(u32 face, TN_HEADER_PTR header, TN_BYTES_PTR faceBuffer, TN_BYTES_PTR auxBuffer)
{
    (void)faceBuffer;
    return getPerFaceMaterialIdx(header->u.m_shapeData.m_materialIdx, auxBuffer + header->u.m_shapeData.m_auxOffset,
                                 face);
}

// Environment texture coordinates of a world direction.
TN_INLINE float2 iblDir2Crd(TN_HEADER_PTR lightHeader, float4 dir)
{
    const float4 d = normalize3(Scene_invRotate(0u, dir, lightHeader));
    float2 tp = vecToAngle(d);
    if (tp.y < 0.f) tp.y += 2.f * PI;
    return make_float2(clamp(tp.y / (2.f * PI), 0.f, 1.f), clamp(1.f - tp.x / PI, 0.f, 1.f));
}

// A unit vector perpendicular to n.
TN_INLINE float4 getOrthoVector(float4 n)
{
    float4 p;
    if (fabs(n.z) > 0.7f)
    {
        const float k = sqrt(n.y * n.y + n.z * n.z);
        p = make_float4(0.f, -n.z / k, n.y / k, 0.f);
    }
    else
    {
        const float k = sqrt(n.x * n.x + n.y * n.y);
        p = make_float4(n.y / k, -n.x / k, 0.f, 0.f);
    }
    return normalize3(p);
}

// The unit tangents along u and v of a triangle with corner positions v0..v2
// and texture coordinates t0..t2, made orthogonal to the unit normal n; any
// pair perpendicular to n where the coordinates span no area.
TN_INLINE void calcDpduTangents(float4 v0, float4 v1, float4 v2, float4 t0, float4 t1, float4 t2, float4 n,
                                float4* dpduOut, float4* dpdvOut)
{
    const float du1 = t0.x - t2.x, du2 = t1.x - t2.x;
    const float dv1 = t0.y - t2.y, dv2 = t1.y - t2.y;
    const float4 dp1 = v0 - v2, dp2 = v1 - v2;
    const float det = du1 * dv2 - dv1 * du2;
    float4 dpdu, dpdv;
    if (det != 0.f)
    {
        dpdu = (dp1 * dv2 - dp2 * dv1) / det;
        dpdv = (dp2 * du1 - dp1 * du2) / det;
        dpdu = dpdu - n * dot3F4(dpdu, n);
        dpdv = dpdv - n * dot3F4(dpdv, n);
        dpdu = normalize3(dpdu);
        dpdv = dpdv - dpdu * dot3F4(dpdv, dpdu);
        dpdv = isZero3(dpdv) ? dpdu : normalize3(dpdv);
    }
    else
    {
        dpdu = getOrthoVector(n);
        dpdv = cross3(n, dpdu);
    }
    *dpduOut = dpdu;
    *dpdvOut = dpdv;
}

// Tangent and bitangent of the triangle from its UVs, perpendicular to n,
// as two octahedral pairs (tangent in x, y, bitangent in z, w). Without a
// UV parametrisation (determinant 0) any frame around n.
TN_INLINE float4 calcDpdu(float4 hit, float4 v0, float4 v1, float4 v2, float4 t0, float4 t1, float4 t2, float4 n)
{
    (void)hit;
    float4 dpdu, dpdv;
    calcDpduTangents(v0, v1, v2, t0, t1, t2, n, &dpdu, &dpdv);
    const float2 a = encodeDir(dpdu);
    const float2 b = encodeDir(dpdv);
    return make_float4(a.x, a.y, b.x, b.y);
}

#endif
