# What `cmake --install` puts where, and the Debian package CPack makes of it.
set(GEN ${CMAKE_BINARY_DIR}/generated)

install(TARGETS corvane corvane-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES res/corvane.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size 16 32 48)
  install(FILES res/icon${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME corvane.png)
endforeach()
configure_file(res/packaging/corvane.metainfo.xml ${GEN}/io.github.corvane.Corvane.metainfo.xml
               @ONLY)
install(FILES ${GEN}/io.github.corvane.Corvane.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# The completion's option lists are corvane-cli's own, from its option table.
add_custom_command(OUTPUT ${GEN}/corvane-cli.bash
                   COMMAND ${CMAKE_COMMAND} -DCLI=$<TARGET_FILE:corvane-cli>
                           -DTEMPLATE=${CMAKE_SOURCE_DIR}/res/packaging/corvane-cli.bash.in
                           -DOUTPUT=${GEN}/corvane-cli.bash
                           -P ${CMAKE_SOURCE_DIR}/cmake/fill_completion.cmake
                   DEPENDS corvane-cli res/packaging/corvane-cli.bash.in cmake/fill_completion.cmake)
add_custom_target(corvane_completion ALL DEPENDS ${GEN}/corvane-cli.bash)
install(FILES ${GEN}/corvane-cli.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME corvane-cli)

# Man pages and the Debian changelog go in compressed, as Debian wants them.
set(CORVANE_GZ_FILES)
foreach(src docs/man/corvane.1 docs/man/corvane-cli.1 res/packaging/changelog)
  get_filename_component(name ${src} NAME)
  configure_file(${src} ${GEN}/${name} @ONLY)
  add_custom_command(OUTPUT ${GEN}/${name}.gz
                     COMMAND gzip -9nc ${GEN}/${name} > ${GEN}/${name}.gz
                     DEPENDS ${GEN}/${name} ${src})
  list(APPEND CORVANE_GZ_FILES ${GEN}/${name}.gz)
endforeach()
add_custom_target(corvane_docs ALL DEPENDS ${CORVANE_GZ_FILES})
install(FILES ${GEN}/corvane.1.gz ${GEN}/corvane-cli.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${GEN}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME changelog.gz)
install(FILES res/packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "The Corvane developers <corvane@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "write badge lines onto NFC tags over PC/SC")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Corvane writes three short lines of badge text onto the NFC Type 2 tag
lying on a PC/SC contactless reader. Behind the badge form sits an APDU
console with a debug console window, and a Reset command that shows the
card's ATR and protocol. corvane-cli does the same from a shell, including
batches of badges from a CSV file.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${PROJECT_HOMEPAGE_URL})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libedit2, ICU and libpq5: loaded at run time (corvane-cli's shell on a
# terminal, a name in another script, the badge desk's shared store), so the
# computed dependencies do not see them. ICU's package is named by the major
# version of its headers.
string(REGEX MATCH "^[0-9]+" CORVANE_ICU_MAJOR "${ICU_VERSION}")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "pcscd, libedit2, libicu${CORVANE_ICU_MAJOR}, libpq5")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libccid, bash-completion")
set(CPACK_STRIP_FILES ON)
set(CPACK_SET_DESTDIR OFF)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
