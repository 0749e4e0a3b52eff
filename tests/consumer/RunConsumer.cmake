# Installs the build into a scratch prefix and uses it as its users do: the toolkit's examples built
# with CMake (the whole toolkit, and io alone where SDL2 cannot be found) and with pkg-config, then
# run; and the installed demo and tools started as the documentation says.
# Takes SOURCE_DIR, BUILD_DIR, WORK_DIR, LIBDIR (the installed library folder, relative),
# CXX_COMPILER and MAKE_PROGRAM; or, instead of BUILD_DIR, PREFIX: a tree installed already (an
# unpacked tarball, say), used where it lies.
file(REMOVE_RECURSE ${WORK_DIR})
if(DEFINED PREFIX)
  set(prefix ${PREFIX})
else()
  set(prefix ${WORK_DIR}/prefix)
endif()
set(examples ${WORK_DIR}/examples)

# Runs a command in the folder `dir` (made when missing) and leaves what it printed in `output`.
function(run_in dir)
  file(MAKE_DIRECTORY ${dir})
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${dir} RESULT_VARIABLE result
    OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed (${result}):\n${output}")
  endif()
  set(output "${output}" PARENT_SCOPE)
endfunction()

function(run)
  run_in(${WORK_DIR} ${ARGN})
  set(output "${output}" PARENT_SCOPE)
endfunction()

# Runs a command that must fail and print something that matches `pattern`.
function(run_failing pattern)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${WORK_DIR} RESULT_VARIABLE result
    OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(result EQUAL 0 OR NOT output MATCHES "${pattern}")
    message(FATAL_ERROR "${ARGN} should have failed with \"${pattern}\" (${result}):\n${output}")
  endif()
endfunction()

function(expect_output expected)
  if(NOT output STREQUAL expected)
    message(FATAL_ERROR "expected:\n${expected}\ngot:\n${output}")
  endif()
endfunction()

if(NOT DEFINED PREFIX)
  run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
endif()

# The toolkit's examples (docs/toolkit.md): each block of code whose first line is a comment naming
# its file.
file(READ ${SOURCE_DIR}/docs/toolkit.md readme)
set(names "")
set(block_pattern "```[a-z]+\n(//|#) ([A-Za-z./]+):[^`]*```")
# One block at a time: the code is full of semicolons, which a CMake list would split at.
while(readme MATCHES "${block_pattern}")
  set(block "${CMAKE_MATCH_0}")
  set(name "${CMAKE_MATCH_2}")
  string(REGEX REPLACE "^```[a-z]+\n(.*)```$" "\\1" code "${block}")
  file(WRITE ${examples}/${name} "${code}")  # file(WRITE) makes the folders on the way
  list(APPEND names ${name})
  string(FIND "${readme}" "${block}" at)
  string(LENGTH "${block}" length)
  math(EXPR after "${at} + ${length}")
  string(SUBSTRING "${readme}" ${after} -1 readme)
endwhile()
list(SORT names)
if(NOT names STREQUAL "CMakeLists.txt;draw.cpp;fetch/CMakeLists.txt;load.cpp")
  message(FATAL_ERROR "the toolkit's examples are not all there: ${names}")
endif()

# With CMake, as docs/toolkit.md says, both components.
set(cmake_common -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
  -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM})
run(${CMAKE_COMMAND} -S ${examples} -B ${WORK_DIR}/cmake -DCMAKE_PREFIX_PATH=${prefix}
  ${cmake_common})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/cmake)

# With CMake, io alone, on a tree where SDL2 cannot be found: the package search is rooted in the
# installed prefix alone. The same settings refuse the whole toolkit, for want of SDL2.
set(without_sdl -DCMAKE_FIND_ROOT_PATH=${prefix} -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=ONLY
  -DCMAKE_PREFIX_PATH=/)
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/consumer/io -B ${WORK_DIR}/io -DEXAMPLES=${examples}
  ${without_sdl} ${cmake_common})
if(NOT output MATCHES "SDL2 not found; Tesk's io component found in ${prefix}/")
  message(FATAL_ERROR "the io consumer did not say that SDL2 is out of reach:\n${output}")
endif()
run(${CMAKE_COMMAND} --build ${WORK_DIR}/io)
run_failing("provided by \"SDL2\"" ${CMAKE_COMMAND} -S ${examples}
  -B ${WORK_DIR}/cmake-without-sdl ${without_sdl} ${cmake_common})

