# The interface in other languages: one .ts file per language covers gui/ and studio/.
#   cmake --build build --target update_translations
# brings the .ts files up to the sources (new texts come in unfinished, texts no longer used
# go); the build turns them into .qm files embedded under :/i18n. The check
# velor_translation_check (tests/studio) fails while a shipped language lacks a text or a
# help page. Included by this folder's CMakeLists.txt.
find_package(Qt6 REQUIRED COMPONENTS LinguistTools)

set(VELOR_TS_FILES ${CMAKE_CURRENT_SOURCE_DIR}/translations/velor-nms-studio_de.ts CACHE INTERNAL "The .ts files, one per language")
# The folders whose texts are translated, and how lupdate reads them. No line numbers in the
# .ts files: every edit of a source would change them, and branches could not be merged.
set(VELOR_TRANSLATED_DIRS ${PROJECT_SOURCE_DIR}/gui ${CMAKE_CURRENT_SOURCE_DIR} CACHE INTERNAL "The folders whose texts are translated")
set(VELOR_LUPDATE_OPTIONS -I ${PROJECT_SOURCE_DIR} -extensions cpp,h -no-obsolete -locations none)

add_custom_target(update_translations
  COMMAND Qt6::lupdate -silent ${VELOR_TRANSLATED_DIRS} ${VELOR_LUPDATE_OPTIONS} -ts ${VELOR_TS_FILES}
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
  COMMENT "Updating the translations from the sources"
  VERBATIM)

qt6_add_lrelease(velor_studio TS_FILES ${VELOR_TS_FILES} QM_FILES_OUTPUT_VARIABLE velor_qm_files OPTIONS -silent)
qt6_add_resources(velor_studio velor_studio_i18n PREFIX /i18n BASE ${CMAKE_CURRENT_BINARY_DIR}
  FILES ${velor_qm_files})
