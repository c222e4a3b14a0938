# Run by CPack in the staging folder, before the package is made: every
# manual page and changelog is replaced by its `gzip -9n` form.
file(GLOB_RECURSE staged "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
list(FILTER staged INCLUDE REGEX "/share/(man/man[1-9]/[^/]+\\.[1-9]|doc/[^/]+/changelog)$")
foreach(document IN LISTS staged)
  execute_process(COMMAND gzip -9nf ${document} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip could not compress ${document}")
  endif()
endforeach()
