# Embeds the program's own string table (app/data/strings.txt) into zx_app as a raw string literal, so the
# program needs no installed data file for its texts. The include file is rewritten only when the table changes.
set(ZX_STRINGS_SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/data/strings.txt)
set(ZX_STRINGS_OUT_DIR ${CMAKE_CURRENT_BINARY_DIR}/generated)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ZX_STRINGS_SOURCE})
file(READ ${ZX_STRINGS_SOURCE} ZX_STRINGS_TEXT)
file(WRITE ${ZX_STRINGS_OUT_DIR}/app/string_table_data.inc.tmp "R\"zxstrings(${ZX_STRINGS_TEXT})zxstrings\"\n")
configure_file(${ZX_STRINGS_OUT_DIR}/app/string_table_data.inc.tmp ${ZX_STRINGS_OUT_DIR}/app/string_table_data.inc
               COPYONLY)
target_include_directories(zx_app PRIVATE ${ZX_STRINGS_OUT_DIR})