# With Tesk built as a part of the project, from this source tree, on a machine without
# GoogleTest: none of Tesk's tests is built or registered.
if(NOT DEFINED PREFIX)
  run(${CMAKE_COMMAND} -S ${examples}/fetch -B ${WORK_DIR}/fetch -DTESK_GIT=${SOURCE_DIR}
    -DFETCHCONTENT_SOURCE_DIR_TESK=${SOURCE_DIR} -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
    ${cmake_common})
  run(${CMAKE_COMMAND} --build ${WORK_DIR}/fetch --target draw load)
  run_in(${WORK_DIR}/fetch ${CMAKE_CTEST_COMMAND} -N)
  if(NOT output MATCHES "Total Tests: 0")
    message(FATAL_ERROR "the project that builds Tesk has Tesk's tests:\n${output}")
  endif()
  file(GLOB_RECURSE scripts ${WORK_DIR}/fetch/_deps/cmake_install.cmake)
  if(NOT scripts)
    message(FATAL_ERROR "no install scripts in ${WORK_DIR}/fetch/_deps")
  endif()
  set(installed "")
  foreach(script ${scripts})
    file(STRINGS ${script} lines REGEX "file\\(INSTALL")
    list(APPEND installed ${lines})
  endforeach()
  if(installed)
    message(FATAL_ERROR "the project that builds Tesk would install Tesk's files:\n${installed}")
  endif()
endif()

# With pkg-config and make: tesk with SDL2 from the system, tesk-io where only the prefix is seen.
set(pkgconfig_dir ${prefix}/${LIBDIR}/pkgconfig)
set(make_examples ${MAKE_PROGRAM} -f ${SOURCE_DIR}/tests/consumer/Makefile EXAMPLES=${examples}
  CXX=${CXX_COMPILER})
run_in(${WORK_DIR}/pkg-config ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${pkgconfig_dir}
  ${make_examples} draw)
set(only_prefix ${CMAKE_COMMAND} -E env --unset=PKG_CONFIG_PATH PKG_CONFIG_LIBDIR=${pkgconfig_dir})
run_failing("sdl2" ${only_prefix} pkg-config --print-errors --exists sdl2)
run_failing("sdl2" ${only_prefix} pkg-config --print-errors --exists tesk)
run_in(${WORK_DIR}/pkg-config ${only_prefix} ${make_examples} load)

# Each drawing, read back by each loader: the frame cleared to a dark blue, a yellow disc in the
# middle.
set(drawn "320 x 240, top left FF101830, middle FFFFC800\n")
set(builders cmake pkg-config)
if(NOT DEFINED PREFIX)
  list(APPEND builders fetch)
endif()
foreach(builder ${builders})
  run_in(${WORK_DIR}/run-${builder} ${WORK_DIR}/${builder}/draw)
  foreach(loader io/load pkg-config/load)
    run(${WORK_DIR}/${loader} ${WORK_DIR}/run-${builder}/drawing.tga)
    expect_output("${drawn}")
  endforeach()
endforeach()

# The installed demo, started where its images are: it runs until its window is closed, so it is
# still running when the timeout ends it.
execute_process(COMMAND ${prefix}/bin/tesk WORKING_DIRECTORY ${prefix}/share/tesk TIMEOUT 3
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result MATCHES "timeout")
  message(FATAL_ERROR "the installed demo ended (${result}):\n${output}")
endif()

# The installed tools.
run_in(${prefix}/share/tesk ${prefix}/bin/tesk-render --out ${WORK_DIR}/frames 40)
expect_output("${WORK_DIR}/frames/frame-000040.tga\n")
run(${prefix}/bin/tesk-tga info ${WORK_DIR}/frames/frame-000040.tga)
if(NOT output MATCHES "width: 640\nheight: 480\n")
  message(FATAL_ERROR "unexpected header of the rendered frame:\n${output}")
endif()
file(MAKE_DIRECTORY ${WORK_DIR}/images)
run(${prefix}/bin/tesk-make-images ${WORK_DIR}/images)
foreach(name background.tga light.tga bump.tga)
  run(${CMAKE_COMMAND} -E compare_files ${WORK_DIR}/images/${name} ${prefix}/share/tesk/${name})
endforeach()
