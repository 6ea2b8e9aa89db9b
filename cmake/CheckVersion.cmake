# The version is written once, in project(). The files a release carries beside the build (the
# Debian changelog, the AppStream release list) name it again for their own readers: the build
# stops here when they name another, so a release can never ship two versions.
function(kelvaro_check_version file regex)
    set(path ${PROJECT_SOURCE_DIR}/${file})
    if(NOT EXISTS ${path})
        return()
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${path})
    file(READ ${path} text)
    if(NOT text MATCHES "${regex}")
        message(FATAL_ERROR "${file} names no version where the build looks for it")
    endif()
    if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
        message(FATAL_ERROR "${file} names version ${CMAKE_MATCH_1}, the project is ${PROJECT_VERSION}: "
                            "give both the same (the newest entry of ${file} first)")
    endif()
endfunction()

# The first entry is the newest: "kelvaro (1.0.0.1) unstable; urgency=medium".
kelvaro_check_version(debian/changelog "^kelvaro \\(([^)]+)\\)")
kelvaro_check_version(res/org.kelvaro.Kelvaro.metainfo.xml "<release version=\"([^\"]+)\"")
