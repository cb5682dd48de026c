# Third-party libraries. ONNX Runtime comes from the cache that scripts/setup fills.
find_package(Threads REQUIRED)
find_package(OpenMP REQUIRED)
find_package(Qt5 5.15 REQUIRED COMPONENTS Widgets Test)
find_package(GDCM REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
find_package(VTK REQUIRED COMPONENTS
  CommonCore CommonDataModel CommonTransforms FiltersCore FiltersGeneral FiltersModeling
  FiltersSources GUISupportQt InteractionStyle RenderingCore RenderingOpenGL2)

find_path(LODEPNG_INCLUDE_DIR lodepng.h REQUIRED)
find_library(LODEPNG_LIBRARY lodepng REQUIRED)
add_library(lodepng::lodepng UNKNOWN IMPORTED)
set_target_properties(lodepng::lodepng PROPERTIES
  IMPORTED_LOCATION ${LODEPNG_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${LODEPNG_INCLUDE_DIR})

set(ORT_ROOT ${CMAKE_SOURCE_DIR}/.cache/onnxruntime-1.30.0 CACHE PATH "ONNX Runtime headers and library")
if(NOT EXISTS ${ORT_ROOT}/lib/libonnxruntime.so.1 OR NOT EXISTS ${ORT_ROOT}/include/onnxruntime_cxx_api.h)
  message(FATAL_ERROR "ONNX Runtime not found in ${ORT_ROOT}: run scripts/setup first")
endif()
add_library(onnxruntime::onnxruntime SHARED IMPORTED)
set_target_properties(onnxruntime::onnxruntime PROPERTIES
  IMPORTED_LOCATION ${ORT_ROOT}/lib/libonnxruntime.so.1
  IMPORTED_SONAME libonnxruntime.so.1
  INTERFACE_INCLUDE_DIRECTORIES ${ORT_ROOT}/include)
