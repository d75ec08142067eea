// Rendering of every kind of argument, checked as a table of cases that runs
// in the C locale, under a decimal-comma C locale and under a decimal-comma
// C++ global locale.

#include "TraceTestSupport.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale>

using namespace tracetest;

namespace
{
struct RenderCase
{
    const char* label;
    std::function<void(Logger&)> write;
    std::string expected;
};

struct Format
{
    uint32_t components;
    uint32_t type;
};
struct FramebufferDesc
{
    uint32_t width, height;
};
struct ImageDesc
{
    uint32_t width, height, depth, rowPitch, slicePitch;
};
struct BufferDesc
{
    uint32_t elementCount, elementType, channels;
};

const void* const kAddress = address(0x10);
const float kInf = std::numeric_limits<float>::infinity();

std::vector<RenderCase> renderCases()
{
    std::vector<RenderCase> cases = {
        {"comma", [](Logger& l) { l.TraceArg__COMMA(); }, ","},
        {"status", [](Logger& l) { l.TraceArg__STATUS(); }, "(kzr_int*)&status"},
        {"kzr_int", [](Logger& l) { l.TraceArg__kzr_int(-5); }, "(kzr_int)-5"},
        {"int", [](Logger& l) { l.TraceArg__int(7); }, "(int)7"},
        {"uint high", [](Logger& l) { l.TraceArg__uint(0x80000000u); }, "(unsigned int)-2147483648"},
        {"kzr_uint max", [](Logger& l) { l.TraceArg__kzr_uint(0xFFFFFFFFu); }, "(kzr_uint)-1"},
        {"kzr_uint", [](Logger& l) { l.TraceArg__kzr_uint(12); }, "(kzr_uint)12"},
        {"longlong", [](Logger& l) { l.TraceArg__kzr_longlong(-9000000000ll); }, "(kzr_longlong)-9000000000"},
        {"size_t", [](Logger& l) { l.TraceArg__size_t((1ull << 32) + 5); }, "(size_t)4294967301"},
        {"material system type", [](Logger& l) { l.TraceArg__kzr_material_system_type(3); }, "3"},
        {"hexa -1", [](Logger& l) { l.TraceArg__kzr_int_hexa(-1); }, "(kzr_int)0xFFFFFFFFFFFFFFFF"},
        {"hexa version", [](Logger& l) { l.TraceArg__kzr_int_hexa(0x200107); }, "(kzr_int)0x0000000000200107"},
        {"bool true", [](Logger& l) { l.TraceArg__kzr_bool(2); }, "true"},
        {"bool false", [](Logger& l) { l.TraceArg__kzr_bool(0); }, "false"},

        {"float 1", [](Logger& l) { l.TraceArg__kzr_float(1.0f); }, "(kzr_float)1.000000f"},
        {"float 0.5", [](Logger& l) { l.TraceArg__kzr_float(0.5f); }, "(kzr_float)0.500000f"},
        {"float negative", [](Logger& l) { l.TraceArg__kzr_float(-2.25f); }, "(kzr_float)-2.250000f"},
        {"float tie", [](Logger& l) { l.TraceArg__kzr_float(123456.789f); }, "(kzr_float)123456.789062f"},
        {"float tiny", [](Logger& l) { l.TraceArg__kzr_float(1e-7f); }, "(kzr_float)0.0000001f"},
        {"float seven digits", [](Logger& l) { l.TraceArg__kzr_float(0.123456789f); }, "(kzr_float)0.12345679f"},
        {"float negative zero", [](Logger& l) { l.TraceArg__kzr_float(-0.0f); }, "(kzr_float)-0.000000f"},
        {"float large", [](Logger& l) { l.TraceArg__kzr_float(3.4e38f); },
         "(kzr_float)339999995214436424907732413799364296704.000000f"},
        {"float +inf", [](Logger& l) { l.TraceArg__kzr_float(kInf); },
         "(kzr_float)std::numeric_limits<float>::infinity()"},
        {"float -inf", [](Logger& l) { l.TraceArg__kzr_float(-kInf); },
         "(kzr_float)-std::numeric_limits<float>::infinity()"},
        {"float nan", [](Logger& l) { l.TraceArg__kzr_float(std::numeric_limits<float>::quiet_NaN()); },
         "(kzr_float)std::numeric_limits<float>::quiet_NaN()"},

        {"string null", [](Logger& l) { l.TraceArg__kzr_char_P(nullptr); }, "(kzr_char*)NULL"},
        {"string escapes", [](Logger& l) { l.TraceArg__kzr_char_P("a\"b\\c\n"); },
         "(kzr_char*)\"a\\\"b\\\\c\\n\""},
        {"string others unchanged", [](Logger& l) { l.TraceArg__kzr_char_P("\r\t%d\x01"); },
         "(kzr_char*)\"\\r\t%d\x01\""},
        {"string empty", [](Logger& l) { l.TraceArg__kzr_char_P(""); }, "(kzr_char*)\"\""},

        {"plug-in id 0", [](Logger& l) { l.TraceArg__kzr_tarnelPluginID(0); }, "tarnelPluginID_0x0000"},
        {"plug-in id 3", [](Logger& l) { l.TraceArg__kzr_tarnelPluginID(3); }, "tarnelPluginID_0x0000000000000003"},
        {"plug-in id -1", [](Logger& l) { l.TraceArg__kzr_tarnelPluginID(-1); }, "tarnelPluginID_0xFFFFFFFFFFFFFFFF"},

        {"creation flags 0", [](Logger& l) { l.TraceArg__kzr_creation_flags(0); }, "0"},
        {"creation flags unnamed bit", [](Logger& l) { l.TraceArg__kzr_creation_flags(0x400 | 0x80000); }, "0"},
        {"creation flags gpu0 cpu", [](Logger& l) { l.TraceArg__kzr_creation_flags(0x11); },
         "KZR_CREATION_FLAGS_ENABLE_GPU0 | KZR_CREATION_FLAGS_ENABLE_CPU | 0"},
        {"creation flags order", [](Logger& l) { l.TraceArg__kzr_creation_flags(0x40000 | 0x20 | 0x10 | 0x800 | 0x40); },
         "KZR_CREATION_FLAGS_ENABLE_GPU4 | KZR_CREATION_FLAGS_ENABLE_GPU8 | KZR_CREATION_FLAGS_ENABLE_GPU15 | "
         "KZR_CREATION_FLAGS_ENABLE_CPU | KZR_CREATION_FLAGS_ENABLE_GL_INTEROP | 0"},

        {"framebuffer format",
         [](Logger& l) {
             const Format f{4, 3};
             l.TraceArg_Prepare__kzr_framebuffer_format(f);
             l.TraceArg_Use__kzr_framebuffer_format(f);
             l.TraceArg_Prepare__kzr_framebuffer_format(Format{1, 7});
             l.TraceArg_Use__kzr_framebuffer_format(f);
         },
         "kzr_framebuffer_format framebuffer_format0 = { 4, KZR_COMPONENT_TYPE_FLOAT32 };\r\n"
         "(kzr_framebuffer_format)framebuffer_format0"
         "kzr_framebuffer_format framebuffer_format1 = { 1, (kzr_uint)0x7 };\r\n"
         "(kzr_framebuffer_format)framebuffer_format1"},
        {"image format",
         [](Logger& l) {
             l.TraceArg_Prepare__kzr_image_format(Format{4, 1});
             l.TraceArg_Use__kzr_image_format(Format{4, 1});
             l.TraceArg_Prepare__kzr_image_format(Format{3, 2});
             l.TraceArg_Prepare__kzr_image_format(Format{2, 0});
         },
         "kzr_image_format image_format0 = { 4, KZR_COMPONENT_TYPE_UINT8 };\r\n(kzr_image_format)image_format0"
         "kzr_image_format image_format1 = { 3, KZR_COMPONENT_TYPE_FLOAT16 };\r\n"
         "kzr_image_format image_format2 = { 2, (kzr_uint)0x0 };\r\n"},
        {"framebuffer desc",
         [](Logger& l) {
             const FramebufferDesc d{640, 480};
             l.TraceArg_Prepare__kzr_framebuffer_desc_P(&d);
             l.TraceArg_Use__kzr_framebuffer_desc_P(&d);
             l.TraceArg_Prepare__kzr_framebuffer_desc_P<FramebufferDesc>(nullptr);
             l.TraceArg_Use__kzr_framebuffer_desc_P<FramebufferDesc>(nullptr);
             l.TraceArg_Prepare__kzr_framebuffer_desc_P(&d);
             l.TraceArg_Use__kzr_framebuffer_desc_P(&d);
         },
         "kzr_framebuffer_desc framebuffer_desc0 = { 640, 480 };\r\n(kzr_framebuffer_desc*)&framebuffer_desc0"
         "(kzr_framebuffer_desc*)0"
         "kzr_framebuffer_desc framebuffer_desc1 = { 640, 480 };\r\n(kzr_framebuffer_desc*)&framebuffer_desc1"},
        {"image desc",
         [](Logger& l) {
             const ImageDesc d{64, 32, 0, 256, 0xFFFFFFFFu};
             l.TraceArg_Prepare__kzr_image_desc_P(&d);
             l.TraceArg_Use__kzr_image_desc_P(&d);
             l.TraceArg_Use__kzr_image_desc_P<ImageDesc>(nullptr);
         },
         "kzr_image_desc image_desc0 = { 64, 32, 0, 256, 4294967295 };\r\n(kzr_image_desc*)&image_desc0(kzr_image_desc*)0"},
        // Unsigned fields beyond the signed range stay unsigned: written as
        // negative numbers, the initialisers would not compile in a replay.
        {"descriptors beyond the signed range",
         [](Logger& l) {
             const ImageDesc image{1, 1, 0, 0xFFFFFFF0u, 0x80000000u};
             const FramebufferDesc frame{0x80000000u, 2};
             const BufferDesc buffer{0xFFFFFFFFu, 2, 0x80000001u};
             l.TraceArg_Prepare__kzr_image_desc_P(&image);
             l.TraceArg_Prepare__kzr_framebuffer_desc_P(&frame);
             l.TraceArg_Prepare__kzr_buffer_desc_P(&buffer);
             l.TraceArg_Prepare__kzr_image_format(Format{0xFFFFFFFEu, 1});
         },
         "kzr_image_desc image_desc0 = { 1, 1, 0, 4294967280, 2147483648 };\r\n"
         "kzr_framebuffer_desc framebuffer_desc0 = { 2147483648, 2 };\r\n"
         "kzr_buffer_desc buffer_desc0 = { 4294967295, KZR_BUFFER_ELEMENT_TYPE_FLOAT32, 2147483649 };\r\n"
         "kzr_image_format image_format0 = { 4294967294, KZR_COMPONENT_TYPE_UINT8 };\r\n"},
        {"buffer desc",
         [](Logger& l) {
             const BufferDesc a{10, 2, 3};
             const BufferDesc b{5, 1, 1};
             const BufferDesc c{5, 9, 1};
             l.TraceArg_Prepare__kzr_buffer_desc_P(&a);
             l.TraceArg_Use__kzr_buffer_desc_P(&a);
             l.TraceArg_Prepare__kzr_buffer_desc_P(&b);
             l.TraceArg_Prepare__kzr_buffer_desc_P(&c);
             l.TraceArg_Use__kzr_buffer_desc_P<BufferDesc>(nullptr);
         },
         "kzr_buffer_desc buffer_desc0 = { 10, KZR_BUFFER_ELEMENT_TYPE_FLOAT32, 3 };\r\n"
         "(kzr_buffer_desc*)&buffer_desc0"
         "kzr_buffer_desc buffer_desc1 = { 5, KZR_BUFFER_ELEMENT_TYPE_INT32, 1 };\r\n"
         "kzr_buffer_desc buffer_desc2 = { 5, (kzr_uint)0x9, 1 };\r\n"
         "(kzr_buffer_desc*)0"},
        {"context properties",
         [](Logger& l) {
             const int64_t list[] = {1, 2, 0, 99};
             const int64_t empty[] = {0, 7};
             const int64_t wide[] = {0x100, int64_t(1) << 40, 0};
             l.TraceArg_Prepare__kzr_context_properties_P(list);
             l.TraceArg_Use__kzr_context_properties_P(list);
             l.TraceArg_Prepare__kzr_context_properties_P(empty);
             l.TraceArg_Use__kzr_context_properties_P(empty);
             l.TraceArg_Prepare__kzr_context_properties_P(nullptr);
             l.TraceArg_Use__kzr_context_properties_P(nullptr);
             l.TraceArg_Prepare__kzr_context_properties_P(wide);
         },
         "kzr_context_properties context_properties1[3];\r\n"
         "context_properties1[0] =  (kzr_context_properties)1 ;\r\n"
         "context_properties1[1] =  (kzr_context_properties)2 ;\r\n"
         "context_properties1[2] =  (kzr_context_properties)0 ;\r\n"
         "(kzr_context_properties*)context_properties1"
         "kzr_context_properties context_properties2[1];\r\n"
         "context_properties2[0] =  (kzr_context_properties)0 ;\r\n"
         "(kzr_context_properties*)context_properties2"
         "(kzr_context_properties*)0"
         "kzr_context_properties context_properties3[3];\r\n"
         "context_properties3[0] =  (kzr_context_properties)256 ;\r\n"
         "context_properties3[1] =  (kzr_context_properties)1099511627776 ;\r\n"
         "context_properties3[2] =  (kzr_context_properties)0 ;\r\n"},
        // A text value is written as the string, not as the host's address;
        // a null text and keys that hold no text stay numbers.
        {"text context properties",
         [](Logger& l) {
             static const char path[] = "C:\\cache \"1\"";
             const int64_t list[] = {259, reinterpret_cast<intptr_t>(path), 7, 5, 259, 0, 0};
             const auto isText = [](const void* owner, uint32_t key) {
                 return owner == reinterpret_cast<const void*>(uintptr_t{0x10}) && key == 259;
             };
             l.TraceArg_Prepare__kzr_context_properties_P(list, isText, reinterpret_cast<const void*>(uintptr_t{0x10}));
         },
         "kzr_context_properties context_properties1[7];\r\n"
         "context_properties1[0] =  (kzr_context_properties)259 ;\r\n"
         "context_properties1[1] =  (kzr_context_properties)\"C:\\\\cache \\\"1\\\"\" ;\r\n"
         "context_properties1[2] =  (kzr_context_properties)7 ;\r\n"
         "context_properties1[3] =  (kzr_context_properties)5 ;\r\n"
         "context_properties1[4] =  (kzr_context_properties)259 ;\r\n"
         "context_properties1[5] =  (kzr_context_properties)0 ;\r\n"
         "context_properties1[6] =  (kzr_context_properties)0 ;\r\n"},
        {"mesh info",
         [](Logger& l) {
             const int32_t list[] = {5, 0, 0};
             l.TraceArg_Prepare__kzr_mesh_info_P(list);
             l.TraceArg_Use__kzr_mesh_info_P(list);
             l.TraceArg_Use__kzr_mesh_info_P(nullptr);
             l.TraceArg_Prepare__kzr_mesh_info_P(list + 1);
         },
         "kzr_mesh_info mesh_info0[3];\r\n"
         "mesh_info0[0] =  (kzr_mesh_info)5 ;\r\n"
         "mesh_info0[1] =  (kzr_mesh_info)0 ;\r\n"
         "mesh_info0[2] =  (kzr_mesh_info)0 ;\r\n"
         "(kzr_mesh_info*)mesh_info0"
         "(kzr_mesh_info*)0"
         "kzr_mesh_info mesh_info1[1];\r\n"
         "mesh_info1[0] =  (kzr_mesh_info)0 ;\r\n"},
        {"plug-in id lists",
         [](Logger& l) {
             const int ids[] = {0, 1, -1};
             l.TraceArg_Prepare__kzr_tarnelPluginIDlist(ids, 0);
             l.TraceArg_Use__kzr_tarnelPluginIDlist(ids);
             l.TraceArg_Prepare__kzr_tarnelPluginIDlist(ids, 3);
             l.TraceArg_Use__kzr_tarnelPluginIDlist(ids);
             l.TraceArg_Prepare__kzr_tarnelPluginIDlist(nullptr, 0);
             l.TraceArg_Use__kzr_tarnelPluginIDlist(nullptr);
         },
         "kzr_int tarnelPluginIDlist_0[0] = { };\r\n(kzr_int*)&tarnelPluginIDlist_0"
         "kzr_int tarnelPluginIDlist_1[3] = { tarnelPluginID_0x0000,tarnelPluginID_0x0000000000000001,"
         "tarnelPluginID_0xFFFFFFFFFFFFFFFF};\r\n(kzr_int*)&tarnelPluginIDlist_1"
         "(kzr_int*)0"},
        {"sixteen floats",
         [](Logger& l) {
             float m[16] = {1.0f, 0.5f, -2.0f, 0.0f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1e-7f, 1234.5f};
             m[4] = -kInf;
             l.TraceArg_Prepare__kzr_float_P16(m);
             l.TraceArg_Use__kzr_float_P16(m);
             l.TraceArg_Use__kzr_float_P16(nullptr);
         },
         "kzr_float float_P16_0[] = { 1.000000f,0.500000f,-2.000000f,0.000000f,"
         "-std::numeric_limits<float>::infinity(),0.000000f,0.000000f,0.000000f,0.000000f,0.000000f,0.000000f,"
         "0.000000f,0.000000f,0.000000f,0.0000001f,1234.500000f };\r\n(kzr_float*)&float_P16_0(kzr_float*)0"},

        {"data casts",
         [](Logger& l) {
             l.TraceArg_Use__DATA_const_kzr_float_P("pData1");
             l.TraceArg_Use__DATA_const_kzr_uint_P("pData2");
             l.TraceArg_Use__DATA_const_kzr_float_PP("ppData1.size() > 0 ? &ppData1[0] : NULL");
             l.TraceArg_Use__DATA_const_kzr_int_P("pData3");
             l.TraceArg_Use__DATA_const_kzr_int_PP("ppData2");
             l.TraceArg_Use__DATA_const_size_t_P("pData4");
             l.TraceArg_Use__DATA_const_void_P("pData5");
             l.TraceArg_Use__DATA_const_void_P(nullptr);
         },
         "(const kzr_float*)(pData1)(const kzr_uint*)(pData2)"
         "(const kzr_float**)(ppData1.size() > 0 ? &ppData1[0] : NULL)(const kzr_int*)(pData3)"
         "(const kzr_int**)(ppData2)(const size_t*)(pData4)(const void*)(pData5)(const void*)(?]"},
    };

    // Handles: the variable name from the address, or the type's null cast.
    struct HandleOp
    {
        void (Logger::*write)(const void*);
        const char* type;
        const char* prefix;
    };
    const HandleOp handles[] = {
        {&Logger::TraceArg__kzr_context, "kzr_context", "context"},
        {&Logger::TraceArg__kzr_post_effect, "kzr_post_effect", "posteffect"},
        {&Logger::TraceArg__kzr_camera, "kzr_camera", "camera"},
        {&Logger::TraceArg__kzr_shape, "kzr_shape", "shape"},
        {&Logger::TraceArg__kzr_light, "kzr_light", "light"},
        {&Logger::TraceArg__kzr_scene, "kzr_scene", "scene"},
        {&Logger::TraceArg__kzr_image, "kzr_image", "image"},
        {&Logger::TraceArg__kzr_buffer, "kzr_buffer", "buffer"},
        {&Logger::TraceArg__kzr_grid, "kzr_grid", "grid"},
        {&Logger::TraceArg__kzr_framebuffer, "kzr_framebuffer", "framebuffer"},
        {&Logger::TraceArg__kzr_hetero_volume, "kzr_hetero_volume", "heterovolume"},
        {&Logger::TraceArg__kzr_curve, "kzr_curve", "curve"},
        {&Logger::TraceArg__kzr_material_node, "kzr_material_node", "materialnode"},
        {&Logger::TraceArg__kzr_composite, "kzr_composite", "composite"},
        {&Logger::TraceArg__kzr_lut, "kzr_lut", "lut"},
        {&Logger::TraceArg__kzr_material_system, "kzr_material_system", "materialsystem"},
    };
    for (const HandleOp& h : handles)
    {
        cases.push_back({h.type, [h](Logger& l) { (l.*h.write)(nullptr); }, std::string("(") + h.type + ")NULL"});
        cases.push_back({h.type, [h](Logger& l) { (l.*h.write)(kAddress); },
                         std::string(h.prefix) + "_0x0000000000000010"});
    }
    cases.push_back({"high address", [](Logger& l) { l.TraceArg__kzr_material_node(address(0x7F3A19A2F40)); },
                     "materialnode_0x000007F3A19A2F40"});

    // Enumerations: one named value and the fallback of each.
    struct EnumOp
    {
        void (Logger::*write)(uint32_t);
        uint32_t named;
        const char* name;
        uint32_t unnamed;
        const char* fallback;
    };
    const EnumOp enums[] = {
        {&Logger::TraceArg__kzr_grid_indices_topology, 2387, "KZR_GRID_INDICES_TOPOLOGY_XYZ_S32", 2388,
         "(kzr_grid_indices_topology)0x954"},
        {&Logger::TraceArg__kzr_environment_override, 2077, "KZR_ENVIRONMENT_LIGHT_OVERRIDE_BACKGROUND", 2073,
         "(kzr_environment_override)0x819"},
        {&Logger::TraceArg__kzr_subdiv_boundary_interfop_type, 2, "KZR_SUBDIV_BOUNDARY_INTERFOP_TYPE_EDGE_ONLY", 0,
         "(kzr_subdiv_boundary_interfop_type)0x0"},
        {&Logger::TraceArg__kzr_image_wrap_type, 6, "KZR_IMAGE_WRAP_TYPE_CLAMP_ONE", 4, "(kzr_image_wrap_type)0x4"},
        {&Logger::TraceArg__kzr_image_filter_type, 1, "KZR_IMAGE_FILTER_TYPE_NEAREST", 3,
         "(kzr_image_filter_type)0x3"},
        {&Logger::TraceArg__kzr_camera_mode, 7, "KZR_CAMERA_MODE_FISHEYE", 8, "(kzr_camera_mode)0x8"},
        {&Logger::TraceArg__kzr_render_mode, 10, "KZR_RENDER_MODE_DIFFUSE", 11, "(kzr_render_mode)0xb"},
        {&Logger::TraceArg__kzr_post_effect_type, 0, "KZR_POST_EFFECT_TONE_MAP", 6, "(kzr_post_effect_type)0x6"},
        {&Logger::TraceArg__kzr_material_node_info, 4355, "KZR_MATERIAL_NODE_INPUT_COUNT", 4357,
         "(kzr_material_node_info)0x1105"},
        {&Logger::TraceArg__kzr_material_node_input_info, 4355, "KZR_MATERIAL_NODE_INPUT_NAME", 4356,
         "(kzr_material_node_input_info)0x1104"},
        {&Logger::TraceArg__kzr_composite_type, 13, "KZR_COMPOSITE_CONSTANT", 0, "(kzr_composite_type)0x0"},
        {&Logger::TraceArg__kzr_curve_parameter, 0x777779, "KZR_CURVE_CUSTOM_PTR", 1029,
         "(kzr_curve_parameter)0x405"},
        {&Logger::TraceArg__kzr_aov, 30, "KZR_AOV_REFLECTION_CATCHER", 31, "(kzr_aov)0x1f"},
        {&Logger::TraceArg__kzr_shape_info, 1068, "KZR_SHAPE_MOTION_TRANSFORMS", 1031, "(kzr_shape_info)0x407"},
        {&Logger::TraceArg__kzr_material_node_arithmetic_operation, 41, "KZR_MATERIAL_NODE_OP_TERNARY", 42,
         "(kzr_material_node_arithmetic_operation)0x2a"},
        {&Logger::TraceArg__kzr_material_node_type, 4116, "KZR_MATERIAL_NODE_MATX_MIX", 21,
         "(kzr_material_node_type)0x15"},
        {&Logger::TraceArg__kzr_material_node_input, 2366, "KZR_MATERIAL_INPUT_UBER_REFLECTION_DIELECTRIC_REFLECTANCE",
         18, "(kzr_material_node_input)0x12"},
        {&Logger::TraceArg__kzr_context_info, 1538, "KZR_CONTEXT_COMPILE_CALLBACK_DATA", 266,
         "(kzr_context_info)0x10a"},
    };
    for (const EnumOp& e : enums)
    {
        cases.push_back({e.name, [e](Logger& l) { (l.*e.write)(e.named); }, e.name});
        cases.push_back({e.fallback, [e](Logger& l) { (l.*e.write)(e.unnamed); }, e.fallback});
    }
    cases.push_back({"node type 26", [](Logger& l) { l.TraceArg__kzr_material_node_type(26); },
                     "(kzr_material_node_type)0x1a"});
    cases.push_back({"context info 360", [](Logger& l) { l.TraceArg__kzr_context_info(360); },
                     "KZR_CONTEXT_TRACING_ENABLED"});
    cases.push_back({"aov 0", [](Logger& l) { l.TraceArg__kzr_aov(0); }, "KZR_AOV_COLOR"});
    return cases;
}

void checkRenderTable()
{
    for (const RenderCase& c : renderCases())
    {
        TracingLogger trace;
        ASSERT_TRUE(trace->IsTracingRunning());
        EXPECT_EQ(trace.output(1, c.write), c.expected) << c.label;
    }
}

// A numeric punctuation with a decimal comma, for the C++ global locale.
struct CommaPunct : std::numpunct<char>
{
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};
} // namespace

