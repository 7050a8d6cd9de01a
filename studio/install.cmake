# Installation of the studio, all in the install component "studio": cmake/Packaging.cmake
# makes the Debian package velor-nms-studio of it, beside the tools' package, which so never
# holds (or depends on) anything of Qt. Included by this folder's CMakeLists.txt.
install(TARGETS velor-nms-studio RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT studio)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/velor-nms-studio.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT studio)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/velor-nms-studio.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT studio)
# The metainfo carries the release's version; AppStream wants the file named after the
# component's id.
configure_file(${CMAKE_CURRENT_LIST_DIR}/velor-nms-studio.metainfo.xml
  ${CMAKE_CURRENT_BINARY_DIR}/org.velor.nms_studio.metainfo.xml @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/org.velor.nms_studio.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT studio)
# The manual page is configured and compressed with the others (cmake/Packaging.cmake, target
# velor_docs), which leaves it out of the tools' package.
install(FILES ${CMAKE_BINARY_DIR}/doc/velor-nms-studio.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT studio)
install(FILES ${PROJECT_SOURCE_DIR}/docs/debian/copyright-studio
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/velor-nms-studio RENAME copyright COMPONENT studio)
install(FILES ${CMAKE_BINARY_DIR}/doc/changelog-studio.gz
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/velor-nms-studio RENAME changelog.gz COMPONENT studio)
