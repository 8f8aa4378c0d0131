# The installed package as a host outside the project meets it:
#
#  1. cmake --install BUILD_DIR --prefix WORK/prefix, and the layout checked:
#     the files where a distribution expects them, no internal archive, no
#     path of the build or source tree in the package files, bin/hovra
#     finding its library in the prefix through its RPATH;
#  2. consumer/ configured with find_package(hovra32), built and run: a C
#     host of hovra::hovra32, a C++ host of hovra::engine;
#  3. the same hosts compiled and linked with `pkg-config --cflags --libs`
#     hovra32 and hovra32-engine, and run.
#
# Each host looks up lon -75.25, lat 40.125, which the built-in model answers
# (-33.9425 m, kind 3). WORK, a temporary directory, is removed at the end,
# pass or fail, and the build's install_manifest.txt is left as it was.
# Skipped in a cross build. Run by CTest (test package); the variables are
# set in CMakeLists.txt beside this file.
cmake_minimum_required(VERSION 3.20)

set(marker "hovra package test skipped:")
if(CROSSCOMPILING)
  message("${marker} a cross build (${SYSTEM_NAME}): its programs do not run on this host, "
          "so the installed package is not tried here")
  return()
endif()
foreach(dir IN ITEMS BINDIR LIBDIR INCLUDEDIR DOCDIR)
  if(IS_ABSOLUTE "${${dir}}")
    message("${marker} CMAKE_INSTALL_${dir} is absolute (${${dir}}), so an install to a "
            "temporary prefix would write outside it")
    return()
  endif()
endforeach()

# WORK: a new directory in the system's temporary directory, outside the
# build and source trees, so that a path of theirs in the package shows.
if(DEFINED ENV{TMPDIR} AND IS_DIRECTORY "$ENV{TMPDIR}")
  set(temp "$ENV{TMPDIR}")
else()
  set(temp /tmp)
endif()
string(RANDOM LENGTH 10 ALPHABET abcdefghijklmnopqrstuvwxyz0123456789 suffix)
set(WORK ${temp}/hovra-package-test-${suffix})
if(EXISTS ${WORK})
  message(FATAL_ERROR "${WORK} exists")
endif()
set(prefix ${WORK}/prefix)
set(expected "height -33.9425 kind 3 slot 0")
file(MAKE_DIRECTORY ${WORK}/empty)

# Every failure removes WORK first.
function(fail)
  set(text "")
  math(EXPR last "${ARGC} - 1")
  foreach(i RANGE ${last})
    string(APPEND text "${ARGV${i}}")  # ARGV<i> keeps the semicolons of output
  endforeach()
  file(REMOVE_RECURSE ${WORK})
  message(FATAL_ERROR "${text}")
endfunction()

# run(<what> <output variable> COMMAND...): runs the command, fails with its
# output unless it exits with 0.
function(run what output_var)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out
    ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    fail("${what} failed (${status}):\n  ${command}\n${out}")
  endif()
  set(${output_var} "${out}" PARENT_SCOPE)
endfunction()

# expect(<what> <output>): the host's output is the expected answer.
function(expect what out)
  string(STRIP "${out}" out)
  if(NOT out STREQUAL expected)
    fail("${what} printed '${out}', not '${expected}'")
  endif()
  message(STATUS "${what}: ${out}")
endfunction()

# 1. The install, which writes the build's install_manifest.txt: kept as it
# was, so that it still lists the user's own install.
set(manifest ${BUILD_DIR}/install_manifest.txt)
if(EXISTS ${manifest})
  file(READ ${manifest} saved_manifest)
endif()
set(config_args "")
if(CONFIG)
  set(config_args --config ${CONFIG})
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=DESTDIR
    ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} ${config_args}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(DEFINED saved_manifest)
  file(WRITE ${manifest} "${saved_manifest}")
else()
  file(REMOVE ${manifest})
endif()
if(NOT status EQUAL 0)
  fail("cmake --install ${BUILD_DIR} --prefix ${prefix} failed (${status}):\n${out}")
endif()

