// Image resampling to the output's size. INTERPOLATION_OPERATOR: 0 nearest,
// 1 bilinear, 2 bicubic (Catmull-Rom), each mapping the corners onto the
// corners; 3 Lanczos over a 4 x 4 window with 32-phase coefficient tables,
// from the rectangle rectSrc of the source into the rectangle rectDst of
// the destination (both inclusive), so that large reductions run as
// several passes through a scratch buffer.
#ifndef INTERPOLATION_OPERATOR
#define INTERPOLATION_OPERATOR 1
#endif

#if INTERPOLATION_OPERATOR == 3
// Two-lobe Lanczos rows: for phase p (t = p / 32) tap k weighs the source
// pixel at distance k - 1 - t. The default table interpolates (ratio 1);
// the others low-pass for the reduction ratio they are named after. Every
// row sums to 1 and row 32 - p is row p reversed.
__constant float4 LANCZOS_TABLE_DEFAULT[32] = {
    (float4)(0.0000000000f, 1.0000000000f, 0.0000000000f, 0.0000000000f),
    (float4)(-0.0186501559f, 0.9977672902f, 0.0211342557f, -0.0002513901f),
    (float4)(-0.0348203469f, 0.9911268953f, 0.0447248011f, -0.0010313495f),
    (float4)(-0.0485485411f, 0.9802035937f, 0.0707157704f, -0.0023708230f),
    (float4)(-0.0599040773f, 0.9651686082f, 0.0990251074f, -0.0042896383f),
    (float4)(-0.0689842147f, 0.9462334276f, 0.1295464882f, -0.0067957011f),
    (float4)(-0.0759102279f, 0.9236432043f, 0.1621514336f, -0.0098844100f),
    (float4)(-0.0808232523f, 0.8976700534f, 0.1966914669f, -0.0135382680f),
    (float4)(-0.0838800679f, 0.8686065434f, 0.2330001886f, -0.0177266642f),
    (float4)(-0.0852489851f, 0.8367596115f, 0.2708951681f, -0.0224057946f),
    (float4)(-0.0851059607f, 0.8024450774f, 0.3101795759f, -0.0275186926f),
    (float4)(-0.0836310386f, 0.7659828690f, 0.3506435157f, -0.0329953461f),
    (float4)(-0.0810051738f, 0.7276930149f, 0.3920650414f, -0.0387528824f),
    (float4)(-0.0774074700f, 0.6878924087f, 0.4342108772f, -0.0446958159f),
    (float4)(-0.0730128304f, 0.6468923072f, 0.4768368801f, -0.0507163569f),
    (float4)(-0.0679900055f, 0.6049964920f, 0.5196883117f, -0.0566947983f),
    (float4)(-0.0625000000f, 0.5625000000f, 0.5625000000f, -0.0625000000f),
    (float4)(-0.0566947983f, 0.5196883117f, 0.6049964920f, -0.0679900055f),
    (float4)(-0.0507163569f, 0.4768368801f, 0.6468923072f, -0.0730128304f),
    (float4)(-0.0446958159f, 0.4342108772f, 0.6878924087f, -0.0774074700f),
    (float4)(-0.0387528824f, 0.3920650414f, 0.7276930149f, -0.0810051738f),
    (float4)(-0.0329953461f, 0.3506435157f, 0.7659828690f, -0.0836310386f),
    (float4)(-0.0275186926f, 0.3101795759f, 0.8024450774f, -0.0851059607f),
    (float4)(-0.0224057946f, 0.2708951681f, 0.8367596115f, -0.0852489851f),
    (float4)(-0.0177266642f, 0.2330001886f, 0.8686065434f, -0.0838800679f),
    (float4)(-0.0135382680f, 0.1966914669f, 0.8976700534f, -0.0808232523f),
    (float4)(-0.0098844100f, 0.1621514336f, 0.9236432043f, -0.0759102279f),
    (float4)(-0.0067957011f, 0.1295464882f, 0.9462334276f, -0.0689842147f),
    (float4)(-0.0042896383f, 0.0990251074f, 0.9651686082f, -0.0599040773f),
    (float4)(-0.0023708230f, 0.0707157704f, 0.9802035937f, -0.0485485411f),
    (float4)(-0.0010313495f, 0.0447248011f, 0.9911268953f, -0.0348203469f),
    (float4)(-0.0002513901f, 0.0211342557f, 0.9977672902f, -0.0186501559f)};

