# Run by CPack after it has made the Windows zip. CPack's zip holds the
# members in the order the staging folder lists them, their times in the
# local time zone and their owner; normalize_zip.py rewrites it sorted,
# with the release moment (SOURCE_DATE_EPOCH, or the release date) as
# every member's time, so two builds of one release make the same zip.
foreach(zip IN LISTS CPACK_PACKAGE_FILES)
  execute_process(COMMAND ${CPACK_TESSALUNE_PYTHON} ${CPACK_TESSALUNE_NORMALIZE_ZIP}
    ${zip} ${CPACK_TESSALUNE_RELEASE_SECONDS} COMMAND_ERROR_IS_FATAL ANY)
endforeach()
