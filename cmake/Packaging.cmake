# The Debian package (cpack -G DEB in the build folder): the program under a
# command name that says what it is, its desktop entry, its icons in the
# hicolor theme sizes (drawn by tools/drawimages) and its AppStream metadata.
# The package's dependencies are read from the binary by dpkg-shlibdeps.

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

install(TARGETS ${KX_COMMAND} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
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
        KX_APP_ID="${KX_APP_ID}")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${KX_COMMAND})
set(CPACK_PACKAGE_VERSION 1.0.0)
set(CPACK_PACKAGE_CONTACT "KX-518 card utility maintainers <maintainers@kx518.invalid>")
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
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-arphic-uming | fonts-noto-cjk")
include(CPack)
