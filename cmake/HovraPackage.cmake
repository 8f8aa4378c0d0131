# The installed package: the CMake package hovra32 (imported targets
# hovra::hovra32, hovra::engine and hovra::headers), the pkg-config files
# hovra32.pc and hovra32-engine.pc, the engine's archive, the licence and the
# README. The shared library, the headers and the command line are installed
# beside their targets (src/frame, src/, cli/); every rule of the package
# goes to one of two components, Runtime (the program, the shared library,
# the licence and the README) and Development (the rest).
#
#   <prefix>/bin/hovra                                  (Windows: hovra.exe, hovra32.dll)
#   <prefix>/lib/libhovra32.so.1, libhovra32.so         (Windows: libhovra32.dll.a)
#   <prefix>/lib/libhovra_engine.a
#   <prefix>/include/hovra32.h, hovra_engine.h
#   <prefix>/lib/cmake/hovra32/hovra32Config.cmake, ...ConfigVersion.cmake, ...Targets*.cmake
#   <prefix>/lib/pkgconfig/hovra32.pc, hovra32-engine.pc
#   <prefix>/share/doc/hovra32/LICENSE, README.md
include(CMakePackageConfigHelpers)

set(HOVRA_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/hovra32)
set(HOVRA_PKG_CONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The shared library's file names and SONAME on ELF platforms. VERSION is the
# SOVERSION itself, the major version, so the library file of the build tree
# is named as the SONAME that programs record (libhovra32.so.1): a program
# and the library file copied together into a folder still load (the tests
# do so). A new major version is an ABI break; the package version file
# accepts the same major version only.
if(NOT WIN32)
  set_target_properties(hovra32 PROPERTIES
    VERSION ${PROJECT_VERSION_MAJOR}
    SOVERSION ${PROJECT_VERSION_MAJOR})
endif()

# The installed engine: one archive, libhovra_engine.a, that holds the
# engine's objects and those of every layer below it that it needs, so a host
# links one library. The layers' own archives are the build's structure (the
# layering check), not part of the package, and are not installed. The
# layers are found by following the engine's link libraries, so a layer that
# the engine comes to need later is bundled too.
function(hovra_static_closure target objects_var libraries_var)
  set(seen "")
  set(queue ${target})
  set(objects "")
  set(libraries "")
  while(queue)
    list(POP_FRONT queue current)
    if(current IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${current})
    list(APPEND objects "$<TARGET_OBJECTS:${current}>")
    get_target_property(links ${current} LINK_LIBRARIES)
    if(NOT links)
      continue()
    endif()
    foreach(link IN LISTS links)
      if(link MATCHES "^\\$<BUILD_INTERFACE:" OR link STREQUAL "")
        # Build settings (hovra_options), not part of what a host links.
        continue()
      elseif(TARGET ${link})
        get_target_property(type ${link} TYPE)
        get_target_property(imported ${link} IMPORTED)
        if(type STREQUAL "INTERFACE_LIBRARY")
          # Headers and settings only (hovra_public_headers: linked below).
          continue()
        elseif(NOT imported AND type MATCHES "^(STATIC|OBJECT)_LIBRARY$")
          list(APPEND queue ${link})
        else()
          message(WARNING "The installed engine does not take '${link}' (${type}), which "
                          "${current} links: hosts of hovra::engine may fail to link "
                          "(cmake/HovraPackage.cmake)")
        endif()
      elseif(link MATCHES "^\\$<")
        message(WARNING "The installed engine does not take '${link}', which ${current} links "
                        "(cmake/HovraPackage.cmake)")
      else()
        # A system library by name (dl).
        list(APPEND libraries ${link})
      endif()
    endforeach()
  endwhile()
  list(REMOVE_DUPLICATES libraries)
  set(${objects_var} ${objects} PARENT_SCOPE)
  set(${libraries_var} ${libraries} PARENT_SCOPE)
endfunction()

hovra_static_closure(hovra_engine engine_objects engine_system_libraries)
add_library(hovra_engine_bundle STATIC ${engine_objects})
target_link_libraries(hovra_engine_bundle PUBLIC hovra_public_headers
  PRIVATE ${engine_system_libraries})
# include/hovra_engine.h uses std::span.
target_compile_features(hovra_engine_bundle INTERFACE cxx_std_20)
set_target_properties(hovra_engine_bundle PROPERTIES
  OUTPUT_NAME hovra_engine
  EXPORT_NAME engine
  LINKER_LANGUAGE CXX
  # Apart from the build's own src/engine/libhovra_engine.a.
  ARCHIVE_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/package)
install(TARGETS hovra_engine_bundle EXPORT hovra32Targets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development)

# hovra::headers: the public headers alone, which both libraries carry; for a
# host that loads the library itself (dlopen, LoadLibrary).
set_target_properties(hovra_public_headers PROPERTIES EXPORT_NAME headers)

# The CMake package: find_package(hovra32) in a host.
install(EXPORT hovra32Targets
  NAMESPACE hovra::
  DESTINATION ${HOVRA_CMAKE_PACKAGE_DIR}
  COMPONENT Development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/hovra32Config.cmake.in
  ${PROJECT_BINARY_DIR}/package/hovra32Config.cmake
  INSTALL_DESTINATION ${HOVRA_CMAKE_PACKAGE_DIR}
  NO_SET_AND_CHECK_MACRO)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/hovra32ConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/package/hovra32Config.cmake
  ${PROJECT_BINARY_DIR}/package/hovra32ConfigVersion.cmake
  DESTINATION ${HOVRA_CMAKE_PACKAGE_DIR}
  COMPONENT Development)