__constant float4 LANCZOS_TABLE_5_TO_4[32] = {
    (float4)(0.1400637348f, 0.7198725305f, 0.1400637348f, 0.0000000000f),
    (float4)(0.1243740244f, 0.7465180193f, 0.1664164210f, -0.0373084646f),
    (float4)(0.1057344581f, 0.7458562851f, 0.1885270178f, -0.0401177610f),
    (float4)(0.0885865988f, 0.7428225903f, 0.2107921486f, -0.0422013376f),
    (float4)(0.0729301548f, 0.7374271193f, 0.2332120981f, -0.0435693721f),
    (float4)(0.0587407926f, 0.7297067111f, 0.2558041507f, -0.0442516543f),
    (float4)(0.0459721509f, 0.7197238483f, 0.2785984584f, -0.0442944575f),
    (float4)(0.0345585122f, 0.7075650506f, 0.3016331665f, -0.0437567292f),
    (float4)(0.0244180214f, 0.6933387314f, 0.3249490142f, -0.0427057670f),
    (float4)(0.0154563234f, 0.6771725922f, 0.3485836498f, -0.0412125654f),
    (float4)(0.0075704773f, 0.6592106419f, 0.3725659113f, -0.0393470305f),
    (float4)(0.0006529970f, 0.6396099419f, 0.3969103291f, -0.0371732680f),
    (float4)(-0.0054041365f, 0.6185371809f, 0.4216120960f, -0.0347451404f),
    (float4)(-0.0107056401f, 0.5961651917f, 0.4466427336f, -0.0321022852f),
    (float4)(-0.0153494146f, 0.5726695184f, 0.4719466577f, -0.0292667615f),
    (float4)(-0.0194234785f, 0.5482251417f, 0.4974388071f, -0.0262404703f),
    (float4)(-0.0230034613f, 0.5230034613f, 0.5230034613f, -0.0230034613f),
    (float4)(-0.0262404703f, 0.4974388071f, 0.5482251417f, -0.0194234785f),
    (float4)(-0.0292667615f, 0.4719466577f, 0.5726695184f, -0.0153494146f),
    (float4)(-0.0321022852f, 0.4466427336f, 0.5961651917f, -0.0107056401f),
    (float4)(-0.0347451404f, 0.4216120960f, 0.6185371809f, -0.0054041365f),
    (float4)(-0.0371732680f, 0.3969103291f, 0.6396099419f, 0.0006529970f),
    (float4)(-0.0393470305f, 0.3725659113f, 0.6592106419f, 0.0075704773f),
    (float4)(-0.0412125654f, 0.3485836498f, 0.6771725922f, 0.0154563234f),
    (float4)(-0.0427057670f, 0.3249490142f, 0.6933387314f, 0.0244180214f),
    (float4)(-0.0437567292f, 0.3016331665f, 0.7075650506f, 0.0345585122f),
    (float4)(-0.0442944575f, 0.2785984584f, 0.7197238483f, 0.0459721509f),
    (float4)(-0.0442516543f, 0.2558041507f, 0.7297067111f, 0.0587407926f),
    (float4)(-0.0435693721f, 0.2332120981f, 0.7374271193f, 0.0729301548f),
    (float4)(-0.0422013376f, 0.2107921486f, 0.7428225903f, 0.0885865988f),
    (float4)(-0.0401177610f, 0.1885270178f, 0.7458562851f, 0.1057344581f),
    (float4)(-0.0373084646f, 0.1664164210f, 0.7465180193f, 0.1243740244f)};

