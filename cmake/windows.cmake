# The Windows build: the deliverables themselves, with MinGW-w64.

set(KX_DELIVERABLES_DIR ${PROJECT_SOURCE_DIR}/build/windows)

find_path(KX_DDK_INCLUDE_DIR ntddk.h PATH_SUFFIXES ddk PATHS /include REQUIRED)

# kx_add_kernel_driver(<name> FOLDERS <folder>... IMPORTS <library>...): builds <name>.sys.
function(kx_add_kernel_driver name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "FOLDERS;IMPORTS")
    kx_sources(sources ${arg_FOLDERS} platform/windows/kernel)
    add_library(${name} OBJECT ${sources})
    target_include_directories(${name} SYSTEM PRIVATE ${KX_DDK_INCLUDE_DIR})
    # A kernel stack is 24 KB for the whole chain of drivers.
    target_compile_options(${name} PRIVATE
        -fno-exceptions -fno-rtti -fno-threadsafe-statics -Wstack-usage=4000)
endfunction()
