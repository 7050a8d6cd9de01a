# Installation into GNU folders and the Debian packages: velor-nms-tools (install component
# "tools": the command-line tools, the simulator, their manual pages and documents) and, when
# the studio is built, velor-nms-studio (component "studio", its rules in studio/install.cmake).
# The tools' package holds nothing of the studio, so it never depends on Qt.
#
# The one version number is project(... VERSION) in the top CMakeLists.txt: the code gets it
# through base/VelorVersion.h, the manual pages and the package changelog through
# configure_file here, the package through CPACK_PACKAGE_VERSION.
install(TARGETS velor-nms-transfer velor-nms-sim velor-nms-fleet RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
if(TARGET velor-nms-values)
  install(TARGETS velor-nms-values RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
endif()

# Manual pages and the changelog (changelog.gz: the package is Debian-native) are configured with the version and compressed as Debian
# wants them (gzip -9n: best compression, no name or time stamp, so builds repeat).
find_program(VELOR_GZIP gzip REQUIRED)
set(velor_doc_dir ${CMAKE_BINARY_DIR}/doc)
set(velor_compressed)
file(GLOB velor_man_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/man/*.1.in)
foreach(source IN LISTS velor_man_sources ITEMS ${PROJECT_SOURCE_DIR}/docs/debian/changelog.in
                                                ${PROJECT_SOURCE_DIR}/docs/debian/changelog-studio.in)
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
# The studio's page goes with the studio (studio/install.cmake).
list(FILTER velor_compressed EXCLUDE REGEX "/velor-nms-studio\\.1\\.gz$")
install(FILES ${velor_compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
file(GLOB velor_docs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)
install(FILES README.md ${velor_docs} ${PROJECT_SOURCE_DIR}/docs/debian/copyright ${velor_doc_dir}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/velor-nms-tools COMPONENT tools)

# One package per install component. The summary line of each package is the first line of
# its description (no CPACK_PACKAGE_DESCRIPTION_SUMMARY, which CPack would put in front of
# both).
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING IGNORE)
set(CPACK_COMPONENTS_ALL tools)
if(TARGET velor-nms-studio)
  list(APPEND CPACK_COMPONENTS_ALL studio)
endif()
# The NMS library for developers (install component "dev", cmake/Library.cmake).
list(APPEND CPACK_COMPONENTS_ALL dev)
set(CPACK_DEBIAN_DEV_PACKAGE_NAME "velor-nms-dev")
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION "libdevel")
# The archive is linked statically: a program built with it needs zlib's development files
# (the C++ library's come with the compiler), and no runtime package of ours.
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "zlib1g-dev")
set(CPACK_DEBIAN_DEV_PACKAGE_SUGGESTS "velor-nms-tools, cmake, pkgconf")
set(CPACK_DEBIAN_DEV_DESCRIPTION "Velor NMS library for developers: sessions with Velor radio modems
The NMS library under the Velor NMS tools, for programs of one's own: open a
serial port or network serial server to a Velor radio modem, probe it, send a
file with progress and a typed outcome, and back up or restore its values.
A static C++20 library with its headers, a CMake package (VelorNms) and a
pkg-config file (velor-nms), with an example program.")

set(CPACK_PACKAGE_NAME "velor-nms-tools")
set(CPACK_PACKAGE_VENDOR "Velor")
set(CPACK_PACKAGE_CONTACT "Velor NMS tools maintainers <nms-tools@velor.invalid>")
set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME "velor-nms-tools")
set(CPACK_DEBIAN_TOOLS_DESCRIPTION "Copy files into Velor radio modems over NMS, with a device simulator
velor-nms-transfer copies a file (firmware, a configuration) into a
Velor radio modem over a serial port, speaking the modem's NMS protocol;
velor-nms-values backs up, inspects and restores a modem's values;
velor-nms-sim simulates a modem on a pseudo-terminal, with fault injection,
so both can be tried without one.")
set(CPACK_DEBIAN_STUDIO_PACKAGE_NAME "velor-nms-studio")
set(CPACK_DEBIAN_STUDIO_DESCRIPTION "Desktop studio for sending files to Velor radio modems over NMS
velor-nms-studio is the desktop companion of the Velor NMS tools: it sets up
the serial port (or network serial server) to a Velor radio modem with the
adapters found on the machine, shows the link with lamps, sends a file and
draws which of its blocks arrived on each pass, and gives the result and the
exchange logs as velor-nms-transfer does.")
# The simulator of the tools' package lets the studio be tried without a modem.
set(CPACK_DEBIAN_STUDIO_PACKAGE_SUGGESTS "velor-nms-tools")
# Qt's own texts (standard buttons, file dialogs) in the studio's other languages; without
# them those stay English and the studio's own texts are still translated.
set(CPACK_DEBIAN_STUDIO_PACKAGE_RECOMMENDS "qt6-translations-l10n")
# --- python3-velor-nms: the Python module (install component "python", python/) -----------
# Its own changelog and copyright; the module links the engine statically, so it depends on
# the C and C++ runtimes (dpkg-shlibdeps) and on the Python 3 version it was built for.
if(TARGET velor_nms_python)
  configure_file(${PROJECT_SOURCE_DIR}/docs/debian/changelog-python.in ${velor_doc_dir}/changelog-python @ONLY)
  add_custom_command(OUTPUT ${velor_doc_dir}/changelog-python.gz
    COMMAND ${VELOR_GZIP} -9nf -k ${velor_doc_dir}/changelog-python
    DEPENDS ${velor_doc_dir}/changelog-python
    COMMENT "Compressing changelog-python")
  add_custom_target(velor_python_docs ALL DEPENDS ${velor_doc_dir}/changelog-python.gz)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/debian/copyright-python
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/python3-velor-nms RENAME copyright COMPONENT python)
  install(FILES ${velor_doc_dir}/changelog-python.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/python3-velor-nms RENAME changelog.gz COMPONENT python)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/python.md
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/python3-velor-nms COMPONENT python)
  list(APPEND CPACK_COMPONENTS_ALL python)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME "python3-velor-nms")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION "python")
  set(CPACK_DEBIAN_PYTHON_DESCRIPTION "Python module for sending files to Velor radio modems over NMS
velor_nms lets Python scripts do what the Velor NMS tools do: open a
serial port (or a network serial server) to a Velor radio modem, probe it,
send it a file with a progress callback and a typed result, and read, back
up and restore its values. It is built for the system's Python 3.")
  math(EXPR velor_python_next "${VELOR_PYTHON_VERSION_MINOR} + 1")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3 (>= ${VELOR_PYTHON_VERSION_MAJOR}.${VELOR_PYTHON_VERSION_MINOR}~), python3 (<< ${VELOR_PYTHON_VERSION_MAJOR}.${velor_python_next})")
  # The simulator of the tools' package lets a script be tried without a modem.
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SUGGESTS "velor-nms-tools")
endif()

set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "velor-nms")
set(CPACK_GENERATOR "DEB")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "comm")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# Each package's Depends come from its own executables (dpkg-shlibdeps): Qt's libraries
# only in the studio's.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
include(CPack)