__constant float4 LANCZOS_TABLE_3_TO_2[32] = {
    (float4)(0.1700119259f, 0.6599761482f, 0.1700119259f, 0.0000000000f),
    (float4)(0.1640650164f, 0.6910209327f, 0.1989376376f, -0.0540235867f),
    (float4)(0.1481956282f, 0.6880550675f, 0.2179765776f, -0.0542272733f),
    (float4)(0.1332654168f, 0.6828942524f, 0.2378984557f, -0.0540581248f),
    (float4)(0.1192534843f, 0.6756411881f, 0.2585840063f, -0.0534786786f),
    (float4)(0.1061192857f, 0.6664429965f, 0.2798887478f, -0.0524510300f),
    (float4)(0.0938051499f, 0.6554856623f, 0.3016465322f, -0.0509373444f),
    (float4)(0.0822394175f, 0.6429871358f, 0.3236738621f, -0.0489004155f),
    (float4)(0.0713400642f, 0.6291893658f, 0.3457748243f, -0.0463042542f),
    (float4)(0.0610186658f, 0.6143495669f, 0.3677464614f, -0.0431146940f),
    (float4)(0.0511845451f, 0.5987310582f, 0.3893843908f, -0.0392999941f),
    (float4)(0.0417489355f, 0.5825940215f, 0.4104884674f, -0.0348314244f),
    (float4)(0.0326289950f, 0.5661865303f, 0.4308682874f, -0.0296838127f),
    (float4)(0.0237515137f, 0.5497361904f, 0.4503483351f, -0.0238360392f),
    (float4)(0.0150561659f, 0.5334427064f, 0.4687725896f, -0.0172714618f),
    (float4)(0.0064981802f, 0.5174716524f, 0.4860084264f, -0.0099782589f),
    (float4)(-0.0019496785f, 0.5019496785f, 0.5019496785f, -0.0019496785f),
    (float4)(-0.0099782589f, 0.4860084264f, 0.5174716524f, 0.0064981802f),
    (float4)(-0.0172714618f, 0.4687725896f, 0.5334427064f, 0.0150561659f),
    (float4)(-0.0238360392f, 0.4503483351f, 0.5497361904f, 0.0237515137f),
    (float4)(-0.0296838127f, 0.4308682874f, 0.5661865303f, 0.0326289950f),
    (float4)(-0.0348314244f, 0.4104884674f, 0.5825940215f, 0.0417489355f),
    (float4)(-0.0392999941f, 0.3893843908f, 0.5987310582f, 0.0511845451f),
    (float4)(-0.0431146940f, 0.3677464614f, 0.6143495669f, 0.0610186658f),
    (float4)(-0.0463042542f, 0.3457748243f, 0.6291893658f, 0.0713400642f),
    (float4)(-0.0489004155f, 0.3236738621f, 0.6429871358f, 0.0822394175f),
    (float4)(-0.0509373444f, 0.3016465322f, 0.6554856623f, 0.0938051499f),
    (float4)(-0.0524510300f, 0.2798887478f, 0.6664429965f, 0.1061192857f),
    (float4)(-0.0534786786f, 0.2585840063f, 0.6756411881f, 0.1192534843f),
    (float4)(-0.0540581248f, 0.2378984557f, 0.6828942524f, 0.1332654168f),
    (float4)(-0.0542272733f, 0.2179765776f, 0.6880550675f, 0.1481956282f),
    (float4)(-0.0540235867f, 0.1989376376f, 0.6910209327f, 0.1640650164f)};

