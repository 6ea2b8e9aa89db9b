# Installs the build into a scratch prefix and checks that the programs, the desktop entry, the
# metainfo and the icons land where desktops look for them, kelvaro-sort's completion where bash
# looks, and the manual pages (MAN_PAGES, where the build makes them) where man looks.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${PREFIX}" RESULT_VARIABLE result
                OUTPUT_QUIET)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
set(expected
    bin/kelvaro
    bin/kelvaro-sort
    share/bash-completion/completions/kelvaro-sort
    share/applications/org.kelvaro.Kelvaro.desktop
    share/metainfo/org.kelvaro.Kelvaro.metainfo.xml
    share/icons/hicolor/scalable/apps/org.kelvaro.Kelvaro.svg)
foreach(size 16 24 32 48 256)
    list(APPEND expected share/icons/hicolor/${size}x${size}/apps/org.kelvaro.Kelvaro.png)
endforeach()
if(MAN_PAGES)
    list(APPEND expected share/man/man1/kelvaro.1 share/man/man1/kelvaro-sort.1)
endif()
foreach(path IN LISTS expected)
    if(NOT EXISTS "${PREFIX}/${path}")
        message(FATAL_ERROR "not installed: ${path}")
    endif()
endforeach()
file(REMOVE_RECURSE "${PREFIX}")
