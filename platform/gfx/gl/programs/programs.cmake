# Embeds the built-in shader programs (platform/gfx/gl/programs/*.glsl) into zx_platform_gfx as raw string literals:
# each vs_*.glsl gets common_vs.glsli in front of it, each ps_*.glsl common_ps.glsli, and the file name (without
# .glsl) is the program's name. The table is rewritten only when a source changes; editing or adding a source
# re-runs this step at the next build.
set(ZX_GL_PROGRAMS_DIR ${CMAKE_CURRENT_LIST_DIR})
set(ZX_GL_PROGRAMS_OUT ${CMAKE_CURRENT_BINARY_DIR}/generated/platform/gfx/gl/programs)
file(GLOB ZX_GL_PROGRAM_FILES CONFIGURE_DEPENDS ${ZX_GL_PROGRAMS_DIR}/*.glsl)
list(SORT ZX_GL_PROGRAM_FILES)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ZX_GL_PROGRAM_FILES}
             ${ZX_GL_PROGRAMS_DIR}/common_vs.glsli ${ZX_GL_PROGRAMS_DIR}/common_ps.glsli)
file(READ ${ZX_GL_PROGRAMS_DIR}/common_vs.glsli ZX_GL_COMMON_VS)
file(READ ${ZX_GL_PROGRAMS_DIR}/common_ps.glsli ZX_GL_COMMON_PS)
set(ZX_GL_PROGRAMS_TABLE "")
foreach(program_file IN LISTS ZX_GL_PROGRAM_FILES)
    get_filename_component(program_name ${program_file} NAME_WE)
    file(READ ${program_file} program_text)
    if(program_name MATCHES "^ps_")
        set(program_pixel true)
        set(program_text "${ZX_GL_COMMON_PS}\n${program_text}")
    else()
        set(program_pixel false)
        set(program_text "${ZX_GL_COMMON_VS}\n${program_text}")
    endif()
    string(APPEND ZX_GL_PROGRAMS_TABLE "{\"${program_name}\", ${program_pixel}, R\"zxglsl(${program_text})zxglsl\"},\n")
endforeach()
file(WRITE ${ZX_GL_PROGRAMS_OUT}/builtin_programs.inc.tmp "${ZX_GL_PROGRAMS_TABLE}")
configure_file(${ZX_GL_PROGRAMS_OUT}/builtin_programs.inc.tmp ${ZX_GL_PROGRAMS_OUT}/builtin_programs.inc COPYONLY)
target_sources(zx_platform_gfx PRIVATE ${ZX_GL_PROGRAMS_DIR}/builtin_programs.cpp)
target_include_directories(zx_platform_gfx PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated)