__constant float4 LANCZOS_TABLE_2_TO_1[32] = {
    (float4)(0.2503159845f, 0.4993680310f, 0.2503159845f, 0.0000000000f),
    (float4)(0.2389451734f, 0.4969546161f, 0.2595639666f, 0.0045362439f),
    (float4)(0.2275869503f, 0.4940383358f, 0.2694894505f, 0.0088852634f),
    (float4)(0.2162552972f, 0.4906331646f, 0.2800382556f, 0.0130732826f),
    (float4)(0.2049684973f, 0.4867605764f, 0.2911290116f, 0.0171419147f),
    (float4)(0.1937486772f, 0.4824488416f, 0.3026559001f, 0.0211465811f),
    (float4)(0.1826212006f, 0.4777320768f, 0.3144923372f, 0.0251543855f),
    (float4)(0.1716139323f, 0.4726490856f, 0.3264954550f, 0.0292415270f),
    (float4)(0.1607564040f, 0.4672420344f, 0.3385112114f, 0.0334903502f),
    (float4)(0.1500789098f, 0.4615550129f, 0.3503799319f, 0.0379861455f),
    (float4)(0.1396115680f, 0.4556325367f, 0.3619420720f, 0.0428138234f),
    (float4)(0.1293833831f, 0.4495180468f, 0.3730439797f, 0.0480545905f),
    (float4)(0.1194213432f, 0.4432524658f, 0.3835434368f, 0.0537827542f),
    (float4)(0.1097495883f, 0.4368728638f, 0.3933147674f, 0.0600627805f),
    (float4)(0.1003886792f, 0.4304112867f, 0.4022533179f, 0.0669467162f),
    (float4)(0.0913549952f, 0.4238937901f, 0.4102791373f, 0.0744720774f),
    (float4)(0.0826602833f, 0.4173397167f, 0.4173397167f, 0.0826602833f),
    (float4)(0.0744720774f, 0.4102791373f, 0.4238937901f, 0.0913549952f),
    (float4)(0.0669467162f, 0.4022533179f, 0.4304112867f, 0.1003886792f),
    (float4)(0.0600627805f, 0.3933147674f, 0.4368728638f, 0.1097495883f),
    (float4)(0.0537827542f, 0.3835434368f, 0.4432524658f, 0.1194213432f),
    (float4)(0.0480545905f, 0.3730439797f, 0.4495180468f, 0.1293833831f),
    (float4)(0.0428138234f, 0.3619420720f, 0.4556325367f, 0.1396115680f),
    (float4)(0.0379861455f, 0.3503799319f, 0.4615550129f, 0.1500789098f),
    (float4)(0.0334903502f, 0.3385112114f, 0.4672420344f, 0.1607564040f),
    (float4)(0.0292415270f, 0.3264954550f, 0.4726490856f, 0.1716139323f),
    (float4)(0.0251543855f, 0.3144923372f, 0.4777320768f, 0.1826212006f),
    (float4)(0.0211465811f, 0.3026559001f, 0.4824488416f, 0.1937486772f),
    (float4)(0.0171419147f, 0.2911290116f, 0.4867605764f, 0.2049684973f),
    (float4)(0.0130732826f, 0.2800382556f, 0.4906331646f, 0.2162552972f),
    (float4)(0.0088852634f, 0.2694894505f, 0.4940383358f, 0.2275869503f),
    (float4)(0.0045362439f, 0.2595639666f, 0.4969546161f, 0.2389451734f)};

__constant float4 LANCZOS_TABLE_3_TO_1[32] = {
    (float4)(0.2800293113f, 0.4399413774f, 0.2800293113f, 0.0000000000f),
    (float4)(0.2384362363f, 0.3930227953f, 0.2478784168f, 0.1206625516f),
    (float4)(0.2320102248f, 0.3916620085f, 0.2532254549f, 0.1231023119f),
    (float4)(0.2249552253f, 0.3904673534f, 0.2601350225f, 0.1244423989f),
    (float4)(0.2173379137f, 0.3894184631f, 0.2684472076f, 0.1247964156f),
    (float4)(0.2092481820f, 0.3884878017f, 0.2779468020f, 0.1243172143f),
    (float4)(0.2007956680f, 0.3876417343f, 0.2883715698f, 0.1231910279f),
    (float4)(0.1921055260f, 0.3868418322f, 0.2994223242f, 0.1216303176f),
    (float4)(0.1833136032f, 0.3860463604f, 0.3107744223f, 0.1198656141f),
    (float4)(0.1745612048f, 0.3852118928f, 0.3220902388f, 0.1181366636f),
    (float4)(0.1659896499f, 0.3842949914f, 0.3330321378f, 0.1166832209f),
    (float4)(0.1577348282f, 0.3832538853f, 0.3432754444f, 0.1157358421f),
    (float4)(0.1499219651f, 0.3820500859f, 0.3525209180f, 0.1155070311f),
    (float4)(0.1426607977f, 0.3806498742f, 0.3605062479f, 0.1161830801f),
    (float4)(0.1360413462f, 0.3790256060f, 0.3670161292f, 0.1179169185f),
    (float4)(0.1301304438f, 0.3771567819f, 0.3718905312f, 0.1208222431f),
    (float4)(0.1249691575f, 0.3750308425f, 0.3750308425f, 0.1249691575f),
    (float4)(0.1208222431f, 0.3718905312f, 0.3771567819f, 0.1301304438f),
    (float4)(0.1179169185f, 0.3670161292f, 0.3790256060f, 0.1360413462f),
    (float4)(0.1161830801f, 0.3605062479f, 0.3806498742f, 0.1426607977f),
    (float4)(0.1155070311f, 0.3525209180f, 0.3820500859f, 0.1499219651f),
    (float4)(0.1157358421f, 0.3432754444f, 0.3832538853f, 0.1577348282f),
    (float4)(0.1166832209f, 0.3330321378f, 0.3842949914f, 0.1659896499f),
    (float4)(0.1181366636f, 0.3220902388f, 0.3852118928f, 0.1745612048f),
    (float4)(0.1198656141f, 0.3107744223f, 0.3860463604f, 0.1833136032f),
    (float4)(0.1216303176f, 0.2994223242f, 0.3868418322f, 0.1921055260f),
    (float4)(0.1231910279f, 0.2883715698f, 0.3876417343f, 0.2007956680f),
    (float4)(0.1243172143f, 0.2779468020f, 0.3884878017f, 0.2092481820f),
    (float4)(0.1247964156f, 0.2684472076f, 0.3894184631f, 0.2173379137f),
    (float4)(0.1244423989f, 0.2601350225f, 0.3904673534f, 0.2249552253f),
    (float4)(0.1231023119f, 0.2532254549f, 0.3916620085f, 0.2320102248f),
    (float4)(0.1206625516f, 0.2478784168f, 0.3930227953f, 0.2384362363f)};

