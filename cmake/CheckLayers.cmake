# Fails the build when a front end includes a header of the platform layer or of the date-taken
# reader: the front ends (the shared rules in src/front, the dialogs in src/ui, src/app and src/win,
# kelvaro-sort in src/cli) use the front-end rules and the engine, which reaches both for them. Run by the build
# (src/front/CMakeLists.txt) whenever one of their sources changes:
#   cmake -DROOT=<source folder> -DSTAMP=<file written when all is well> -P cmake/CheckLayers.cmake

# What a front end may include of the platform all the same, as "source:header", the source a
# regular expression below src/.
set(allowed
    # A program started again as its own metadata reader hands over to the reader first thing.
    "(app|win|cli)/main\\.cpp:datetaken/MetadataReader\\.h"
    "(win|cli)/main\\.cpp:datetaken/win32/ReaderCall\\.h"
    # Win32 speaks UTF-16: its one conversion to and from the UTF-8 of every layer.
    "(win/[^/]+|cli/main\\.cpp):platform/win32/Utf16\\.h"
)

file(GLOB_RECURSE sources RELATIVE ${ROOT}/src ${ROOT}/src/front/*.h ${ROOT}/src/front/*.cpp ${ROOT}/src/ui/*.h
     ${ROOT}/src/ui/*.cpp ${ROOT}/src/app/*.h ${ROOT}/src/app/*.cpp ${ROOT}/src/win/*.h ${ROOT}/src/win/*.cpp
     ${ROOT}/src/cli/*.h ${ROOT}/src/cli/*.cpp)
set(failures "")
foreach(source IN LISTS sources)
    file(STRINGS ${ROOT}/src/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<](platform|datetaken)/")
    foreach(include IN LISTS includes)
        string(REGEX REPLACE "^[^\"<]*[\"<]([^\">]*)[\">].*$" "\\1" header "${include}")
        set(ok FALSE)
        foreach(rule IN LISTS allowed)
            string(REGEX MATCH "^(.*):([^:]*)$" parts "${rule}")
            if(source MATCHES "^${CMAKE_MATCH_1}$" AND header MATCHES "^${CMAKE_MATCH_2}$")
                set(ok TRUE)
            endif()
        endforeach()
        if(NOT ok)
            list(APPEND failures "src/${source} includes ${header}")
        endif()
    endforeach()
endforeach()
if(failures)
    list(JOIN failures "\n  " text)
    message(FATAL_ERROR "A front end reaches below the engine; ask the engine instead:\n  ${text}")
endif()
file(TOUCH ${STAMP})
