# `cpack -G DEB` and `cpack -G TGZ` in a build tree: a Debian package,
# tessalune_VERSION_ARCH.deb, and a tarball of the same files. Build the
# tree as Release first; the binary is stripped in both. In the Windows
# build, `cpack` makes tessalune-VERSION-win64.zip instead.
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "the tessalune developers")
set(CPACK_PACKAGE_CONTACT ${TESSALUNE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
# Packages land at the top of the build tree, wherever cpack runs from.
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The Depends line comes from the binary's shared libraries (dpkg-shlibdeps,
# in dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# CPack puts the summary above this as the synopsis line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "tessalune is an interactive console tool for Japanese users. It asks for
the name of an HTML file and rewrites that file in place with one of four
fixed clean-ups: a <br> tag before every line end, an HTML 4.01 document
type line at the top, a Shift_JIS content-type meta element after every
<head> tag, or double quotes around attribute values. Its dialogue is in
Japanese; the texts are converted for a terminal that is not Shift_JIS.")

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-win64)
  find_program(TESSALUNE_PYTHON python3)
  if(TESSALUNE_PYTHON)
    set(CPACK_TESSALUNE_PYTHON ${TESSALUNE_PYTHON})
    set(CPACK_TESSALUNE_NORMALIZE_ZIP ${PROJECT_SOURCE_DIR}/cmake/normalize_zip.py)
    set(CPACK_TESSALUNE_RELEASE_SECONDS ${TESSALUNE_RELEASE_SECONDS})
    set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/normalize_zip.cmake)
  else()
    message(STATUS "python3 not found: the zip's bytes will depend on the build machine")
  endif()
else()
  # The package's documents as Debian lays them out, compressed.
  set(CPACK_TESSALUNE_DOC_DIR ${TESSALUNE_DOC_DIR})
  set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package_docs.cmake)
endif()

# `cpack --config CPackSourceConfig.cmake`: the sources, without build
# trees or the repository itself.
set(CPACK_SOURCE_IGNORE_FILES "/[.]git/" "/[.]git$" "/build[^/]*/" "/compile_commands[.]json$")

include(CPack)
