# The documents that carry the release: the manual page, the Debian
# changelog and the copyright file, made in the build tree from their
# templates. What changed for users is NEWS, in the source tree.
#
# Their version is project(VERSION). Their date is the moment that
# SOURCE_DATE_EPOCH names when it is set, as reproducible builds set it,
# and otherwise midnight UTC of TESSALUNE_RELEASE_DATE, so two builds of
# one release carry the same date.

# Seconds from 1970-01-01 to midnight UTC of an ISO date (YYYY-MM-DD),
# counted in 400-year eras of the Gregorian calendar from a year that
# begins in March, so the leap day ends a year.
function(tessalune_epoch_of_date date out)
  if(NOT date MATCHES "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$")
    message(FATAL_ERROR "TESSALUNE_RELEASE_DATE must be YYYY-MM-DD, not '${date}'")
  endif()
  set(month ${CMAKE_MATCH_2})
  set(day ${CMAKE_MATCH_3})
  set(year ${CMAKE_MATCH_1})
  if(month LESS_EQUAL 2)
    math(EXPR year "${year} - 1")
  endif()
  math(EXPR era "${year} / 400")
  math(EXPR year_of_era "${year} - ${era} * 400")
  math(EXPR day_of_year "(153 * ((${month} + 9) % 12) + 2) / 5 + ${day} - 1")
  math(EXPR day_of_era
    "${year_of_era} * 365 + ${year_of_era} / 4 - ${year_of_era} / 100 + ${day_of_year}")
  math(EXPR seconds "(${era} * 146097 + ${day_of_era} - 719468) * 86400")
  set(${out} ${seconds} PARENT_SCOPE)
endfunction()

# The release moment in a string(TIMESTAMP) format, in UTC.
function(tessalune_release_time format out)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    string(TIMESTAMP shown "${format}" UTC)
  else()
    # string(TIMESTAMP) reads the moment from SOURCE_DATE_EPOCH; lend it
    # the release date's for this one call.
    tessalune_epoch_of_date(${TESSALUNE_RELEASE_DATE} seconds)
    set(ENV{SOURCE_DATE_EPOCH} ${seconds})
    string(TIMESTAMP shown "${format}" UTC)
    unset(ENV{SOURCE_DATE_EPOCH})
  endif()
  set(${out} "${shown}" PARENT_SCOPE)
endfunction()

tessalune_release_time("%Y-%m-%d" TESSALUNE_MANUAL_DATE)
# The date line of a Debian changelog entry (RFC 5322).
tessalune_release_time("%a, %d %b %Y %H:%M:%S +0000" TESSALUNE_CHANGELOG_DATE)
# Seconds since 1970, for the times of the zip's members.
tessalune_release_time("%s" TESSALUNE_RELEASE_SECONDS)

set(TESSALUNE_MAINTAINER "the tessalune developers <tessalune@example.org>" CACHE STRING
  "Maintainer named in the changelog and the Debian package")

# The licence paragraph of the copyright file is LICENSE itself, from its
# permission notice on, indented one space, with "." for a blank line.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
string(FIND "${licence}" "Permission is hereby granted" notice_start)
string(SUBSTRING "${licence}" ${notice_start} -1 notice)
string(STRIP "${notice}" notice)
string(REPLACE "\n\n" "\n.\n" notice "${notice}")
string(REPLACE "\n" "\n " TESSALUNE_LICENCE_TEXT " ${notice}")

set(TESSALUNE_DOC_DIR ${PROJECT_BINARY_DIR}/doc)
configure_file(${PROJECT_SOURCE_DIR}/man/tessalune.1.in ${TESSALUNE_DOC_DIR}/tessalune.1 @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/cmake/changelog.in ${TESSALUNE_DOC_DIR}/changelog.Debian @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/cmake/copyright.in ${TESSALUNE_DOC_DIR}/copyright @ONLY)
