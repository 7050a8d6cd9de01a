# The NMS library for developers, install component "dev" (the Debian package velor-nms-dev,
# cmake/Packaging.cmake): the public headers under include/velor-nms/ with their folder paths,
# one static archive libvelor-nms.a, a CMake package (find_package(VelorNms) gives the imported
# target VelorNms::velor-nms) and a pkg-config file velor-nms.pc. docs/library.md shows how to
# build against it both ways.
#
# Static, not shared: the interface is C++ that passes std::string, std::function and other
# STL types, and we make no ABI promise yet. A shared library's SONAME would be exactly that
# promise, which we could not keep; linked statically, a program carries the engine it was
# built with, and the field tools need no runtime package of matching version.

# The archive holds the objects of every engine archive the session needs, found by walking
# the session's link libraries, so that a layer the session comes to use is never missing from
# it. Whatever else they link must be given to a user of the archive by the package files
# below, which know only these.
set(velor_library_external_known Threads::Threads ZLIB::ZLIB)
set(velor_library_archives)
set(velor_library_pending velor_session)
while(velor_library_pending)
  list(POP_FRONT velor_library_pending velor_library_item)
  if(velor_library_item IN_LIST velor_library_archives)
    continue()
  endif()
  if(velor_library_item MATCHES "^velor_" AND TARGET ${velor_library_item})
    list(APPEND velor_library_archives ${velor_library_item})
    get_target_property(velor_library_deps ${velor_library_item} LINK_LIBRARIES)
    if(velor_library_deps)
      list(APPEND velor_library_pending ${velor_library_deps})
    endif()
  elseif(NOT velor_library_item IN_LIST velor_library_external_known)
    message(FATAL_ERROR "The session links ${velor_library_item}: add it to the installed library's "
                        "dependencies (cmake/Library.cmake, VelorNmsConfig.cmake.in, velor-nms.pc.in)")
  endif()
endwhile()

add_library(velor-nms STATIC)
foreach(archive IN LISTS velor_library_archives)
  target_sources(velor-nms PRIVATE $<TARGET_OBJECTS:${archive}>)
endforeach()
set_target_properties(velor-nms PROPERTIES EXPORT_NAME velor-nms)
target_link_libraries(velor-nms INTERFACE ZLIB::ZLIB Threads::Threads)
target_compile_features(velor-nms INTERFACE cxx_std_20)
target_include_directories(velor-nms INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/velor-nms>)

# The public headers: the session, its outcome and reasons, the NMS target, the value tasks,
# and what those include. Each installed header compiles on its own against the installed
# folder (tests/install checks it). The value tasks' header brings the facade's and the value
# list worker's headers along, as its declarations use them.
set(velor_library_headers
  nms/session/TNmsSession.h
  nms/session/TransferOutcome.h
  nms/session/PortReasons.h
  nms/packets/NmsTarget.h
  comm/TLineSettings.h
  nms/facade/TNmsValueBackup.h
  # included by the above
  comm/CommPortTypes.h
  nms/facade/TVelorNms.h
  nms/core/NmsExchangeReport.h
  nms/core/TNmsProgressSignal.h
  nms/core/TNmsTransferProgress.h
  nms/values/TNmsValue.h
  nms/values/TVelorNmsArrayItem.h
  nms/values/TVelorNmsStaticChoise.h
  nms/values/TVelorNmsStaticChoises.h
  nms/values/TVelorNmsValue.h
  nms/values/TVelorNmsValueListHandler.h
  base/TBoundedLines.h
  base/TClock.h
  base/TLineLost.h
  base/TDynamicList.h
  base/TStringList.h
  base/TThread.h
  base/TValueString.h
  base/VelorBase.h
  base/VelorTypes.h)
set(velor_library_include_dir ${CMAKE_INSTALL_INCLUDEDIR}/velor-nms)
foreach(header IN LISTS velor_library_headers)
  get_filename_component(folder ${header} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/${header} DESTINATION ${velor_library_include_dir}/${folder} COMPONENT dev)
endforeach()
install(FILES ${CMAKE_BINARY_DIR}/generated/base/VelorVersion.h DESTINATION ${velor_library_include_dir}/base
  COMPONENT dev)

