# The shared data (demo and clean starting program directory), the desktop
# entry and the icons: mirrored into the build tree in the installed layout
# (<build>/share/norvex beside <build>/app, as <prefix>/share/norvex beside
# <prefix>/bin), so the programs find them the same way from both; and the
# Debian package made by CPack from the install rules (`cpack -G DEB` in the
# build directory).

include(GNUInstallDirs)

set(NORVEX_SHARE_BUILD "${CMAKE_BINARY_DIR}/share/norvex")
add_custom_target(norvex_share ALL
  COMMAND ${CMAKE_COMMAND} -E rm -rf "${NORVEX_SHARE_BUILD}"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${NORVEX_SHARE_BUILD}"
  COMMAND ${CMAKE_COMMAND} -E copy_directory "${PROJECT_SOURCE_DIR}/demo" "${NORVEX_SHARE_BUILD}/demo"
  COMMAND ${CMAKE_COMMAND} -E copy_directory "${PROJECT_SOURCE_DIR}/dist/start" "${NORVEX_SHARE_BUILD}/start"
  COMMENT "Shared data in the build tree"
  VERBATIM)

if(NORVEX_WINDOW)
  install(TARGETS norvex RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(TARGETS norvex-batch RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY "${PROJECT_SOURCE_DIR}/demo/" DESTINATION ${CMAKE_INSTALL_DATADIR}/norvex/demo)
install(DIRECTORY "${PROJECT_SOURCE_DIR}/dist/start/" DESTINATION ${CMAKE_INSTALL_DATADIR}/norvex/start)
install(FILES "${PROJECT_SOURCE_DIR}/dist/norvex.desktop" DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES "${PROJECT_SOURCE_DIR}/dist/icons/norvex.svg"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# PNG sizes of the icon, drawn from the SVG at build time.
find_program(RSVG_CONVERT rsvg-convert)
if(RSVG_CONVERT)
  set(icon_pngs)
  foreach(size 16 32 48 64 128 256)
    set(png "${CMAKE_BINARY_DIR}/icons/${size}/norvex.png")
    add_custom_command(OUTPUT "${png}"
      COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/icons/${size}"
      COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} "${PROJECT_SOURCE_DIR}/dist/icons/norvex.svg" -o "${png}"
      DEPENDS "${PROJECT_SOURCE_DIR}/dist/icons/norvex.svg"
      VERBATIM)
    list(APPEND icon_pngs "${png}")
    install(FILES "${png}" DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
  add_custom_target(norvex_icons ALL DEPENDS ${icon_pngs})
else()
  message(WARNING "rsvg-convert not found (scripts/bootstrap installs it): the package gets the SVG icon only")
endif()

# Debian's documentation files: the copyright and a compressed changelog.
set(changelog_gz "${CMAKE_BINARY_DIR}/dist/changelog.gz")
add_custom_command(OUTPUT "${changelog_gz}"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/dist"
  COMMAND sh -c "gzip -9 -n -c '${PROJECT_SOURCE_DIR}/dist/changelog' > '${changelog_gz}'"
  DEPENDS "${PROJECT_SOURCE_DIR}/dist/changelog"
  VERBATIM)
add_custom_target(norvex_changelog ALL DEPENDS "${changelog_gz}")
install(FILES "${PROJECT_SOURCE_DIR}/dist/copyright" "${changelog_gz}" DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/norvex)

set(CPACK_PACKAGE_NAME "norvex")
set(CPACK_PACKAGE_VENDOR "Norvex")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "Norvex developers <norvex@example.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "billing of patient transport with the statutory health insurers")
set(CPACK_PACKAGE_DESCRIPTION
  "Norvex bills the German statutory health insurers by data exchange under
section 302 SGB V for patient-transport providers and billing centres:
invoice entry, checks, routing through the cost-bearer files, EDIFACT
billing files with their order files, archives, transfer to DAKOTA or by
e-mail, printed invoices and cover sheets.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "misc")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The ODBC driver manager's SQL plug-in is loaded at run time, not linked.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-odbc")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR "DEB")
include(CPack)
