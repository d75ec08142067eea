# Unity builds: each batch of KALTOR_UNITY_BATCH_SIZE source files of a
# target is compiled as one translation unit, so the headers they share (the
# scene graph's property templates, the test framework, the standard library)
# are parsed once per batch instead of once per file. This roughly halves the
# CPU time of a build. A batch also generates the code of the inline
# functions and templates its files share once (the test framework's
# assertions above all), so batches of 16 files compile in about 20 % less
# CPU time than batches of 8 (in 28 % less at 32 files, where one compile
# needs nearly 2 GB); a batch of 16 takes up to about 1.5 GB.
#
# The batch files are written by kaltor_unity_finish() below rather than by
# CMake's UNITY_BUILD, which names each source by its absolute path: ours
# name them relative to the batch file, so the batches of a checkout at
# another path are the same text, and the compiler cache (with its base
# folder at the checkout) serves them to every clone. A target takes part
# when its UNITY_BUILD property is on, which KALTOR_UNITY_BUILD makes the
# default; UNITY_BUILD OFF on a target keeps its files apart.
#
# In a batch, the files see each other's file-scope names. Files that cannot
# share a unit opt out with the source property SKIP_UNITY_BUILD_INCLUSION:
# kaltor_unity_finish() sets it on library files with a file-scope
# using-directive (it would change name look-up in the files after it) and on
# files that compile a header-only library's implementation; a file whose
# anonymous-namespace names clash with another's in the same target sets it
# in its folder's CMakeLists.txt. As with CMake's batches, a file with
# compile options, definitions or include folders of its own, a generated
# file and a file that is a header only are compiled alone too.
option(KALTOR_UNITY_BUILD "Compile every target in unity batches" ON)
set(KALTOR_UNITY_BATCH_SIZE 16 CACHE STRING "Source files per unity batch")
if(KALTOR_UNITY_BUILD)
  # Marks every target made from here on; kaltor_unity_finish() batches
  # them and turns CMake's own unity build off again.
  set(CMAKE_UNITY_BUILD ON)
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
  tests/TarnelCommon/Sampling/DistributionTest.cpp
  tests/qnd/opencl/BackEndModelTest.cpp
  tests/qnd/opencl/DataOpsTest.cpp)
# Kept where kaltor_unity_finish() finds it from any folder's scope.
set_property(GLOBAL PROPERTY KALTOR_UNITY_ALONE ${KALTOR_UNITY_ALONE})

# Writes the batch file ${path} including ${sources} (absolute paths), by
# paths relative to the file itself; the file is rewritten only when its
# text changes, so that reconfiguring rebuilds nothing.
function(kaltor_unity_write_batch path sources)
  get_filename_component(dir "${path}" DIRECTORY)
  set(text "/* Unity batch written by cmake/KaltorUnity.cmake. */\n")
  foreach(source IN LISTS sources)
    file(RELATIVE_PATH relative "${dir}" "${source}")
    string(APPEND text "#include \"${relative}\"\n")
  endforeach()
  if(EXISTS "${path}")
    file(READ "${path}" old)
    if(old STREQUAL text)
      return()
    endif()
  endif()
  file(WRITE "${path}" "${text}")
endfunction()

# Replaces the batched sources of one target by its batch files.
function(kaltor_unity_target target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  get_target_property(binary_dir ${target} BINARY_DIR)
  get_target_property(batch_size ${target} UNITY_BUILD_BATCH_SIZE)
  if(NOT batch_size)
    set(batch_size ${KALTOR_UNITY_BATCH_SIZE})
  endif()
  # Programs (tests, benchmarks) keep their using-directives in their
  # batches: there they only reach test code, which its own run checks.
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(alone_pattern "^#define [A-Z_]+_IMPLEMENTATION")
  else()
    set(alone_pattern "^using namespace |^#define [A-Z_]+_IMPLEMENTATION")
  endif()
  get_filename_component(root "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/.." ABSOLUTE)
  get_property(alone_list GLOBAL PROPERTY KALTOR_UNITY_ALONE)
  set(kept "")
  set(batched_c "")
  set(batched_cxx "")
  foreach(source IN LISTS sources)
    set(path "${source}")
    if(NOT path MATCHES "^\\$<" AND NOT IS_ABSOLUTE "${path}")
      set(path "${source_dir}/${path}")
    endif()
    set(lang "")
    if(path MATCHES "\\.(cpp|cc|cxx)$")
      set(lang cxx)
    elseif(path MATCHES "\\.c$")
      set(lang c)
    endif()
    if(lang STREQUAL "" OR path MATCHES "^\\$<" OR NOT EXISTS "${path}")
      list(APPEND kept "${source}")
      continue()
    endif()
    set(alone OFF)
    foreach(property SKIP_UNITY_BUILD_INCLUSION HEADER_FILE_ONLY GENERATED COMPILE_OPTIONS COMPILE_DEFINITIONS
        COMPILE_FLAGS INCLUDE_DIRECTORIES)
      get_source_file_property(value "${path}" DIRECTORY ${source_dir} ${property})
      if(value)
        set(alone ON)
      endif()
    endforeach()
    if(NOT alone)
      file(RELATIVE_PATH relative "${root}" "${path}")
      if(relative IN_LIST alone_list)
        set(alone ON)
      else()
        file(STRINGS "${path}" alone REGEX "${alone_pattern}")
      endif()
    endif()
    if(alone)
      list(APPEND kept "${source}")
    else()
      list(APPEND batched_${lang} "${path}")
    endif()
  endforeach()
  set(unity_dir "${binary_dir}/CMakeFiles/${target}.dir/Unity")
  foreach(lang c cxx)
    list(LENGTH batched_${lang} count)
    if(count EQUAL 1)
      # A batch of one file is the file itself.
      list(APPEND kept ${batched_${lang}})
      continue()
    endif()
    set(index 0)
    while(batched_${lang})
      list(LENGTH batched_${lang} left)
      if(left GREATER batch_size)
        list(SUBLIST batched_${lang} 0 ${batch_size} batch)
        list(SUBLIST batched_${lang} ${batch_size} -1 batched_${lang})
      else()
        set(batch ${batched_${lang}})
        set(batched_${lang} "")
      endif()
      set(batch_file "${unity_dir}/unity_${index}_${lang}.${lang}")
      kaltor_unity_write_batch("${batch_file}" "${batch}")
      list(APPEND kept "${batch_file}")
      math(EXPR index "${index} + 1")
    endwhile()
  endforeach()
  set_property(TARGET ${target} PROPERTY SOURCES "${kept}")
  set_property(TARGET ${target} PROPERTY UNITY_BUILD OFF)
endfunction()

# Called once, after every folder of the build is in (the top-level
# CMakeLists.txt defers it to the end of the outermost project, so that a
# parent project's settings on the kit's targets count): batches the sources
# of every unity target of the given folder and its subfolders.
function(kaltor_unity_finish dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(unity ${target} UNITY_BUILD)
    get_target_property(imported ${target} IMPORTED)
    get_target_property(type ${target} TYPE)
    if(unity AND NOT imported AND NOT type STREQUAL "INTERFACE_LIBRARY" AND NOT type STREQUAL "UTILITY")
      kaltor_unity_target(${target})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    kaltor_unity_finish(${sub})
  endforeach()
endfunction()
