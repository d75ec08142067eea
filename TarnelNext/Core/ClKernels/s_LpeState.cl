#line 2 "s_LpeState.cl"
// s_LpeState: Light path expression state of a path.
// Strings start as Cx, gain two letters per scattering event (R or T, then
// D or G; nothing for a transparent closure) and end with Lx when light is
// found. At each bounce they are extended by every closure of the shading
// point and pruned against the registered expressions; on reaching light
// they are closed and deposited as records through one atomic counter,
// which keeps counting past the capacity so the host sees the overflow.
//
// fcos holds one float4 per closure: the closure's value in x, y, z and its
// type in w (w = 0: skip the entry). The kernels keep these values in local
// memory.
#ifndef TNN_S_LPE_STATE_CL
#define TNN_S_LPE_STATE_CL

#ifdef CPU_IMPLEMENTATION
#define LPE_FCOS const float4*
#define LPE_FCOS_OUT float4*
#define LPE_COUNT int*
#define LPE_NEXT_RECORD(count) ::Tarnel::atomAdd(*(count), 1)
#else
#define LPE_FCOS LOCAL const float4*
#define LPE_FCOS_OUT LOCAL float4*
#define LPE_COUNT GLOBAL int*
#define LPE_NEXT_RECORD(count) atomic_inc(count)
#endif

TN_INLINE void lpePath_clear(LpePath* path)
{
    path->m_n = 2;
    path->m_e[0] = (u8)LPE_C;
    path->m_e[1] = (u8)LPE_NON;
    path->m_throuputx = 1.f;
    path->m_throuputy = 1.f;
    path->m_throuputz = 1.f;
}

// Appends an event; false (and nothing written) when the string could not
// hold its terminator any more.
TN_INLINE bool lpePath_addEvent(LpePath* path, u8 e)
{
    if ((int)path->m_n >= MAX_LPE_STATES - 1) return false;
    path->m_e[path->m_n] = e;
    path->m_n++;
    return true;
}

TN_INLINE void lpePath_close(LpePath* path) { path->m_e[min((int)path->m_n, MAX_LPE_STATES - 1)] = 0; }

// The letters of a closure: none for a transparent one.
TN_INLINE bool lpePath_addClosure(LpePath* path, u32 type)
{
    if (brdf_IsTransparent(type)) return true;
    return lpePath_addEvent(path, brdf_IsReflection(type) ? (u8)LPE_R : (u8)LPE_T) &&
           lpePath_addEvent(path, brdf_IsDiffuse(type) ? (u8)LPE_D : (u8)LPE_G);
}

// A string that reached light: Lx and the terminator.
TN_INLINE bool lpePath_addLight(LpePath* path)
{
    if (!lpePath_addEvent(path, (u8)LPE_L) || !lpePath_addEvent(path, (u8)LPE_NON)) return false;
    lpePath_close(path);
    return true;
}

TN_INLINE LpePathData lpe_pack(const LpePath* path, u32 localIdx)
{
    LpePathData d;
    d.m_n = path->m_n;
    const int n = min((int)path->m_n + 1, MAX_LPE_STATES);
    for (int i = 0; i < MAX_LPE_STATES; ++i) d.m_e[i] = i < n ? path->m_e[i] : (u8)0;
    d.m_pad[0] = d.m_pad[1] = d.m_pad[2] = 0;
    d.m_throughputx = path->m_throuputx;
    d.m_throughputy = path->m_throuputy;
    d.m_throughputz = path->m_throuputz;
    d.m_localIdx = localIdx;
    return d;
}

// Whether the (closed) path can still match one of the first k expressions.
TN_INLINE bool matchAny(GLOBAL const FiltersAovs* filters, LpePath* path, int k)
{
    lpePath_close(path);
    for (int i = 0; i < k; ++i)
        if (match(filters[i].compiledRegex, filters[i].startIdx, path->m_e, true)) return true;
    return false;
}

TN_INLINE float4 lpePath_throughput(const LpePath* p)
{
    return make_float4(p->m_throuputx, p->m_throuputy, p->m_throuputz, 0.f);
}

TN_INLINE bool lpePath_setThroughput(LpePath* p, float4 t)
{
    if (!(t.x + t.y + t.z >= FLT_EPSILON)) return false;
    p->m_throuputx = t.x;
    p->m_throuputy = t.y;
    p->m_throuputz = t.z;
    return true;
}

