# `cmake --install <build> --prefix <dir>` puts the tool, its manual page,
# its NEWS and its licence where the usual search paths find them;
# on Windows the .exe with its own README (README.txt, plain text that
# opens in Notepad) and the licence, side by side.
if(WIN32)
  install(TARGETS tessalune RUNTIME DESTINATION .)
  # Notepad before Windows 10 1903 takes a file for UTF-8 only behind a
  # byte order mark, and ends its lines only at CR LF.
  set(readme_source ${PROJECT_SOURCE_DIR}/cmake/README-windows.txt)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${readme_source})
  file(READ ${readme_source} readme)
  string(REPLACE "\n" "\r\n" readme "${readme}")
  string(ASCII 239 187 191 byte_order_mark)
  file(WRITE ${PROJECT_BINARY_DIR}/README.txt "${byte_order_mark}${readme}")
  install(FILES ${PROJECT_BINARY_DIR}/README.txt DESTINATION .)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)
  return()
endif()
include(GNUInstallDirs)
install(TARGETS tessalune RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped install (--strip, and the packages) also drops the compiler's
# .comment section, which strip keeps and a distribution's binaries lack.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:tessalune>\"
      COMMAND_ERROR_IS_FATAL ANY)
  endif()")
install(FILES ${TESSALUNE_DOC_DIR}/tessalune.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# What changed in each version, and the licence; the packages turn these
# into Debian's files (cmake/package_docs.cmake).
install(FILES ${PROJECT_SOURCE_DIR}/NEWS ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
