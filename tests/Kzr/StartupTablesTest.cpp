// The five start-up name tables, compared pair by pair with the tables as
// the interface documents them.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <MatxCategoryNodeTypes.h>
#include <StartupTables.h>

namespace {

using Pairs = std::vector<std::pair<std::string, uint32_t>>;

// The tables below hold the expected names and ids as plain pairs, and ExpectSameTable checks each
// start-up table of the program against its list. A second test covers the lookup, which lowers
// the case of the name it is given before searching. Tables used with that lookup therefore need
// lower-case keys, as an entry with a capital letter could never be found. Adding or removing an
// entry means changing the program's table, the list here and the count in the first test
// together.
const Pairs kPostEffectParameters = {
    {"colorspace", 4}, {"colortemp", 5}, {"exposure", 6}, {"contrast", 7},
    {"tonemap", 8}, {"radius", 9}, {"threshold", 10}, {"weight", 11},
};

// The ids run from 2 to 14 without a gap, which accounts for the 13 entries.
const Pairs kCompositeInputs = {
    {"framebuffer.input", 2}, {"normalize.color", 3}, {"normalize.aovtype", 4},
    {"constant.input", 5}, {"lerp.color0", 6}, {"lerp.color1", 7},
    {"lerp.weight", 8}, {"arithmetic.color0", 9}, {"arithmetic.color1", 10},
    {"arithmetic.op", 11}, {"gammacorrection.color", 12}, {"lut.lut", 13},
    {"lut.color", 14},
};

// Several names may share an id: "diffuse.color" and "uberv2.diffuse_color" both give 2320, so an
// id cannot be turned back into one name. The list has 64 general names with ids 0 to 63, 45 layer
// names with ids from 2320 to 2365 (2358 has no name), and 27 "uberv2." names that reuse layer
// ids, 136 in all. Spelling is part of the key: "reflection.anistropyrotation" and
// "uberv2.reflection_anysotropy_rotation" both stand for 2326 and are found only when written this
// way.
const Pairs kMaterialInputs = {
    {"color", 0}, {"color0", 1}, {"color1", 2},
    {"color2", 23}, {"color3", 24}, {"normal", 3},
    {"uv", 4}, {"data", 5}, {"roughness", 6},
    {"ior", 7}, {"roughness_x", 8}, {"roughness_y", 9},
    {"rotation", 10}, {"weight", 11}, {"op", 12},
    {"invec", 13}, {"uv_scale", 14}, {"value", 15},
    {"reflectance", 16}, {"bumpscale", 17}, {"sigmas", 18},
    {"sigmaa", 19}, {"emission", 20}, {"g", 21},
    {"multiscatter", 22}, {"anisotropic", 25}, {"frontface", 26},
    {"backface", 27}, {"origin", 28}, {"zaxis", 29},
    {"xaxis", 30}, {"threshold", 31}, {"offset", 32},
    {"uv_type", 33}, {"radius", 34}, {"side", 35},
    {"caustics", 36}, {"transmission_color", 37}, {"thickness", 38},
    {"input0", 39}, {"input1", 40}, {"input2", 41},
    {"input3", 42}, {"input4", 43}, {"schlickapprox", 44},
    {"applysurface", 45}, {"tangent", 46}, {"distribution", 47},
    {"base", 48}, {"tint", 49}, {"exponent", 50},
    {"amplitude", 51}, {"pivot", 52}, {"position", 53},
    {"amount", 54}, {"axis", 55}, {"lumacoeff", 56},
    {"reflectivity", 57}, {"edgecolor", 58}, {"viewdirection", 59},
    {"interior", 60}, {"octaves", 61}, {"lacunarity", 62},
    {"diminish", 63}, {"diffuse.color", 2320}, {"diffuse.weight", 2343},
    {"diffuse.roughness", 2321}, {"diffuse.normal", 2322}, {"reflection.color", 2323},
    {"reflection.weight", 2344}, {"reflection.roughness", 2324}, {"reflection.anisotropy", 2325},
    {"reflection.anistropyrotation", 2326}, {"reflection.mode", 2327}, {"reflection.ior", 2328},
    {"reflection.metalness", 2329}, {"reflection.normal", 2345}, {"refraction.color", 2330},
    {"refraction.weight", 2346}, {"refraction.roughness", 2331}, {"refraction.ior", 2332},
    {"refraction.normal", 2347}, {"refraction.thinsurface", 2333}, {"refraction.absorptioncolor", 2348},
    {"refraction.absorptiondistance", 2349}, {"refraction.caustics", 2350}, {"coating.color", 2334},
    {"coating.weight", 2351}, {"coating.roughness", 2335}, {"coating.mode", 2336},
    {"coating.ior", 2337}, {"coating.metalness", 2338}, {"coating.normal", 2339},
    {"coating.transmissioncolor", 2352}, {"coating.thickness", 2353}, {"sheen", 2354},
    {"sheen.tint", 2355}, {"sheen.weight", 2356}, {"emission.color", 2340},
    {"emission.weight", 2341}, {"emission.mode", 2357}, {"transparency", 2342},
    {"sss.scattercolor", 2359}, {"sss.scatterdistance", 2360}, {"sss.scatterdirection", 2361},
    {"sss.weight", 2362}, {"sss.multiscatter", 2363}, {"backscatter.weight", 2364},
    {"backscatter.color", 2365}, {"uberv2.diffuse_color", 2320}, {"uberv2.diffuse_roughness", 2321},
    {"uberv2.diffuse_normal", 2322}, {"uberv2.diffuse_weight", 2343}, {"uberv2.reflection_color", 2323},
    {"uberv2.reflection_roughness", 2324}, {"uberv2.reflection_anisotropy", 2325}, {"uberv2.reflection_anysotropy_rotation", 2326},
    {"uberv2.reflection_mode", 2327}, {"uberv2.reflection_ior", 2328}, {"uberv2.reflection_metalness", 2329},
    {"uberv2.reflection_weight", 2344}, {"uberv2.refraction_color", 2330}, {"uberv2.refraction_roughness", 2331},
    {"uberv2.refraction_ior", 2332}, {"uberv2.refraction_thin_surface", 2333}, {"uberv2.refraction_weight", 2346},
    {"uberv2.coating_color", 2334}, {"uberv2.coating_roughness", 2335}, {"uberv2.coating_mode", 2336},
    {"uberv2.coating_ior", 2337}, {"uberv2.coating_metalness", 2338}, {"uberv2.coating_normal", 2339},
    {"uberv2.coating_weight", 2351}, {"uberv2.emission_color", 2340}, {"uberv2.emission_weight", 2341},
    {"uberv2.transparency", 2342},
};

// Ids do not follow the order or the numbering of the names, so none can be worked out from
// another. "gpu3name" is 298 and "gpu4name" is 300, with "cpuname" at 299 between them, and after
// "gpu7name" at 303 the series goes on with "gpu8name" at 322. The two compile callbacks lie far
// from the rest, at 1537 and 1538.
const Pairs kContextParameters = {
    {"iterations", 267}, {"imagefilter.type", 268}, {"imagefilter.box.radius", 269},
    {"imagefilter.gaussian.radius", 270}, {"imagefilter.triangle.radius", 271}, {"imagefilter.mitchell.radius", 272},
    {"imagefilter.lanczos.radius", 273}, {"imagefilter.blackmanharris.radius", 274}, {"tonemapping.type", 275},
    {"tonemapping.linear.scale", 276}, {"tonemapping.photolinear.sensitivity", 277}, {"tonemapping.photolinear.exposure", 278},
    {"tonemapping.photolinear.fstop", 279}, {"tonemapping.exponential.intensity", 304}, {"tonemapping.reinhard02.prescale", 280},
    {"tonemapping.reinhard02.postscale", 281}, {"tonemapping.reinhard02.burn", 282}, {"maxrecursion", 283},
    {"raycastepsilon", 284}, {"aoraylength", 307}, {"radianceclamp", 285},
    {"xflip", 286}, {"yflip", 287}, {"transparentbackground", 319},
    {"preview", 309}, {"framecount", 305}, {"ooctexcache", 308},
    {"texturegamma", 288}, {"displaygamma", 292}, {"mipmaplodoffset", 336},
    {"clippingplane", 294}, {"stacksize", 293}, {"pdfthreshold", 289},
    {"rendermode", 290}, {"roughnesscap", 291}, {"gpu0name", 295},
    {"gpu1name", 296}, {"gpu2name", 297}, {"gpu3name", 298},
    {"gpu4name", 300}, {"gpu5name", 301}, {"gpu6name", 302},
    {"gpu7name", 303}, {"gpu8name", 322}, {"gpu9name", 323},
    {"gpu10name", 324}, {"gpu11name", 325}, {"gpu12name", 326},
    {"gpu13name", 327}, {"gpu14name", 328}, {"gpu15name", 329},
    {"cpuname", 299}, {"texturecompression", 306}, {"cputhreadlimit", 310},
    {"kzr_api_version", 321}, {"kzr_api_version_minor", 330}, {"lasterror", 311},
    {"maxdepth.diffuse", 312}, {"maxdepth.shadow", 320}, {"maxdepth.glossy", 313},
    {"maxdepth.refraction", 315}, {"maxdepth.refraction.glossy", 316}, {"ooccachepath", 314},
    {"renderlayermask", 317}, {"singlelevelbvh", 318}, {"metalperformanceshader", 331},
    {"usertexture0", 332}, {"usertexture1", 333}, {"usertexture2", 334},
    {"usertexture3", 335}, {"aoraycount", 337}, {"samplertype", 338},
    {"as.tilesize", 339}, {"as.minspp", 340}, {"as.threshold", 341},
    {"tilesize", 342}, {"listcreatedcameras", 343}, {"listcreatedmaterialnodes", 344},
    {"listcreatedlights", 345}, {"listcreatedshapes", 346}, {"listcreatedposteffects", 347},
    {"listcreatedheterovolumes", 348}, {"listcreatedgrids", 349}, {"listcreatedbuffers", 350},
    {"listcreatedimages", 351}, {"listcreatedframebuffers", 352}, {"listcreatedscenes", 353},
    {"listcreatedcurves", 354}, {"listcreatedmaterialsystem", 355}, {"listcreatedcomposite", 356},
    {"listcreatedlut", 357}, {"aaenabled", 358}, {"activepixelcount", 359},
    {"tracing", 360}, {"tracingfolder", 361}, {"tilerect", 362},
    {"renderupdatecallbackfunc", 366}, {"renderupdatecallbackdata", 367}, {"compilecallbackfunc", 1537},
    {"compilecallbackdata", 1538},
};

// Many categories map to one node type: 18 of the 42, from "multiply" to "range", give 11. The
// type alone does not tell "add" from "subtract"; only the name does. The values from 0x1000 to
// 0x1014 belong to one category each.
const Pairs kMatxCategories = {
    {"uniform_edf", 7}, {"multiply", 11}, {"divide", 11},
    {"dotproduct", 11}, {"power", 11}, {"cos", 11},
    {"sin", 11}, {"tan", 11}, {"acos", 11},
    {"asin", 11}, {"clamp", 11}, {"invert", 11},
    {"add", 11}, {"subtract", 11}, {"surface", 11},
    {"displacement", 11}, {"saturate", 11}, {"extract", 11},
    {"range", 11}, {"normalmap", 13}, {"constant", 19},
    {"diffuse_brdf", 0x1000}, {"dielectric_brdf", 0x1001}, {"generalized_schlick_brdf", 0x1002},
    {"noise3d", 0x1003}, {"tangent", 0x1004}, {"normal", 0x1005},
    {"position", 0x1006}, {"roughness_anisotropy", 0x1007}, {"rotate3d", 0x1008},
    {"normalize", 0x1009}, {"ifgreater", 0x100A}, {"sheen_brdf", 0x100B},
    {"diffuse_btdf", 0x100C}, {"convert", 0x100D}, {"subsurface_brdf", 0x100E},
    {"dielectric_btdf", 0x100F}, {"conductor_brdf", 0x1010}, {"fresnel", 0x1011},
    {"luminance", 0x1012}, {"fractal3d", 0x1013}, {"mix", 0x1014},
};

// Works for any map-like table whose values convert to uint32_t. Only the documented names are
// looked up, so it is the size check that catches extra entries: if both sides hold count names
// and each documented one is found, nothing is left over. This relies on the names in the list
// being distinct. A list of 8 that had one name twice would cover just 7 entries, and an unknown
// eighth could pass.
template <class Table>
void ExpectSameTable(const Table& table, const Pairs& documented, size_t count)
{
    // A list of the wrong length would make the later checks meaningless, so this one ends the
    // comparison.
    ASSERT_EQ(documented.size(), count);
    // A wrong table size does not stop the function, so the loop can still report by name the
    // first entry that is missing.
    EXPECT_EQ(table.size(), count);
    for (const auto& [name, value] : documented) {
        const auto found = table.find(name);
        // This has to be fatal, because the next check reads through the iterator and the end
        // iterator must not be dereferenced. It returns from this function only, so the test goes
        // on to the remaining tables.
        ASSERT_NE(found, table.end()) << name;
        // The cast brings the stored value to the type used in the lists, whatever integer or
        // enumeration type the table maps to.
        EXPECT_EQ(static_cast<uint32_t>(found->second), value) << name;
    }
}

} // namespace