# pkg-config files. Their prefix is the one given at install time
# (cmake --install --prefix DIR), not CMAKE_INSTALL_PREFIX at configure time:
# the build writes each file with the placeholder @HOVRA_PC_PREFIX@ left in,
# and the install fills it in as it writes the file into the prefix (so
# DESTDIR staging works too). A relocatable file (prefix=${pcfiledir}/../..)
# would do without that, but gives
# -I/usr/lib/x86_64-linux-gnu/pkgconfig/../../../include for an install in
# /usr, which pkg-config does not recognise as a system directory and so
# passes on, ahead of the compiler's own.
function(hovra_install_pkg_config name)
  set(HOVRA_PC_PREFIX "@HOVRA_PC_PREFIX@")
  foreach(kind IN ITEMS LIBDIR INCLUDEDIR)
    if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
      set(HOVRA_PC_${kind} "${CMAKE_INSTALL_${kind}}")
    else()
      set(HOVRA_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
    endif()
  endforeach()
  set(HOVRA_PC_ENGINE_LIBS "")
  foreach(library IN LISTS engine_system_libraries)
    string(APPEND HOVRA_PC_ENGINE_LIBS " -l${library}")
  endforeach()
  set(template ${PROJECT_BINARY_DIR}/package/${name}.pc.in)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/${name}.pc.in ${template} @ONLY)
  if(IS_ABSOLUTE "${HOVRA_PKG_CONFIG_DIR}")
    set(destination "${HOVRA_PKG_CONFIG_DIR}")
  else()
    set(destination "\${CMAKE_INSTALL_PREFIX}/${HOVRA_PKG_CONFIG_DIR}")
  endif()
  install(CODE "
    set(HOVRA_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    set(hovra_pc_file \"\$ENV{DESTDIR}${destination}/${name}.pc\")
    message(STATUS \"Installing: \${hovra_pc_file}\")
    configure_file(\"${template}\" \"\${hovra_pc_file}\" @ONLY)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${hovra_pc_file}\")
    " COMPONENT Development)
endfunction()
hovra_install_pkg_config(hovra32)
hovra_install_pkg_config(hovra32-engine)

# The licence and the README, where a distribution keeps a package's
# documents (share/doc/hovra32/).
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/README.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR}
  COMPONENT Runtime)
