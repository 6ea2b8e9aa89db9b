# Installs the build into a scratch prefix and checks that the program, its desktop entry,
# its metainfo and its icons land where desktops look for them.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${PREFIX}" RESULT_VARIABLE result
                OUTPUT_QUIET)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
set(expected
    bin/kelvaro
    share/applications/org.kelvaro.Kelvaro.desktop
    share/metainfo/org.kelvaro.Kelvaro.metainfo.xml
    share/icons/hicolor/scalable/apps/org.kelvaro.Kelvaro.svg)
foreach(size 16 24 32 48 256)
    list(APPEND expected share/icons/hicolor/${size}x${size}/apps/org.kelvaro.Kelvaro.png)
endforeach()
foreach(path IN LISTS expected)
    if(NOT EXISTS "${PREFIX}/${path}")
        message(FATAL_ERROR "not installed: ${path}")
    endif()
endforeach()
file(REMOVE_RECURSE "${PREFIX}")