TEST(TraceArguments, RenderTable)
{
    checkRenderTable();
}

TEST(TraceArguments, RenderTableUnderDecimalCommaLocale)
{
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "locale de_DE.UTF-8 is not installed";
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    const std::string numeric = std::setlocale(LC_NUMERIC, nullptr);
    checkRenderTable();
    EXPECT_EQ(std::setlocale(LC_NUMERIC, nullptr), numeric); // the writer does not switch it
    std::setlocale(LC_ALL, previous.c_str());
}

TEST(TraceArguments, RenderTableUnderDecimalCommaGlobalLocale)
{
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaPunct));
    checkRenderTable();
    std::locale::global(previous);
}

TEST(TraceArguments, NoLocaleIsSwitchedWhileWriting)
{
    // The C locale stays what the host set, also for a "C" locale being the
    // current one: the writer never calls setlocale.
    TracingLogger trace;
    const std::string before = std::setlocale(LC_ALL, nullptr);
    trace->TraceArg__kzr_float(1.5f);
    float m[16] = {};
    trace->TraceArg_Prepare__kzr_float_P16(m);
    EXPECT_EQ(std::setlocale(LC_ALL, nullptr), before);
}

// Whatever float a host passes, the replay reads back the same float, in
// the argument form and in the declared sixteen-float arrays alike.
TEST(TraceArguments, FloatsReadBackAsTheValuesWritten)
{
    const float values[] = {0.1f, 1.0f / 3.0f, 0.123456789f, 1e-7f, -3.5e-12f, 16777217.0f, 6.02e23f, 3.4e38f,
                            std::numeric_limits<float>::min(), std::numeric_limits<float>::denorm_min(),
                            -std::numeric_limits<float>::max(), 2.2f, -0.0f};
    TracingLogger trace;
    for (const float value : values)
    {
        const std::string text = trace.output(1, [value](Logger& l) { l.TraceArg__kzr_float(value); });
        ASSERT_EQ(text.rfind("(kzr_float)", 0), 0u) << text;
        ASSERT_EQ(text.back(), 'f') << text;
        const std::string digits = text.substr(11, text.size() - 12);
        EXPECT_EQ(std::strtof(digits.c_str(), nullptr), value) << text;
        EXPECT_EQ(std::signbit(std::strtof(digits.c_str(), nullptr)), std::signbit(value)) << text;

        float matrix[16] = {};
        matrix[3] = value;
        const std::string declared = trace.output(1, [&](Logger& l) { l.TraceArg_Prepare__kzr_float_P16(matrix); });
        const size_t start = declared.find(",", declared.find(",", declared.find(",") + 1) + 1) + 1;
        EXPECT_EQ(std::strtof(declared.c_str() + start, nullptr), value) << declared;
    }
}