# The archive and the package files go to the multiarch folder where the system has one
# (lib/x86_64-linux-gnu), where Debian's compilers, cross-compilers included, look for them.
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(velor_library_libdir lib/${CMAKE_LIBRARY_ARCHITECTURE})
else()
  set(velor_library_libdir ${CMAKE_INSTALL_LIBDIR})
endif()
install(TARGETS velor-nms EXPORT VelorNmsTargets ARCHIVE DESTINATION ${velor_library_libdir} COMPONENT dev)
# A stripping install (cmake --install --strip, the packages) strips only the archive's debug
# information as Debian does for static libraries: the symbols stay, or nothing would link.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug --remove-section=.comment --remove-section=.note
      --enable-deterministic-archives \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${velor_library_libdir}/libvelor-nms.a\"
      COMMAND_ERROR_IS_FATAL ANY)
  endif()" COMPONENT dev)

# The CMake package. No ABI promise, and the interface may change with a minor version: a
# program asks for the minor version it was written for.
include(CMakePackageConfigHelpers)
set(velor_library_cmake_dir ${velor_library_libdir}/cmake/VelorNms)
install(EXPORT VelorNmsTargets NAMESPACE VelorNms:: DESTINATION ${velor_library_cmake_dir} COMPONENT dev)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/VelorNmsConfig.cmake.in
  ${CMAKE_BINARY_DIR}/library/VelorNmsConfig.cmake INSTALL_DESTINATION ${velor_library_cmake_dir})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/library/VelorNmsConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/library/VelorNmsConfig.cmake ${CMAKE_BINARY_DIR}/library/VelorNmsConfigVersion.cmake
  DESTINATION ${velor_library_cmake_dir} COMPONENT dev)

# The pkg-config file finds the prefix from its own place, so the installed tree may be moved
# (a package's /usr, a developer's temporary prefix).
set(velor_library_pc_dir ${velor_library_libdir}/pkgconfig)
file(RELATIVE_PATH VELOR_PC_PREFIX_FROM_PCFILEDIR /prefix/${velor_library_pc_dir} /prefix)
string(REGEX REPLACE "/$" "" VELOR_PC_PREFIX_FROM_PCFILEDIR "${VELOR_PC_PREFIX_FROM_PCFILEDIR}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/velor-nms.pc.in ${CMAKE_BINARY_DIR}/library/velor-nms.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/library/velor-nms.pc DESTINATION ${velor_library_pc_dir} COMPONENT dev)

# The package's documents: this library's guide, the copyright and the changelog (gzip -9n as
# in cmake/Packaging.cmake, so builds repeat).
configure_file(${PROJECT_SOURCE_DIR}/docs/debian/changelog-dev.in ${CMAKE_BINARY_DIR}/doc/changelog-dev @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/doc/changelog-dev.gz
  COMMAND gzip -9nf -k ${CMAKE_BINARY_DIR}/doc/changelog-dev
  DEPENDS ${CMAKE_BINARY_DIR}/doc/changelog-dev
  COMMENT "Compressing changelog-dev")
add_custom_target(velor_library_docs ALL DEPENDS ${CMAKE_BINARY_DIR}/doc/changelog-dev.gz)
set(velor_library_doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/velor-nms-dev)
install(FILES ${PROJECT_SOURCE_DIR}/docs/library.md DESTINATION ${velor_library_doc_dir} COMPONENT dev)
install(FILES ${PROJECT_SOURCE_DIR}/docs/debian/copyright-dev DESTINATION ${velor_library_doc_dir}
  RENAME copyright COMPONENT dev)
install(FILES ${CMAKE_BINARY_DIR}/doc/changelog-dev.gz DESTINATION ${velor_library_doc_dir}
  RENAME changelog.gz COMPONENT dev)
install(FILES ${PROJECT_SOURCE_DIR}/examples/send_file.cpp ${PROJECT_SOURCE_DIR}/examples/CMakeLists.txt
  ${PROJECT_SOURCE_DIR}/examples/Makefile DESTINATION ${velor_library_doc_dir}/examples COMPONENT dev)
