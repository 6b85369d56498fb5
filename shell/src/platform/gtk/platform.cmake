# WebKitGTK backend: the window, the asset scheme and the Secret Service store.
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1 libsoup-3.0 gtk+-3.0)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
target_sources(orvix-ranking PRIVATE ${CMAKE_CURRENT_LIST_DIR}/gtk_shell.cpp ${CMAKE_CURRENT_LIST_DIR}/secret_store.cpp)
target_link_libraries(orvix-ranking PRIVATE PkgConfig::WEBKIT PkgConfig::LIBSECRET)
