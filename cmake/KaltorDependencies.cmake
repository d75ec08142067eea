# Third-party packages, all from the distribution (scripts/install-deps.sh).
find_package(Threads REQUIRED)
find_package(absl REQUIRED)
find_package(OpenMP REQUIRED)
find_package(ZLIB REQUIRED)
find_package(TIFF REQUIRED)
find_package(OpenEXR CONFIG REQUIRED)
find_package(Imath CONFIG REQUIRED)
find_package(embree 3 REQUIRED)
find_package(PkgConfig REQUIRED)

# stb ships headers only, under stb/.
find_path(STB_INCLUDE_DIR stb/stb_image.h REQUIRED)
find_path(TINYEXR_INCLUDE_DIR tinyexr.h PATH_SUFFIXES tinyexr REQUIRED)
find_path(TINYXML2_INCLUDE_DIR tinyxml2.h REQUIRED)
find_library(TINYXML2_LIBRARY tinyxml2 REQUIRED)
# OpenSubdiv's CPU library (Far, Sdc): headers under opensubdiv/.
find_path(OSD_INCLUDE_DIR opensubdiv/far/topologyRefiner.h REQUIRED)
find_library(OSD_CPU_LIBRARY osdCPU REQUIRED)

if(KALTOR_BUILD_TESTS OR KALTOR_BUILD_BENCH)
  find_package(GTest REQUIRED)
endif()
if(KALTOR_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