#ifndef LANCZOS_FILTER_COEFFICIENTS_HORIZONTAL
#define LANCZOS_FILTER_COEFFICIENTS_HORIZONTAL 0
#endif
#ifndef LANCZOS_FILTER_COEFFICIENTS_VERTICAL
#define LANCZOS_FILTER_COEFFICIENTS_VERTICAL 0
#endif
#define LANCZOS_FILTER_COEFFICIENTS_DEFAULT 0
#define LANCZOS_FILTER_COEFFICIENTS_5_TO_4 1
#define LANCZOS_FILTER_COEFFICIENTS_3_TO_2 2
#define LANCZOS_FILTER_COEFFICIENTS_2_TO_1 3
#define LANCZOS_FILTER_COEFFICIENTS_3_TO_1 4

#if LANCZOS_FILTER_COEFFICIENTS_HORIZONTAL == 0
#define FWX_TABLE_H LANCZOS_TABLE_DEFAULT
#elif LANCZOS_FILTER_COEFFICIENTS_HORIZONTAL == 1
#define FWX_TABLE_H LANCZOS_TABLE_5_TO_4
#elif LANCZOS_FILTER_COEFFICIENTS_HORIZONTAL == 2
#define FWX_TABLE_H LANCZOS_TABLE_3_TO_2
#elif LANCZOS_FILTER_COEFFICIENTS_HORIZONTAL == 3
#define FWX_TABLE_H LANCZOS_TABLE_2_TO_1
#elif LANCZOS_FILTER_COEFFICIENTS_HORIZONTAL == 4
#define FWX_TABLE_H LANCZOS_TABLE_3_TO_1
#else
#error "Internal error: horizontal Lanczos table must be 0 to 4"
#endif
#if LANCZOS_FILTER_COEFFICIENTS_VERTICAL == 0
#define FWX_TABLE_V LANCZOS_TABLE_DEFAULT
#elif LANCZOS_FILTER_COEFFICIENTS_VERTICAL == 1
#define FWX_TABLE_V LANCZOS_TABLE_5_TO_4
#elif LANCZOS_FILTER_COEFFICIENTS_VERTICAL == 2
#define FWX_TABLE_V LANCZOS_TABLE_3_TO_2
#elif LANCZOS_FILTER_COEFFICIENTS_VERTICAL == 3
#define FWX_TABLE_V LANCZOS_TABLE_2_TO_1
#elif LANCZOS_FILTER_COEFFICIENTS_VERTICAL == 4
#define FWX_TABLE_V LANCZOS_TABLE_3_TO_1
#else
#error "Internal error: vertical Lanczos table must be 0 to 4"
#endif
#endif