set(package_dir ${prefix}/${LIBDIR}/cmake/hovra32)
set(pkg_config_dir ${prefix}/${LIBDIR}/pkgconfig)
set(shared_library ${LIBDIR}/libhovra32.so)
set(required
  ${BINDIR}/hovra${EXE_SUFFIX}
  ${shared_library} ${shared_library}.${SOVERSION}
  ${LIBDIR}/libhovra_engine.a
  ${INCLUDEDIR}/hovra32.h ${INCLUDEDIR}/hovra_engine.h
  ${LIBDIR}/cmake/hovra32/hovra32Config.cmake
  ${LIBDIR}/cmake/hovra32/hovra32ConfigVersion.cmake
  ${LIBDIR}/cmake/hovra32/hovra32Targets.cmake
  ${LIBDIR}/pkgconfig/hovra32.pc ${LIBDIR}/pkgconfig/hovra32-engine.pc
  ${DOCDIR}/LICENSE ${DOCDIR}/README.md)
if(MAN_PAGES)
  # The man pages, which name the installed library's directory, not the
  # build tree's.
  list(APPEND required ${MANDIR}/man1/hovra.1 ${MANDIR}/man1/hovra-height.1)
  file(GLOB man_pages ${prefix}/${MANDIR}/man1/*.1)
  foreach(page IN LISTS man_pages)
    file(READ ${page} text)
    string(FIND "${text}" "${BUILD_TREE}" at)
    if(NOT at EQUAL -1)
      fail("${page} names the build tree ${BUILD_TREE}")
    endif()
  endforeach()
endif()
foreach(file IN LISTS required)
  if(NOT EXISTS ${prefix}/${file})
    fail("the install holds no ${file}:\n${out}")
  endif()
endforeach()
# One install rule installs the shared library: a second one would show as
# a second line for it.
string(REGEX MATCHALL "[^\n]*/libhovra32\\.so\\.${SOVERSION}\n" installs "${out}")
list(LENGTH installs count)
if(NOT count EQUAL 1)
  fail("the install copies libhovra32.so.${SOVERSION} ${count} times:\n${out}")
endif()
file(GLOB archives RELATIVE ${prefix}/${LIBDIR} ${prefix}/${LIBDIR}/*.a)
if(NOT archives STREQUAL "libhovra_engine.a")
  fail("the install holds the archives '${archives}', not libhovra_engine.a alone")
endif()
file(GLOB package_files ${package_dir}/*.cmake ${pkg_config_dir}/*.pc)
foreach(file IN LISTS package_files)
  file(READ ${file} text)
  foreach(tree IN ITEMS ${BUILD_TREE} ${SOURCE_TREE})
    string(FIND "${text}" "${tree}" at)
    if(NOT at EQUAL -1)
      fail("${file} names the tree ${tree}")
    endif()
  endforeach()
endforeach()
message(STATUS "installed in ${prefix}: ${required}")

# The installed program finds the installed library (RPATH $ORIGIN/../lib),
# whose directory it names as its default grid directory.
run("the installed hovra" out
  ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH ${prefix}/${BINDIR}/hovra height --quiet -75.25 40.125)
if(NOT out MATCHES "^-75\\.25\t40\\.125\t-33\\.9425\tbuilt_in geo\n$")
  fail("the installed hovra printed '${out}'")
endif()
run("the installed hovra" out
  ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH ${prefix}/${BINDIR}/hovra height --help)
file(REAL_PATH ${prefix}/${LIBDIR} real_libdir)
set(default_dir "")
if(out MATCHES "library's own directory,[ \n]+([^ \n]+)/")
  file(REAL_PATH "${CMAKE_MATCH_1}" default_dir)
endif()
if(NOT default_dir STREQUAL real_libdir)
  fail("the installed hovra does not read the grids beside the installed library "
       "(${real_libdir}/):\n${out}")
endif()
message(STATUS "the installed hovra: -33.9425, built_in geo, library in ${real_libdir}")

# 2. find_package(hovra32).
set(consumer_build ${WORK}/find_package)
set(generator_args -G ${GENERATOR})
if(MAKE_PROGRAM)
  list(APPEND generator_args -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM})
endif()
run("configuring the find_package host" out
  ${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${consumer_build} ${generator_args}
  -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
  -DHOVRA_EXPECTED_PACKAGE_DIR=${package_dir}
  -DCMAKE_BUILD_TYPE=${CONFIG}
  -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
  "-DCMAKE_C_FLAGS=${SANITIZE_FLAGS}" "-DCMAKE_CXX_FLAGS=${SANITIZE_FLAGS}"
  "-DCMAKE_EXE_LINKER_FLAGS=${SANITIZE_FLAGS}")
run("building the find_package host" out
  ${CMAKE_COMMAND} --build ${consumer_build} ${config_args})
set(programs ${consumer_build})
if(EXISTS ${consumer_build}/${CONFIG}/c_host${EXE_SUFFIX})
  set(programs ${consumer_build}/${CONFIG})  # a multi-configuration generator
endif()
set(c_host ${programs}/c_host${EXE_SUFFIX})
set(engine_host ${programs}/engine_host${EXE_SUFFIX})
run("find_package: C host of hovra::hovra32" out ${c_host})
expect("find_package: C host of hovra::hovra32" "${out}")
run("find_package: C++ host of hovra::engine" out ${engine_host} ${WORK}/empty)
expect("find_package: C++ host of hovra::engine" "${out}")

# 3. pkg-config, which sees only the installed files.
if(NOT PKG_CONFIG)
  file(REMOVE_RECURSE ${WORK})
  message("${marker} pkg-config not found (Debian: pkgconf): the install and the "
          "find_package hosts passed, the pkg-config hosts were not built")
  return()
endif()
set(pkg_config ${CMAKE_COMMAND} -E env PKG_CONFIG_LIBDIR=${pkg_config_dir}
  --unset=PKG_CONFIG_PATH --unset=PKG_CONFIG_SYSROOT_DIR ${PKG_CONFIG})
run("pkg-config --modversion hovra32" out ${pkg_config} --modversion hovra32)
string(STRIP "${out}" out)
if(NOT out STREQUAL VERSION)
  fail("pkg-config gives hovra32 version '${out}', not ${VERSION}")
endif()
separate_arguments(sanitize_flags UNIX_COMMAND "${SANITIZE_FLAGS}")
separate_arguments(cxx_standard_flag UNIX_COMMAND "${CXX_STANDARD_FLAG}")
set(library_path ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${prefix}/${LIBDIR})

run("pkg-config --cflags --libs hovra32" flags ${pkg_config} --cflags --libs hovra32)
string(STRIP "${flags}" flags)
message(STATUS "pkg-config --cflags --libs hovra32: ${flags}")
separate_arguments(flags UNIX_COMMAND "${flags}")
run("compiling and linking the pkg-config C host" out
  ${C_COMPILER} ${sanitize_flags} ${CONSUMER_DIR}/host.c ${flags} -o ${WORK}/c_host_pc${EXE_SUFFIX})
run("pkg-config: C host of hovra32" out ${library_path} ${WORK}/c_host_pc${EXE_SUFFIX})
expect("pkg-config: C host of hovra32" "${out}")

run("pkg-config --cflags --libs hovra32-engine" flags
  ${pkg_config} --cflags --libs hovra32-engine)
string(STRIP "${flags}" flags)
message(STATUS "pkg-config --cflags --libs hovra32-engine: ${flags}")
separate_arguments(flags UNIX_COMMAND "${flags}")
run("compiling and linking the pkg-config C++ host" out
  ${CXX_COMPILER} ${cxx_standard_flag} ${sanitize_flags} ${CONSUMER_DIR}/engine_host.cpp ${flags}
  -o ${WORK}/engine_host_pc${EXE_SUFFIX})
run("pkg-config: C++ host of hovra32-engine" out
  ${WORK}/engine_host_pc${EXE_SUFFIX} ${WORK}/empty)
expect("pkg-config: C++ host of hovra32-engine" "${out}")

file(REMOVE_RECURSE ${WORK})
