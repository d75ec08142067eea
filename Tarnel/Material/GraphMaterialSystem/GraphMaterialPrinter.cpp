/*
 * Walks a material's surface graph and writes it to the log as shader-like text. printMat checks
 * the filter and starts processShaderNode at the root, which recurses through closure operations
 * and logs one braced block for each leaf closure it reaches. For a closure's inputs it calls
 * processSubtree, which adds one register assignment per value node, children before parents, and
 * leaves the expression itself to printNode. A block's text is gathered in one string and one
 * register counter serves the whole block, so its register names don't collide. The static tables
 * supply the closure names, operator text and parameter members by numeric key.
 */
#include "Material/GraphMaterialSystem/GraphMaterialPrinter.h"

#include "Base/LogWriter.h"
#include "Material/GraphMaterialSystem/GraphMaterialDesc.h"
#include "Material/GraphMaterialSystem/GraphMaterialSystem.h"
#include "Texture/TextureSystem/TextureSystemBase.h"

#include <cstdio>

namespace Tarnel
{
namespace
{
// The first two names are fixed because slots 0 and 1 mean the same for every closure;
// processShaderNode prints those two through setCoeff and setN and takes names from the row only
// from slot 2 on.
GraphMaterialPrinterImpl::ParamNames paramRow(const char* s2, const char* s3, const char* s4, const char* s5,
                                              const char* s6, const char* s7)
{
    return {{"m_color", "m_n", s2, s3, s4, s5, s6, s7}};
}

// Gives a row to every key of s_closureBrdfMap, 255 to 270. A type added to one table needs an
// entry in the other, or its parameters print without a member name. The bare "m_" marks a slot
// with no named member.
std::map<uint32_t, GraphMaterialPrinterImpl::ParamNames> makeParamMap()
{
    std::map<uint32_t, GraphMaterialPrinterImpl::ParamNames> map;
    for (uint32_t t : {255u, 256u, 257u}) map[t] = paramRow("m_diffuse.m_roughness", "m_", "m_", "m_", "m_", "m_");
    for (uint32_t t = 258; t <= 262; ++t)
        map[t] = paramRow("m_microfacet.m_ior", "m_microfacet.m_roughness", "m_microfacet.m_anisotropic",
                          "m_microfacet.m_rotation", "m_microfacet.m_tangent", "m_microfacet.m_caustics");
    map[264] = paramRow("m_ior", "m_caustics", "m_", "m_", "m_", "m_");
    for (uint32_t t : {263u, 265u, 266u, 267u, 268u, 269u, 270u}) map[t] = paramRow("m_", "m_", "m_", "m_", "m_", "m_");
    return map;
}

// Missing keys print as empty text.
template <class Map>
const typename Map::mapped_type& lookup(const Map& map, uint32_t key)
{
    // One empty value per map type, static so that the returned reference stays valid after the
    // call.
    static const typename Map::mapped_type empty{};
    const auto it = map.find(key);
    return it == map.end() ? empty : it->second;
}

const std::string& typeText(uint32_t type) { return lookup(GraphMaterialSystem::s_nodeTable, type); }

std::string indentOf(int depth) { return std::string(static_cast<size_t>(depth > 0 ? depth : 0) * 2, ' '); }

// Returns a reference to one of its arguments. Callers here pass a literal as fallback, which
// becomes a temporary string, so the result must be used within the same full expression and not
// be kept.
const std::string& orDefault(const std::string& name, const std::string& fallback)
{
    return name.empty() ? fallback : name;
}

// The text goes in as an argument of "%s", so a percent sign inside it is not taken as a format.
void log(const std::string& text) { LogWriter::getInstance().print(LOG_MAT, "%s", text.c_str()); }
} // namespace

const std::map<uint32_t, std::string> GraphMaterialPrinterImpl::s_closureBrdfMap = {
    {255, "BRDF_LAMBERT"},
    {256, "BRDF_LAMBERT_REFRACTION"},
    {257, "BRDF_DIFFUSE_ORENNAYAR"},
    {258, "BRDF_MICROFACET"},
    {259, "BRDF_MICROFACET_BECKMANN"},
    {260, "BRDF_MICROFACET_REFRACTION"},
    {261, "BRDF_MICROFACET_ANISOTROPIC_REFLECTION"},
    {262, "BRDF_MICROFACET_ANISOTROPIC_REFRACTION"},
    {263, "BRDF_REFLECT"},
    {264, "BRDF_REFRACT"},
    {265, "BRDF_TRANSPARENT"},
    {266, "BRDF_PASSTHROUGH"},
    {267, "BRDF_EMISSIVE"},
    {268, "BRDF_WARD"},
    {269, "BRDF_VOLUME"},
    {270, "BRDF_PHONG"},
};

// Entries 0 to 3 stand between two operands; the later ones carry their own opening parenthesis,
// and printNode adds the closing one.
const std::map<uint32_t, std::string> GraphMaterialPrinterImpl::s_arithmeticOps = {
    {0, "+"},          {1, "-"},          {2, "*"},          {3, "/"},           {4, "sin("},        {5, "cos("},
    {6, "tan("},       {7, "bcx("},       {8, "bcy("},       {9, "bcz("},        {10, "bcw("},       {11, "("},
    {12, "dot3("},     {13, "dot4("},     {14, "cross3("},   {15, "length3("},   {16, "normalize3("}, {17, "pow("},
    {18, "acos("},     {19, "asin("},     {20, "atan("},     {21, "average3("},  {22, "average("},   {23, "min("},
    {24, "max("},      {25, "floor("},    {26, "mod("},      {27, "abs("},       {28, "shuffle("},   {29, "shuffle("},
    {30, "shuffle("},  {31, "matMul("},   {32, "log("},      {33, "le("},        {34, "lt("},        {35, "ge("},
    {36, "gt("},       {37, "eq("},       {38, "nq("},       {39, "and("},       {40, "or("},        {41, "ternaryop("},
};

const std::map<uint32_t, GraphMaterialPrinterImpl::ParamNames> GraphMaterialPrinterImpl::s_closureParamMap =
    makeParamMap();

void GraphMaterialPrinter::printMat(int materialIndex, const gm::GraphMaterialDesc& material,
                                    const TextureSystemBase* textures)
{
    // Tested before the walk, so a filtered-out category costs no string building.
    if (!material.m_surface || !(LogWriter::getInstance().getFilter() & LOG_MAT)) return;
    GraphMaterialPrinterImpl(textures).processShaderNode(materialIndex, material.m_surface, 0);
}

// Sorts the node into one of three cases by the range of its type: a value node, a closure
// operation or a leaf closure. The range tests rely on the order of the node type values, so a new
// type has to be placed in the matching range.
void GraphMaterialPrinterImpl::processShaderNode(int materialIndex, const gm::ShaderNodeBase* node, int depth)
{
    const std::string indent = indentOf(depth);
    const uint32_t t = node->m_type;
    const int n = node->getNConnections();
    if (t > NODE_CLOSURE_END)
    {
        // A value node (a blend weight, say) is listed as a subtree, which
        // puts the node on the path itself.
        std::string body = indent + "{\n", name;
        int counter = 0;
        processSubtree(node, counter, name, body, indent);
        log(body + indent + "}\n");
        return;
    }
    gm::PathScope scope(m_path, node);
    if (t <= NODE_CLOSURE_OPS_END)
    {
        // The opening line is logged before the recursion and the closing one after it, so the
        // inputs' own log entries fall between the braces.
        log(indent + "{// " + typeText(t) + "\n");
        for (int i = 0; i < n; ++i)
            if (const gm::ShaderNodeBase* input = gm::followedInput(node, i))
                processShaderNode(materialIndex, input, depth + 1);
        log(indent + "}\n");
        return;
    }
    LogWriter::getInstance().print(LOG_MAT, "%s//%s\n", indent.c_str(), typeText(t).c_str());
    const ParamNames& params = lookup(s_closureParamMap, t);
    std::string body = indent + "{\n" + indent + "out.m_type = " + lookup(s_closureBrdfMap, t) + ";\n" + indent +
                       "out.m_pdf = 1.f;\n";
    // Shared by all inputs of this closure; restarting it per input would declare the same
    // register twice in one block.
    int counter = 0;
    // Each input's statements are appended before the line that uses their result, so a register
    // is declared ahead of its use.
    for (int i = 0; i < n; ++i)
    {
        const gm::ShaderNodeBase* input = gm::followedInput(node, i);
        std::string value;
        if (input)
            processSubtree(input, counter, value, body, indent);
        if (i == 0)
            body += indent + "setCoeff( &out, " + (input ? value : "make_float4(1.f,1.f,1.f,1.f)") + " );\n";
        else if (i == 1)
            body += indent + "setN( &out, " + (input ? value : "inputs->m_n") + " );\n";
        else
        {
            // An unset parameter takes the scalar default 1.
            const std::string slot = i < 8 ? params.m_names[i] : std::string();
            // Parameters are scalars, hence the ".x": type 258 with _reg2 in slot 3 gives
            // "out.m_params.m_microfacet.m_roughness = _reg2.x;".
            body += indent + "out.m_params." + slot + " = " + (input ? value + ".x" : "1.f") + ";\n";
        }
    }
    log(body + indent + "}\n");
}

// Children take their numbers first, and the counter moves once inside the child's call and once
// more after it, so numbers are unique but have gaps: a node with two leaf inputs gets _reg0 and
// _reg2 for them and _reg4 for itself. A node reached through two inputs is printed twice, under
// two registers.
void GraphMaterialPrinterImpl::processSubtree(const gm::ShaderNodeBase* node, int& counter, std::string& name,
                                              std::string& body, const std::string& indent)
{
    gm::PathScope scope(m_path, node);
    std::string inputNames[gm::ShaderNodeBase::kSlots];
    if (node->m_type < NODE_CONSTANT_TEXTURE)
        for (int i = 0; i < node->getNConnections() && i < gm::ShaderNodeBase::kSlots; ++i)
            if (const gm::ShaderNodeBase* input = gm::followedInput(node, i))
            {
                processSubtree(input, counter, inputNames[i], body, indent);
                ++counter;
            }
    name = "_reg" + std::to_string(counter);
    // Appended only after the children have added their complete statements; starting it earlier
    // would put their text inside this expression.
    body += indent + "float4 " + name + " = ";
    printNode(node, inputNames, body);
    ++counter;
}

// An empty string in the input array means an unset input, which several cases replace with a
// default expression.
void GraphMaterialPrinterImpl::printNode(const gm::ShaderNodeBase* node, const std::string* in, std::string& text) const
{
    const std::string &a = in[0], &b = in[1], &c = in[2];
    switch (node->m_type)
    {
    // Input 0 is the weight: 0 gives input 1 and 1 gives input 2.
    case NODE_LERP_VALUE: text += b + "*(1.f-" + a + ".x) + " + c + "*" + a + ".x"; break;
    case NODE_ARITHMETIC:
    {
        // Slot 4 holds the operation as a plain code, not a link to a node.
        const uint32_t op = node->getInputCode(4);
        if (op <= OP_DIV)
            text += a + lookup(s_arithmeticOps, op) + b;
        else if (op <= OP_TAN)
        {
            // The function is applied per component: "sin(" on _reg0 becomes
            // "make_float4(sin(_reg0.x),sin(_reg0.y),sin(_reg0.z) )".
            const std::string& f = lookup(s_arithmeticOps, op);
            text += "make_float4(" + f + a + ".x)," + f + a + ".y)," + f + a + ".z) )";
        }
        else
            text += lookup(s_arithmeticOps, op) + a + ")/*todo.*/";
        break;
    }
    case NODE_FRESNEL:
        text += "fresnelImpl( inputs, " + orDefault(a, "inputs->m_inVec") + "," + orDefault(b, "inputs->m_n") + "," +
                orDefault(c, "1.f") + " )";
        break;
    case NODE_FRESNEL_SCHLICK_REFLECTANCE:
        text += "fresnelSchlickImpl( inputs, " + orDefault(a, "inputs->m_inVec") + "," + orDefault(b, "inputs->m_n") +
                "," + orDefault(c, "make_float4(0.f,0.f,0.f,0.f)") + " )";
        break;
    case NODE_NORMAL_MAP:
        // The default colour is the flat normal of the usual encoding, where a channel c stands
        // for 2c - 1: (0.5, 0.5, 1) means (0, 0, 1).
        text += "normalmapImpl( " + orDefault(a, "make_float4( 0.5f, 0.5f, 1.f, 1.f )") + ", " +
                (b.empty() ? std::string("1.f") : b + ".x") + ", " + orDefault(c, "make_float4(1.f,1.f,1.f,1.f)") +
                ", inputs )";
        break;
    case NODE_IMAGE_TEXTURE:
    {
        const auto* texture = static_cast<const TextureBase*>(node->getInputPointer(0));
        // Without a texture system the index is all ones, which the signed conversion below prints
        // as -1.
        const uint32_t index = m_textures ? m_textures->indexOf(texture) : 0xFFFFFFFFu;
        char number[16];
        std::snprintf(number, sizeof(number), "%d", static_cast<int>(index));
        text += std::string("Texture_fetchLod( ") + number + ", " +
                (b.empty() ? std::string("inputs->m_uv.x, inputs->m_uv.y") : b + ".x, " + b + ".y") +
                ",0, TEXTURE_ARG_LIST )";
        break;
    }
    case NODE_CONSTANT_TEXTURE:
    {
        // Large enough for four extreme floats: %f writes at most 47 characters for a finite one,
        // so the text needs about 205 bytes.
        char values[320];
        std::snprintf(values, sizeof(values), "make_float4(%f,%f,%f,%f)", node->getInputFloat(0),
                      node->getInputFloat(1), node->getInputFloat(2), node->getInputFloat(3));
        text += values;
        break;
    }
    case NODE_INPUT_LOOKUP:
    {
        static const char* const kInputs[] = {"uv", "n", "p", "inVec", "uv1", "pLocal"};
        const uint32_t kind = node->getInputCode(0);
        // The prefix is written for any code and the member only for a code in the table, so code
        // 3 gives "inputs->m_inVec".
        text += "inputs->m_";
        if (kind < 6) text += kInputs[kind];
        break;
    }
    default:
        // Other types print as a call named after the type. Unset inputs leave their place empty,
        // so positions still tell the slots apart: "(_reg0,,_reg2,)".
        text += typeText(node->m_type) + "(";
        for (int i = 0; i < node->getNConnections() && i < gm::ShaderNodeBase::kSlots; ++i) text += in[i] + ",";
        text += ")/*todo.*/";
        break;
    }
    // Ends the statement for every case above, so a case adds the bare expression only.
    text += ";\n";
}
} // namespace Tarnel
