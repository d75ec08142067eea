# The libFuzzer targets, one call each (cmake/KaltorFuzzing.cmake says what
# the calls do). A new target adds its kaltor_add_fuzz_target call here and
# its seeds to fuzz/run.sh; the test tree then runs it too.
# KALTOR_SOURCE_DIR is the repository; KALTOR_FUZZ_GENERATED the folder of
# generated sources (the engine's embedded device code).
set(R ${KALTOR_SOURCE_DIR})
set(C ${R}/TarnelCommon)
set(T ${R}/Tarnel)
set(K ${R}/Kzr/Cache)
set(H ${R}/hostfiles)
set(M ${R}/materialfiles)
set(F ${R}/fuzz)

# Every reader opens host paths through one helper of the host-file layer.
set(fuzz_hostfile ${H}/HostFile.cpp)
if(KALTOR_FUZZ_BUILD)
  include_directories(${H})
endif()

# The header-only image codecs' implementations, compiled once for every
# target that reads images (they include system headers only).
kaltor_add_fuzz_objects(stb SOURCES ${C}/Image/StbImpl.cpp)
kaltor_add_fuzz_objects(tinyexr SOURCES ${C}/Image/TinyExrImpl.cpp)

# Objects every engine-side target needs.
set(fuzz_base_sources ${C}/Serialization/SerializableNode.cpp ${C}/Base/Node.cpp ${C}/Base/ReferencedObject.cpp
  ${C}/Base/Lock.cpp ${C}/Base/Error.cpp ${C}/Base/LogWriter.cpp ${C}/Base/LogFile.cpp ${C}/Base/Allocator.cpp
  ${fuzz_hostfile})