TEST(TraceArguments, BlobsGoToTheDataFileWithRunningOffsets)
{
    TracingLogger trace;
    const std::string first = "0123456789AB";
    const std::string second = "abcdefgh";
    EXPECT_EQ(trace.output(1,
                           [&](Logger& l) {
                               l.TraceArg_Prepare__DATA(first.data(), first.size(), "pData1");
                               l.TraceArg_Prepare__DATA(second.data(), second.size(), "pData2");
                           }),
              crlf({"pData1 = realloc(pData1,12);",
                    "if ( pData1 == NULL ) { CheckObStatus(KZR_ERROR_INTERNAL_ERROR); return KZR_ERROR_INTERNAL_ERROR; }",
                    "SeekFStream_64(dataFile, 0);", "dataFile.read((char*)pData1, 12);",
                    "pData2 = realloc(pData2,8);",
                    "if ( pData2 == NULL ) { CheckObStatus(KZR_ERROR_INTERNAL_ERROR); return KZR_ERROR_INTERNAL_ERROR; }",
                    "SeekFStream_64(dataFile, 12);", "dataFile.read((char*)pData2, 8);"}));
    EXPECT_EQ(trace.file("kzrTrace_data.bin"), first + second);

    // A restarted trace starts again at offset 0 in a truncated file.
    trace->StopTrace();
    trace->StartTrace();
    EXPECT_EQ(trace.file("kzrTrace_data.bin"), "");
    EXPECT_EQ(trace.output(2, [&](Logger& l) { l.TraceArg_Prepare__DATA(second.data(), 3, "pData1"); }),
              crlf({"pData1 = realloc(pData1,3);",
                    "if ( pData1 == NULL ) { CheckObStatus(KZR_ERROR_INTERNAL_ERROR); return KZR_ERROR_INTERNAL_ERROR; }",
                    "SeekFStream_64(dataFile, 0);", "dataFile.read((char*)pData1, 3);"}));
    EXPECT_EQ(trace.file("kzrTrace_data.bin"), "abc");
}

