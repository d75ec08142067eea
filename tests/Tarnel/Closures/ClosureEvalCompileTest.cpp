// Every value node compiled into a closure program and run by the
// interpreter gives the value the CPU graph evaluation gives, or, for the
// nodes that evaluation does not cover, the value worked out by hand for the
// shading point below.
#include "ExpectFloat4.h"
#include "Material/GraphCompilerSupport.h"
#include "Material/closures/ClosureEval.h"
#include "Material/closures/ShaderInputs.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace
{
using namespace Tarnel;
using gm::ShaderNodeBase;
using TarnelTest::GraphBuilder;

// The shading point of every case: an upward surface seen from straight above.
ShaderInputs cecInputs()
{
    ShaderInputs in{};
    // The hand values rest on this point. Planar uv adds 0.5 to x and y, giving (0.8, 0.7), and
    // triplanar subtracts 0.5, giving (-0.2, -0.3). The spherical and cylindrical cases choose a
    // centre that leaves a simple offset: the pole centre (0.3, -0.8, 2.7) leaves (0, 1, 0), hence
    // v = 1, and the equator centre leaves (1, 0, 0), hence (0.75, 0.5). Changing a component
    // means working those cases out again.
    in.m_p = make_float4(0.3f, 0.2f, 2.7f, 1.f);
    in.m_n = make_float4(0.f, 0.f, 1.f, 1.f);
    in.m_ng = make_float4(0.f, 0.f, 1.f, 0.f);
    // The ray runs straight against the normal, so the cosine is 1. Both fresnel cases then give
    // ((1.5 - 1) / (1.5 + 1))^2 = 0.04, and the Schlick reflectance comes back as the colour
    // passed in, with no grazing term added.
    in.m_inVec = make_float4(0.f, 0.f, -1.f, 0.f);
    in.m_origin = make_float4(0.f, 0.f, 0.f, 0.f);
    in.m_pLocal = make_float4(1.f, 2.f, 3.f, 0.f);
    // With the normal along z, these tangents make the surface frame equal to the world axes, so a
    // decoded normal map colour can be read directly as a world normal. The tilted case maps (1,
    // 0.5, 1) by 2c - 1 to (1, 0, 1), which normalises to (0.7071, 0, 0.7071).
    in.m_dpdu = make_float4(1.f, 0.f, 0.f, 0.f);
    in.m_dpdv = make_float4(0.f, 1.f, 0.f, 0.f);
    // The two coordinates differ so that a swap would show. With colours (0, 0, 4) in slot 1 and
    // (4, 0, 0) in slot 2, the gradient expects 0.75 of the first plus 0.25 of the second, which
    // is (1, 0, 3).
    in.m_uv = {0.25f, 0.75f, 0.5f};
    in.m_uv1 = {0.1f, 0.9f, 0.f};
    // The two distances differ so that the ao map cases can tell which one was read: 0.3 is
    // expected with slot 1 set to 1, and 0.6 with it unset. Without a radius in slot 0 the
    // expected value is 1, whatever is stored here.
    in.m_aoDist = 0.3f;
    in.m_aoInvDist = 0.6f;
    // Powers of two are exact in half precision, so the conversion adds no error to the
    // comparison. The four values also differ, so reading the wrong index would fail the vertex
    // value case, which expects 2 from index 2.
    in.m_vtxValues[0] = half(0.5f);
    in.m_vtxValues[1] = half(0.25f);
    in.m_vtxValues[2] = half(2.f);
    in.m_vtxValues[3] = half(4.f);
    in.m_rayDiffX[0] = in.m_rayDiffX[1] = in.m_rayDiffY[0] = in.m_rayDiffY[1] = half(0.f);
    return in;
}

// One row of the table in the test. A row that stops after the expected value is checked against
// that hand value; a row ending in true passes a dummy value and takes its reference from the
// graph evaluation.
struct CecCase
{
    // Goes into the trace of each failure, which is the only way to tell the rows apart, as they
    // share the same assertions.
    std::string name;
    // Builds the value node under test in the builder.
    std::function<ShaderNodeBase*(GraphBuilder&)> build;
    // The expected value; compared with the CPU graph evaluation when
    // byEval is set (the hand value is then ignored).
    float4 expected;
    bool byEval = false;
};

// Each pair in the list is an input slot and the node linked to it. Slots left out keep the node's
// own defaults, which several cases test on purpose.
ShaderNodeBase* cecNode(GraphBuilder& g, uint32_t type, std::initializer_list<std::pair<int, ShaderNodeBase*>> in = {})
{
    return g.node(type, in);
}

// Slot 0 holds the code that selects the variant, so the linked inputs must start at slot 1.
ShaderNodeBase* cecCoded(GraphBuilder& g, uint32_t type, uint32_t code,
                         std::initializer_list<std::pair<int, ShaderNodeBase*>> in = {})
{
    ShaderNodeBase* n = g.node(type, in);
    n->setInputCode(0, code);
    return n;
}

// The operator sits in slot 4, behind the operands in slots 0 to 3.
ShaderNodeBase* cecArith(GraphBuilder& g, uint32_t op, std::initializer_list<std::pair<int, ShaderNodeBase*>> in)
{
    ShaderNodeBase* n = g.node(NODE_ARITHMETIC, in);
    n->setInputCode(4, op);
    return n;
}

TEST(ClosureEvalCompile, EveryValueNodeMatchesItsEvaluation)
{
    // Six floats at two components each make three entries: (0.1, 0.2), (0.3, 0.4) and (0.5, 0.6).
    // The buffer is declared before the table because two of the builders capture it by reference.
    DataBuffer buffer;
    const float values[6] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
    buffer.m_components = 2;
    buffer.m_bytes.setSize(sizeof values);
    std::memcpy(&buffer.m_bytes[0], values, sizeof values);

    // Fills the expected field of the rows that set byEval, where it is overwritten before the
    // comparison.
    const float4 none = make_float4(0, 0, 0, 0);
    const float pi = 3.14159265f;
    const std::vector<CecCase> cases = {
        // Nodes the graph evaluation covers, on inputs it cannot fold away.
        {"constant", [](GraphBuilder& g) { return g.constant(0.1f, 0.2f, 0.3f, 0.4f); }, none, true},
        {"lookup uv", [](GraphBuilder& g) { return g.lookup(INPUT_UV); }, none, true},
        {"lookup n", [](GraphBuilder& g) { return g.lookup(INPUT_N); }, none, true},
        {"lookup p", [](GraphBuilder& g) { return g.lookup(INPUT_P); }, none, true},
        {"lookup in", [](GraphBuilder& g) { return g.lookup(INPUT_IN); }, none, true},
        {"lookup uv1", [](GraphBuilder& g) { return g.lookup(INPUT_UV1); }, none, true},
        {"lookup p local", [](GraphBuilder& g) { return g.lookup(INPUT_P_LOCAL); }, none, true},
        {"lookup user id", [](GraphBuilder& g) { return g.lookup(INPUT_USER_ID); }, none, true},
        {"lerp", [](GraphBuilder& g)
         { return cecNode(g, NODE_LERP_VALUE, {{0, g.lookup(INPUT_UV)}, {1, g.lookup(INPUT_P)}, {2, g.lookup(INPUT_P_LOCAL)}}); },
         none, true},
        {"lerp defaults", [](GraphBuilder& g) { return cecNode(g, NODE_LERP_VALUE, {{2, g.lookup(INPUT_P)}}); }, none, true},
        {"arithmetic sub", [](GraphBuilder& g) { return cecArith(g, OP_SUB, {{0, g.lookup(INPUT_P)}, {1, g.lookup(INPUT_UV)}}); },
         none, true},
        {"arithmetic combine", [](GraphBuilder& g)
         { return cecArith(g, OP_COMBINE, {{0, g.lookup(INPUT_UV)}, {1, g.lookup(INPUT_P_LOCAL)}}); }, none, true},
        {"arithmetic ternary", [](GraphBuilder& g)
         { return cecArith(g, TERNARY_OP, {{0, g.lookup(INPUT_UV)}, {1, g.lookup(INPUT_P)}, {2, g.lookup(INPUT_P_LOCAL)}}); },
         none, true},
        {"arithmetic matrix", [](GraphBuilder& g)
         {
             // The one arithmetic case that links all four operand slots, each to a different
             // lookup, so operands taken in the wrong order change the result.
             return cecArith(g, OP_MAT_MUL, {{0, g.lookup(INPUT_P)}, {1, g.lookup(INPUT_UV)}, {2, g.lookup(INPUT_P_LOCAL)},
                                             {3, g.lookup(INPUT_UV1)}});
         },
         none, true},
        {"checker", [](GraphBuilder& g) { return cecNode(g, NODE_CHECKER_TEXTURE, {{0, g.lookup(INPUT_P)}}); }, none, true},
        {"checker at uv", [](GraphBuilder& g) { return cecNode(g, NODE_CHECKER_TEXTURE); }, none, true},
        // At lattice points the gradient noise is 0, so both read 0.5.
        {"noise 2d", [](GraphBuilder& g)
         { return cecNode(g, NODE_NOISE2D_TEXTURE, {{0, g.constant(0.2f, 0.4f, 0.f, 0.f)}}); }, none, true},
        {"noise 3d", [](GraphBuilder& g)
         { return cecNode(g, NODE_3D_NOISE_TEXTURE, {{0, g.constant(1.f, 2.f, 3.f, 0.f)}}); }, none, true},

        // Nodes the graph evaluation does not cover: values by hand.
        {"vertex value 2", [](GraphBuilder& g) { return g.lookup(INPUT_VALUE2); }, make_float4(2, 2, 2, 2)},
        {"rgb to hsv", [](GraphBuilder& g)
         { return cecNode(g, NODE_RGB_TO_HSV, {{0, g.constant(0.2f, 0.6f, 0.4f, 0.9f)}}); },
         make_float4(2.5f / 6.f, 0.4f / 0.6f, 0.6f, 0.9f)},
        {"hsv to rgb", [](GraphBuilder& g)
         { return cecNode(g, NODE_HSV_TO_RGB, {{0, g.constant(2.5f / 6.f, 0.4f / 0.6f, 0.6f, 0.9f)}}); },
         make_float4(0.2f, 0.6f, 0.4f, 0.9f)},
        {"hsv to rgb default", [](GraphBuilder& g) { return cecNode(g, NODE_HSV_TO_RGB); }, make_float4(0, 0, 0, 0)},
        // Triplanar: z is the main axis, u and v are x and y; the fraction
        // keeps the sign of its argument on the CPU.
        {"triplanar", [](GraphBuilder& g) { return cecNode(g, NODE_UV_TRIPLANAR); }, make_float4(-0.2f, -0.3f, 0, 0)},
        {"triplanar scaled and offset", [](GraphBuilder& g)
         {
             // The scale in slot 3 turns (-0.2, -0.3) into (-0.4, -1.2), and the signed fraction
             // brings -1.2 to -0.2. The -10 in slot 0 lies along the main axis, so it must leave u
             // and v alone.
             return cecNode(g, NODE_UV_TRIPLANAR,
                            {{0, g.constant(0.f, 0.f, -10.f, 0.f)}, {3, g.constant(2.f, 4.f, 1.f, 1.f)}});
         },
         make_float4(-0.4f, -0.2f, 0, 0)},
        {"uv planar", [](GraphBuilder& g) { return cecCoded(g, NODE_UV_PROCEDURAL, UV_PLANAR); }, make_float4(0.8f, 0.7f, 0, 0)},
        {"uv spherical pole", [](GraphBuilder& g)
         { return cecCoded(g, NODE_UV_PROCEDURAL, UV_SPHERICAL, {{1, g.constant(0.3f, -0.8f, 2.7f, 0.f)}}); },
         make_float4(0.5f, 1.f, 0, 0)},
        {"uv spherical equator", [](GraphBuilder& g)
         { return cecCoded(g, NODE_UV_PROCEDURAL, UV_SPHERICAL, {{1, g.constant(-0.7f, 0.2f, 2.7f, 0.f)}}); },
         make_float4(0.75f, 0.5f, 0, 0)},
        {"uv cylindrical", [](GraphBuilder& g)
         { return cecCoded(g, NODE_UV_PROCEDURAL, UV_CYLINDICAL, {{1, g.constant(-0.7f, -0.3f, 2.7f, 0.f)}}); },
         make_float4(0.75f, 0.75f, 0, 0)},
        {"uv project inside", [](GraphBuilder& g)
         { return cecCoded(g, NODE_UV_PROCEDURAL, UV_PROJECT, {{1, g.constant(0.f, 0.f, 2.f, 0.f)}}); },
         make_float4(0.8f, 0.7f, 0, 0)},
        {"uv project outside", [](GraphBuilder& g) { return cecCoded(g, NODE_UV_PROCEDURAL, UV_PROJECT); },
         make_float4(-1, -1, -1, -1)},
        {"uv project tilted axis", [](GraphBuilder& g)
         {
             // The point lies at (0.3, 0.2, 0.7) from the centre. With the axis along y, u follows
             // y as 0.5 + 0.2 and v follows -x as 0.5 - 0.3. The axis has length 3 to show that
             // its length does not scale the result.
             return cecCoded(g, NODE_UV_PROCEDURAL, UV_PROJECT,
                             {{1, g.constant(0.f, 0.f, 2.f, 0.f)}, {3, g.constant(0.f, 3.f, 0.f, 0.f)}});
         },
         make_float4(0.7f, 0.2f, 0, 0)},
        {"transform", [](GraphBuilder& g)
         { return cecCoded(g, NODE_TRANSFORM, T_ROTATE_L_TO_W, {{1, g.lookup(INPUT_P_LOCAL)}}); }, make_float4(1, 2, 3, 0)},
        {"fresnel", [](GraphBuilder& g) { return cecNode(g, NODE_FRESNEL, {{2, g.constant(1.5f)}}); },
         make_float4(0.04f, 0.04f, 0.04f, 0.04f)},
        {"fresnel schlick", [](GraphBuilder& g)
         { return cecNode(g, NODE_FRESNEL, {{2, g.constant(1.5f)}, {3, g.constant(1.f)}}); },
         make_float4(0.04f, 0.04f, 0.04f, 0.04f)},
        {"schlick reflectance", [](GraphBuilder& g)
         { return cecNode(g, NODE_FRESNEL_SCHLICK_REFLECTANCE, {{2, g.constant(0.25f, 0.5f, 0.75f, 0.f)}}); },
         make_float4(0.25f, 0.5f, 0.75f, 1.f)},
        {"normal map flat", [](GraphBuilder& g) { return cecNode(g, NODE_NORMAL_MAP); }, make_float4(0, 0, 1, 0)},
        {"normal map tilted", [](GraphBuilder& g)
         { return cecNode(g, NODE_NORMAL_MAP, {{0, g.constant(1.f, 0.5f, 1.f, 1.f)}}); },
         make_float4(0.70710678f, 0, 0.70710678f, 0)},
        {"bump constant height", [](GraphBuilder& g) { return cecNode(g, NODE_BUMP_MAP, {{0, g.constant(0.4f)}}); },
         make_float4(0, 0, 1, 0)},
        {"ao map near side", [](GraphBuilder& g)
         { return cecNode(g, NODE_AO_MAP, {{0, g.constant(2.f)}, {1, g.constant(1.f)}}); }, make_float4(0.3f, 0.3f, 0.3f, 0.3f)},
        {"ao map far side", [](GraphBuilder& g) { return cecNode(g, NODE_AO_MAP, {{0, g.constant(2.f)}}); },
         make_float4(0.6f, 0.6f, 0.6f, 0.6f)},
        {"ao map no radius", [](GraphBuilder& g) { return cecNode(g, NODE_AO_MAP); }, make_float4(1, 1, 1, 1)},
        {"buffer sampler", [&buffer](GraphBuilder& g)
         {
             // Coordinate 1.7 is expected to select entry 1 whole, (0.3, 0.4), with no blending
             // towards entry 2.
             ShaderNodeBase* n = g.node(NODE_BUFFER_SAMPLER, {{1, g.constant(1.7f, 0.f, 0.f, 0.f)}});
             n->setInputPointer(0, &buffer);
             return n;
         },
         make_float4(0.3f, 0.4f, 0, 0)},
        {"buffer sampler clamped", [&buffer](GraphBuilder& g)
         {
             // Coordinate 9 is past the three entries, so the last one, (0.5, 0.6), is expected.
             ShaderNodeBase* n = g.node(NODE_BUFFER_SAMPLER, {{1, g.constant(9.f, 0.f, 0.f, 0.f)}});
             n->setInputPointer(0, &buffer);
             return n;
         },
         make_float4(0.5f, 0.6f, 0, 0)},
        {"image texture missing", [](GraphBuilder& g) { return g.node(NODE_IMAGE_TEXTURE); }, make_float4(1, 0, 1, 0)},
        {"dot", [](GraphBuilder& g) { return cecNode(g, NODE_DOT_TEXTURE); }, make_float4(0.5f, 0.5f, 0.5f, 0.5f)},
        {"gradient", [](GraphBuilder& g) { return cecNode(g, NODE_GRADIENT_TEXTURE); },
         make_float4(0.75f, 0.75f, 0.75f, 0.75f)},
        {"gradient colours", [](GraphBuilder& g)
         { return cecNode(g, NODE_GRADIENT_TEXTURE, {{1, g.constant(0.f, 0.f, 4.f, 0.f)}, {2, g.constant(4.f, 0.f, 0.f, 0.f)}}); },
         make_float4(1.f, 0.f, 3.f, 0.f)},
        {"checker 3d", [](GraphBuilder& g) { return cecNode(g, NODE_3D_CHECKER_TEXTURE); }, make_float4(1, 1, 1, 1)},
        {"checker 3d odd", [](GraphBuilder& g)
         { return cecNode(g, NODE_3D_CHECKER_TEXTURE, {{0, g.constant(1.5f, 0.2f, 0.2f, 0.f)}}); }, make_float4(0, 0, 0, 0)},
        {"voronoi", [](GraphBuilder& g) { return cecNode(g, NODE_VORONOI_TEXTURE); },
         voronoi(make_float2(0.25f, 0.75f), 0.95f, 20.f)},
        {"user texture", [](GraphBuilder& g)
         { return cecNode(g, NODE_USER_TEXTURE_0, {{0, g.lookup(INPUT_P)}, {4, g.lookup(INPUT_UV)}}); }, make_float4(0, 0, 0, 0)},
    };
    (void)pi;

    for (const CecCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        GraphBuilder g;
        // The builder's list and the array given to the interpreter below must hold the same
        // buffers in the same order; here both have just this one, at index 0.
        g.buffers.pushBack(&buffer);
        ShaderNodeBase* value = c.build(g);
        // The value is wired to the colour input of a diffuse closure, so whatever the program
        // computes for it can be read back as the closure's coefficient.
        gm::GraphMaterialDesc* desc = g.desc("m", g.node(NODE_CLOSURE_DIFFUSE, {{0, value}}));
        Array<gm::GraphMaterialDescCmp> records;
        records.setSize(1);
        records[0] = g.compile(*desc);

        // Built anew for each case, so nothing a program does to the inputs can reach the next
        // one.
        ShaderInputs in = cecInputs();
        float4 expected = c.expected;
        // Evaluates the source node directly, not the compiled program, and does so before the
        // interpreter is handed the same inputs.
        if (c.byEval) expected = gm::GraphMaterialSystemImpl::eval(value, in, nullptr);
        GraphMaterialSystem::EvalInput evalInput;
        DataBuffer* buffers[1] = {&buffer};
        evalInput.m_dataBuffers = buffers;
        evalInput.m_dataBufferCount = 1;
        float4 mul;
        const gm::ClosureParams p = GraphMaterialSystem::execute(in, 0, g.program, records, &evalInput, 1, 0.f, true, &mul);
        // A wrong closure type ends the whole test here, so the remaining cases do not run; the
        // comparisons below it concern the coefficient of a diffuse record.
        ASSERT_EQ(p.m_type, int(BRDF_LAMBERT));
        // Only x, y and z of the value are compared. The expected w is replaced by 0, so a w in
        // the table, such as the 0.9 of the hsv rows, has no influence.
        TarnelTest::expectNear(getCoeff(&p), make_float4(expected.x, expected.y, expected.z, 0.f), 2e-6f);
        // Running a program must leave the caller's uv as it was, even for the nodes that compute
        // a new uv.
        EXPECT_EQ(in.m_uv.x, 0.25f);
        EXPECT_EQ(in.m_uv.y, 0.75f);
        // The list points to a buffer that lives on the test's stack and is shared by all cases,
        // so it is emptied before the builder goes out of scope.
        g.buffers.setSize(0);
    }
}
} // namespace
