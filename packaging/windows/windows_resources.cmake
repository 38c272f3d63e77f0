# What makes kelvra.exe a proper Windows program: a GUI program (no console window), the
# application icon, a version resource for Explorer's properties, and a manifest declaring
# per-monitor DPI awareness. The icon is made from packaging/kelvra.svg at build time.
#
# The manifest asks for per-monitor DPI awareness (v2, else v1) so that text stays sharp at
# 125 % and 150 % and when the window moves to a screen of another scale; declares the program
# long-path aware, so that paths over 260 characters open where the machine enables them (the
# core prefixes "\\?\" where it does not); names Windows 10 and 11 as supported, so that the
# system applies none of its compatibility behaviour; and asks for version 6 of the common
# controls, the current look of the system's own message boxes.
enable_language(RC)
find_program(KELVRA_RSVG_CONVERT rsvg-convert REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

function(kelvra_add_windows_resources target)
    set(source_dir ${PROJECT_SOURCE_DIR}/packaging)
    set(out ${CMAKE_CURRENT_BINARY_DIR}/windows)
    # The sizes Explorer and the taskbar ask for at 100 % to 200 % scaling.
    set(sizes 16 20 24 32 40 48 64 128 256)
    set(pngs)
    set(commands)
    foreach(size IN LISTS sizes)
        list(APPEND pngs ${out}/kelvra-${size}.png)
        list(APPEND commands COMMAND ${KELVRA_RSVG_CONVERT} --width=${size} --height=${size}
             --output=${out}/kelvra-${size}.png ${source_dir}/kelvra.svg)
    endforeach()
    set(KELVRA_ICO ${out}/kelvra.ico)
    add_custom_command(OUTPUT ${KELVRA_ICO}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${out}
        ${commands}
        COMMAND Python3::Interpreter ${source_dir}/windows/make_ico.py ${KELVRA_ICO} ${pngs}
        DEPENDS ${source_dir}/kelvra.svg ${source_dir}/windows/make_ico.py
        COMMENT "Making the Windows icon from kelvra.svg"
        VERBATIM)

    # Windows versions have four numbers; the project's three and a zero.
    set(KELVRA_VERSION_QUAD ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0)
    string(REPLACE "." "," KELVRA_VERSION_COMMAS ${KELVRA_VERSION_QUAD})
    set(KELVRA_MANIFEST ${out}/kelvra.manifest)
    configure_file(${source_dir}/windows/kelvra.manifest.in ${KELVRA_MANIFEST} @ONLY)
    configure_file(${source_dir}/windows/kelvra.rc.in ${out}/kelvra.rc @ONLY)
    set_source_files_properties(${out}/kelvra.rc PROPERTIES
        OBJECT_DEPENDS "${KELVRA_ICO};${KELVRA_MANIFEST}")
    target_sources(${target} PRIVATE ${out}/kelvra.rc ${KELVRA_ICO})
    set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE ON)
endfunction()
