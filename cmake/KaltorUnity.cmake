# Unity builds: each batch of KALTOR_UNITY_BATCH_SIZE source files of a
# target is compiled as one translation unit, so the headers they share (the
# scene graph's property templates, the test framework, the standard library)
# are parsed once per batch instead of once per file. This roughly halves the
# CPU time of a build.
#
# In a batch, the files see each other's file-scope names. Files that cannot
# share a unit opt out with the source property SKIP_UNITY_BUILD_INCLUSION:
# kaltor_unity_finish() sets it on library files with a file-scope
# using-directive (it would change name look-up in the files after it) and on
# files that compile a header-only library's implementation; a file whose
# anonymous-namespace names clash with another's in the same target sets it
# in its folder's CMakeLists.txt.
option(KALTOR_UNITY_BUILD "Compile every target in unity batches" ON)
set(KALTOR_UNITY_BATCH_SIZE 8 CACHE STRING "Source files per unity batch")
if(KALTOR_UNITY_BUILD)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_MODE BATCH)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE ${KALTOR_UNITY_BATCH_SIZE})
  # In a batch every source file is an included file, so g++ takes a type in
  # a file's anonymous namespace, used by a class the file defines, for a
  # header type used across files.
  add_compile_options($<$<COMPILE_LANG_AND_ID:CXX,GNU>:-Wno-subobject-linkage>)
endif()

# Files of the tree whose file-local names clash with another file's of the
# same target (paths from the repository's root). A new file that clashes
# joins this list, or sets SKIP_UNITY_BUILD_INCLUSION in its own folder;
# scripts/unity-clashes.py lists every clashing file of a configured build at
# once, whatever the batches hold.
set(KALTOR_UNITY_ALONE
  bench/Kzr/support/HeapCount.cpp
  bench/trace/TraceHooksBench.cpp
  bench/Tarnel/TangentBench.cpp
  bench/qnd/GraphBuildBench.cpp
  Kzr/Kaltor.cpp
  Kzr/Kaltor/framebuffer.cpp
  Kzr/Kaltor/materialsystem.cpp
  Kzr/Kaltor/posteffect.cpp
  Kzr/Kaltor/scene.cpp
  Tarnel/Cache/FileCacheDisk.cpp
  Tarnel/Cache/FileCacheMem.cpp
  Tarnel/Light/HierachicalImgSampler.cpp
  Tarnel/Light/SkyModel.cpp
  Tarnel/Material/GraphMaterialSystem/GraphMaterialCompileDriver.cpp
  Tarnel/Material/GraphMaterialSystem/GraphMaterialCompilerFolding.cpp
  Tarnel/Material/GraphMaterialSystem/GraphMaterialPrinter.cpp
  Tarnel/Material/SimpleMaterialSystem/SimpleMaterialCompile.cpp
  Tarnel/Material/SimpleMaterialSystem/SimpleMaterialSetters.cpp
  Tarnel/MeshIo/MtlReader.cpp
  Tarnel/MeshIo/ObjReader.cpp
  Tarnel/Renderer/RendererCameraChanges.cpp
  Tarnel/Renderer/RendererContextChanges.cpp
  Tarnel/Renderer/RendererImageChanges.cpp
  Tarnel/Renderer/RendererLightChanges.cpp
  Tarnel/Renderer/RendererMaterialNodeChanges.cpp
  Tarnel/Renderer/RendererNodeCreation.cpp
  Tarnel/Renderer/RendererNodeDeletion.cpp
  Tarnel/Renderer/RendererPostEffectChanges.cpp
  Tarnel/Renderer/RendererSceneChanges.cpp
  Tarnel/Renderer/RendererShapeMaterials.cpp
  Tarnel/Shape/DiagSplitRecursion.cpp
  Tarnel/Shape/PolygonMesh.cpp
  Tarnel/Tarnel/ApiObjectAccessors.cpp
  Tarnel/Tarnel/ApiSetGet.cpp
  Tarnel/Tarnel/RenderContextSettings.cpp
  Tarnel/Tarnel/ShaderNodeHelpers.cpp
  Tarnel/Texture/TextureBc.cpp
  Tarnel/Texture/TextureCreation.cpp
  Tarnel/Texture/TextureMipmap.cpp
  Tarnel/Texture/TextureSystem/DefaultTextureSystem.cpp
  Tarnel/World/cpu/WorldRTEmbreeFactory.cpp
  Tarnel/World/gpu/GpuCompileJobs.cpp
  Tarnel/World/gpu/GpuSceneUpdate.cpp
  Tarnel/World/gpu/LightSampler/SplitLightSamplers.cpp
  Tarnel/World/gpu/PrimaryRaySetupFunc.cpp
  Tarnel/World/gpu/RtGpuPathTraceImpl.cpp
  Tarnel/World/gpu/RtGpuPathTraceShading.cpp
  Tarnel/World/gpu/WorldRTGpu.cpp
  TarnelCommon/Ies/IESLightData.cpp
  TarnelCommon/Image/ImageIoFuncBase.cpp
  TarnelCommon/RayCast/RayCastLens.cpp
  materialfiles/XmlMaterialExport.cpp
  materialfiles/XmlMaterialImport.cpp
  tests/Tarnel/RendererTest.cpp
  tests/Tarnel/Tarnel/RenderContextSettingsTest.cpp
  tests/Tarnel/ToneMappingTest.cpp
  tests/TarnelCommon/Sampling/DistributionTest.cpp)
get_filename_component(kaltor_unity_root ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)

# Called once, at the end of the top-level CMakeLists.txt: marks the files of
# every unity target of the given folder and its subfolders that must be
# compiled alone.
function(kaltor_unity_finish dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(unity ${target} UNITY_BUILD)
    if(NOT unity)
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    # Programs (tests, benchmarks) keep their using-directives in their
    # batches: there they only reach test code, which its own run checks.
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      set(alone_pattern "^#define [A-Z_]+_IMPLEMENTATION")
    else()
      set(alone_pattern "^using namespace |^#define [A-Z_]+_IMPLEMENTATION")
    endif()
    foreach(source IN LISTS sources)
      if(NOT source MATCHES "\\.(cpp|cc|cxx)$" OR source MATCHES "^\\$<")
        continue()
      endif()
      if(NOT IS_ABSOLUTE "${source}")
        set(source "${source_dir}/${source}")
      endif()
      if(NOT EXISTS "${source}")
        continue()
      endif()
      file(RELATIVE_PATH relative ${kaltor_unity_root} "${source}")
      if(relative IN_LIST KALTOR_UNITY_ALONE)
        set(alone ON)
      else()
        file(STRINGS "${source}" alone REGEX "${alone_pattern}")
      endif()
      if(alone)
        set_source_files_properties("${source}" DIRECTORY ${source_dir} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    kaltor_unity_finish(${sub})
  endforeach()
endfunction()
