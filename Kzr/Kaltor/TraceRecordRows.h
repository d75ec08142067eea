/*
 * Supplies the exceptions that MakeSpec consults while it builds the compile-time Spec of each
 * entry. FindRow searches the array by name and takes the first match, so a second row for the
 * same entry would have no effect; an entry without a row gets a default Row, which means the
 * usual call line. The fields of the row are copied into the Spec, and the hooks and recorders
 * work from that. The row type and its builder functions must be declared before this point, and
 * the array must be complete before FindRow is defined.
 */
#pragma once

// The traced entries whose record is not the usual call line with every
// argument written by its type (TraceRecordShape.h): queries written as
// comments, creations, calls with a trailer or a name of their own, and the
// entries with recorders of their own (TraceRecorders.h). Included by
// TraceRecordShape.h inside namespace TraceRecord.

namespace TraceRecord {

// The order of rows is free, but a name that matches no entry stops the build through
// RowsNameEntries. In the argument texts, "context ," writes the context and sets the trailing
// comma, "" writes no arguments, "scene STATUS" adds an item with parameter index -1, and
// "aov=kzr_uint" renders that parameter as a plain number instead of by its declared type. Rows
// built without such a text write all parameters, less the last one for a creation. A null
// creation comment, as for kzrMaterialSystemCreateNode, selects Start::Empty, so nothing is
// written before the call. Hand rows skip parameter parsing results altogether and need matching
// functions in TraceRecorders.
inline constexpr Row kRows[] = {
    // ---- Context -----------------------------------------------------------------------
    Hand("kzrRegisterPlugin"),
    Hand("kzrCreateContext"),
    Commented("kzrContextGetInfo", ""),
    Commented("kzrContextGetParameterInfo", "context ,"),
    CommentedStatus("kzrContextGetAOV", "context aov=kzr_uint ,"),
    WithTrailer("kzrContextSetAOV", Trailer::ColorOutput),
    CommentedStatus("kzrContextGetScene", "context ,"),
    TracingSwitch("kzrContextSetParameterByKey1u"),
    CommentedRaw("kzrContextSetParameterByKeyPtr", "context key value"),
    TracingSwitch("kzrContextSetParameterByKeyString"),
    WithTrailer("kzrContextRender", Trailer::ExportComment),
    WithTrailer("kzrContextRenderTile", Trailer::TileExportComment),
    CommentedStatus("kzrContextGetFunctionPtr", "context function_name"),
    CommentedStatus("kzrContextGetAttachedPostEffectCount", ""),
    CommentedStatus("kzrContextGetAttachedPostEffect", ""),
    CommentedStatus("kzrMaterialSystemGetSize", ""),

    // ---- Context: creation ---------------------------------------------------------------
    Hand("kzrContextCreateImage"),
    Hand("kzrContextCreateImageFromFile"),
    Hand("kzrContextCreateImageFromFileMemory"),
    Hand("kzrContextCreateBuffer"),
    Creation("kzrContextCreateScene", "//Scene creation\r\n", Logger::TRACE_ADDRESS_SCENE, "scene"),
    Creation("kzrContextCreateInstance", "//Instance creation\r\n", Logger::TRACE_ADDRESS_SHAPE, "shape"),
    Creation("kzrContextCreateCamera", "//Camera creation\r\n", Logger::TRACE_ADDRESS_CAMERA, "camera"),
    Creation("kzrContextCreateFrameBuffer", "//FrameBuffer creation\r\n", Logger::TRACE_ADDRESS_FRAMEBUFFER,
             "framebuffer"),
    [] {
        // Creation has no parameter for an argument text, so this row is built in a lambda that is
        // called on the spot. It still runs at compile time, as the constexpr array requires, and
        // keeps the creation comment, object kind and prefix that Creation set.
        Row row = Creation("kzrContextCreateFramebufferFromGLTexture2D", "//FramebufferFromGLTexture2D creation\r\n",
                           Logger::TRACE_ADDRESS_FRAMEBUFFER, "framebuffer");
        // Here `context` is rendered by its declared type, while the other three name their
        // renderer, so their own types are never looked up in kRules. The words before each equals
        // sign must match the parameter names in KzrEntries.inc exactly, or MakeSpec returns an
        // invalid Spec.
        row.args = "context target=uint mip_level=int texture=uint";
        // Without this, MakeSpec would ignore `args` and pick a renderer from each declared type.
        // The rule that drops the last parameter of a creation applies only to that path, so here
        // the new handle stays out because the text does not name it.
        row.allArgs = false;
        return row;
    }(),
    Creation("kzrContextCreatePointLight", "//PointLight creation\r\n", Logger::TRACE_ADDRESS_LIGHT, "light"),
    Creation("kzrContextCreateSpotLight", "//SpotLight creation\r\n", Logger::TRACE_ADDRESS_LIGHT, "light"),
    Creation("kzrContextCreateSphereLight", "//SphereLight creation\r\n", Logger::TRACE_ADDRESS_LIGHT, "light"),
    Creation("kzrContextCreateDiskLight", "//DiskLight creation\r\n", Logger::TRACE_ADDRESS_LIGHT, "light"),
    Creation("kzrContextCreateDirectionalLight", "//DirectionalLight creation\r\n", Logger::TRACE_ADDRESS_LIGHT,
             "light"),
    Creation("kzrContextCreateEnvironmentLight", "//EnvironmentLight creation\r\n", Logger::TRACE_ADDRESS_LIGHT,
             "light"),
    Creation("kzrContextCreateSkyLight", "//SkyLight creation\r\n", Logger::TRACE_ADDRESS_LIGHT, "light"),
    Creation("kzrContextCreateIESLight", "//IESLight creation\r\n", Logger::TRACE_ADDRESS_LIGHT, "light"),
    Hand("kzrContextCreateCurve"),
    Creation("kzrContextCreateMaterialSystem", "//MaterialSystem creation\r\n", Logger::TRACE_ADDRESS_MATERIAL_SYSTEM,
             "materialsystem"),
    Creation("kzrContextCreateComposite", "//Composite creation\r\n", Logger::TRACE_ADDRESS_COMPOSITE, "composite"),
    Creation("kzrContextCreateLUTFromFile", "//LUT creation\r\n", Logger::TRACE_ADDRESS_LUT, "lut"),
    Creation("kzrContextCreateLUTFromData", "//LUT creation\r\n", Logger::TRACE_ADDRESS_LUT, "lut"),
    Creation("kzrContextCreatePostEffect", "//PostEffect creation\r\n", Logger::TRACE_ADDRESS_POST_EFFECT,
             "posteffect"),
    Hand("kzrContextCreateGrid"),
    Creation("kzrContextCreateHeteroVolume", "//HeteroVolume creation\r\n", Logger::TRACE_ADDRESS_HETERO_VOLUME,
             "heterovolume"),
    Hand("kzrContextCreateMesh"),
    Hand("kzrContextCreateMeshEx"),
    Hand("kzrContextCreateMeshEx2"),

    // ---- Queries of the objects --------------------------------------------------------------
    Commented("kzrCameraGetInfo", ""),
    Commented("kzrImageGetInfo", ""),
    Commented("kzrShapeGetInfo", "shape ,"),
    Commented("kzrMeshGetInfo", "shape ,"),
    Commented("kzrCurveGetInfo", ""),
    Commented("kzrHeteroVolumeGetInfo", ""),
    Commented("kzrGridGetInfo", ""),
    Commented("kzrBufferGetInfo", ""),
    Commented("kzrLightGetInfo", "light ,"),
    CommentedStatus("kzrEnvironmentLightGetEnvironmentLightOverride", "light kind ,"),
    Commented("kzrSceneGetInfo", ""),
    CommentedStatus("kzrSceneGetBackgroundImage", "scene STATUS"),
    Commented("kzrSceneGetCamera", "scene ,"),
    Commented("kzrSceneGetCameraRight", "scene ,"),
    Commented("kzrSceneGetEnvironmentLight", "scene ,"),
    Commented("kzrInstanceGetBaseShape", ""),
    Commented("kzrFrameBufferGetInfo", "frame_buffer ,"),
    CommentedStatus("kzrMaterialSystemGetInfo", ""),
    CommentedStatus("kzrMaterialNodeGetInfo", "node key size ,"),
    Commented("kzrMaterialNodeGetInputInfo", "node input_index key size ,"),
    CommentedStatus("kzrCompositeGetInfo", ""),
    CommentedStatus("kzrPostEffectGetInfo", ""),
    CommentedStatus("kzrObjectSetCustomPointer", "object ,"),
    CommentedStatus("kzrObjectGetCustomPointer", "object ,"),

    // ---- Calls written under a name of their own, or with arrays --------------------------------
    Named("kzrShapeSetVisibilityFlag", " kzrShapeSetVisibilityFlag"),
    Named("kzrCurveSetVisibilityFlag", " kzrCurveSetVisibilityFlag"),
    Hand("kzrShapeSetMaterialFaces"),
    Hand("kzrShapeSetVertexValue"),
    Hand("kzrHeteroVolumeSetEmissionLookup"),
    Hand("kzrHeteroVolumeSetDensityLookup"),
    Hand("kzrHeteroVolumeSetAlbedoLookup"),
    CommentedStatus("kzrFrameBufferSaveToFileEx", "path"),
    Creation("kzrMaterialSystemCreateNode", nullptr, Logger::TRACE_ADDRESS_MATERIAL_NODE, "materialnode"),
    Hand("kzrObjectDelete"),
};

} // namespace TraceRecord
