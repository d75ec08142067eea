// The whole class interface links in a host: every method is taken by
// address (which needs its exported definition), and every concrete class is
// constructed on a handle of its kind, the way a host wraps a handle it made
// through the C interface.

#include "WrapperTestSupport.h"

namespace {

// Whether every member resolved; taking the addresses is what needs the
// library's definitions at link time.
template <class... Members>
bool AllResolved(Members... members)
{
    // The fold compares each pointer with null and joins the results with &&. The pack may mix
    // types: pointers to member functions of different classes, and the ordinary function pointer
    // that the static Context::Create yields. The address of an existing function is never null,
    // so at run time the result is true; a method without a definition shows earlier, when the
    // program is linked.
    return ((members != nullptr) && ...);
}

// Fits only names with a single overload. AllResolved deduces its parameter types, and the address
// of an overloaded name gives it nothing to choose by.
#define KZR_METHOD(cls, name) &kzr::cls::name
// The cast picks one overload by its exact parameter list, which is variadic so that its commas
// pass through. KZR_OVERLOAD(Context, SetParameter, kzr_context_info, float) becomes a cast of
// &kzr::Context::SetParameter to kzr_status (kzr::Context::*)(kzr_context_info, float). The return
// type is fixed to kzr_status, and a signature that matches no overload fails to compile.
#define KZR_OVERLOAD(cls, name, ...) static_cast<kzr_status (kzr::cls::*)(__VA_ARGS__)>(&kzr::cls::name)

// A plain TEST without the fixture, since no method is called and no context is needed. The lists
// are kept by hand: a new method is covered only once it is added, and a new overload of a name
// listed with KZR_METHOD makes that entry ambiguous, so it must move to KZR_OVERLOAD.
TEST(WrapperSurface, EveryMethodLinks)
{
    // The factories and the context's own methods. Both CreateShape overloads are written out as
    // casts because they return a kzr::Shape pointer, which KZR_OVERLOAD cannot express; of the
    // two, only the second takes a kzr_mesh_info. SetParameter appears six times, once for each
    // kind of value.
    EXPECT_TRUE(AllResolved(
        &kzr::Context::Create, KZR_METHOD(Context, CreateBuffer), KZR_METHOD(Context, CreateCamera),
        KZR_METHOD(Context, CreateComposite), KZR_METHOD(Context, CreateCurve), KZR_METHOD(Context, CreateFrameBuffer),
        KZR_METHOD(Context, CreateGrid), KZR_METHOD(Context, CreateHeteroVolume), KZR_METHOD(Context, CreateImage),
        KZR_METHOD(Context, CreateImageFromFileMemory), KZR_METHOD(Context, CreateImageFromFile),
        KZR_METHOD(Context, CreateLutFromFile), KZR_METHOD(Context, CreateMaterialNode),
        KZR_METHOD(Context, CreatePostEffect), KZR_METHOD(Context, CreateScene),
        static_cast<kzr::Shape* (kzr::Context::*)(const float*, size_t, int, const float*, size_t, int, const float*,
                                                  size_t, int, const int*, int, const int*, int, const int*, int,
                                                  const int*, size_t, kzr_status*)>(&kzr::Context::CreateShape),
        static_cast<kzr::Shape* (kzr::Context::*)(const float*, size_t, int, const float*, size_t, int, const int*,
                                                  size_t, int, int, const float* const*, const size_t*, const int*,
                                                  const int*, int, const int*, int, const int* const*, const int*,
                                                  const int*, size_t, const kzr_mesh_info*, kzr_status*)>(
            &kzr::Context::CreateShape),
        KZR_METHOD(Context, CreateShapeInstance), KZR_METHOD(Context, CreatePointLight),
        KZR_METHOD(Context, CreateSpotLight), KZR_METHOD(Context, CreateDiskLight),
        KZR_METHOD(Context, CreateSphereLight), KZR_METHOD(Context, CreateDirectionalLight),
        KZR_METHOD(Context, CreateIESLight), KZR_METHOD(Context, CreateEnvironmentLight),
        KZR_METHOD(Context, CreateSkyLight), KZR_METHOD(Context, CreateMaterialXNode),
        KZR_METHOD(Context, SetActivePlugin), KZR_METHOD(Context, GetInfo), KZR_METHOD(Context, GetParameterInfo),
        KZR_OVERLOAD(Context, SetParameter, kzr_context_info, unsigned),
        KZR_OVERLOAD(Context, SetParameter, kzr_context_info, float),
        KZR_OVERLOAD(Context, SetParameter, kzr_context_info, float, float, float),
        KZR_OVERLOAD(Context, SetParameter, kzr_context_info, float, float, float, float),
        KZR_OVERLOAD(Context, SetParameter, kzr_context_info, const char*),
        KZR_OVERLOAD(Context, SetParameter, kzr_context_info, void*), KZR_METHOD(Context, SetAOV),
        KZR_METHOD(Context, GetAOV), KZR_METHOD(Context, SetAOVindexLookup), KZR_METHOD(Context, SetScene),
        KZR_METHOD(Context, GetScene), KZR_METHOD(Context, Render), KZR_METHOD(Context, AbortRender),
        KZR_METHOD(Context, RenderTile), KZR_METHOD(Context, ClearMemory), KZR_METHOD(Context, GetFunctionPtr),
        KZR_METHOD(Context, ResolveFrameBuffer), KZR_METHOD(Context, AttachPostEffect),
        KZR_METHOD(Context, DetachPostEffect), KZR_METHOD(Context, GetAttachedPostEffectCount),
        KZR_METHOD(Context, GetAttachedPostEffect)));

    // Scene overloads Attach and Detach on the wrapper type, so each of the four types needs a
    // pair of casts. SetName is listed once, on ContextObject, and the concrete classes reach that
    // same definition.
    EXPECT_TRUE(AllResolved(
        KZR_METHOD(ContextObject, SetName), KZR_METHOD(Scene, Clear), KZR_OVERLOAD(Scene, Attach, kzr::Shape*),
        KZR_OVERLOAD(Scene, Detach, kzr::Shape*), KZR_OVERLOAD(Scene, Attach, kzr::HeteroVolume*),
        KZR_OVERLOAD(Scene, Detach, kzr::HeteroVolume*), KZR_OVERLOAD(Scene, Attach, kzr::Curve*),
        KZR_OVERLOAD(Scene, Detach, kzr::Curve*), KZR_OVERLOAD(Scene, Attach, kzr::Light*),
        KZR_OVERLOAD(Scene, Detach, kzr::Light*), KZR_METHOD(Scene, SetEnvironmentLight),
        KZR_METHOD(Scene, GetEnvironmentLight), KZR_METHOD(Scene, SetBackgroundImage),
        KZR_METHOD(Scene, GetBackgroundImage), KZR_METHOD(Scene, SetCamera), KZR_METHOD(Scene, GetCamera),
        KZR_METHOD(Scene, SetCameraRight), KZR_METHOD(Scene, GetCameraRight), KZR_METHOD(Scene, GetInfo),
        KZR_METHOD(Camera, GetInfo), KZR_METHOD(Camera, LookAt), KZR_METHOD(Camera, SetFocalLength),
        KZR_METHOD(Camera, SetFocusDistance), KZR_METHOD(Camera, SetFStop), KZR_METHOD(Camera, SetApertureBlades),
        KZR_METHOD(Camera, SetExposure), KZR_METHOD(Camera, SetMode), KZR_METHOD(Camera, SetOrthoWidth),
        KZR_METHOD(Camera, SetOrthoHeight), KZR_METHOD(Camera, SetFocalTilt), KZR_METHOD(Camera, SetIPD),
        KZR_METHOD(Camera, SetNearPlane), KZR_METHOD(Camera, SetFarPlane), KZR_METHOD(Camera, SetSensorSize),
        KZR_METHOD(Camera, SetLensShift), KZR_METHOD(Camera, SetTiltCorrection), KZR_METHOD(Camera, SetLinearMotion),
        KZR_METHOD(Camera, SetAngularMotion), KZR_METHOD(Shape, GetInfo), KZR_METHOD(Shape, SetMaterial),
        KZR_METHOD(Shape, SetDisplacementMaterial), KZR_METHOD(Shape, SetVolumeMaterial),
        KZR_METHOD(Shape, SetMaterialFaces), KZR_METHOD(Shape, SetHeteroVolume), KZR_METHOD(Shape, SetVertexValue),
        KZR_METHOD(Shape, SetSubdivisionFactor), KZR_METHOD(Shape, SetSubdivisionCreaseWeight),
        KZR_METHOD(Shape, SetSubdivisionBoundaryInterop), KZR_METHOD(Shape, AutoAdaptSubdivisionFactor),
        KZR_METHOD(Shape, SetDisplacementScale), KZR_METHOD(Shape, SetObjectGroupID), KZR_METHOD(Shape, SetObjectID),
        KZR_METHOD(Shape, SetLightGroupID), KZR_METHOD(Shape, SetLayerMask), KZR_METHOD(Shape, SetLinearMotion),
        KZR_METHOD(Shape, SetAngularMotion), KZR_METHOD(Shape, SetScaleMotion), KZR_METHOD(Shape, SetVisibilityFlag),
        KZR_METHOD(Shape, SetVisibility), KZR_METHOD(Shape, SetVisibilityInSpecular),
        KZR_METHOD(Shape, SetShadowCatcher), KZR_METHOD(Shape, SetReflectionCatcher), KZR_METHOD(Shape, MarkStatic)));

    // Methods of the same name in different classes, such as SetRadius of DiskLight and
    // SphereLight or AttachPortal of EnvironmentLight and SkyLight, are separate entries here.
    // PointLight has no entry of its own; the test that constructs each class covers it.
    EXPECT_TRUE(AllResolved(
        KZR_METHOD(Light, SetGroupId), KZR_METHOD(Light, GetInfo), KZR_METHOD(SpotLight, SetConeShape),
        KZR_METHOD(DiskLight, SetRadius), KZR_METHOD(DiskLight, SetAngle), KZR_METHOD(SphereLight, SetRadius),
        KZR_METHOD(DirectionalLight, SetShadowSoftnessAngle), KZR_METHOD(IESLight, SetImageFromFile),
        KZR_METHOD(IESLight, SetImageFromIESdata), KZR_METHOD(EnvironmentLight, SetImage),
        KZR_METHOD(EnvironmentLight, SetIntensityScale), KZR_METHOD(EnvironmentLight, AttachPortal),
        KZR_METHOD(EnvironmentLight, DetachPortal), KZR_METHOD(EnvironmentLight, SetEnvironmentLightOverride),
        KZR_METHOD(EnvironmentLight, GetEnvironmentLightOverride), KZR_METHOD(SkyLight, SetTurbidity),
        KZR_METHOD(SkyLight, SetAlbedo), KZR_METHOD(SkyLight, SetScale), KZR_METHOD(SkyLight, SetDirection),
        KZR_METHOD(SkyLight, AttachPortal), KZR_METHOD(SkyLight, DetachPortal)));

    // The overloads of SetInput differ only in the type of the value, so each is named exactly:
    // six for Composite and five for MaterialNode. In Composite, unsigned and
    // kzr_material_node_arithmetic_operation are distinct overloads; the cast does not convert
    // between them, so neither entry can stand in for the other. Lut occurs only as a parameter
    // type.
    EXPECT_TRUE(AllResolved(
        KZR_METHOD(HeteroVolume, GetInfo), KZR_METHOD(HeteroVolume, SetDensityGrid),
        KZR_METHOD(HeteroVolume, SetAlbedoGrid), KZR_METHOD(HeteroVolume, SetEmissionGrid),
        KZR_METHOD(HeteroVolume, SetDensityLookup), KZR_METHOD(HeteroVolume, SetAlbedoLookup),
        KZR_METHOD(HeteroVolume, SetEmissionLookup), KZR_METHOD(HeteroVolume, SetDensityScale),
        KZR_METHOD(HeteroVolume, SetAlbedoScale), KZR_METHOD(HeteroVolume, SetEmissionScale),
        KZR_METHOD(Curve, GetInfo), KZR_METHOD(Curve, SetMaterial), KZR_METHOD(Curve, SetVisibilityFlag),
        KZR_METHOD(Curve, SetVisibility), KZR_METHOD(Grid, GetInfo), KZR_METHOD(Buffer, GetInfo),
        KZR_METHOD(Image, GetInfo), KZR_METHOD(Image, SetWrap), KZR_METHOD(Image, SetFilter),
        KZR_METHOD(Image, SetGamma), KZR_METHOD(Image, SetMipmapEnabled), KZR_METHOD(Image, SetUDIM),
        KZR_METHOD(FrameBuffer, GetInfo), KZR_METHOD(FrameBuffer, Clear), KZR_METHOD(FrameBuffer, FillWithColor),
        KZR_METHOD(FrameBuffer, SaveToFile), KZR_METHOD(FrameBuffer, SetLPE),
        KZR_OVERLOAD(PostEffect, SetParameter, const char*, unsigned),
        KZR_OVERLOAD(PostEffect, SetParameter, const char*, float),
        KZR_OVERLOAD(PostEffect, SetParameter, const char*, float, float, float),
        KZR_OVERLOAD(PostEffect, SetParameter, const char*, float, float, float, float),
        KZR_METHOD(PostEffect, GetInfo), KZR_OVERLOAD(Composite, SetInput, const char*, kzr::FrameBuffer*),
        KZR_OVERLOAD(Composite, SetInput, const char*, kzr::Composite*),
        KZR_OVERLOAD(Composite, SetInput, const char*, kzr::Lut*),
        KZR_OVERLOAD(Composite, SetInput, const char*, float, float, float, float),
        KZR_OVERLOAD(Composite, SetInput, const char*, unsigned),
        KZR_OVERLOAD(Composite, SetInput, const char*, kzr_material_node_arithmetic_operation),
        KZR_METHOD(Composite, Compute), KZR_METHOD(Composite, GetInfo),
        KZR_OVERLOAD(MaterialNode, SetInput, kzr_material_node_input, kzr::MaterialNode*),
        KZR_OVERLOAD(MaterialNode, SetInput, kzr_material_node_input, float, float, float, float),
        KZR_OVERLOAD(MaterialNode, SetInput, kzr_material_node_input, unsigned),
        KZR_OVERLOAD(MaterialNode, SetInput, kzr_material_node_input, kzr::Image*),
        KZR_OVERLOAD(MaterialNode, SetInput, kzr_material_node_input, kzr::Buffer*),
        KZR_METHOD(MaterialNode, GetInfo), KZR_METHOD(MaterialNode, GetInputInfo)));
}

#undef KZR_OVERLOAD
#undef KZR_METHOD

// A wrapper of a null handle: every method reports the entry's status for a
// null object, and destroying it deletes nothing.
template <class Wrapper, class Handle>
void WrapNull(kzr::Context& context)
{
    // Handle(nullptr) gives the null the handle's own type, so make_unique passes the constructor
    // the type that a host would. Instantiating this also requires that Wrapper is not abstract
    // and that its constructor and destructor are accessible. The wrapper is destroyed when the
    // function returns, which runs the destructor on the null handle as well.
    auto wrapper = std::make_unique<Wrapper>(context, Handle(nullptr));
    // SetName is the call that fits here because it comes from ContextObject, so one template
    // serves every class below.
    EXPECT_EQ(wrapper->SetName("nothing"), KZR_ERROR_INVALID_PARAMETER);
}

// Uses the fixture because a wrapper needs a living context, even for a null handle. TearDown then
// checks that the engine has nothing left alive once the context is gone.
TEST_F(WrapperTest, EveryConcreteClassWrapsAHandle)
{
    // Each line pairs a class with the handle type its constructor takes, so a constructor that
    // stops accepting that type breaks the build here. A new concrete class needs a line of its
    // own.
    WrapNull<kzr::Scene, kzr_scene_t>(*context);
    WrapNull<kzr::Camera, kzr_camera_t>(*context);
    WrapNull<kzr::Shape, kzr_shape_t>(*context);
    // The eight light classes from here to SkyLight share kzr_light_t, so the handle's type does
    // not tell one kind of light from another.
    WrapNull<kzr::PointLight, kzr_light_t>(*context);
    WrapNull<kzr::SpotLight, kzr_light_t>(*context);
    WrapNull<kzr::DiskLight, kzr_light_t>(*context);
    WrapNull<kzr::SphereLight, kzr_light_t>(*context);
    WrapNull<kzr::DirectionalLight, kzr_light_t>(*context);
    WrapNull<kzr::IESLight, kzr_light_t>(*context);
    WrapNull<kzr::EnvironmentLight, kzr_light_t>(*context);
    WrapNull<kzr::SkyLight, kzr_light_t>(*context);
    WrapNull<kzr::HeteroVolume, kzr_hetero_volume_t>(*context);
    WrapNull<kzr::Curve, kzr_curve_t>(*context);
    WrapNull<kzr::Grid, kzr_grid_t>(*context);
    WrapNull<kzr::Buffer, kzr_buffer_t>(*context);
    WrapNull<kzr::Image, kzr_image_t>(*context);
    WrapNull<kzr::FrameBuffer, kzr_framebuffer_t>(*context);
    WrapNull<kzr::PostEffect, kzr_post_effect_t>(*context);
    WrapNull<kzr::Composite, kzr_composite_t>(*context);
    // Lut has no method in the lists above, so this line is what exercises the class itself.
    WrapNull<kzr::Lut, kzr_lut_t>(*context);
    // MaterialXNode is absent from this list because it is built from arrays of nodes and images
    // and not from one handle; its own tests construct it.
    WrapNull<kzr::MaterialNode, kzr_material_node_t>(*context);

    // Made through the C interface and wrapped by the host: the wrapper owns
    // the object from then on.
    kzr_camera_t camera = nullptr;
    // The fixture's handle names the same context that the wrapper is given below, so the camera
    // and its wrapper belong together.
    ASSERT_EQ(kzrContextCreateCamera(handle, &camera), KZR_SUCCESS);
    auto wrapped = std::make_unique<kzr::Camera>(*context, camera);
    // Success here, against the invalid parameter of the null wrappers, shows that the call
    // reaches the wrapped camera.
    EXPECT_EQ(wrapped->SetFocalLength(50.0f), KZR_SUCCESS);
    wrapped.reset();
    // Read while the context still lives, before TearDown destroys it, so the camera's absence is
    // the work of the wrapper and not of the context's own destruction.
    EXPECT_TRUE(Listed(KZR_CONTEXT_LIST_CREATED_CAMERAS).empty());
}

} // namespace