TEST(TraceArguments, MissingBlobsAreFreedInTheReplay)
{
    TracingLogger trace;
    const char byte = 'x';
    EXPECT_EQ(trace.output(1, [](Logger& l) { l.TraceArg_Prepare__DATA(nullptr, 4, "pData3"); }),
              crlf({"// pData3 not used - null argument.", "if ( pData3 ) { free(pData3); pData3=NULL; }"}));
    EXPECT_EQ(trace.output(1, [&](Logger& l) { l.TraceArg_Prepare__DATA(&byte, 0, "pData3"); }),
              crlf({"// WARNING : pData3 has no size.", "if ( pData3 ) { free(pData3); pData3=NULL; }"}));
    EXPECT_EQ(trace.file("kzrTrace_data.bin"), "");
}

TEST(TraceArguments, BlobListsGoToTheDataFile)
{
    TracingLogger trace;
    const std::string clear = "for(int i=0; i < ppData1.size(); i++) { if ( ppData1[i] ) free(ppData1[i]); } "
                              "ppData1.clear();";
    const std::string layer0 = "ABCD";
    const std::string layer2 = "xyz";
    const void* data[] = {layer0.data(), layer0.data(), nullptr, layer2.data()};
    const unsigned long long sizes[] = {4, 0, 9, 3};
    EXPECT_EQ(trace.output(1, [&](Logger& l) { l.TraceArg_Prepare__PDATA(data, sizes, 4, "ppData1"); }),
              crlf({clear, "ppData1.assign(4,nullptr);", "ppData1[0] = malloc(4);",
                    "if ( ppData1[0] == NULL ) { CheckObStatus(KZR_ERROR_INTERNAL_ERROR); return "
                    "KZR_ERROR_INTERNAL_ERROR; }",
                    "SeekFStream_64(dataFile, 0);", "dataFile.read((char*)ppData1[0], 4);", "ppData1[1] = NULL;",
                    "ppData1[2] = NULL;", "ppData1[3] = malloc(3);",
                    "if ( ppData1[3] == NULL ) { CheckObStatus(KZR_ERROR_INTERNAL_ERROR); return "
                    "KZR_ERROR_INTERNAL_ERROR; }",
                    "SeekFStream_64(dataFile, 4);", "dataFile.read((char*)ppData1[3], 3);"}));
    EXPECT_EQ(trace.file("kzrTrace_data.bin"), layer0 + layer2);

    EXPECT_EQ(trace.output(1, [&](Logger& l) { l.TraceArg_Prepare__PDATA(data, sizes, 0, "ppData1"); }),
              crlf({clear, "// WARNING : ppData1 has numberOfData = 0."}));
    EXPECT_EQ(trace.output(1, [&](Logger& l) { l.TraceArg_Prepare__PDATA(data, nullptr, 2, "ppData1"); }),
              crlf({clear, "// WARNING : ppData1 has dataSize = 0."}));
    EXPECT_EQ(trace.output(1, [&](Logger& l) { l.TraceArg_Prepare__PDATA(nullptr, sizes, 2, "ppData1"); }),
              crlf({clear, "// ppData1 not used - null argument."}));
    // A negative count gives an empty list in the replay rather than a
    // vector assign that throws.
    EXPECT_EQ(trace.output(1, [&](Logger& l) { l.TraceArg_Prepare__PDATA(data, sizes, -1, "ppData1"); }),
              crlf({clear, "ppData1.assign(0,nullptr);"}));
}

