# SPDX-FileCopyrightText: 2026 The roster authors
# SPDX-License-Identifier: MIT
# The Python that every Python test runs with, and hands down. The release checks read ELF
# files, .debs and workflows with modules that Debian installs for its own Python
# (python3-pyelftools, python3-debian, python3-yaml). Where another Python comes first on the
# PATH, as pyenv's shims do, the first on the PATH that has them is taken, unless
# Python3_EXECUTABLE chooses one; and it is recorded by its real path, since a shim's meaning
# changes with the environment (PYENV_VERSION) between configure and the tests.
function(roster_python_has_modules usable candidate)
  execute_process(COMMAND ${candidate} -c "import elftools, debian, yaml" RESULT_VARIABLE lacking
                  OUTPUT_QUIET ERROR_QUIET TIMEOUT 60)
  if(lacking)
    set(${usable} FALSE PARENT_SCOPE)
  endif()
endfunction()
set(roster_release_python OFF)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT CMAKE_CROSSCOMPILING)
  set(roster_release_python ON)
  if(NOT DEFINED Python3_EXECUTABLE)
    find_program(ROSTER_PYTHON NAMES python3 VALIDATOR roster_python_has_modules
                 DOC "a Python 3 with pyelftools, python-debian and PyYAML, for the release checks")
    if(ROSTER_PYTHON)
      execute_process(COMMAND ${ROSTER_PYTHON} -c "import sys; print(sys.executable)"
                      OUTPUT_VARIABLE ROSTER_PYTHON_REAL OUTPUT_STRIP_TRAILING_WHITESPACE
                      ERROR_QUIET TIMEOUT 60)
      set(Python3_EXECUTABLE ${ROSTER_PYTHON_REAL})
    endif()
  endif()
endif()
find_package(Python3 COMPONENTS Interpreter)
if(roster_release_python AND Python3_FOUND)
  set(roster_python_usable TRUE)
  roster_python_has_modules(roster_python_usable ${Python3_EXECUTABLE})
  if(NOT roster_python_usable)
    message(NOTICE "the release tests will skip their ELF, .deb and workflow cases: ${Python3_EXECUTABLE}, "
                   "the Python taken, lacks pyelftools, python-debian or PyYAML (Debian: apt-get install "
                   "python3-pyelftools python3-debian python3-yaml; or choose another: -DPython3_EXECUTABLE=...)")
  endif()
endif()
