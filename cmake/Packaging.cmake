# The Debian package (cpack -G DEB in the build folder): the program under a
# command name that says what it is, its desktop entry, its icons in the
# hicolor theme sizes (drawn by tools/drawimages), its AppStream metadata, its
# manual page, copyright file and changelog. The package's dependencies are
# read from the binary by dpkg-shlibdeps. scripts/package-check.sh builds it
# and holds it to lintian.

include(GNUInstallDirs)

set(KX_COMMAND kx518-card-utility)
set(KX_APP_ID org.kx518.CardUtility)
set(KX_PACKAGING_DIR ${CMAKE_CURRENT_SOURCE_DIR}/packaging)

# The same program as Project1, built from the same sources and libraries:
# Project1 stays the name of the build's program, this one is installed.
add_executable(${KX_COMMAND})
foreach(property SOURCES LINK_LIBRARIES INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS)
    get_target_property(value Project1 ${property})
    if(value)
        set_property(TARGET ${KX_COMMAND} PROPERTY ${property} ${value})
    endif()
endforeach()

# --version names the command and the project's version, the one version
# the package, its manual page and its changelog carry.
set_property(SOURCE app/CommandLine.cpp APPEND PROPERTY COMPILE_DEFINITIONS
    KX_COMMAND="${KX_COMMAND}" KX_VERSION="${PROJECT_VERSION}")

# The manual page and the changelog, compressed as Debian wants them: gzip
# -9, without the name and time stamp, so the same sources give the same
# bytes. Built with the installed program, so building that target is
# enough for cpack.
find_program(KX_GZIP gzip REQUIRED)
configure_file(${KX_PACKAGING_DIR}/${KX_COMMAND}.1.in ${CMAKE_CURRENT_BINARY_DIR}/${KX_COMMAND}.1 @ONLY)
set(KX_PACKAGE_DOCS)
foreach(source ${CMAKE_CURRENT_BINARY_DIR}/${KX_COMMAND}.1 ${KX_PACKAGING_DIR}/changelog)
    get_filename_component(name ${source} NAME)
    set(compressed ${CMAKE_CURRENT_BINARY_DIR}/package-docs/${name}.gz)
    add_custom_command(OUTPUT ${compressed}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/package-docs
        COMMAND sh -c "\"$1\" -9n -c \"$2\" > \"$3\"" sh ${KX_GZIP} ${source} ${compressed}
        DEPENDS ${source}
        VERBATIM)
    list(APPEND KX_PACKAGE_DOCS ${compressed})
endforeach()
add_custom_target(kxpackagedocs DEPENDS ${KX_PACKAGE_DOCS})
add_dependencies(${KX_COMMAND} kxpackagedocs)

# Bound at start-up, so the relocations can be made read-only.
target_link_options(${KX_COMMAND} PRIVATE -Wl,-z,relro -Wl,-z,now)

set(KX_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/${KX_COMMAND})
install(TARGETS ${KX_COMMAND} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped install (cpack) also drops the compilers' notes, as Debian's
# strip does.
install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
        execute_process(COMMAND ${CMAKE_STRIP} --remove-section=.comment
            \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${KX_COMMAND}\"
            COMMAND_ERROR_IS_FATAL ANY)
    endif()")
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/package-docs/${KX_COMMAND}.1.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${KX_PACKAGING_DIR}/copyright ${CMAKE_CURRENT_BINARY_DIR}/package-docs/changelog.gz
    DESTINATION ${KX_DOC_DIR})
install(FILES ${KX_PACKAGING_DIR}/${KX_APP_ID}.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${KX_PACKAGING_DIR}/${KX_APP_ID}.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${KX_PACKAGING_DIR}/icons/
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)

# The packaging tests read the files that go into the package.
if(TARGET kx_tests)
    target_compile_definitions(kx_tests PRIVATE
        KX_PACKAGING_DIR="${KX_PACKAGING_DIR}"
        KX_COMMAND="${KX_COMMAND}"
        KX_APP_ID="${KX_APP_ID}"
        KX_VERSION="${PROJECT_VERSION}"
        KX_LICENSE_FILE="${CMAKE_CURRENT_SOURCE_DIR}/LICENSE"
        KX_MANUAL_PAGE="${CMAKE_CURRENT_BINARY_DIR}/${KX_COMMAND}.1"
        KX_PROGRAM_PATH="$<TARGET_FILE:${KX_COMMAND}>")
    # The command-line tests start the installed program.
    add_dependencies(kx_tests ${KX_COMMAND})
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${KX_COMMAND})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Debian wants a mail address beside the maintainer's name (lintian:
# malformed-contact for a name alone). The authors have none, so the default
# is under the reserved .invalid domain, which never delivers; whoever
# distributes the package gives theirs here.
set(KX_PACKAGE_MAINTAINER "The KX-518 card utility authors <authors@kx518-card-utility.invalid>"
    CACHE STRING "The Debian package's Maintainer field: name <mail>")
set(CPACK_PACKAGE_CONTACT ${KX_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Read and write magnetic-stripe cards with a KX-518")
set(CPACK_PACKAGE_DESCRIPTION
    "A counter operator's program for the KX-518 serial magnetic-stripe card\n\
reader/writer: reads swiped cards, writes typed track data, numbered runs and\n\
cards from text files, and logs every card written.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Not linked, but needed: the window's Song-style CJK font, mapped by name at
# start-up (settings/widgets/Palette.cpp).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-arphic-uming | fonts-noto-cjk, qt6-translations-l10n")
include(CPack)
