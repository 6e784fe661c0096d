# What cmake --install puts where: the program, its manual page, the
# README and the licence, and the shell completions.
include(GNUInstallDirs)
install(TARGETS tovirelan RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

if(WIN32)
  return()
endif()

# The manual page, compressed as man finds it on every Linux system (and as
# Debian's policy wants it: gzip -9, without the file's name and time).
find_program(TOV_GZIP gzip)
if(TOV_GZIP)
  set(tov_man_page ${PROJECT_BINARY_DIR}/tovirelan.1.gz)
  add_custom_command(OUTPUT ${tov_man_page}
    COMMAND ${TOV_GZIP} -9n -c ${PROJECT_SOURCE_DIR}/doc/tovirelan.1 > ${tov_man_page}
    DEPENDS ${PROJECT_SOURCE_DIR}/doc/tovirelan.1 VERBATIM)
  add_custom_target(tov_man_page ALL DEPENDS ${tov_man_page})
  # Made with the program, so that an install after building only it works.
  add_dependencies(tovirelan tov_man_page)
else()
  set(tov_man_page ${PROJECT_SOURCE_DIR}/doc/tovirelan.1)
endif()
install(FILES ${tov_man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# share/doc/tovirelan/: the README, and the licence (the Debian package has
# it as its copyright file instead: cmake/debian_package.cmake). The
# package's README is compressed, as Debian's policy wants documentation,
# and the RFC 2217 loop server comes with it as an example to try the
# remote port with.
if(TOVIRELAN_DEBIAN_PACKAGE AND TOV_GZIP)
  set(tov_readme ${PROJECT_BINARY_DIR}/README.md.gz)
  add_custom_command(OUTPUT ${tov_readme}
    COMMAND ${TOV_GZIP} -9n -c ${PROJECT_SOURCE_DIR}/README.md > ${tov_readme}
    DEPENDS ${PROJECT_SOURCE_DIR}/README.md VERBATIM)
  add_custom_target(tov_readme ALL DEPENDS ${tov_readme})
  install(FILES ${tov_readme} DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(PROGRAMS scripts/rfc2217-loop-server DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
else()
  install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()
if(NOT TOVIRELAN_DEBIAN_PACKAGE)
  install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

# The completions where bash-completion and zsh look for them: zsh's own
# site-functions under a local prefix, Debian's vendor-completions under /usr.
install(FILES completion/tovirelan.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME tovirelan)
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(tov_zsh_dir ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
else()
  set(tov_zsh_dir ${CMAKE_INSTALL_DATADIR}/zsh/site-functions)
endif()
install(FILES completion/_tovirelan DESTINATION ${tov_zsh_dir})