TEST(StartupTables, HoldExactlyTheDocumentedPairs)
{
    // The counts are written out instead of being taken from the lists, so a line lost from a list
    // shows up even if the program's table has lost the same entry.
    ExpectSameTable(g_postEffectParameterNames, kPostEffectParameters, 8);
    ExpectSameTable(g_compositeInputNames, kCompositeInputs, 13);
    ExpectSameTable(g_materialInputNames, kMaterialInputs, 136);
    ExpectSameTable(g_contextParameterNames, kContextParameters, 100);
    ExpectSameTable(g_matxCategoryNodeTypes, kMatxCategories, 42);
}

TEST(StartupTables, LookUpLowerCasesACopyOfTheName)
{
    // One variable receives the results of all the lookups, so its value is checked only after a
    // call that succeeded.
    uint32_t value = 0;
    // "RoughNess" is searched as "roughness", which has the id 6.
    EXPECT_TRUE(LookUpLowerCase(g_materialInputNames, "RoughNess", value));
    EXPECT_EQ(value, 6u);
    // Only the case is adjusted. The trailing space stays part of the name, so this does not match
    // "color".
    EXPECT_FALSE(LookUpLowerCase(g_materialInputNames, "color ", value));
    // A null name counts as not found.
    EXPECT_FALSE(LookUpLowerCase(g_materialInputNames, nullptr, value));
    EXPECT_TRUE(LookUpLowerCase(g_contextParameterNames, "Iterations", value));
    EXPECT_EQ(value, 267u);
    // The dot is kept when the case is lowered, so this finds "lut.color" with the id 14 and not
    // the neighbouring "lut.lut" with 13.
    EXPECT_TRUE(LookUpLowerCase(g_compositeInputNames, "LUT.Color", value));
    EXPECT_EQ(value, 14u);
    // Names of the material-file lists that the setters do not take.
    EXPECT_FALSE(LookUpLowerCase(g_contextParameterNames, "pluginversion", value));
    EXPECT_FALSE(LookUpLowerCase(g_materialInputNames, "reflection.dielectricreflectance", value));
    // The MaterialX categories are exact-case.
    EXPECT_EQ(g_matxCategoryNodeTypes.count("Multiply"), 0u);
    // Finding the lower-case form proves that the miss above is due to the capital letter and not
    // to a missing entry. A caller has to pass these names exactly as they are listed.
    EXPECT_EQ(g_matxCategoryNodeTypes.count("multiply"), 1u);
}
