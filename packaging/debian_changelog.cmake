# SPDX-FileCopyrightText: 2026 The roster authors
# SPDX-License-Identifier: MIT
# The Debian changelog, made from the newest section of CHANGELOG.md, so that the package says
# what that section says: each paragraph and list item a change of its own, wrapped to Debian's
# width. A release's entry, "## X.Y.Z (YYYY-MM-DD)", gives its version and date, and serves
# its pre-releases, whose `version` is X.Y.Z~rc.N. An
# "## Unreleased" section, as main has between releases, gives an entry for `version` (the
# packages' version, X.Y.Z+unreleased), with dch's UNRELEASED for its distribution and the day
# it is built on (SOURCE_DATE_EPOCH's, where that is set). Sets `variable` in the caller to the
# changelog's text.
function(roster_debian_changelog changelog_md version maintainer variable)
  file(READ "${changelog_md}" text)
  # Semicolons would split CMake lists; they come back at the end.
  string(REPLACE ";" "<semicolon>" text "${text}")
  string(REGEX MATCH "(^|\n)## [^\n]*\n" heading "${text}")
  if(NOT heading)
    message(FATAL_ERROR "${changelog_md}: no section headed '## VERSION (YYYY-MM-DD)' or '## Unreleased'")
  endif()
  if(heading MATCHES "^\n?## Unreleased\n$")
    set(distribution UNRELEASED)
    string(TIMESTAMP today "%Y-%m-%d" UTC)
    string(REGEX MATCH "^([0-9]+)-([0-9]+)-([0-9]+)$" today "${today}")
  elseif(heading MATCHES "^\n?## ([^ \n]+) \\(([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])\\)\n$")
    set(distribution unstable)
    set(released ${CMAKE_MATCH_1})
    set(date "${CMAKE_MATCH_2}-${CMAKE_MATCH_3}-${CMAKE_MATCH_4}")
    string(REPLACE "." "\\." escaped "${released}")
    if(NOT version MATCHES "^${escaped}~${ROSTER_PRERELEASE_FORM}$")
      set(version ${released})
    endif()
    string(REGEX MATCH "^([0-9]+)-([0-9]+)-([0-9]+)$" today "${date}")
  else()
    string(STRIP "${heading}" heading)
    message(FATAL_ERROR "${changelog_md}: the newest section is headed '${heading}', not "
                        "'## VERSION (YYYY-MM-DD)' or '## Unreleased'")
  endif()
  set(year ${CMAKE_MATCH_1})
  set(month ${CMAKE_MATCH_2})
  set(day ${CMAKE_MATCH_3})
  string(FIND "${text}" "${heading}" start)
  string(LENGTH "${heading}" heading_length)
  math(EXPR start "${start} + ${heading_length}")
  string(SUBSTRING "${text}" ${start} -1 body)
  string(FIND "${body}" "\n## " end)
  if(end GREATER -1)
    string(SUBSTRING "${body}" 0 ${end} body)
  endif()
  string(STRIP "${body}" body)
  if(body STREQUAL "")
    message(FATAL_ERROR "${changelog_md}: the section '${heading}' says nothing; the package's "
                        "changelog needs a change")
  endif()

  # Paragraphs and list items, one change each, as words on one line.
  string(REGEX REPLACE "\n[ \t]*\n" "<paragraph>" body "${body}")
  string(REGEX REPLACE "\n- " "<paragraph>" body "${body}")
  string(REGEX REPLACE "(^|<paragraph>)- " "\\1" body "${body}")
  string(REPLACE "`" "" body "${body}")
  string(REGEX REPLACE "[ \t\n]+" " " body "${body}")
  string(REPLACE "<paragraph>" ";" changes "${body}")

  set(entries "")
  foreach(change IN LISTS changes)
    string(STRIP "${change}" change)
    string(REPLACE " " ";" words "${change}")
    set(line "  *")
    foreach(word IN LISTS words)
      string(REPLACE "<semicolon>" ";" plain "${line} ${word}")
      string(LENGTH "${plain}" width)
      if(width GREATER 78 AND NOT line STREQUAL "  *" AND NOT line STREQUAL "   ")
        string(APPEND entries "${line}\n")
        set(line "   ")
      endif()
      string(APPEND line " ${word}")
    endforeach()
    string(APPEND entries "${line}\n")
  endforeach()

  # The day of the week, by Sakamoto's method, for the date's RFC 5322 form.
  math(EXPR m "${month} + 0")
  set(y ${year})
  if(m LESS 3)
    math(EXPR y "${year} - 1")
  endif()
  set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  math(EXPR index "${m} - 1")
  list(GET offsets ${index} offset)
  math(EXPR weekday "(${y} + ${y} / 4 - ${y} / 100 + ${y} / 400 + ${offset} + ${day}) % 7")
  set(weekdays Sun Mon Tue Wed Thu Fri Sat)
  list(GET weekdays ${weekday} weekday)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  math(EXPR index "${m} - 1")
  list(GET months ${index} month_name)

  set(result "roster (${version}) ${distribution}; urgency=medium\n\n${entries}\n")
  string(APPEND result " -- ${maintainer}  ${weekday}, ${day} ${month_name} ${year} 00:00:00 +0000\n")
  string(REPLACE "<semicolon>" ";" result "${result}")
  set(${variable} "${result}" PARENT_SCOPE)
endfunction()
