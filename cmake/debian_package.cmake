# The Debian package, made by CPack's DEB generator (scripts/package runs
# it): build-package/tovirelan_1.0-1_amd64.deb with the program linked
# against the system's shared libraries, its Depends worked out from them
# by dpkg-shlibdeps, the manual page, the README, the copyright file (the
# licence in Debian's machine-readable form), the changelog and the shell
# completions. Whoever builds the package for others names themselves as
# its maintainer (-DTOVIRELAN_MAINTAINER="Name <address>"): the control
# file's Maintainer and the changelog's signature both take it.
set(TOVIRELAN_MAINTAINER "Tovirelan developers <maintainers@tovirelan.org>" CACHE STRING
    "The package's maintainer (name and address), in its control file and changelog")
set(TOVIRELAN_HOMEPAGE "https://tovirelan.org/" CACHE STRING
    "The project's home page, where its source is published too")

# The copyright file, from LICENSE: its text indented by one blank, empty
# lines as " .", below the header that names the work and its holders.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE tov_licence)
string(REGEX REPLACE "^MIT License\n\n[^\n]*\n\n" "" tov_licence "${tov_licence}")
string(REGEX REPLACE "\n$" "" tov_licence "${tov_licence}")
string(REPLACE "\n\n" "\n.\n" tov_licence "${tov_licence}")
string(REPLACE "\n" "\n " tov_licence "${tov_licence}")
file(WRITE ${PROJECT_BINARY_DIR}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: tovirelan
Source: ${TOVIRELAN_HOMEPAGE}

Files: *
Copyright: 2026 the Tovirelan developers
License: Expat

License: Expat
 ${tov_licence}
")
install(FILES ${PROJECT_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The changelog signed by the maintainer the package names.
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog ${PROJECT_BINARY_DIR}/changelog @ONLY)
set(tov_changelog ${PROJECT_BINARY_DIR}/changelog.Debian.gz)
add_custom_command(OUTPUT ${tov_changelog}
  COMMAND ${TOV_GZIP} -9n -c ${PROJECT_BINARY_DIR}/changelog > ${tov_changelog}
  DEPENDS ${PROJECT_BINARY_DIR}/changelog VERBATIM)
add_custom_target(tov_changelog ALL DEPENDS ${tov_changelog})
install(FILES ${tov_changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The program stripped as Debian's dh_strip does it: no symbols beyond
# those needed, no .comment and .note sections.
find_program(TOV_STRIP NAMES ${CMAKE_STRIP} strip)
install(CODE "execute_process(COMMAND ${TOV_STRIP} --strip-unneeded --remove-section=.comment
  --remove-section=.note \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/tovirelan\"
  COMMAND_ERROR_IS_FATAL ANY)")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tovirelan)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TOVIRELAN_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${TOVIRELAN_HOMEPAGE}")
# The example RFC 2217 server runs on pyserial.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS python3-serial)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "test a serial (RS-232) link byte by byte")
# The synopsis is the summary; this is the extended description below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Tovirelan runs full-screen in a terminal: a decimal value from 0 to 255
typed in the left pane goes out on the port as exactly one raw byte, and
every byte that arrives is shown as its decimal value in the right pane.
The line is fixed at 1200 baud, 8N1, with DTR and RTS raised and CTS and
DSR required from the peer; every failure is shown in a (German) error
dialog that retries the failed step.
.
Ports COM1 to COM4 map to serial devices, USB adapters, a built-in
loopback plug or remote ports over RFC 2217; --list names the serial
devices the system has without opening any.")
include(CPack)