// One bounce: every string of prev extended by every closure, kept while it
// can still match and carries light, in string-then-closure order, at most
// MAX_LPE_PER_SAMPLE. A string with 14 or more scattering events could not
// be closed any more and is dropped. Returns the number kept in paths.
TN_INLINE int lpePath_update(GLOBAL const LpePath* prev, GLOBAL LpePath* paths, int nPaths, float mul, LPE_FCOS fcos,
                             int n, int cap, GLOBAL const FiltersAovs* filters, int nFilters)
{
    if (cap == 0) return 0;
    int kept = 0;
    for (int j = 0; j < nPaths; ++j)
        for (int i = 0; i < n; ++i)
        {
            const float4 f = fcos[i];
            if (f.w == 0.f) continue;
            LpePath p = prev[j];
            if (!lpePath_addClosure(&p, (u32)f.w) || (int)p.m_n + 2 >= MAX_LPE_STATES) continue;
            if (!matchAny(filters, &p, nFilters)) continue;
            const float4 t = lpePath_throughput(&p) * mul;
            if (!lpePath_setThroughput(&p, make_float4(t.x * f.x, t.y * f.y, t.z * f.z, 0.f))) continue;
            if (kept < MAX_LPE_PER_SAMPLE) paths[kept++] = p;
        }
    return kept;
}

TN_INLINE void lpePath_deposit(const LpePath* p, u32 localIdx, GLOBAL LpePathData* records, LPE_COUNT count, int cap)
{
    const int at = LPE_NEXT_RECORD(count);
    if (at >= 0 && at < cap) records[at] = lpe_pack(p, localIdx);
}

// Light reached through a closure (explicit connections).
TN_INLINE void lpePath_accumulate(GLOBAL const LpePath* paths, int nPaths, float4 mul, LPE_FCOS fcos, int n,
                                  u32 localIdx, GLOBAL LpePathData* records, LPE_COUNT count, int cap)
{
    if (cap == 0) return;
    for (int j = 0; j < nPaths; ++j)
        for (int i = 0; i < n; ++i)
        {
            const float4 f = fcos[i];
            if (f.w == 0.f) continue;
            LpePath p = paths[j];
            if (!lpePath_addClosure(&p, (u32)f.w) || !lpePath_addLight(&p)) continue;
            const float4 t = lpePath_throughput(&p);
            if (!lpePath_setThroughput(&p, make_float4(t.x * mul.x * f.x, t.y * mul.y * f.y, t.z * mul.z * f.z, 0.f)))
                continue;
            lpePath_deposit(&p, localIdx, records, count, cap);
        }
}

// Light reached directly by the path (emission, environment).
TN_INLINE void lpePath_accumulate1(GLOBAL const LpePath* paths, int nPaths, float4 value, u32 localIdx,
                                   GLOBAL LpePathData* records, LPE_COUNT count, int cap)
{
    if (cap == 0) return;
    for (int j = 0; j < nPaths; ++j)
    {
        LpePath p = paths[j];
        if (!lpePath_addLight(&p)) continue;
        const float4 t = lpePath_throughput(&p);
        if (!lpePath_setThroughput(&p, make_float4(t.x * value.x, t.y * value.y, t.z * value.z, 0.f))) continue;
        lpePath_deposit(&p, localIdx, records, count, cap);
    }
}

// The closures an environment override applies to. overrideType 1 is the
// environment light itself, 2 to 4 its reflection, refraction and
// transparency overrides; ids are indexed by IblOverride.
TN_INLINE void lpeSumAndAdd_overrideIBL(GLOBAL const u32* ids, int overrideType, float4* sum, LPE_FCOS fcos, int n,
                                        float4 mul, LPE_FCOS_OUT fcosOut)
{
    const u32 own = ids[IBL_ITSELF];
    for (int i = 0; i < n; ++i)
    {
        const float4 f = fcos[i];
        const u32 type = (u32)f.w;
        bool use;
        if (type == NODE_CLOSURE_MICROFACET)
            use = overrideType == 2 || (overrideType == 1 && ids[IBL_OVERRIDE_REFLECTION] == own);
        else if (type == NODE_CLOSURE_MICROFACET_REFRACTION)
            use = overrideType == 3 || (overrideType == 1 && ids[IBL_OVERRIDE_REFRACTION] == own);
        else if (type == NODE_CLOSURE_TRANSPARENT)
            use = overrideType == 4 || (overrideType == 1 && ids[IBL_OVERRIDE_TRANSPARENCY] == own);
        else
            use = f.w != 0.f && overrideType == 1;
        const float4 a = use ? f : make_float4(0.f, 0.f, 0.f, 0.f);
        *sum += mul * a;
        fcosOut[i] = a.w != 0.f ? f : make_float4(0.f, 0.f, 0.f, 0.f);
    }
}

#endif
