# Run by CPack in the staging folder, before the package is made: the
# documents as Debian lays them out. NEWS becomes the upstream changelog;
# the copyright file carries the licence, so LICENSE goes; the Debian
# changelog and the copyright file come from the build tree. Every manual
# page and changelog is replaced by its `gzip -9n` form, which keeps no
# time stamp, so the package is the same from one build to the next.
file(GLOB_RECURSE staged "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
set(news "${staged}")
list(FILTER news INCLUDE REGEX "/share/doc/tessalune/NEWS$")
if(NOT news)
  message(FATAL_ERROR "no NEWS among the files to package")
endif()
get_filename_component(doc "${news}" DIRECTORY)
file(RENAME "${news}" "${doc}/changelog")
file(REMOVE "${doc}/LICENSE")
file(COPY "${CPACK_TESSALUNE_DOC_DIR}/copyright" "${CPACK_TESSALUNE_DOC_DIR}/changelog.Debian"
     DESTINATION "${doc}")

file(GLOB_RECURSE staged "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
list(FILTER staged INCLUDE REGEX "/share/(man/man[1-9]/[^/]+\\.[1-9]|doc/[^/]+/changelog(\\.Debian)?)$")
foreach(document IN LISTS staged)
  execute_process(COMMAND gzip -9nf ${document} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip could not compress ${document}")
  endif()
endforeach()
