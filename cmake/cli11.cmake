# CLI11, header-only, from Debian's libcli11-dev (scripts/setup installs it).
# Both builds see its headers through a folder of their own that holds only
# them, so the cross compiler reaches nothing else of the build machine's
# /usr/include.
find_path(CLI11_HEADERS CLI/CLI.hpp PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT CLI11_HEADERS)
  message(FATAL_ERROR "CLI11 headers (CLI/CLI.hpp) not found: run scripts/setup")
endif()
set(CLI11_INCLUDE_DIR ${CMAKE_BINARY_DIR}/cli11-include)
file(MAKE_DIRECTORY ${CLI11_INCLUDE_DIR})
file(CREATE_LINK ${CLI11_HEADERS}/CLI ${CLI11_INCLUDE_DIR}/CLI SYMBOLIC)
add_library(cli11 INTERFACE)
target_include_directories(cli11 SYSTEM INTERFACE ${CLI11_INCLUDE_DIR})
