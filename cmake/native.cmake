# The native build: the drivers against the simulated platform.

set(CMAKE_CXX_FLAGS_DEBUG "-O1 -g1")
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})

# WCHAR has 16 bits, as on Windows, so the C library's wide-string functions are off limits.
# A module with unique symbols could never be unloaded.
add_compile_options(-fshort-wchar -fno-gnu-unique)

if(KX_SANITIZE)
    set(sanitizers -fsanitize=address,undefined -fno-sanitize=vptr -fno-sanitize-recover=all)
    add_compile_options(${sanitizers} -fno-omit-frame-pointer -D_GLIBCXX_ASSERTIONS)
    add_link_options(${sanitizers})
endif()

# kx_add_module(<name> <folder>...): a deliverable as <name>.so, which the simulated platform loads
# and unloads with globals of its own, and as the library <name>_code for tests of its insides.
function(kx_add_module name)
    kx_sources(sources ${ARGN})
    add_library(${name}_code STATIC ${sources})
    target_compile_options(${name}_code PRIVATE -fvisibility=hidden)
    target_link_libraries(${name}_code PUBLIC kzx8_sim)

    add_library(${name} MODULE $<TARGET_OBJECTS:${name}_code>)
    set_target_properties(${name} PROPERTIES PREFIX "" LINKER_LANGUAGE CXX)
    target_link_libraries(${name} PRIVATE kzx8_sim)
    set_property(GLOBAL APPEND PROPERTY KX_MODULES ${name})
endfunction()

# kx_add_kernel_driver(<name> [NAME_SLOT] FOLDERS <folder>... IMPORTS <library>...)
function(kx_add_kernel_driver name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "NAME_SLOT" "" "FOLDERS;IMPORTS")
    kx_add_module(${name} ${arg_FOLDERS} platform/native/kernel)
endfunction()
