# The Windows build: the deliverables themselves, with MinGW-w64.

set(KX_DELIVERABLES_DIR ${PROJECT_SOURCE_DIR}/build/windows)

find_path(KX_DDK_INCLUDE_DIR ntddk.h PATH_SUFFIXES ddk PATHS /include REQUIRED)

# kx_add_kernel_driver(<name> [NAME_SLOT] FOLDERS <folder>... IMPORTS <library>...): builds
# <name>.sys; with NAME_SLOT the built file must carry the driver-name slot.
function(kx_add_kernel_driver name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "NAME_SLOT" "" "FOLDERS;IMPORTS")
    kx_sources(sources ${arg_FOLDERS} platform/windows/kernel)
    add_library(${name} OBJECT ${sources})
    target_include_directories(${name} SYSTEM PRIVATE ${KX_DDK_INCLUDE_DIR})
    # A kernel stack is 24 KB for the whole chain of drivers.
    target_compile_options(${name} PRIVATE
        -fno-exceptions -fno-rtti -fno-threadsafe-statics -Wstack-usage=4000)

    # The driver file: a native image with DriverEntry as its entry point, importing only from
    # the kernel's libraries.
    add_executable(${name}_sys $<TARGET_OBJECTS:${name}>)
    set_target_properties(${name}_sys PROPERTIES
        OUTPUT_NAME ${name} SUFFIX .sys RUNTIME_OUTPUT_DIRECTORY ${KX_DELIVERABLES_DIR})
    target_link_options(${name}_sys PRIVATE
        -shared -nostdlib -fno-exceptions -fno-rtti -fno-threadsafe-statics
        -Wl,--subsystem,native -Wl,--entry,DriverEntry -Wl,--exclude-all-symbols)
    list(TRANSFORM arg_IMPORTS PREPEND -l OUTPUT_VARIABLE imports)
    target_link_libraries(${name}_sys PRIVATE ${imports})
    if(arg_NAME_SLOT)
        add_custom_command(TARGET ${name}_sys POST_BUILD
            COMMAND ${CMAKE_COMMAND} -DFILE=$<TARGET_FILE:${name}_sys>
                    -P ${PROJECT_SOURCE_DIR}/cmake/check_driver_name_slot.cmake
            VERBATIM)
    endif()
endfunction()
