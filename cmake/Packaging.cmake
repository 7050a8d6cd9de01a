# Installation into GNU folders and the Debian package.
#
# The one version number is project(... VERSION) in the top CMakeLists.txt: the code gets it
# through base/VelorVersion.h, the manual pages and the package changelog through
# configure_file here, the package through CPACK_PACKAGE_VERSION.
install(TARGETS velor-nms-transfer velor-nms-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET velor-nms-values)
  install(TARGETS velor-nms-values RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# Manual pages and the changelog (changelog.gz: the package is Debian-native) are configured with the version and compressed as Debian
# wants them (gzip -9n: best compression, no name or time stamp, so builds repeat).
find_program(VELOR_GZIP gzip REQUIRED)
set(velor_doc_dir ${CMAKE_BINARY_DIR}/doc)
set(velor_compressed)
file(GLOB velor_man_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/man/*.1.in)
foreach(source IN LISTS velor_man_sources ITEMS ${PROJECT_SOURCE_DIR}/docs/debian/changelog.in)
  get_filename_component(name ${source} NAME)
  string(REGEX REPLACE "\\.in$" "" name ${name})
  configure_file(${source} ${velor_doc_dir}/${name} @ONLY)
  add_custom_command(OUTPUT ${velor_doc_dir}/${name}.gz
    COMMAND ${VELOR_GZIP} -9nf -k ${velor_doc_dir}/${name}
    DEPENDS ${velor_doc_dir}/${name}
    COMMENT "Compressing ${name}")
  list(APPEND velor_compressed ${velor_doc_dir}/${name}.gz)
endforeach()
add_custom_target(velor_docs ALL DEPENDS ${velor_compressed})
list(FILTER velor_compressed INCLUDE REGEX "\\.1\\.gz$")
install(FILES ${velor_compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
file(GLOB velor_docs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)
install(FILES README.md ${velor_docs} ${PROJECT_SOURCE_DIR}/docs/debian/copyright ${velor_doc_dir}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/velor-nms-tools)

set(CPACK_PACKAGE_NAME "velor-nms-tools")
set(CPACK_PACKAGE_VENDOR "Velor")
set(CPACK_PACKAGE_CONTACT "Velor NMS tools maintainers <nms-tools@velor.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Copy files into Velor radio modems over NMS, with a device simulator")
# CPack puts the summary in front as the synopsis line; this is the extended description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "velor-nms-transfer copies a file (firmware, a configuration) into a
Velor radio modem over a serial port, speaking the modem's NMS protocol;
velor-nms-values backs up, inspects and restores a modem's values;
velor-nms-sim simulates a modem on a pseudo-terminal, with fault injection,
so both can be tried without one.")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "velor-nms")
set(CPACK_GENERATOR "DEB")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "comm")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
include(CPack)
