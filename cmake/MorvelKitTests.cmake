# Tests of the kit a module author receives (label "kit"): the installed package, headers and
# manual page, the example modules built against a fresh install, the manual page's options,
# and the code of docs/modules.md.
add_test(NAME kit.out_of_tree_modules
         COMMAND bash ${PROJECT_SOURCE_DIR}/cmake/kit-check.sh ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR})
set_tests_properties(kit.out_of_tree_modules PROPERTIES LABELS kit TIMEOUT 600)

add_test(NAME kit.manual_page COMMAND bash ${PROJECT_SOURCE_DIR}/cmake/man-check.sh ${PROJECT_SOURCE_DIR})
set_tests_properties(kit.manual_page PROPERTIES LABELS kit)