TEST(TraceArguments, CountersRestartWithEachTraceButMeshInfo)
{
    TracingLogger trace;
    const int32_t mesh[] = {0};
    const int64_t properties[] = {0};
    const FramebufferDesc desc{1, 1};
    trace->TraceArg_Prepare__kzr_mesh_info_P(mesh);
    trace->TraceArg_Use__kzr_mesh_info_P(mesh);
    trace->TraceArg_Prepare__kzr_context_properties_P(properties);
    trace->TraceArg_Prepare__kzr_framebuffer_desc_P(&desc);
    trace->TraceArg_Use__kzr_framebuffer_desc_P(&desc);
    trace->StopTrace();
    trace->StartTrace();
    EXPECT_EQ(trace.output(2,
                           [&](Logger& l) {
                               l.TraceArg_Prepare__kzr_mesh_info_P(mesh);
                               l.TraceArg_Use__kzr_mesh_info_P(mesh);
                               l.TraceArg_Prepare__kzr_context_properties_P(properties);
                               l.TraceArg_Use__kzr_framebuffer_desc_P(&desc);
                           }),
              "kzr_mesh_info mesh_info1[1];\r\nmesh_info1[0] =  (kzr_mesh_info)0 ;\r\n(kzr_mesh_info*)mesh_info1"
              "kzr_context_properties context_properties1[1];\r\n"
              "context_properties1[0] =  (kzr_context_properties)0 ;\r\n"
              "(kzr_framebuffer_desc*)&framebuffer_desc0");
}

TEST(TraceArguments, HexadecimalForm)
{
    EXPECT_EQ(Logger::n2hexstr<uint64_t>(0x19A2F40, 16), "00000000019A2F40");
    EXPECT_EQ(Logger::n2hexstr(int32_t(-1)), "FFFFFFFF");
    EXPECT_EQ(Logger::n2hexstr<int64_t>(int32_t(-1)), "FFFFFFFFFFFFFFFF");
    EXPECT_EQ(Logger::n2hexstr<uint8_t>(0xAB), "AB");
    EXPECT_EQ(Logger::n2hexstr<uint16_t>(0xABC, 20), "00000000000000000ABC");
}
