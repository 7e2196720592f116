# Tests of the kit a module author receives (label "kit"): the installed package, headers and
# manual page, the example modules built against a fresh install, the manual page's options,
# and the code of docs/modules.md.
add_test(NAME kit.out_of_tree_modules
         COMMAND bash ${PROJECT_SOURCE_DIR}/cmake/kit-check.sh ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR})
set_tests_properties(kit.out_of_tree_modules PROPERTIES LABELS kit TIMEOUT 600)

add_test(NAME kit.manual_page COMMAND bash ${PROJECT_SOURCE_DIR}/cmake/man-check.sh ${PROJECT_SOURCE_DIR})
set_tests_properties(kit.manual_page PROPERTIES LABELS kit)

# Every code block of the module author's reference is quoted from a file the build compiles
# or a test runs (the blocks to run are run by kit-check.sh, against the fresh install).
add_test(NAME kit.modules_doc COMMAND doccheck ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/docs/modules.md
                                       ${PROJECT_SOURCE_DIR}/examples/module/README.md
                                       ${PROJECT_SOURCE_DIR}/examples/textkit/README.md)
set_tests_properties(kit.modules_doc PROPERTIES LABELS kit)
add_test(NAME kit.doccheck_refuses_a_wrong_page
         COMMAND doccheck ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/harness/doccheck/bad.md)
set_tests_properties(kit.doccheck_refuses_a_wrong_page PROPERTIES LABELS kit WILL_FAIL TRUE)