__kernel void ResampleKernel(srcBufferType(srcBuffer), dstBufferType(dstBuffer)
#if INTERPOLATION_OPERATOR == 3
    , uint4 rectSrc, uint4 rectDst
#endif
)
{
    int2 coord;
#if INTERPOLATION_OPERATOR == 3
    const int2 S = (int2)((int)(rectSrc.z - rectSrc.x) + 1, (int)(rectSrc.w - rectSrc.y) + 1);
    const int2 D = (int2)((int)(rectDst.z - rectDst.x) + 1, (int)(rectDst.w - rectDst.y) + 1);
    GET_COORD_OR_RETURN(coord, D);
    const int2 buffer = GET_BUFFER_SIZE(srcBuffer);
    const float2 ratio = convert_float2(S) / convert_float2(D) + 0.00001f;
    const float2 s = convert_float2(coord) * ratio;
    const int2 base = convert_int2(s);
    const float2 fraction = s - floor(s);
    const int2 phase = min(convert_int2(fraction * 32.0f), 31);
    const float4 ch = FWX_TABLE_H[phase.x];
    const float4 cv = FWX_TABLE_V[phase.y];
    const float h[4] = {ch.x, ch.y, ch.z, ch.w};
    const float v[4] = {cv.x, cv.y, cv.z, cv.w};
    float4 sum = (float4)(0.0f);
    for (int k = 0; k < 4; ++k) {
        // Tap 1 is the pixel the position falls in.
        const int y = clamp(clamp(base.y - 1 + k, 0, S.y - 1) + (int)rectSrc.y, 0, buffer.y - 1);
        float4 row = (float4)(0.0f);
        for (int j = 0; j < 4; ++j) {
            const int x = clamp(clamp(base.x - 1 + j, 0, S.x - 1) + (int)rectSrc.x, 0, buffer.x - 1);
            row += h[j] * convert_float4(ReadPixel(srcBuffer, x, y));
        }
        sum += v[k] * row;
    }
    WritePixel(dstBuffer, coord.x + (int)rectDst.x, coord.y + (int)rectDst.y, sum);
#else
    GET_COORD_OR_RETURN(coord, GET_BUFFER_SIZE(dstBuffer));
    const int2 src = GET_BUFFER_SIZE(srcBuffer);
    const int2 dst = GET_BUFFER_SIZE(dstBuffer);
    // An output side of one pixel samples the first source pixel.
    const float2 scale = (float2)(dst.x > 1 ? (float)(src.x - 1) / (float)(dst.x - 1) : 0.0f,
                                  dst.y > 1 ? (float)(src.y - 1) / (float)(dst.y - 1) : 0.0f);
    const float2 p = scale * convert_float2(coord);
    const int2 i = min(convert_int2(p), src - 1);
    const float2 t = p - convert_float2(i);
#if INTERPOLATION_OPERATOR == 0
    const float4 result = convert_float4(ReadPixel(srcBuffer, i.x, i.y));
#elif INTERPOLATION_OPERATOR == 1
    const int2 j = min(i + 1, src - 1);
    const float4 top = mix(convert_float4(ReadPixel(srcBuffer, i.x, i.y)), convert_float4(ReadPixel(srcBuffer, j.x, i.y)), t.x);
    const float4 bottom = mix(convert_float4(ReadPixel(srcBuffer, i.x, j.y)), convert_float4(ReadPixel(srcBuffer, j.x, j.y)), t.x);
    const float4 result = mix(top, bottom, t.y);
#elif INTERPOLATION_OPERATOR == 2
    float4 rows[4];
    for (int k = 0; k < 4; ++k) {
        const int y = clamp(i.y - 1 + k, 0, src.y - 1);
        float4 q[4];
        for (int m = 0; m < 4; ++m)
            q[m] = convert_float4(ReadPixel(srcBuffer, clamp(i.x - 1 + m, 0, src.x - 1), y));
        rows[k] = CubicInterpolate(q[0], q[1], q[2], q[3], t.x);
    }
    const float4 result = CubicInterpolate(rows[0], rows[1], rows[2], rows[3], t.y);
#else
#error "Internal error: INTERPOLATION_OPERATOR must be 0 to 3"
#endif
    WritePixel(dstBuffer, coord.x, coord.y, result);
#endif
}
