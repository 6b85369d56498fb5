# Debian packages, built by scripts/package: orvix-ranking (the app, with the companion
# service inside it) and orvix-ranking-service (the standalone service for hosting).
# Dependencies come from dpkg-shlibdeps, not from a hand-kept list.
set(ORVIX_PACKAGE_MAINTAINER "KALMUNDO <packages@kalmundo.de>" CACHE STRING "Maintainer field of the Debian packages")

# Compressed documentation: Debian wants man pages and the changelog gzipped, without a timestamp.
set(ORVIX_DOC_DIR ${CMAKE_BINARY_DIR}/package-doc)
set(ORVIX_DOC_FILES)
foreach(pair "shell/packaging/orvix-ranking.1:orvix-ranking.1.gz"
             "service/packaging/orvix-ranking-service.8:orvix-ranking-service.8.gz"
             "packaging/changelog:changelog.gz")
  string(REPLACE ":" ";" parts ${pair})
  list(GET parts 0 src)
  list(GET parts 1 out)
  add_custom_command(OUTPUT ${ORVIX_DOC_DIR}/${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ORVIX_DOC_DIR}
    COMMAND sh -c "gzip -9nc \"$0\" > \"$1\"" ${PROJECT_SOURCE_DIR}/${src} ${ORVIX_DOC_DIR}/${out}
    DEPENDS ${PROJECT_SOURCE_DIR}/${src}
    VERBATIM)
  list(APPEND ORVIX_DOC_FILES ${ORVIX_DOC_DIR}/${out})
endforeach()
add_custom_target(package_docs ALL DEPENDS ${ORVIX_DOC_FILES})

install(FILES ${ORVIX_DOC_DIR}/orvix-ranking.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT app)
install(FILES ${ORVIX_DOC_DIR}/orvix-ranking-service.8.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man8 COMPONENT service)
foreach(comp app service)
  set(pkg orvix-ranking)
  if(comp STREQUAL "service")
    set(pkg orvix-ranking-service)
  endif()
  install(FILES ${ORVIX_DOC_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${pkg} COMPONENT ${comp})
  install(FILES packaging/copyright.${comp} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${pkg} RENAME copyright
          COMPONENT ${comp})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvix-ranking)
set(CPACK_PACKAGE_VENDOR KALMUNDO)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${ORVIX_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL app service)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://kalmundo.de/")

set(CPACK_DEBIAN_APP_PACKAGE_NAME orvix-ranking)
set(CPACK_DEBIAN_APP_PACKAGE_SECTION web)
# The theme names Arial and Helvetica; on Debian the metric-compatible Liberation fonts stand in
# for them (the wider default face overflows buttons). dpkg-shlibdeps adds the libraries after it.
set(CPACK_DEBIAN_APP_PACKAGE_DEPENDS "fonts-liberation2")
string(CONCAT CPACK_COMPONENT_APP_DESCRIPTION
    "SEO audit of a web page for small businesses (German)\n"
    "Orvix Ranking runs 36 checks on a web page, scores it from 0 to 100,\n"
    "tests its mobile speed, finds its Google position for a search term,\n"
    "compares it with competitors, repairs technical faults in the site's\n"
    "GitHub repository and prints a customer report. The companion service\n"
    "that fetches foreign pages runs inside the app, reachable only by the\n"
    "app itself.")

set(CPACK_DEBIAN_SERVICE_PACKAGE_NAME orvix-ranking-service)
set(CPACK_DEBIAN_SERVICE_PACKAGE_SECTION net)
string(CONCAT CPACK_COMPONENT_SERVICE_DESCRIPTION
    "companion web service of Orvix Ranking, for hosting\n"
    "Fetches foreign web pages (refusing private and loopback targets), asks\n"
    "the Serper search API and reads the ECB exchange rate for Orvix Ranking\n"
    "desktop apps that are pointed at a hosted service. Comes with a hardened\n"
    "systemd unit; its settings live in /etc/default/orvix-ranking-service.")
set(CPACK_DEBIAN_SERVICE_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/deb-service/conffiles)

include(CPack)
