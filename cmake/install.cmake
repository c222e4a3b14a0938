# `cmake --install <build> --prefix <dir>` puts the tool and its manual
# page where the usual search paths find them.
include(GNUInstallDirs)
install(TARGETS tessalune RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/man/tessalune.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
