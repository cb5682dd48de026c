# Targets are built from the folder layout, so a new source file needs no CMake edit:
#   src/<subsystem>/*.cpp      -> quorvel_core (no Qt)
#   src/<subsystem>/ui/*.cpp   -> quorvel_ui   (Qt windows)
#   src/app/cli/*.cpp          -> quorvel       (command line)
#   src/app/ui/*.cpp           -> quorvel_app_ui (the desktop application's windows, built once)
#   src/app/ui/bridge_main.cpp -> quorvel_bridge (desktop application)
#   fileserver/*.cpp           -> quorvel_fileserver
#   tools/screenshots/         -> quorvel_screenshot_tour (pictures of the windows)
file(GLOB CORE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/*/*.cpp)
list(FILTER CORE_SOURCES EXCLUDE REGEX "/src/app/")
file(GLOB UI_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/*/ui/*.cpp ${CMAKE_SOURCE_DIR}/src/*/ui/*.h)
list(FILTER UI_SOURCES EXCLUDE REGEX "/src/app/")

add_library(quorvel_core STATIC ${CORE_SOURCES})
target_include_directories(quorvel_core PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(quorvel_core PUBLIC
  Threads::Threads OpenMP::OpenMP_CXX gdcmMSFF lodepng::lodepng onnxruntime::onnxruntime
  VTK::CommonCore VTK::CommonDataModel VTK::CommonTransforms VTK::FiltersCore
  VTK::FiltersGeneral VTK::FiltersModeling VTK::FiltersSources)

add_library(quorvel_ui STATIC ${UI_SOURCES})
set_target_properties(quorvel_ui PROPERTIES AUTOMOC ON)
target_link_libraries(quorvel_ui PUBLIC quorvel_core Qt5::Widgets
  VTK::GUISupportQt VTK::InteractionStyle VTK::RenderingCore VTK::RenderingOpenGL2)
vtk_module_autoinit(TARGETS quorvel_ui MODULES VTK::InteractionStyle VTK::RenderingOpenGL2)

file(GLOB CLI_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/app/cli/*.cpp)
add_executable(quorvel ${CLI_SOURCES})
target_link_libraries(quorvel PRIVATE quorvel_core)

# The application's windows form one library shared by the program, the screenshot tour and the
# window tests.
set(BRIDGE_MAIN ${CMAKE_SOURCE_DIR}/src/app/ui/bridge_main.cpp)
file(GLOB APP_WINDOW_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/app/ui/*.cpp ${CMAKE_SOURCE_DIR}/src/app/ui/*.h)
list(REMOVE_ITEM APP_WINDOW_SOURCES ${BRIDGE_MAIN})
add_library(quorvel_app_ui STATIC ${APP_WINDOW_SOURCES})
set_target_properties(quorvel_app_ui PROPERTIES AUTOMOC ON)
target_link_libraries(quorvel_app_ui PUBLIC quorvel_ui)

add_executable(quorvel_bridge ${BRIDGE_MAIN})
target_link_libraries(quorvel_bridge PRIVATE quorvel_app_ui)

file(GLOB FILESERVER_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fileserver/*.cpp)
if(FILESERVER_SOURCES)
  add_executable(quorvel_fileserver ${FILESERVER_SOURCES})
  target_include_directories(quorvel_fileserver PRIVATE ${CMAKE_SOURCE_DIR}/fileserver)
  target_link_libraries(quorvel_fileserver PRIVATE quorvel_core SQLite::SQLite3 PkgConfig::SODIUM)
endif()

# The screenshot tour opens the application's windows, main window included.
add_executable(quorvel_screenshot_tour ${CMAKE_SOURCE_DIR}/tools/screenshots/screenshot_tour.cpp)
target_link_libraries(quorvel_screenshot_tour PRIVATE quorvel_app_ui)
