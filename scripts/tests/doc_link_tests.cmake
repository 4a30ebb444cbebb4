# The documentation's relative links: those of README.md and docs/ resolve,
# and the check itself fails on a fixture with broken links.
add_test(NAME Docs.RelativeLinksResolve
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/check_doc_links.sh ${CMAKE_SOURCE_DIR})
add_test(NAME Docs.LinkCheckReportsBrokenLinks
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/doc_links_test.sh)
