# SPDX-FileCopyrightText: 2026 The roster authors
# SPDX-License-Identifier: MIT
# Hardening for production code, as the OpenSSF Compiler Options Hardening Guide for C and C++
# recommends. Compile and link flags go in front of the ones the user or a distribution gives,
# so that theirs, later on the command line, win; the fortify level is left to them wherever
# their flags name one, for every build type or for the one built.
include(CheckCXXCompilerFlag)
include(CheckCXXSourceCompiles)
include(CheckLinkerFlag)

set(harden_compile "")
set(harden_link "")

# Each flag only where the toolchain takes it.
macro(harden_if_taken kind flag)
  string(MAKE_C_IDENTIFIER "ROSTER_TAKES${flag}" taken)
  if("${kind}" STREQUAL "compile")
    check_cxx_compiler_flag("${flag}" ${taken})
  else()
    check_linker_flag(CXX "${flag}" ${taken})
  endif()
  if(${taken})
    list(APPEND harden_${kind} "${flag}")
  endif()
endmacro()

if(MSVC)
  harden_if_taken(compile /guard:cf)
  harden_if_taken(link /guard:cf)
  harden_if_taken(link /CETCOMPAT)
elseif(MINGW)
  harden_if_taken(link -Wl,--dynamicbase)
  harden_if_taken(link -Wl,--nxcompat)
  harden_if_taken(link -Wl,--high-entropy-va)
elseif(CMAKE_EXECUTABLE_FORMAT STREQUAL "ELF")
  harden_if_taken(compile -fstack-protector-strong)
  harden_if_taken(compile -fstack-clash-protection)
  # Only compile flags: the C runtime's start files may carry no CET or BTI marking, and then
  # the linked program cannot be marked either; the code built here is protected all the same.
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    harden_if_taken(compile -fcf-protection=full)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
    harden_if_taken(compile -mbranch-protection=standard)
  endif()
  harden_if_taken(link -Wl,-z,relro)
  harden_if_taken(link -Wl,-z,now)
  harden_if_taken(link -Wl,-z,noexecstack)
  # A position-independent program, unless the user says otherwise: by
  # CMAKE_POSITION_INDEPENDENT_CODE, or by flags of theirs or the distribution's, for every
  # build type or for the one built (any, where the generator builds several). CMake's own
  # -fPIE and -pie would come after those flags on the command line, and win.
  set(user_flags "${CMAKE_CXX_FLAGS} ${CMAKE_EXE_LINKER_FLAGS}")
  if(CMAKE_CONFIGURATION_TYPES)
    set(built_types ${CMAKE_CONFIGURATION_TYPES})
  else()
    set(built_types ${CMAKE_BUILD_TYPE})
  endif()
  foreach(built_type IN LISTS built_types)
    string(TOUPPER "${built_type}" built_type)
    string(APPEND user_flags " ${CMAKE_CXX_FLAGS_${built_type}} ${CMAKE_EXE_LINKER_FLAGS_${built_type}}")
  endforeach()
  if(NOT DEFINED CMAKE_POSITION_INDEPENDENT_CODE AND
     NOT user_flags MATCHES "(^| )(-fno-pie|-fno-PIE|-no-pie)( |$)")
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  endif()
  # So that CMake links as the choice says, -pie or -no-pie, whatever the compiler's default.
  if(DEFINED CMAKE_POSITION_INDEPENDENT_CODE)
    include(CheckPIESupported)
    check_pie_supported()
  endif()

  # Level 3 needs glibc 2.34 and a compiler with __builtin_dynamic_object_size.
  check_cxx_source_compiles([[
    #include <cstddef>
    #if !defined(__GLIBC__) || __GLIBC__ < 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ < 34)
    #error "the C library has no _FORTIFY_SOURCE=3"
    #endif
    #if defined(__has_builtin)
    #if !__has_builtin(__builtin_dynamic_object_size)
    #error "the compiler has no _FORTIFY_SOURCE=3"
    #endif
    #else
    #error "the compiler has no _FORTIFY_SOURCE=3"
    #endif
    int main() { return 0; }
  ]] ROSTER_FORTIFY_3)
  if(ROSTER_FORTIFY_3)
    set(fortify_level 3)
  else()
    set(fortify_level 2)
  endif()
  # For each build type that may be built: fortified where it is optimized, by its type or by
  # the user's flags (a packager's CMAKE_BUILD_TYPE=None with -O2), since without optimization
  # it does nothing and glibc warns; and left alone where the user's flags name a level of
  # their own, for every type or for that one (CMake reads no CPPFLAGS: a packager adds them
  # to CXXFLAGS). Undefined first, so that a compiler's own default is replaced rather than
  # redefined.
  set(fortified_types "")
  foreach(built_type IN LISTS built_types ITEMS Release RelWithDebInfo MinSizeRel)
    string(TOUPPER "${built_type}" upper_type)
    set(type_flags "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${upper_type}}")
    if(type_flags MATCHES "_FORTIFY_SOURCE")
      continue()
    endif()
    # The last -O that the flags give decides, as it does for the compiler.
    set(last_level "")
    string(REGEX MATCHALL "(^| )-O[^ ]*" levels "${type_flags}")
    if(levels)
      list(GET levels -1 last_level)
      string(STRIP "${last_level}" last_level)
    endif()
    if((built_type MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$" OR last_level) AND
       NOT last_level STREQUAL "-O0")
      list(APPEND fortified_types "${built_type}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES fortified_types)
  if(fortified_types)
    list(JOIN fortified_types "," fortified_types)
    set(fortified "$<CONFIG:${fortified_types}>")
    add_compile_options("$<${fortified}:-U_FORTIFY_SOURCE>"
                        "$<${fortified}:-D_FORTIFY_SOURCE=${fortify_level}>")
  endif()
endif()

list(JOIN harden_compile " " harden_compile)
list(JOIN harden_link " " harden_link)
string(STRIP "${harden_compile} ${CMAKE_CXX_FLAGS}" CMAKE_CXX_FLAGS)
string(STRIP "${harden_link} ${CMAKE_EXE_LINKER_FLAGS}" CMAKE_EXE_LINKER_FLAGS)