# The core's image decoders on files in memory.
file(GLOB core_sources CONFIGURE_DEPENDS ${K}/Decoders/*.cpp ${K}/Readers/*.cpp ${H}/*.cpp)
kaltor_add_fuzz_objects(core SOURCES ${core_sources}
  INCLUDES ${K} ${K}/Decoders ${K}/Readers ${H} ${R}/Kzr/Interface ${R}/scenegraph ${R}/include ${KALTOR_FUZZ_EXR_INCLUDES})
set(core_includes ${K} ${K}/Decoders ${K}/Readers ${H} ${R}/Kzr/Interface ${R}/scenegraph ${R}/include
  ${KALTOR_FUZZ_EXR_INCLUDES})
foreach(t IN ITEMS stb:- hdr:.hdr exr:.exr tiff:.tif texture:.dds)
  string(REPLACE ":" ";" t "${t}")
  list(GET t 0 kind)
  list(GET t 1 ext)
  set(defines "")
  if(NOT ext STREQUAL "-")
    set(defines "FUZZ_EXTENSION=\"${ext}\"")
  endif()
  kaltor_add_fuzz_target(core-${kind} HARNESS ${F}/CoreImageDecoderFuzz.cpp OBJECTS core
    INCLUDES ${core_includes} DEFINES ${defines} LIBS ${KALTOR_FUZZ_EXR_LIBS} tiff)
endforeach()

# The engines' image readers, by file name through the registry.
file(GLOB fuzz_filechecks CONFIGURE_DEPENDS ${H}/*.cpp)
kaltor_add_fuzz_objects(tarnel INCLUDES ${C} ${H} ${F} ${R}/include SOURCES ${fuzz_filechecks}
  ${C}/Image/ImageIo.cpp ${C}/Image/ImageIoFuncBase.cpp ${C}/Image/ImageIoStbi.cpp ${C}/Image/ImageIoHdrR.cpp
  ${C}/Image/ImageIoExr.cpp ${C}/Image/ExrChannels.cpp ${C}/Image/ImageIoIes.cpp
  ${C}/Image/StbGuardedLoad.cpp ${C}/Image/JpegEncoder.cpp ${C}/Lut/CubeIoFunc.cpp ${C}/Lut/CubeParser.cpp
  ${C}/Lut/Lut.cpp ${C}/Ies/IESLightData.cpp ${C}/Util/ToString.cpp ${C}/Util/TextLines.cpp ${C}/Base/Allocator.cpp
  ${C}/Base/LogWriter.cpp ${C}/Base/LogFile.cpp ${C}/Base/ReferencedObject.cpp ${C}/Base/Lock.cpp ${C}/Base/Node.cpp ${C}/Base/Error.cpp)
foreach(t IN ITEMS stb:.png hdr:.hdr exr:.exr)
  string(REPLACE ":" ";" t "${t}")
  list(GET t 0 kind)
  list(GET t 1 ext)
  kaltor_add_fuzz_target(tarnel-${kind} HARNESS ${F}/EngineImageReaderFuzz.cpp OBJECTS tarnel stb tinyexr
    INCLUDES ${C} ${H} ${F} ${R}/include DEFINES "FUZZ_EXTENSION=\"${ext}\"" LIBS Imath-3_1 z)
endforeach()

# The second engine's image readers, by file name through its registry.
set(N ${R}/TarnelNext)
file(GLOB fuzz_next_image_sources CONFIGURE_DEPENDS ${N}/Common/Image/*.cpp ${K}/Readers/*.cpp ${H}/*.cpp)
set(fuzz_next_includes ${N} ${C} ${H} ${K}/Readers ${F} ${R}/include ${KALTOR_FUZZ_EXR_INCLUDES})
kaltor_add_fuzz_objects(next SOURCES ${fuzz_next_image_sources} ${N}/Common/LogWriter.cpp
  ${C}/Image/ImageIoFuncBase.cpp ${C}/Image/ImageIoStbi.cpp ${C}/Image/ImageIoExr.cpp ${C}/Image/ExrChannels.cpp ${C}/Image/ImageIoIes.cpp
  ${C}/Image/StbGuardedLoad.cpp ${C}/Image/JpegEncoder.cpp ${C}/Image/DxtDecoder.cpp ${C}/Ies/IESLightData.cpp ${C}/Util/ToString.cpp
  ${C}/Util/TextLines.cpp ${C}/Base/Allocator.cpp ${C}/Base/LogWriter.cpp ${C}/Base/LogFile.cpp
  ${C}/Base/ReferencedObject.cpp ${C}/Base/Lock.cpp
  INCLUDES ${fuzz_next_includes})
foreach(t IN ITEMS dds:.dds ktx:.ktx tif:.tif exr:.exr)
  string(REPLACE ":" ";" t "${t}")
  list(GET t 0 kind)
  list(GET t 1 ext)
  kaltor_add_fuzz_target(next-${kind} HARNESS ${F}/NextImageReaderFuzz.cpp OBJECTS next stb tinyexr
    INCLUDES ${fuzz_next_includes} DEFINES "FUZZ_EXTENSION=\"${ext}\""
    LIBS ${KALTOR_FUZZ_EXR_LIBS} tiff OpenColorIO Imath-3_1 z)
endforeach()

# A frame buffer's light path expression: translation and automaton.
kaltor_add_fuzz_target(lpe HARNESS ${F}/LpeFuzz.cpp
  SOURCES ${N}/Core/AovInfo.cpp ${N}/Core/LpeParser.cpp ${N}/Common/Regex.cpp ${N}/Common/LogWriter.cpp
  ${C}/Base/Allocator.cpp ${C}/Base/LogWriter.cpp ${C}/Base/LogFile.cpp
  INCLUDES ${N} ${C})

# A build-cache record of a compiled image texture.
kaltor_add_fuzz_target(texrecord HARNESS ${F}/TextureRecordFuzz.cpp
  SOURCES ${N}/Material/Texture/TextureRecord.cpp
  INCLUDES ${N} ${C})

# The image-filter library's image file loader on the same readers and
# checks, by extension.
foreach(t IN ITEMS stb:.png hdr:.hdr exr:.exr)
  string(REPLACE ":" ";" t "${t}")
  list(GET t 0 kind)
  list(GET t 1 ext)
  kaltor_add_fuzz_target(ferrow-${kind} HARNESS ${F}/FerrowImageLoadFuzz.cpp OBJECTS tarnel stb tinyexr
    SOURCES ${R}/filters/src/tools/ImageTools.cpp
    INCLUDES ${R}/filters/src ${C} ${H} ${F} ${R}/include DEFINES "FUZZ_EXTENSION=\"${ext}\""
    LIBS Imath-3_1 z)
endforeach()

# The image-filter library's kernel code parser and fusion texts.
kaltor_add_fuzz_target(ferrow-kernelcode HARNESS ${F}/FerrowKernelCodeFuzz.cpp
  SOURCES ${R}/filters/src/engine/KernelCode.cpp ${R}/filters/src/engine/KernelFusion.cpp
    ${R}/filters/src/engine/KernelPatterns.cpp ${R}/filters/src/engine/KernelText.cpp
    ${R}/filters/src/interface/Exception.cpp ${R}/filters/src/interface/Status.cpp
  INCLUDES ${R}/filters/src ${R}/include)

# The material files: the type look-up answers an unknown name with the C
# enumeration's all-bits-set value, outside the enumerators by contract;
# clang's enum check would flag every such answer, so it alone is left out.
kaltor_add_fuzz_target(xml-material HARNESS ${F}/XmlMaterialImportFuzz.cpp
  SOURCES ${M}/XmlMaterialImport.cpp ${M}/XmlNumberText.cpp ${M}/XmlValueReaders.cpp ${M}/KZRStringIDMapper.cpp ${fuzz_hostfile}
  INCLUDES ${M} ${R}/tests/materialfiles ${F} ${R}/include LIBS tinyxml2
  SANITIZE address undefined -fno-sanitize=enum)
kaltor_add_fuzz_target(materialx HARNESS ${F}/materialx/MaterialXFuzz.cpp
  SOURCES ${M}/KZRStringIDMapper.cpp ${M}/MatxCategoryNodeTypes.cpp ${M}/MatxCategoryRules.cpp
  ${M}/MatxChildIndex.cpp ${M}/MatxDocumentReader.cpp ${M}/MatxGraphTranslator.cpp ${M}/MatxLoader.cpp
  ${M}/MatxNode.cpp ${M}/MatxPaths.cpp ${fuzz_hostfile}
  INCLUDES ${M} ${R}/include LIBS tinyxml2
  SANITIZE address undefined -fno-sanitize=enum)
# The document side of the second engine's MaterialX loader over the same reader.
kaltor_add_fuzz_target(mtlx-loader HARNESS ${F}/MtlxLoaderGraphFuzz.cpp
  SOURCES ${R}/TarnelNext/Material/MaterialSystem/MaterialXGraph.cpp ${M}/MatxDocumentReader.cpp ${M}/MatxNode.cpp
  INCLUDES ${R}/TarnelNext ${M} ${R}/include LIBS tinyxml2
  SANITIZE address undefined -fno-sanitize=enum)

# The .cube lookup-table and IES profile readers.
kaltor_add_fuzz_target(cube HARNESS ${F}/CubeReaderFuzz.cpp
  SOURCES ${C}/Lut/CubeParser.cpp ${C}/Lut/CubeIoFunc.cpp ${C}/Util/TextLines.cpp ${C}/Lut/Lut.cpp
  ${C}/Image/ImageIoFuncBase.cpp ${C}/Base/ReferencedObject.cpp ${C}/Base/Lock.cpp ${C}/Base/Node.cpp
  ${C}/Base/Allocator.cpp ${fuzz_hostfile}
  INCLUDES ${C} ${R}/include LIBS Imath-3_1)
kaltor_add_fuzz_target(ies HARNESS ${F}/IesReaderFuzz.cpp
  SOURCES ${C}/Ies/IESLightData.cpp ${C}/Util/ToString.cpp ${C}/Util/TextLines.cpp ${C}/Base/Allocator.cpp ${fuzz_hostfile}
  INCLUDES ${C} ${R}/include)

# Records of scene streams read alone.
kaltor_add_fuzz_target(texpayload HARNESS ${F}/TexturePayloadFuzz.cpp OBJECTS stb
  SOURCES ${T}/Texture/Texture.cpp ${T}/Texture/TextureMipmap.cpp ${T}/Texture/TextureBase.cpp
  ${T}/Texture/TextureBc.cpp ${T}/Cache/FileCache.cpp ${T}/Cache/CacheFileIo.cpp ${C}/Image/DxtCompressor.cpp
  ${C}/Notify/Observable.cpp ${C}/Notify/Observer.cpp ${fuzz_base_sources}
  INCLUDES ${C} ${T} ${R}/include LIBS Imath-3_1)
kaltor_add_fuzz_target(objmtl HARNESS ${F}/ObjMtlReaderFuzz.cpp
  SOURCES ${T}/MeshIo/ObjReader.cpp ${T}/MeshIo/ObjTags.cpp ${T}/MeshIo/ObjMeshBuilder.cpp ${T}/MeshIo/MtlReader.cpp
  ${T}/MeshIo/TextFileLines.cpp ${T}/Material/SimpleMaterialSystem/SimpleMaterial.cpp ${fuzz_base_sources}
  INCLUDES ${C} ${T} ${R}/include LIBS Imath-3_1)
file(GLOB fuzz_volume_sources CONFIGURE_DEPENDS ${T}/Volume/*.cpp ${C}/Notify/*.cpp)
kaltor_add_fuzz_target(volumerecord HARNESS ${F}/VolumeRecordFuzz.cpp
  SOURCES ${fuzz_volume_sources} ${fuzz_base_sources}
  INCLUDES ${C} ${T} ${R}/include LIBS Imath-3_1 -fopenmp)

# The engine's scene objects with what they reach: lights and the material
# system reach the scene, shapes, textures and the texture system, and
# through those the image readers.
file(GLOB fuzz_engine_sources
  ${T}/Material/GraphMaterialSystem/Graph*.cpp ${T}/Material/GraphMaterialSystem/ShaderNodeBase.cpp
  ${T}/Material/closures/*.cpp ${T}/Material/SimpleMaterialSystem/*.cpp ${T}/Material/DefaultMaterialSystem/*.cpp
  ${T}/EngineBase/PathSampling.cpp ${T}/Scene/Scene.cpp ${T}/Shape/*.cpp ${T}/Camera/*.cpp ${T}/Light/*.cpp
  ${T}/Volume/*.cpp ${T}/Texture/*.cpp ${T}/Texture/TextureSystem/*.cpp ${T}/Cache/*.cpp ${T}/DataBuffer/*.cpp
  ${T}/Tarnel/EngineServices.cpp ${C}/Notify/*.cpp ${C}/Serialization/SerializableNode.cpp ${C}/Base/Node.cpp
  ${C}/Base/ReferencedObject.cpp ${C}/Base/Lock.cpp ${C}/Base/Error.cpp ${C}/Base/LogWriter.cpp ${C}/Base/LogFile.cpp
  ${C}/Base/Allocator.cpp ${C}/Base/Thread/*.cpp ${C}/Bvh/*.cpp ${C}/Sort/*.cpp ${C}/Color/*.cpp
  ${C}/Sampling/*.cpp ${C}/RayCast/*.cpp ${C}/Util/*.cpp ${C}/Lut/*.cpp ${C}/Ies/*.cpp ${C}/Math/OsdAdapter.cpp
  ${H}/*.cpp
  ${T}/EngineBase/KernelSettings.cpp ${T}/ClKernels/EmbeddedSources.cpp ${T}/ClKernels/KernelSources.cpp ${R}/kvn/*.cpp)
list(FILTER fuzz_engine_sources EXCLUDE REGEX "/TextureExt2D\\.cpp$")
foreach(f DxtCompressor ImageIo ImageIoFuncBase ImageIoStbi ImageIoHdrR ImageIoExr ExrChannels ImageIoIes
    StbGuardedLoad JpegEncoder)
  list(APPEND fuzz_engine_sources ${C}/Image/${f}.cpp)
endforeach()
set(fuzz_engine_includes ${C} ${T} ${H} ${R}/scenegraph ${R} ${R}/include)
kaltor_add_fuzz_objects(engine SOURCES ${fuzz_engine_sources} ${KALTOR_FUZZ_GENERATED}/TarnelEmbeddedKernels.cpp
  INCLUDES ${fuzz_engine_includes})
set(fuzz_engine_libs Imath-3_1 osdCPU z -fopenmp absl_raw_hash_set absl_hash absl_city absl_low_level_hash
  ${CMAKE_DL_LIBS})
kaltor_add_fuzz_target(lightrecords HARNESS ${F}/LightRecordFuzz.cpp OBJECTS engine stb tinyexr
  INCLUDES ${fuzz_engine_includes} LIBS ${fuzz_engine_libs})
kaltor_add_fuzz_target(matsection HARNESS ${F}/MaterialSectionFuzz.cpp OBJECTS engine stb tinyexr
  INCLUDES ${fuzz_engine_includes} LIBS ${fuzz_engine_libs})
kaltor_add_fuzz_target(scenestream HARNESS ${F}/SceneStreamFuzz.cpp OBJECTS engine stb tinyexr
  SOURCES ${T}/Scene/DataStream.cpp ${T}/Scene/SceneImpl.cpp ${T}/Scene/SceneSerialization.cpp
  INCLUDES ${fuzz_engine_includes} LIBS ${fuzz_engine_libs})

# The inference library's kernel binary cache reading its files.
set(Q ${R}/qnd)
kaltor_add_fuzz_target(kernels-cache HARNESS ${F}/KernelsCacheLoadFuzz.cpp
  SOURCES ${Q}/engine/KernelsCache.cpp ${Q}/engine/Binaries.cpp ${Q}/common/LogStream.cpp ${Q}/common/UTF8Stream.cpp
  INCLUDES ${Q} ${F} ${R}/include)

# The inference library's ONNX and TensorFlow importers on model buffers and
# texts, with the message classes generated as the library's build
# generates them.
file(GLOB fuzz_qnd_graph_sources CONFIGURE_DEPENDS ${Q}/common/*.cpp ${Q}/common/utils/*.cpp ${Q}/graph/*.cpp ${Q}/graph/onnx/*.cpp
  ${Q}/graph/tensorflow/*.cpp)
set(fuzz_qnd_proto ${KALTOR_FUZZ_GENERATED}/qnd_proto)
if(KALTOR_FUZZ_BUILD)
  find_package(Protobuf REQUIRED)
  find_file(FUZZ_ONNX_PROTO onnx/onnx.proto REQUIRED)
  file(READ ${FUZZ_ONNX_PROTO} fuzz_onnx_schema)
  string(REPLACE "option optimize_for = LITE_RUNTIME;" "" fuzz_onnx_schema "${fuzz_onnx_schema}")
  file(CONFIGURE OUTPUT ${fuzz_qnd_proto}/schema/onnx/onnx.proto CONTENT "${fuzz_onnx_schema}" @ONLY)
  add_custom_command(OUTPUT ${fuzz_qnd_proto}/onnx/onnx.pb.cc ${fuzz_qnd_proto}/onnx/onnx.pb.h
      ${fuzz_qnd_proto}/tensorflow_graph.pb.cc ${fuzz_qnd_proto}/tensorflow_graph.pb.h
    COMMAND protobuf::protoc --cpp_out=${fuzz_qnd_proto} -I ${fuzz_qnd_proto}/schema
      ${fuzz_qnd_proto}/schema/onnx/onnx.proto
    COMMAND protobuf::protoc --cpp_out=${fuzz_qnd_proto} -I ${Q}/graph/tensorflow
      ${Q}/graph/tensorflow/tensorflow_graph.proto
    DEPENDS ${fuzz_qnd_proto}/schema/onnx/onnx.proto ${Q}/graph/tensorflow/tensorflow_graph.proto
    COMMENT "Generating the model files' message classes" VERBATIM)
  # Generated files define file-local tables of the same names.
  set_source_files_properties(${fuzz_qnd_proto}/onnx/onnx.pb.cc ${fuzz_qnd_proto}/tensorflow_graph.pb.cc
    PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endif()
# Both importers' targets share one compiled copy of the library's graph
# code and messages.
kaltor_add_fuzz_objects(qndgraph SOURCES ${fuzz_qnd_graph_sources} ${fuzz_qnd_proto}/onnx/onnx.pb.cc
  ${fuzz_qnd_proto}/tensorflow_graph.pb.cc INCLUDES ${Q} ${fuzz_qnd_proto} ${R}/include)
kaltor_add_fuzz_target(onnx HARNESS ${F}/OnnxImportFuzz.cpp OBJECTS qndgraph
  INCLUDES ${Q} ${fuzz_qnd_proto} ${R}/include LIBS protobuf::libprotobuf pthread)
kaltor_add_fuzz_target(tensorflow HARNESS ${F}/TfImportFuzz.cpp OBJECTS qndgraph
  INCLUDES ${Q} ${fuzz_qnd_proto} ${R}/include LIBS protobuf::libprotobuf pthread)
# The inference sample's reader of stored tensors (the test data's .pb files).
kaltor_add_fuzz_target(tensorfile HARNESS ${F}/TensorFileFuzz.cpp SOURCES ${R}/examples/inference/TensorFile.cpp
  INCLUDES ${R}/examples/inference)
