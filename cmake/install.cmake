# `cmake --install <build> --prefix <dir>` puts the tool, its manual page
# and its copyright and changelog where the usual search paths find them;
# on Windows the .exe with its own README (as README.txt, which opens
# in Notepad) and the licence, side by side.
if(WIN32)
  install(TARGETS tessalune RUNTIME DESTINATION .)
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/README-windows.md DESTINATION . RENAME README.txt)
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
install(FILES ${TESSALUNE_DOC_DIR}/copyright ${TESSALUNE_DOC_DIR}/changelog
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
